// The records and the counts: attempts numbered per device, filed where the
// front end asked, and failures counted once they are final.

#include "core/RecordBook.h"

#include <gtest/gtest.h>

#include "core/EventLog.h"
#include "flashing/FlashPlan.h"
#include "support/RecordingView.h"
#include "support/Records.h"
#include "support/TempDir.h"
#include "transport/Channel.h"

namespace zv {
namespace {

using namespace std::chrono_literals;
using testing_support::ReadRecords;

class RecordBook : public TempDirTest {
protected:
    // The book shares the fixture's log, view and options; SetUp points the log at a folder inside
    // the temporary directory.
    RecordBook() : log(view, options, {}), book(log, view, options) {}
    void SetUp() override {
        TempDirTest::SetUp();
        log.SetFolder(dir / "Logs");
    }
    static TWriteRecord Attempt(const char* outcome, int32_t code = WRITE_OK, int32_t elapsedMs = 0) {
        TWriteRecord record;
        record.outcome = outcome;
        record.code = code;
        record.elapsedMs = elapsedMs;
        return record;
    }

    testing_support::TRecordingView view;
    TLoaderOptions options;
    TLoaderLog log;
    TRecordBook book;
};

// Attempts are numbered per serial and transport, so serial 700 over OM starts again at 1. The
// processor id is shown as upper-case hex with a 0x prefix.
TEST_F(RecordBook, AttemptsAreNumberedPerDeviceAndLibrary) {
    TDevEntry ftdi("700", -1, TRANSPORT_FTDI), om("700", -1, TRANSPORT_OM);
    ftdi.processorId = 0x26013F37;
    EXPECT_EQ(book.Open(ftdi).attempt, 1);
    EXPECT_EQ(book.Open(ftdi).attempt, 2);
    const TWriteRecord other = book.Open(om);
    EXPECT_EQ(other.attempt, 1);
    EXPECT_EQ(other.library, "om");
    EXPECT_EQ(book.Open(ftdi).processor, "0x26013F37");
    EXPECT_EQ(RecordKey(other), om.Key());
}

TEST_F(RecordBook, AFailureCountsOnceItIsFinalAndSkippedDevicesStayOffTheLine) {
    // Elapsed times of written attempts add up: 4000 + 5000 ms gives writtenTime 9 s.
    book.Count(Attempt(OUTCOME_WRITTEN, WRITE_OK, 4000), false);
    book.Count(Attempt(OUTCOME_WRITTEN, WRITE_OK, 5000), false);
    // Passing true says a retry is still to come, so this failure is not counted.
    book.Count(Attempt(OUTCOME_FAILED, WRITE_OPEN_FAILED), true);
    EXPECT_EQ(book.Counters().failed, 0) << "a retry is still to come";
    book.Count(Attempt(OUTCOME_FAILED, WRITE_NOT_CONFIRMED), false);
    book.Count(Attempt(OUTCOME_INTERRUPTED, WRITE_INTERRUPTED), false);
    book.Count(Attempt(OUTCOME_SKIPPED), false);
    // The final three failures are the unconfirmed one, the interrupted one and this call. Only
    // the unconfirmed one raises unconfirmed, and the view gets written and failed, never skipped.
    book.CountFailed();
    const TWriteCounters& counters = book.Counters();
    EXPECT_EQ(counters.written, 2);
    EXPECT_EQ(counters.writtenTime, 9s);
    EXPECT_EQ(counters.failed, 3);
    EXPECT_EQ(counters.unconfirmed, 1);
    EXPECT_EQ(counters.skipped, 1);
    EXPECT_EQ(view.counters, (std::pair<int, int>{2, 3}));
    book.Reset();
    EXPECT_EQ(view.counters, (std::pair<int, int>{0, 0}));
    EXPECT_EQ(book.Counters().skipped, 0);
}

// With writeLogToFile off and no file set, a record is written nowhere and the Logs folder is not
// even created. With it on, records go to the daily file. Once SetFile names a file, they go there
// instead and the daily file stays at one record.
TEST_F(RecordBook, RecordsGoToTheNamedFileOrBesideTheDailyLogOrNowhere) {
    std::vector<TWriteRecord> seen;
    book.SetObserver([&](const TWriteRecord& record) { seen.push_back(record); });
    const auto daily = dir / "Logs" / DailyRecordFileName(std::chrono::system_clock::now());
    book.File(Attempt(OUTCOME_WRITTEN));
    EXPECT_FALSE(std::filesystem::exists(dir / "Logs"));
    options.writeLogToFile = true;
    book.File(Attempt(OUTCOME_FAILED));
    EXPECT_EQ(ReadRecords(daily).size(), 1u);
    book.SetFile(dir / "line.jsonl");
    book.File(Attempt(OUTCOME_SKIPPED));
    EXPECT_EQ(ReadRecords(dir / "line.jsonl").size(), 1u);
    EXPECT_EQ(ReadRecords(daily).size(), 1u);
    EXPECT_EQ(seen.size(), 3u) << "the observer sees every record, filed or not";

    // A file that cannot take it costs the record, not the run.
    book.SetFile(dir / "missing" / "line.jsonl");
    book.File(Attempt(OUTCOME_WRITTEN));
    ASSERT_FALSE(view.lines.empty());
    EXPECT_NE(view.lines.back().find("Запись о прошивке не сохранена: "), std::string::npos) << view.lines.back();
    EXPECT_EQ(seen.size(), 4u);
}

}  // namespace
}  // namespace zv
