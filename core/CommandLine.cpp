#include "core/CommandLine.h"

#include <filesystem>
#include <string_view>

#include "platform/Files.h"
#include "platform/Text.h"

namespace zv {
namespace {

bool StartsWithOptionPrefix(std::string_view text) {
    return !text.empty() && (text.front() == '/' || text.front() == '-');
}

#ifdef _WIN32
constexpr const char* kPathSeparators = "\\/";
#else
constexpr const char* kPathSeparators = "/";
#endif

// The text from the last "." of the last path element on.
std::string_view Extension(std::string_view path) {
    const size_t slash = path.find_last_of(kPathSeparators);
    const std::string_view last = slash == std::string_view::npos ? path : path.substr(slash + 1);
    const size_t dot = last.rfind('.');
    return dot == std::string_view::npos ? std::string_view{} : last.substr(dot);
}

// A regular file: a folder or a device of that name does not count. The path
// is UTF-8, which the system's narrow calls would take in its code page.
bool IsExistingFile(const std::string& path) {
    std::error_code error;
    return std::filesystem::is_regular_file(Utf8Path(path), error);
}

}  // namespace

TCommandLine ApplyCommandLine(const std::vector<std::string>& arguments) {
    TCommandLine result;
    for (const std::string& argument : arguments) {
        // The word is matched without regard to case, after one "/" or "-".
        std::string word = LowerCaseText(argument);
        if (StartsWithOptionPrefix(word)) word.erase(0, 1);

#ifdef _WIN32
        // File names are case-blind here: the file is looked up, and shown in
        // the file box, as the lower-cased word.
        const std::string& path = word;
#else
        // File names are case-sensitive here, so the file is looked up under
        // its own spelling. Only "-" is taken off a path: a leading "/" is the
        // root of an absolute path on this system.
        std::string path = argument;
        if (!path.empty() && path.front() == '-') path.erase(0, 1);
#endif
        if (!path.empty() && LowerCaseText(Extension(path)) == ".eraw" && IsExistingFile(path)) {
            result.externFirmware = true;
            result.firmwareFile = path;
        }
        if (word == "externfirmware") result.externFirmware = true;
    }
    return result;
}

}  // namespace zv
