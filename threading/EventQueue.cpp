/*
 * Runs delivered calls on the thread that built the queue: any thread appends under the mutex and
 * wakes a waiter, and the main thread pops and runs the calls one at a time.
 */
#include "threading/EventQueue.h"

namespace zv {

TEventQueue::TEventQueue() : FMainThread(std::this_thread::get_id()) {}

TEventQueue::~TEventQueue() { Close(); }

void TEventQueue::Deliver(std::function<void()> call) {
    {
        std::lock_guard lock(FMutex);
        FCalls.push_back(std::move(call));
    }
    FArrived.notify_one();
}

bool TEventQueue::ProcessPending() {
    bool ran = false;
    for (;;) {
        std::function<void()> call;
        {
            std::lock_guard lock(FMutex);
            if (FCalls.empty()) return ran;
            call = std::move(FCalls.front());
            FCalls.pop_front();
        }
        // Runs unlocked, so a call may deliver further calls, which this same loop then runs.
        call();
        ran = true;
    }
}

bool TEventQueue::WaitAndProcess(TClock::time_point until) {
    {
        std::unique_lock lock(FMutex);
        FArrived.wait_until(lock, until, [this] { return !FCalls.empty(); });
    }
    return ProcessPending();
}

}  // namespace zv
