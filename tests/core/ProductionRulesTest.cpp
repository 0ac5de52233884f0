// A line's production rules on a clock of the test's own: retries, giving up
// on a device that stayed away, and searching again past a silent device,
// without waiting for any of it.

#include "core/ProductionRules.h"

#include <gtest/gtest.h>

#include "flashing/FlashPlan.h"
#include "flashing/Frames.h"
#include "support/RecordingView.h"
#include "transport/Channel.h"

namespace zv {
namespace {

using namespace std::chrono_literals;
using TClock = TProductionRules::TClock;

// Wires TProductionRules to a registry, log and options, with a clock that returns the fixture's
// now, so tests move time by changing that field. The actions only record what happened. search
// also calls SearchStarted, as a real search would, write keeps the serial, and gaveUp counts.
class ProductionRules : public testing::Test {
protected:
    ProductionRules() : log(view, options, {}), rules(devices, log, options, [this] { return now; }) {
        // Set after rules is built. A later change of retries to 0 takes effect at once, so rules
        // reads the option when it decides.
        options.retries = 2;
        rules.SetActions({.searching = [this] { return searching; },
                          .search =
                              [this] {
                                  ++searches;
                                  rules.SearchStarted();
                              },
                          .write = [this](TDevEntry& entry) { written.push_back(entry.serialNumber); },
                          .gaveUp = [this] { ++gaveUp; }});
    }

    // The serial goes in as text. With inBootloader false, a due retry searches for the device
    // instead of writing it.
    TDevEntry& Attach(int32_t serial, bool inBootloader = true) {
        auto entry = std::make_unique<TDevEntry>(std::to_string(serial), -1, TRANSPORT_FTDI);
        entry->inBootloader = inBootloader;
        return devices.Add(std::move(entry));
    }
    // Only the fields Retry looks at are set; everything else keeps its default.
    static TWriteRecord Attempt(int32_t serial, const char* outcome, int32_t code, int32_t lastReply = 0) {
        TWriteRecord record;
        record.serial = serial;
        record.library = LibraryName(TRANSPORT_FTDI);
        record.outcome = outcome;
        record.code = code;
        record.lastReplyCode = lastReply;
        return record;
    }
    bool Logged(const std::string& text) const {
        for (const auto& line : view.lines)
            if (line.find(text) != std::string::npos) return true;
        return false;
    }

