// The word a worker waits on for the main thread: a wait ends on a change and
// only then, every waiter wakes, and what was written before the change is
// seen after it.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "platform/WaitWord.h"

namespace zv {
namespace {

using namespace std::chrono_literals;

TEST(WaitWord, AWaitEndsOnlyOnAChangeAndEveryWaiterSeesWhatCameBeforeIt) {
    TWaitWord word(0);
    word.WaitWhile(1);  // already other than 1: no wait at all

    int written = 0;  // plain memory, ordered by the word alone
    std::atomic<int> woken{0};
    std::vector<std::thread> waiters;
    for (int i = 0; i < 4; ++i)
        waiters.emplace_back([&] {
            word.WaitWhile(0);
            EXPECT_EQ(written, 42);
            EXPECT_EQ(word.Load(), 7u);
            ++woken;
        });
    // Storing the same value is no change: nobody may leave.
    word.Store(0);
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(woken, 0);

    written = 42;
    word.Store(7);
    for (std::thread& waiter : waiters) waiter.join();
    EXPECT_EQ(woken, 4);
}

}  // namespace
}  // namespace zv
