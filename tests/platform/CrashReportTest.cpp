// The crash report: its ring of log lines, its clock, the marker a crash
// leaves for the next start, and the reports a crashing program leaves.

#include "platform/CrashReport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "platform/LocalTime.h"
#include "platform/Version.h"
#include "support/Process.h"
#include "support/TempDir.h"

namespace zv {
namespace {

using testing_support::ReadText;
using testing_support::RunProgram;

// Copies each entry out by its pointer and byte count, in the order ForEach hands them over; the
// tests below read that order as oldest first.
std::vector<std::string> Lines(const TCrashLogRing& ring) {
    std::vector<std::string> lines;
    ring.ForEach([&](const char* text, size_t size) { lines.emplace_back(text, size); });
    return lines;
}

TEST(CrashLogRing, KeepsTheLastLinesOldestFirstWithoutLineEnds) {
    static TCrashLogRing ring;  // as large as the process's own: not on the stack
    EXPECT_TRUE(Lines(ring).empty());
    // The trailing carriage return and line feed are stripped, so this entry reads back as
    // "first".
    ring.Add("first\r\n");
    ring.Add("second");
    EXPECT_EQ(Lines(ring), (std::vector<std::string>{"first", "second"}));
    for (size_t i = 3; i <= CRASH_LOG_LINES + 5; ++i) ring.Add("line " + std::to_string(i));
    const std::vector<std::string> lines = Lines(ring);
    ASSERT_EQ(lines.size(), CRASH_LOG_LINES);
    EXPECT_EQ(ring.Size(), CRASH_LOG_LINES);
    EXPECT_EQ(lines.front(), "line 6");  // 205 lines: the first five are gone
    EXPECT_EQ(lines.back(), "line " + std::to_string(CRASH_LOG_LINES + 5));
}

// The line is 401 bytes: an "x" and then 200 two-byte letters, so the letters start at odd byte
// offsets.
TEST(CrashLogRing, CutsALongLineAtACharactersBoundary) {
    static TCrashLogRing ring;
    // Two-byte letters from an odd start: the cut falls inside one.
    std::string line = "x";
    for (int i = 0; i < 200; ++i) line += "ж";
    ring.Add(line);
    const std::string kept = Lines(ring).at(0);
    // The kept text ends one byte below CRASH_LOG_LINE_BYTES and is the line's own prefix, so no
    // half of a two-byte letter is left at its end.
    EXPECT_EQ(kept.size(), CRASH_LOG_LINE_BYTES - 1);
    EXPECT_EQ(kept, line.substr(0, CRASH_LOG_LINE_BYTES - 1));
}

// CrashTimeAt is checked against std::chrono's calendar applied to the moment plus the offset in
// seconds, which is how local time is expected to follow from UTC.
TEST(CrashTime, AgreesWithTheStandardCalendar) {
    // Leap days, the turn of a century that is and one that is not a leap
    // year, both sides of 1970, the end of a year.
    const int64_t moments[] = {0,          -1,         951782400,  951868799,  4107542400, 1709164800,
                               1735689599, 1735689600, -86400 * 3, 2147483647, 4102444799, 1781179245};
    for (int64_t moment : moments) {
        // No offset, three hours east, and nine and a half hours west, which also covers an offset
        // with minutes.
        for (long offset : {0L, 3 * 3600L, -(9 * 3600L + 30 * 60)}) {
            using namespace std::chrono;
            const TCrashTime time = CrashTimeAt(moment, offset);
            const sys_seconds shifted{seconds{moment + offset}};
            // floor rounds toward the past, so a negative moment such as -1 falls on the day
            // before the epoch, at 23:59:59.
            const sys_days day = floor<days>(shifted);
            const year_month_day date{day};
            const hh_mm_ss clock{shifted - day};
            // Names the moment and offset in any failure, since a single loop covers all the
            // cases.
            SCOPED_TRACE(std::to_string(moment) + " " + std::to_string(offset));
            EXPECT_EQ(time.year, static_cast<int>(date.year()));
            EXPECT_EQ(time.month, static_cast<int>(static_cast<unsigned>(date.month())));
            EXPECT_EQ(time.day, static_cast<int>(static_cast<unsigned>(date.day())));
            EXPECT_EQ(time.hour, clock.hours().count());
            EXPECT_EQ(time.minute, clock.minutes().count());
            EXPECT_EQ(time.second, clock.seconds().count());
        }
    }
}

TEST(CrashTime, FormatsTheFileStampAndTheReportsTime) {
    // The stamp's 15 characters and the 26 of the time with its offset each fit with a terminator.
    char stamp[16], when[32];
    const TCrashTime east = CrashTimeAt(1781179245, 3 * 3600);
    FormatCrashStamp(east, stamp);
    FormatCrashTime(east, when);
    EXPECT_STREQ(stamp, "20260611-150045");
    EXPECT_STREQ(when, "2026-06-11 15:00:45 +03:00");
    // The same moment nine and a half hours west of UTC moves the clock back and prints the offset
    // with a minus sign and its minutes.
    FormatCrashTime(CrashTimeAt(1781179245, -(9 * 3600 + 30 * 60)), when);
    EXPECT_STREQ(when, "2026-06-11 02:30:45 -09:30");
}

// Each test gets its own fresh folder in dir.
class CrashMarker : public TempDirTest {};

TEST_F(CrashMarker, NamesTheReportOnceAndOnlyWhenItIsABareFileName) {
    // With no marker file, there is nothing to take.
    EXPECT_FALSE(TakeLastCrashReport(dir, "usbfwflash"));
    // A marker is named after the program plus ".crashed" and holds the report's file name and a
    // line end.
    std::ofstream(dir / "usbfwflash.crashed") << "crash-20261211-101010.txt\n";
    const auto report = TakeLastCrashReport(dir, "usbfwflash");
    ASSERT_TRUE(report);
    // The name comes back as a path inside the folder, without its line end.
    EXPECT_EQ(*report, dir / "crash-20261211-101010.txt");
    // Taking the marker deletes it, so a second take finds nothing.
    EXPECT_FALSE(std::filesystem::exists(dir / "usbfwflash.crashed"));
    EXPECT_FALSE(TakeLastCrashReport(dir, "usbfwflash"));
    // Another program's marker is not this one's.
    std::ofstream(dir / "usbfwloader.crashed") << "crash-20261211-101010.txt\n";
    // Only the marker named after the asking program counts.
    EXPECT_FALSE(TakeLastCrashReport(dir, "usbfwflash"));
    // Something that points out of the folder is not a handler's marker.
    std::ofstream(dir / "usbfwflash.crashed") << "../../etc/passwd\n";
    EXPECT_FALSE(TakeLastCrashReport(dir, "usbfwflash"));
    // A refused marker is removed all the same.
    EXPECT_FALSE(std::filesystem::exists(dir / "usbfwflash.crashed"));
}

// What a program that crashed left in its folder.
struct TCrashed {
    // code is the exit code, err is standard error, name is the report's file name, and report is
    // its text.
    int code = 0;
    std::string err, name, report;
};

class CrashingProgram : public TempDirTest {
protected:
    // Runs the probe on one action and checks what it left: exactly one crash-* file, a stamp
    // within the run, a .txt ending, and a marker naming it.
    TCrashed Run(const std::string& action) {
        // The build folder comes from ZV_BUILD_DIR when it is set; otherwise the current folder is
        // used.
        const char* build = std::getenv("ZV_BUILD_DIR");
        const std::string probe = testing_support::ProgramFile(std::string(build ? build : ".") + "/tests/crashprobe");
        // The folder does not exist yet, so the probe's InstallCrashReport has to create it.
        folder = dir / "Logs";  // made by the report itself
        // Stamps taken just before and just after the run bound the report's stamp; they are
        // fixed-width digits, so string order is time order.
        const std::string before = Stamp();
        const auto result = RunProgram({probe, folder.string(), action}, {ChildEnvironment(), {}, {}});
        const std::string after = Stamp();
        TCrashed crashed;
        crashed.code = result.code;
        crashed.err = result.err;
        std::vector<std::string> reports;
        // With an error code, a missing folder yields no entries instead of throwing, and the
        // count check below then fails with the child's standard error.
        std::error_code missing;
        for (const auto& entry : std::filesystem::directory_iterator(folder, missing))
            if (entry.path().filename().string().starts_with("crash-"))
                reports.push_back(entry.path().filename().string());
        EXPECT_EQ(reports.size(), 1u) << result.err;
        // Without exactly one report, name and report stay empty.
        if (reports.size() != 1) return crashed;
        crashed.name = reports[0];
        crashed.report = ReadText(folder / crashed.name);
        // Named after the local time of the crash.
        const std::string stamp = crashed.name.substr(6, 15);
        EXPECT_TRUE(before <= stamp && stamp <= after) << before << " " << stamp << " " << after;
        EXPECT_TRUE(crashed.name.ends_with(".txt")) << crashed.name;
        // The marker for the next start names it.
        EXPECT_EQ(ReadText(folder / "crashprobe.crashed"), crashed.name + "\n");
        // A sanitizer that found the handler unsafe says so here.
        EXPECT_EQ(result.err.find("Sanitizer"), std::string::npos) << result.err;
        return crashed;
    }
    // Uses the same time and format functions as the report, with the local offset of this moment.
    static std::string Stamp() {
        const std::time_t now = std::time(nullptr);
        char stamp[16];
        FormatCrashStamp(CrashTimeAt(now, LocalCalendarTime(now).utcOffsetSeconds), stamp);
        return stamp;
    }
    // The sanitizers handle SIGSEGV themselves: the child's own handler is
    // allowed to take their place, as the programs' is.
    static std::vector<std::string> ChildEnvironment() {
#if defined(__SANITIZE_ADDRESS__)
        // Keeps any options the caller set and appends the one that lets the child install its own
        // SIGSEGV handler, joined with a colon.
        const char* options = std::getenv("ASAN_OPTIONS");
        return {std::string("ASAN_OPTIONS=") + (options ? std::string(options) + ":" : "") +
                "allow_user_segv_handler=1"};
#else
        return testing_support::WithoutSanitizerExitSleep();
#endif
    }
    // The lines logged last, and not the ones before them.
    static void ExpectLastLines(const std::string& report) {
        EXPECT_NE(report.find("Last log lines (200):\nline 51\n"), std::string::npos) << report;
        EXPECT_TRUE(report.ends_with("line 249\nline 250\n")) << report;
        EXPECT_EQ(report.find("line 50\n"), std::string::npos) << report;
    }
    std::filesystem::path folder;
};

// The program name given to InstallCrashReport, the loader version, and the start of the time
// line.
std::string Header() { return std::string("crashprobe ") + LoaderVersion() + " crash report\nTime: "; }

TEST_F(CrashingProgram, AFaultLeavesAReportAndTheProcessDiesOfIt) {
    const TCrashed crashed = Run("fault");
    EXPECT_TRUE(crashed.report.starts_with(Header())) << crashed.report;
    // The function that faulted, by name where the system gives names.
#ifdef _WIN32
    EXPECT_EQ(crashed.code, static_cast<int>(0xC0000005));
    EXPECT_NE(crashed.report.find("Exception: EXCEPTION_ACCESS_VIOLATION (0xc0000005) at crashprobe.exe+0x"),
              std::string::npos)
        << crashed.report;
    EXPECT_TRUE(std::regex_search(crashed.report, std::regex("\n#[0-9]+ crashprobe\\.exe\\+0x[0-9a-f]+\n")))
        << crashed.report;
#else
    // The process still dies of the signal after the report is written.
    EXPECT_EQ(crashed.code, 128 + SIGSEGV) << crashed.err;
    // 0x10 is the address that ZvProbeFault writes to.
    EXPECT_NE(crashed.report.find("Signal: SIGSEGV (11), address 0x10\n"), std::string::npos) << crashed.report;
    // The probe's functions are exported and outside any namespace, so the backtrace can show them
    // by name.
    EXPECT_NE(crashed.report.find("(ZvProbeFault+0x"), std::string::npos) << crashed.report;
    EXPECT_NE(crashed.report.find("(main+0x"), std::string::npos) << crashed.report;
#endif
    ExpectLastLines(crashed.report);
    // Standard error also points to the report by its file name.
    EXPECT_NE(crashed.err.find("report: "), std::string::npos) << crashed.err;
    EXPECT_NE(crashed.err.find(crashed.name), std::string::npos) << crashed.err;
}

TEST_F(CrashingProgram, AnExceptionOutOfMainIsReportedOnceAndAborts) {
    const TCrashed crashed = Run("throw");
    EXPECT_TRUE(crashed.report.starts_with(Header())) << crashed.report;
    // An exception derived from std::exception is reported with its type and its what() text.
    EXPECT_NE(crashed.report.find("\nException: std::runtime_error: probe failure\n"), std::string::npos)
        << crashed.report;
    // Not a second report for the abort that ends it.
    EXPECT_EQ(crashed.report.find("SIGABRT"), std::string::npos) << crashed.report;
#ifdef _WIN32
    EXPECT_EQ(crashed.code, 3);  // abort()'s exit code there
    EXPECT_TRUE(std::regex_search(crashed.report, std::regex("\n#[0-9]+ crashprobe\\.exe\\+0x[0-9a-f]+\n")))
        << crashed.report;
#else
    EXPECT_EQ(crashed.code, 128 + SIGABRT) << crashed.err;
    EXPECT_NE(crashed.report.find("ZvProbeThrow"), std::string::npos) << crashed.report;
#endif
    ExpectLastLines(crashed.report);
}

// The probe throws an int here, which gets no type name.
TEST_F(CrashingProgram, AnExceptionOfNoKnownTypeIsUnknown) {
    const TCrashed crashed = Run("throw-other");
    EXPECT_NE(crashed.report.find("\nException: unknown\n"), std::string::npos) << crashed.report;
}

TEST_F(CrashingProgram, AnAbortIsReported) {
    const TCrashed crashed = Run("abort");
#ifdef _WIN32
    EXPECT_EQ(crashed.code, 3);
    EXPECT_NE(crashed.report.find("\nSignal: SIGABRT\n"), std::string::npos) << crashed.report;
#else
    EXPECT_EQ(crashed.code, 128 + SIGABRT) << crashed.err;
    // On POSIX systems the report also names the process that sent the signal.
    EXPECT_NE(crashed.report.find("\nSignal: SIGABRT (6), sent by process"), std::string::npos) << crashed.report;
#endif
    ExpectLastLines(crashed.report);
}

TEST_F(CrashingProgram, AStackOverflowStillLeavesAReport) {
#ifdef _WIN32
    GTEST_SKIP() << "the Windows filter runs on what is left of the overflowed stack: not promised there";
#else
    const TCrashed crashed = Run("overflow");
    EXPECT_EQ(crashed.code, 128 + SIGSEGV) << crashed.err;
    EXPECT_NE(crashed.report.find("Signal: SIGSEGV (11), address 0x"), std::string::npos) << crashed.report;
    // The recursion makes a long backtrace, so a failure prints only the first 2000 characters.
    EXPECT_NE(crashed.report.find("ZvProbeRecurse"), std::string::npos) << crashed.report.substr(0, 2000);
    ExpectLastLines(crashed.report);
#endif
}

}  // namespace
}  // namespace zv