    TClock::time_point now = TClock::time_point{} + 1h;
    testing_support::TRecordingView view;
    TLoaderOptions options;
    TLoaderLog log;
    TDeviceRegistry devices;
    TProductionRules rules;
    bool searching = false;
    int searches = 0;
    int gaveUp = 0;
    std::vector<int32_t> written;
};

// Retry refuses while stopping, for an erase failure on a device reporting STATUS_LOCKED, and for
// a success. An accepted retry logs its number and is due one RETRY_PAUSE from now. With retries
// at 2, the third failure of serial 1 is refused, and DropRetries then reports the two that were
// waiting.
TEST_F(ProductionRules, OnlyAFailureARetryMayMendIsTriedAgainAndOnlyAsOftenAsAllowed) {
    EXPECT_FALSE(rules.Retry(Attempt(1, OUTCOME_FAILED, WRITE_OPEN_FAILED), true)) << "not while stopping";
    EXPECT_FALSE(rules.Retry(Attempt(1, OUTCOME_FAILED, WRITE_ERASE_FAILED, STATUS_LOCKED), false));
    EXPECT_FALSE(rules.Retry(Attempt(1, OUTCOME_WRITTEN, WRITE_OK), false));
    EXPECT_FALSE(rules.NextDue());

    EXPECT_TRUE(rules.Retry(Attempt(1, OUTCOME_FAILED, WRITE_OPEN_FAILED), false));
    EXPECT_TRUE(Logged("Повторная попытка 1 из 2 через 1 с"));
    EXPECT_EQ(rules.NextDue(), now + RETRY_PAUSE);
    EXPECT_TRUE(rules.Retry(Attempt(1, OUTCOME_FAILED, WRITE_WRITE_FAILED), false));
    EXPECT_FALSE(rules.Retry(Attempt(1, OUTCOME_FAILED, WRITE_OPEN_FAILED), false)) << "both retries are used";
    EXPECT_EQ(rules.DropRetries(), 2u);

    // A success gives the device its retries back; another device has its own.
    EXPECT_FALSE(rules.Retry(Attempt(1, OUTCOME_WRITTEN, WRITE_OK), false));
    EXPECT_TRUE(rules.Retry(Attempt(1, OUTCOME_FAILED, WRITE_OPEN_FAILED), false));
    EXPECT_TRUE(rules.Retry(Attempt(2, OUTCOME_INTERRUPTED, WRITE_OPEN_FAILED), false));
    options.retries = 0;
    EXPECT_FALSE(rules.Retry(Attempt(3, OUTCOME_FAILED, WRITE_OPEN_FAILED), false)) << "the window's: none";
}

// Both retries fall due at RETRY_PAUSE, and one millisecond short of it nothing is written. At the
// pause device 1 is written. Device 2 already has a write thread, so it is not written again, yet
// it still leaves the waiting list.
TEST_F(ProductionRules, ARetryWritesTheDeviceOnceItsPauseHasPassed) {
    Attach(1);
    TDevEntry& writing = Attach(2);
    ASSERT_TRUE(rules.Retry(Attempt(1, OUTCOME_FAILED, WRITE_OPEN_FAILED), false));
    ASSERT_TRUE(rules.Retry(Attempt(2, OUTCOME_FAILED, WRITE_OPEN_FAILED), false));
    now += RETRY_PAUSE - 1ms;
    rules.Serve();
    EXPECT_TRUE(written.empty());
    // The second was replugged and is being written automatically: that write decides.
    // Only looked at, never used: any address stands for a running write.
    writing.writeThread = reinterpret_cast<TWorkerThread*>(&writing);
    now += 1ms;
    rules.Serve();
    writing.writeThread = nullptr;
    EXPECT_EQ(written, std::vector<int32_t>{1});
    EXPECT_EQ(rules.RetriesWaiting(), 0u);
    EXPECT_FALSE(rules.NextDue());
}

// The device is away from its bootloader, so at the pause a search runs and the retry is due again
// one pause later. While a search is still running, none is started. After RETRY_GIVE_UP more, the
// rules give up, log it and drop the retry, with nothing written.
TEST_F(ProductionRules, ADeviceThatWentAwayIsSearchedForOnceAPauseAndGivenUpOn) {
    Attach(1, false);
    ASSERT_TRUE(rules.Retry(Attempt(1, OUTCOME_FAILED, WRITE_OPEN_FAILED), false));
    now += RETRY_PAUSE;
    rules.Serve();
    EXPECT_EQ(searches, 1) << "not in its bootloader: searched for";
    EXPECT_EQ(rules.NextDue(), now + RETRY_PAUSE);
    // A search still running holds the next one back.
    searching = true;
    now += RETRY_PAUSE;
    rules.Serve();
    EXPECT_EQ(searches, 1);
    searching = false;
    now += RETRY_GIVE_UP;
    rules.Serve();
    EXPECT_EQ(gaveUp, 1);
    EXPECT_TRUE(Logged("Прибор не вернулся для повторной попытки за 15 с"));
    EXPECT_EQ(rules.RetriesWaiting(), 0u);
    EXPECT_TRUE(written.empty());
}

// Without searchPastSilent, the silent device is not handed back and nothing is scheduled. With
// it, the first SearchEnded names the device and the repeat does not. The next search is due one
// pause after the last search started, not after it ended 300 ms later. Serve waits for a running
// search to finish, and the search's own SearchStarted clears the due time.
TEST_F(ProductionRules, ASilentDeviceIsLeftAloneAndTheSearchMadeAgainAPauseAfterTheLastOne) {
    const std::vector<TDeviceKey> silent{{951, TRANSPORT_FTDI}};
    std::vector<TDeviceKey> alone;
    rules.SearchStarted();
    rules.SearchEnded(silent, alone);
    EXPECT_TRUE(alone.empty()) << "the window leaves that to its user";
    EXPECT_FALSE(rules.NextDue());

    options.searchPastSilent = true;
    const auto started = now;
    now += 300ms;
    rules.SearchEnded(silent, alone);
    rules.SearchEnded(silent, alone);
    EXPECT_EQ(alone, silent) << "named once";
    EXPECT_TRUE(Logged("Прибор (ftdi) не отвечает; поиск повторяется без него"));
    EXPECT_EQ(rules.NextDue(), started + RETRY_PAUSE);
    now = started + RETRY_PAUSE;
    searching = true;
    rules.Serve();
    EXPECT_EQ(searches, 0) << "one search at a time";
    searching = false;
    rules.Serve();
    EXPECT_EQ(searches, 1);
    EXPECT_FALSE(rules.NextDue()) << "the search made it";
}

}  // namespace
}  // namespace zv
