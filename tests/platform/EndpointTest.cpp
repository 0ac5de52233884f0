// The single-instance lock and the window's message endpoint, as two
// processes of the loader (or the simulator's tool) use them.

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "platform/InstanceLock.h"
#include "platform/MessageEndpoint.h"
#include "support/TempDir.h"

namespace zv {
namespace {

using namespace std::chrono_literals;

using InstanceLockTest = TempDirTest;
using MessageEndpointTest = TempDirTest;

// Acquire waits up to the given time for the lock.
TEST_F(InstanceLockTest, OnlyOneHolderUntilReleased) {
    const auto file = dir / INSTANCE_LOCK_NAME;
    auto first = TInstanceLock::Acquire(file, 50ms);
    ASSERT_TRUE(first);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(TInstanceLock::Acquire(file, 50ms));
    // A refused attempt returns only after it has waited the whole 50 ms.
    EXPECT_GE(std::chrono::steady_clock::now() - start, 50ms);
    // Releasing the first holder frees the lock for the next one.
    first.reset();
    EXPECT_TRUE(TInstanceLock::Acquire(file, 50ms));
}

// Exactly three fields separated by spaces; a trailing carriage return is accepted, and a negative
// value is allowed only in the parameters, not the message number.
TEST(WindowMessageTest, ParsesOnlyThreeDecimalNumbers) {
    TWindowMessage m;
    EXPECT_TRUE(ParseWindowMessage("537 7 0", m));
    EXPECT_EQ(m, (TWindowMessage{537, 7, 0}));
    EXPECT_TRUE(ParseWindowMessage("1025 0 -1\r", m));
    EXPECT_EQ(m.lParam, -1);
    for (const char* bad : {"", "537", "537 7", "537 7 0 9", "x 7 0", "537 seven 0", "-5 0 0"})
        EXPECT_FALSE(ParseWindowMessage(bad, m)) << bad;
    // Numbers the fields cannot hold are refused rather than read as something
    // else: a saturated parameter, a negative message number wrapped into range.
    for (const char* bad :
         {"537 9223372036854775808 0", "537 7 -9223372036854775809", "537 99999999999999999999 0",
          "-18446744073709551615 0 0", " -4294967297 0 0", "18446744073709551616 0 0", "537 7-1", "537+7 0"})
        EXPECT_FALSE(ParseWindowMessage(bad, m)) << bad;
    // Both parameters take the full int64_t range, down to its minimum.
    EXPECT_TRUE(ParseWindowMessage("1 9223372036854775807 -9223372036854775808", m));
    EXPECT_EQ(m, (TWindowMessage{1, INT64_MAX, INT64_MIN}));
}

TEST_F(MessageEndpointTest, DeliversLinesInOrderAndIsNotTakenOver) {
    const auto socket = dir / WINDOW_ENDPOINT_NAME;
    // Posting fails while no endpoint is listening on the name.
    EXPECT_FALSE(PostWindowMessages(socket, {{1025, 0, 0}})) << "nobody listens yet";
    TMessageEndpoint endpoint;
    // There is no handle to wait on until Listen succeeds.
    EXPECT_EQ(endpoint.WaitHandle(), NO_WAIT_HANDLE);
    ASSERT_TRUE(endpoint.Listen(socket));
    EXPECT_NE(endpoint.WaitHandle(), NO_WAIT_HANDLE);
    TMessageEndpoint rival;
    EXPECT_FALSE(rival.Listen(socket)) << "a live endpoint must not be taken over";

    ASSERT_TRUE(PostWindowMessages(socket, {{1025, 0, 0}, {7, 0, 0}}));
    std::vector<TWindowMessage> got;
    // A single Serve call delivers both lines of one post, in order.
    endpoint.Serve([&](const TWindowMessage& m) { got.push_back(m); });
    EXPECT_EQ(got, (std::vector<TWindowMessage>{{1025, 0, 0}, {7, 0, 0}}));

    // Several clients one after another, each served whole.
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(PostWindowMessages(socket, {{537, 7, i}}));
    got.clear();
    const auto start = std::chrono::steady_clock::now();
    // Three posts may need several Serve calls, so Serve is repeated until all three arrive or
    // five seconds pass; the order must still follow the posts.
    while (got.size() < 3 && std::chrono::steady_clock::now() - start < 5s)
        endpoint.Serve([&](const TWindowMessage& m) { got.push_back(m); });
    EXPECT_EQ(got, (std::vector<TWindowMessage>{{537, 7, 0}, {537, 7, 1}, {537, 7, 2}}));
}

TEST_F(MessageEndpointTest, AClosedEndpointFreesItsName) {
    const auto socket = dir / WINDOW_ENDPOINT_NAME;
    {
        TMessageEndpoint first;
        // Leaving this scope destroys the endpoint, which must free its name for the next Listen.
        ASSERT_TRUE(first.Listen(socket));
    }
    TMessageEndpoint second;
    EXPECT_TRUE(second.Listen(socket));
}

}  // namespace
}  // namespace zv
