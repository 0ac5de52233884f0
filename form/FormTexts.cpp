/*
 * Builds the window's two computed labels: the counter line of writes and errors, and the
 * shortened SHA-256 label.
 */
#include "form/FormTexts.h"

#include "form/FormDescription.h"
#include "platform/Format.h"

namespace zv {

std::string CounterText(int written, int failed) { return Format("Прошито: %d   Ошибок: %d", written, failed); }

std::string ShaLabelText(const std::string& sha256) {
    return sha256.empty() ? std::string() : "SHA-256 " + sha256.substr(0, SHA_DIGITS_SHOWN);
}

}  // namespace zv
