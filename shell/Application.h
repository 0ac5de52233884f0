#pragma once
// The window's application object. An exception that escapes the handler of
// an event (a slot, a timer, a posted call, a notifier) is caught where Qt
// delivers the event: it is told to whoever registered for it, the window's
// error box and log, and the event loop goes on, as after any other error the
// user is shown.

#include <QApplication>

#include <functional>
#include <string>

namespace zv {

class TLoaderApplication : public QApplication {
public:
    using TErrorHandler = std::function<void(const std::string& text)>;

    TLoaderApplication(int& argc, char** argv);
    ~TLoaderApplication() override;

    // The running application when it is this kind, else nullptr.
    static TLoaderApplication* Instance();

    // `owner` is told of every escaped exception until it lets go; the last
    // to register is told. No one: standard error.
    void SetErrorHandler(const void* owner, TErrorHandler handler);
    void ClearErrorHandler(const void* owner);

    bool notify(QObject* receiver, QEvent* event) override;

private:
    void Report(const std::string& text);

    const void* FOwner = nullptr;
    TErrorHandler FHandler;
};

}  // namespace zv
