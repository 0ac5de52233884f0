#include "winshell/WinMainThread.h"

#include <utility>

namespace zv::win {

TWinMainThread::TWinMainThread() : FThread(std::this_thread::get_id()) {}

// Before the queue goes: a worker may still be handing over.
TWinMainThread::~TWinMainThread() { Close(); }

void TWinMainThread::AttachWindow(HWND window) {
    std::lock_guard lock(FGuard);
    FWindow = window;
    FAnnounced = false;
    Announce();
}

void TWinMainThread::Deliver(std::function<void()> call) {
    std::lock_guard lock(FGuard);
    FCalls.push_back(std::move(call));
    Announce();
}

// One message per batch: the window's handler takes everything queued by then.
void TWinMainThread::Announce() {
    if (FAnnounced || !FWindow || FCalls.empty()) return;
    FAnnounced = PostMessageW(FWindow, WM_RUN_HANDED_OVER, 0, 0) != 0;
}

void TWinMainThread::RunQueued(const std::function<void(std::exception_ptr)>& escaped) {
    {
        std::lock_guard lock(FGuard);
        FAnnounced = false;
    }
    for (;;) {
        std::function<void()> call;
        {
            std::lock_guard lock(FGuard);
            if (FCalls.empty()) return;
            call = std::move(FCalls.front());
            FCalls.pop_front();
        }
        try {
            call();
        } catch (...) {
            escaped(std::current_exception());
        }
    }
}

}  // namespace zv::win
