#include "platform/WaitWord.h"

namespace zv {

// libstdc++ waits on a 32-bit atomic with the futex itself.
void TWaitWord::Store(uint32_t value) {
    FValue.store(value, std::memory_order_release);
    FValue.notify_all();
}

// It returns only once the value differs, spurious wakes included.
void TWaitWord::WaitWhile(uint32_t value) const { FValue.wait(value, std::memory_order_acquire); }

}  // namespace zv
