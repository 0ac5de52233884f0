#pragma once
// What the crash report's system sides share with its common part: fixed
// buffers, the prepared state and the report's text. Nothing here allocates,
// so a signal handler may use all of it.

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "platform/CrashReport.h"

namespace zv::crash {

// Text built in place, cut at its capacity; always NUL-terminated.
template <size_t Capacity>
class TFixedText {
public:
    TFixedText& Append(const char* text, size_t size) {
        for (size_t i = 0; i < size && FSize + 1 < Capacity; ++i) FText[FSize++] = text[i];
        FText[FSize] = '\0';
        return *this;
    }
    TFixedText& Append(const char* text) {
        while (*text && FSize + 1 < Capacity) FText[FSize++] = *text++;
        FText[FSize] = '\0';
        return *this;
    }
    TFixedText& Number(uint64_t value) {
        char digits[24];
        size_t n = 0;
        do digits[n++] = static_cast<char>('0' + value % 10);
        while ((value /= 10) != 0);
        while (n > 0 && FSize + 1 < Capacity) FText[FSize++] = digits[--n];
        FText[FSize] = '\0';
        return *this;
    }
    TFixedText& Hex(uint64_t value) {
        Append("0x");
        char digits[20];
        size_t n = 0;
        do digits[n++] = "0123456789abcdef"[value % 16];
        while ((value /= 16) != 0);
        while (n > 0 && FSize + 1 < Capacity) FText[FSize++] = digits[--n];
        FText[FSize] = '\0';
        return *this;
    }
    const char* Text() const { return FText; }
    size_t Size() const { return FSize; }

private:
    char FText[Capacity] = {};
    size_t FSize = 0;
};

// Where a report is written: a file of the system's, and its backtrace.
class TSink {
public:
    virtual void Write(const char* text, size_t size) = 0;
    virtual void Backtrace() = 0;
    void Write(const char* text);

protected:
    ~TSink() = default;
};

// The lines every report keeps, fed by KeepCrashLogLine.
TCrashLogRing& Ring();
// Set by the first report of the process: a fault in the handler, or the
// SIGABRT that follows a report of std::terminate, writes no second one.
std::atomic<bool>& Reported();
// The program's name as InstallCrashReport was given it.
const char* Program();
// The local time of a moment, at the UTC offset looked up last.
TCrashTime Now(int64_t unixSeconds);
// Looks the offset up: ordinary context only.
void RefreshUtcOffset(int64_t unixSeconds);

// Prepares the header and the UTC offset, and sets the terminate handler.
void PrepareCommon(const char* program);
// The whole report: header, time, `cause` (one line), backtrace, log lines.
void WriteReport(TSink& sink, const char* cause, const TCrashTime& time);
// The system's side: writes the report file (and the marker beside it) for
// `cause`, and says so on standard error.
void WriteReportFile(const char* cause);

}  // namespace zv::crash
