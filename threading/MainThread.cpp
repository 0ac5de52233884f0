#include "threading/MainThread.h"

#include <exception>
#include <mutex>
#include <vector>

#include "platform/WaitWord.h"

namespace zv {
namespace detail {

// One synchronous call on its way: the worker waits on it until the main
// thread has run it or the hand-over has been closed. Both happen on the main
// thread, so a call either runs whole before the close or never. A full hub
// makes hundreds of these a second per device, so the wait is on a word of
// memory rather than on a mutex and a condition variable.
class TPendingCall {
public:
    // The worker, for a new call: the main thread is done with this one.
    void Reset() {
        FError = nullptr;
        FState.Store(WAITING);
    }

    // Main thread.
    void Run(const std::function<void()>& call) {
        if (FState.Load() != WAITING) return;
        try {
            call();
        } catch (...) {
            FError = std::current_exception();
        }
        FState.Store(RAN);
    }
    // Main thread: a call that has not run by now never will.
    void Cancel() {
        if (FState.Load() == WAITING) FState.Store(CANCELLED);
    }

    // The worker. True when the call ran; `error` then holds what it raised.
    // Taken, not shared: the exception then lives and dies on the worker's
    // side, whichever thread lets this call go last.
    bool Wait(std::exception_ptr& error) {
        FState.WaitWhile(WAITING);
        error = std::move(FError);
        return FState.Load() == RAN;
    }

private:
    static constexpr uint32_t WAITING = 0, RAN = 1, CANCELLED = 2;
    TWaitWord FState{WAITING};
    // Written by the main thread before it settles the state, read by the
    // worker after it has seen it settled.
    std::exception_ptr FError;
};

// What the main thread and its workers share. The main thread is reached only
// under the lock and only while open, so a closed gate never touches it again.
class THandOverGate {
public:
    explicit THandOverGate(TMainThread& owner) : FOwner(&owner) {}

    bool Synchronize(const std::shared_ptr<THandOverGate>& self, const std::function<void()>& call) {
        std::shared_ptr<TPendingCall> pending;
        {
            std::lock_guard lock(FMutex);
            if (!FOwner) return false;
            if (!FOwner->IsMainThread()) {
                pending = SparePendingCall();
                FWaiting.push_back(pending);
                // Looking at the gate first also orders what the worker wrote
                // before the hand-over, whatever queue carries the call.
                FOwner->Deliver([self, pending, &call] {
                    if (!self->Closed()) pending->Run(call);
                });
            }
        }
        if (!pending) {
            call();
            return true;
        }
        std::exception_ptr error;
        const bool ran = pending->Wait(error);
        {
            std::lock_guard lock(FMutex);
            std::erase(FWaiting, pending);
            if (FSpares.size() < kMostSpares) FSpares.push_back(pending);
        }
        if (error) std::rethrow_exception(error);
        return ran;
    }

    void Post(const std::shared_ptr<THandOverGate>& self, std::function<void()> call) {
        std::lock_guard lock(FMutex);
        if (!FOwner) return;
        // Looked at when the call runs, so nothing posted before a close runs after it.
        FOwner->Deliver([self, call = std::move(call)] {
            if (!self->Closed()) call();
        });
    }

    void Close() {
        std::vector<std::shared_ptr<TPendingCall>> waiting;
        {
            std::lock_guard lock(FMutex);
            FOwner = nullptr;
            waiting.swap(FWaiting);
        }
        for (const auto& pending : waiting) pending->Cancel();
    }

    bool Closed() const {
        std::lock_guard lock(FMutex);
        return FOwner == nullptr;
    }

private:
    // Pending calls are made once and used again: a worker makes one
    // synchronous call per line it logs, and a full hub's allocations meet in
    // the Windows runtime's one heap lock. A spare is taken only once the main
    // thread has let go of it: its last touch, settling the state, comes
    // before it drops its reference. Under the lock.
    std::shared_ptr<TPendingCall> SparePendingCall() {
        for (auto spare = FSpares.begin(); spare != FSpares.end(); ++spare)
            if (spare->use_count() == 1) {
                std::shared_ptr<TPendingCall> pending = std::move(*spare);
                FSpares.erase(spare);
                pending->Reset();
                return pending;
            }
        return std::make_shared<TPendingCall>();
    }
    static constexpr size_t kMostSpares = 64;

    mutable std::mutex FMutex;
    TMainThread* FOwner;
    std::vector<std::shared_ptr<TPendingCall>> FWaiting;
    std::vector<std::shared_ptr<TPendingCall>> FSpares;
};

}  // namespace detail

bool THandOver::Synchronize(const std::function<void()>& call) const { return FGate->Synchronize(FGate, call); }

void THandOver::Post(std::function<void()> call) const { FGate->Post(FGate, std::move(call)); }

bool THandOver::Closed() const { return FGate->Closed(); }

TMainThread::TMainThread() : FGate(std::make_shared<detail::THandOverGate>(*this)) {}

TMainThread::~TMainThread() { Close(); }

void TMainThread::Close() { FGate->Close(); }

}  // namespace zv
