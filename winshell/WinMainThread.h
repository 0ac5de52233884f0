#pragma once
// The main thread of the native window: a worker's call is queued and the
// window is woken by one posted message, whose handler runs what is queued.
// Posting never waits for the window, so no worker ever sends a message
// across threads.

#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include "threading/MainThread.h"
#include "winshell/Win32.h"

namespace zv::win {

// The window's private message that carries no data: "run the queued calls".
inline constexpr UINT WM_RUN_HANDED_OVER = WM_APP + 1;

class TWinMainThread : public TMainThread {
public:
    // The constructing thread is the main thread.
    TWinMainThread();
    ~TWinMainThread() override;

    bool IsMainThread() const override { return std::this_thread::get_id() == FThread; }

    // The window that runs the calls; calls queued before it existed are
    // announced to it now. Null again when it goes.
    void AttachWindow(HWND window);
    // Runs every queued call, those queued meanwhile too. A call that raises
    // hands the error to `escaped` and the rest still run. Main thread only.
    void RunQueued(const std::function<void(std::exception_ptr)>& escaped);

protected:
    void Deliver(std::function<void()> call) override;

private:
    void Announce();  // with FGuard held

    const std::thread::id FThread;
    std::mutex FGuard;
    std::deque<std::function<void()>> FCalls;
    HWND FWindow = nullptr;
    bool FAnnounced = false;  // a wake-up message is on its way
};

}  // namespace zv::win
