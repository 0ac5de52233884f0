// How a write ends: its closing lines and exit code from the core's counts,
// the summary, and a report that says once that it cannot be saved.

#include "cli/Tally.h"

#include <gtest/gtest.h>

#include "flashing/FlashPlan.h"
#include "support/TempDir.h"

namespace zv::cli {
namespace {

using namespace std::chrono_literals;

// Sets only the four counts these tests vary; writtenTime and any other field keep their defaults
// unless a test sets them afterwards.
TWriteCounters Counters(int written, int failed, int skipped = 0, int unconfirmed = 0) {
    TWriteCounters counters;
    counters.written = written;
    counters.failed = failed;
    counters.skipped = skipped;
    counters.unconfirmed = unconfirmed;
    return counters;
}

// The second argument is the number of targets and the third is false when the search was cut
// short. A failure that is also unconfirmed gives EXIT_NOT_CONFIRMED, but two failures with one
// unconfirmed give 1. Zero targets gives 1 even with nothing failed.
TEST(Tally, TheExitCodeSaysWhetherEveryTargetTookTheImage) {
    TTally tally("write", std::nullopt);
    EXPECT_EQ(tally.WriteExitCode(Counters(2, 0, 1), 3, true), 0) << "written or already current";
    EXPECT_EQ(tally.WriteExitCode(Counters(2, 1, 0, 1), 3, true), EXIT_NOT_CONFIRMED);
    EXPECT_EQ(tally.WriteExitCode(Counters(1, 2, 0, 1), 3, true), 1) << "one failed outright";
    EXPECT_EQ(tally.WriteExitCode(Counters(0, 0), 0, true), 1) << "nothing to write";
    EXPECT_EQ(tally.WriteExitCode(Counters(3, 0), 3, false), 1) << "the search was cut short";
    // One device recorded as not written turns an otherwise full write of 3 of 3 into exit code 1.
    tally.AddNotWritten({5, "", "not found"});
    EXPECT_EQ(tally.WriteExitCode(Counters(3, 0), 3, true), 1);
}

// Serial 931 has a failed first try, a successful retry and a failed second try. Only the failed
// tries get a line, the repeat marked "try 2", with WRITE_OPEN_FAILED shown as code 7. The device
// not written follows with its reason alone, without its library.
TEST(Tally, TheClosingLinesNameEveryFailedTryAndEveryDeviceNotWritten) {
    TTally tally("write", std::nullopt);
    TWriteRecord failed;
    failed.serial = 931;
    failed.code = WRITE_OPEN_FAILED;
    failed.result = "Ошибка открытия";
    TWriteRecord retried = failed;
    retried.code = WRITE_OK;
    retried.attempt = 2;
    TWriteRecord secondFailure = failed;
    secondFailure.attempt = 2;
    tally.Add(failed);
    tally.Add(retried);
    tally.Add(secondFailure);
    tally.AddNotWritten({940, "ftdi", "in application mode"});
    EXPECT_EQ(tally.WriteLines(Counters(1, 1, 1), 3, true),
              (std::vector<std::string>{"usbfwflash: 1 of 3 device(s) written, 1 already current (interrupted)",
                                        "  931: Ошибка открытия (code 7)", "  931: Ошибка открытия (code 7, try 2)",
                                        "  940: in application mode"}));
}

// The mean is writtenTime over the written count, 22 s / 4 = 5.5 s, and the rate is written per
// the given span, 4 in 1 h. With nothing written and a zero span, both print as 0 rather than
// dividing by zero.
TEST(Tally, TheSummaryGivesTheMeanTimeAndTheRate) {
    TWriteCounters counters = Counters(4, 1);
    counters.writtenTime = 22s;
    EXPECT_EQ(SummaryLine(counters, 1h),
              "usbfwflash: summary: 4 written, 1 failed, 5.5 s per device, 4 devices per hour");
    EXPECT_EQ(SummaryLine(Counters(0, 0), 0s),
              "usbfwflash: summary: 0 written, 0 failed, 0.0 s per device, 0 devices per hour");
}

class TallyReport : public TempDirTest {};

// The report path lies in a folder that does not exist yet. The first Save fails with an error and
// sets SaveFailed. The next returns true because the failure was already reported. Once the folder
// exists, Save writes the file and clears SaveFailed.
TEST_F(TallyReport, AReportThatCannotBeSavedIsToldOnceUntilItCanAgain) {
    TTally tally("watch", dir / "gone" / "report.json");
    std::string error;
    EXPECT_FALSE(tally.Save(error));
    EXPECT_FALSE(error.empty());
    EXPECT_TRUE(tally.SaveFailed());
    EXPECT_TRUE(tally.Save(error)) << "already told";
    std::filesystem::create_directories(dir / "gone");
    EXPECT_TRUE(tally.Save(error));
    EXPECT_FALSE(tally.SaveFailed());
    EXPECT_TRUE(std::filesystem::exists(dir / "gone" / "report.json"));
    EXPECT_TRUE(TTally("list", std::nullopt).Save(error)) << "no report asked for";
}

}  // namespace
}  // namespace zv::cli
