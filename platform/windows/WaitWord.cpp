#include <windows.h>

#include "platform/WaitWord.h"

namespace zv {

// libstdc++'s atomic waits fall back to its runtime's condition variables
// here: the system's own wait on an address instead.
void TWaitWord::Store(uint32_t value) {
    FValue.store(value, std::memory_order_release);
    WakeByAddressAll(&FValue);
}

void TWaitWord::WaitWhile(uint32_t value) const {
    // It may return without a change (a spurious wake): looked at again.
    while (FValue.load(std::memory_order_acquire) == value)
        WaitOnAddress(const_cast<std::atomic<uint32_t>*>(&FValue), &value, sizeof value, INFINITE);
}

}  // namespace zv
