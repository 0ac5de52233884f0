#pragma once
// A word that one thread waits on until another changes it, within one
// process and with no kernel object: a futex on Linux, WaitOnAddress on
// Windows. A worker's wait for the main thread then costs a system call only
// while it sleeps, where a condition variable of the Windows runtime costs
// semaphore calls on both sides (under Wine each a round trip to its server).

#include <atomic>
#include <cstdint>

namespace zv {

class TWaitWord {
public:
    explicit TWaitWord(uint32_t value = 0) : FValue(value) {}
    TWaitWord(const TWaitWord&) = delete;
    TWaitWord& operator=(const TWaitWord&) = delete;

    // What the last Store set; what was written before it is seen too.
    uint32_t Load() const { return FValue.load(std::memory_order_acquire); }
    // Sets the value and wakes every thread that waits for a change.
    void Store(uint32_t value);
    // Returns once the value is no longer `value`.
    void WaitWhile(uint32_t value) const;

private:
    std::atomic<uint32_t> FValue;
    static_assert(std::atomic<uint32_t>::is_always_lock_free && sizeof(FValue) == sizeof(uint32_t));
};

}  // namespace zv
