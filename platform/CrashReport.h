#pragma once
// A report of the program's own death. A fatal signal (on Windows an unhandled
// exception or SIGABRT), or an exception that reaches std::terminate, writes
// <folder>/crash-YYYYMMDD-HHMMSS.txt (local time): the program and its version,
// the time, the cause, a backtrace and the last log lines; then the process
// dies as it would have without it. A signal handler may call only
// async-signal-safe functions, so everything it needs is prepared beforehand:
// the folder, the header, the UTC offset and the ring of log lines.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

namespace zv {

// The report keeps this many of the last log lines, each cut to this many bytes.
inline constexpr size_t CRASH_LOG_LINES = 200;
inline constexpr size_t CRASH_LOG_LINE_BYTES = 256;

// Installs the handlers for the whole process; `program` names it in the
// report ("usbfwflash"). Again: only the folder changes.
void InstallCrashReport(const char* program, const std::filesystem::path& folder);
// Where reports go from now on (a log folder named on the command line).
void SetCrashReportFolder(const std::filesystem::path& folder);
// Keeps one log line for the report. Any thread; never allocates.
void KeepCrashLogLine(std::string_view line);

// The report that the last run of `program` left in `folder`, if it left one:
// its handler leaves "<program>.crashed" beside the report, holding the
// report's file name. Taking it removes the marker, so it is told once.
std::optional<std::filesystem::path> TakeLastCrashReport(const std::filesystem::path& folder, std::string_view program);

// The last CRASH_LOG_LINES lines in fixed slots: adding copies into a slot,
// reading needs no lock and no memory, as a signal handler reads it.
class TCrashLogRing {
public:
    // Drops line ends; a long line is cut at a character's boundary.
    void Add(std::string_view line);
    size_t Size() const;
    // Calls sink(text, size) for every line kept, oldest first.
    template <typename Sink>
    void ForEach(Sink&& sink) const {
        const uint64_t added = FAdded.load(std::memory_order_acquire);
        const uint64_t kept = added < CRASH_LOG_LINES ? added : CRASH_LOG_LINES;
        for (uint64_t i = added - kept; i < added; ++i) {
            const TSlot& slot = FSlots[i % CRASH_LOG_LINES];
            sink(slot.text, static_cast<size_t>(slot.size));
        }
    }

private:
    struct TSlot {
        uint16_t size = 0;
        char text[CRASH_LOG_LINE_BYTES];
    };
    TSlot FSlots[CRASH_LOG_LINES];
    std::atomic<uint64_t> FAdded{0};
    // Writers take turns; the reader does not wait for them.
    std::atomic_flag FWriting = ATOMIC_FLAG_INIT;
};

// A moment's calendar fields at a UTC offset, worked out without the C
// library's time functions, none of which a signal handler may call.
struct TCrashTime {
    int year = 1970, month = 1, day = 1, hour = 0, minute = 0, second = 0;
    long utcOffsetSeconds = 0;
};
TCrashTime CrashTimeAt(int64_t unixSeconds, long utcOffsetSeconds);
// "20261211-182045": the report's file name stamp; `out` holds 16 bytes.
void FormatCrashStamp(const TCrashTime& time, char* out);
// "2026-12-11 18:20:45 +03:00"; `out` holds 32 bytes.
void FormatCrashTime(const TCrashTime& time, char* out);
// "SIGSEGV"; nullptr for a signal it does not know.
const char* CrashSignalName(int signal);

}  // namespace zv
