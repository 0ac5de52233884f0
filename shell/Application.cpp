#include "shell/Application.h"

#include "form/FormTexts.h"

#include <cstdio>
#include <exception>

namespace zv {

TLoaderApplication::TLoaderApplication(int& argc, char** argv) : QApplication(argc, argv) {}

TLoaderApplication::~TLoaderApplication() = default;

TLoaderApplication* TLoaderApplication::Instance() {
    return dynamic_cast<TLoaderApplication*>(QCoreApplication::instance());
}

void TLoaderApplication::SetErrorHandler(const void* owner, TErrorHandler handler) {
    FOwner = owner;
    FHandler = std::move(handler);
}

void TLoaderApplication::ClearErrorHandler(const void* owner) {
    if (FOwner != owner) return;
    FOwner = nullptr;
    FHandler = nullptr;
}

bool TLoaderApplication::notify(QObject* receiver, QEvent* event) {
    // Qt cannot carry an exception through its event loop: it is stopped here.
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& error) {
        Report(error.what());
    } catch (...) {
        Report(TEXT_UNKNOWN_ERROR);
    }
    return false;
}

void TLoaderApplication::Report(const std::string& text) {
    if (FHandler) {
        // A copy: the handler may register another while it runs (a box's
        // own event loop may close the window).
        const TErrorHandler handler = FHandler;
        handler(text);
    } else {
        std::fprintf(stderr, "usbfwloader: %s\n", text.c_str());
    }
}

}  // namespace zv
