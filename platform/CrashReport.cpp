/*
 * Keeps the last log lines in fixed slots that a signal handler can read, works out calendar time
 * with integer arithmetic only, and writes the text that every report shares. KeepCrashLogLine
 * feeds the ring and refreshes the UTC offset in ordinary context. PrepareCommon fills in the
 * program name and header, looks up the offset and sets the terminate handler, so it has to run
 * before a report can carry them. WriteReport is called by the system side through a TSink and
 * writes the header, time, cause, backtrace and kept lines, in that order. The Reported flag lets
 * only the first report of a process be written.
 */
#include "platform/CrashReport.h"

#include <cxxabi.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <exception>
#include <fstream>
#include <string>
#include <typeinfo>

#include "platform/CrashWriter.h"
#include "platform/LocalTime.h"
#include "platform/Version.h"

namespace zv {

void TCrashLogRing::Add(std::string_view line) {
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    size_t size = line.size();
    if (size > CRASH_LOG_LINE_BYTES) {
        size = CRASH_LOG_LINE_BYTES;
        // Not inside a UTF-8 sequence: back to the byte that starts one.
        while (size > 0 && (static_cast<unsigned char>(line[size]) & 0xC0) == 0x80) --size;
    }
    // A spin lock shared by writers; the slot's copy and the count update happen under it, so two
    // threads never write to the same slot.
    while (FWriting.test_and_set(std::memory_order_acquire)) {}
    const uint64_t index = FAdded.load(std::memory_order_relaxed);
    // With 200 slots, the 201st line (index 200) goes back into slot 0 and overwrites the oldest
    // line.
    TSlot& slot = FSlots[index % CRASH_LOG_LINES];
    std::memcpy(slot.text, line.data(), size);
    slot.size = static_cast<uint16_t>(size);
    // The release store publishes the copied text before the new count, so a reader that acquires
    // the count sees the finished slot.
    FAdded.store(index + 1, std::memory_order_release);
    FWriting.clear(std::memory_order_release);
}

size_t TCrashLogRing::Size() const {
    const uint64_t added = FAdded.load(std::memory_order_acquire);
    // The count keeps growing after the ring is full, so the lines held are min(added, 200).
    return static_cast<size_t>(added < CRASH_LOG_LINES ? added : CRASH_LOG_LINES);
}

TCrashTime CrashTimeAt(int64_t unixSeconds, long utcOffsetSeconds) {
    const int64_t local = unixSeconds + utcOffsetSeconds;
    int64_t days = local / 86400;
    int64_t rest = local % 86400;
    // Division truncates toward zero, so a moment before the epoch needs this fix: local -1 gives
    // days 0 and rest -1, which becomes day -1 at 23:59:59, 1969-12-31.
    if (rest < 0) {
        rest += 86400;
        --days;
    }
    // Days since 1970-01-01 to the proleptic Gregorian date, by 400-year eras
    // that start on 1 March, so that the leap day ends a year.
    days += 719468;
    // This is floor division for negative day counts, so a date before the first era still falls
    // into the right era.
    const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const int64_t dayOfEra = days - era * 146097;
    const int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const int64_t monthFromMarch = (5 * dayOfYear + 2) / 153;
    TCrashTime time;
    time.day = static_cast<int>(dayOfYear - (153 * monthFromMarch + 2) / 5 + 1);
    time.month = static_cast<int>(monthFromMarch < 10 ? monthFromMarch + 3 : monthFromMarch - 9);
    // Worked example, unixSeconds 0 at offset 0: days 719468, era 4, dayOfEra 135080, yearOfEra
    // 369, dayOfYear 306, monthFromMarch 10, so day 1, month 1, and year 369+1600+1 = 1970.
    time.year = static_cast<int>(yearOfEra + era * 400 + (time.month <= 2 ? 1 : 0));
    time.hour = static_cast<int>(rest / 3600);
    time.minute = static_cast<int>(rest / 60 % 60);
    time.second = static_cast<int>(rest % 60);
    time.utcOffsetSeconds = utcOffsetSeconds;
    return time;
}

namespace {

// Writes the digits right to left at a fixed width, zero-padded (7 at width 2 gives "07"); any
// higher digits beyond the width are dropped.
char* PutDigits(char* out, int value, int width) {
    for (int i = width - 1; i >= 0; --i) {
        out[i] = static_cast<char>('0' + value % 10);
        value /= 10;
    }
    return out + width;
}

// The date and the time of day, fields zero-padded, each separator left out
// where it is '\0': "20261211-182045" or "2026-12-11 18:20:45".
char* PutDateTime(char* out, const TCrashTime& time, char dateSeparator, char middle, char timeSeparator) {
    const int fields[] = {time.year, time.month, time.day, time.hour, time.minute, time.second};
    const char before[] = {'\0', dateSeparator, dateSeparator, middle, timeSeparator, timeSeparator};
    for (size_t i = 0; i < 6; ++i) {
        if (before[i]) *out++ = before[i];
        out = PutDigits(out, fields[i], i == 0 ? 4 : 2);
    }
    return out;
}

}  // namespace

// Writes 15 characters and a NUL, which fills the 16 bytes the caller provides.
void FormatCrashStamp(const TCrashTime& time, char* out) { *PutDateTime(out, time, '\0', '-', '\0') = '\0'; }

void FormatCrashTime(const TCrashTime& time, char* out) {
    out = PutDateTime(out, time, '-', ' ', ':');
    *out++ = ' ';
    *out++ = time.utcOffsetSeconds < 0 ? '-' : '+';
    // The sign goes out first and the absolute value after it: an offset of 19800 gives "+05:30",
    // and -10800 gives "-03:00".
    const long offset = time.utcOffsetSeconds < 0 ? -time.utcOffsetSeconds : time.utcOffsetSeconds;
    out = PutDigits(out, static_cast<int>(offset / 3600), 2);
    *out++ = ':';
    out = PutDigits(out, static_cast<int>(offset / 60 % 60), 2);
    *out = '\0';
}

const char* CrashSignalName(int signal) {
    // The numbers differ between systems: only the names are common.
    switch (signal) {
        case SIGSEGV: return "SIGSEGV";
        case SIGFPE: return "SIGFPE";
        case SIGILL: return "SIGILL";
        case SIGABRT: return "SIGABRT";
#ifndef _WIN32
        case SIGBUS: return "SIGBUS";
        case SIGTRAP: return "SIGTRAP";
        case SIGSYS: return "SIGSYS";
#endif
    }
    return nullptr;
}

void KeepCrashLogLine(std::string_view line) {
    crash::Ring().Add(line);
    // The offset is looked up now and then in ordinary context: the handler
    // cannot, and a summer time change may come during a long run.
    static std::atomic<int64_t> lookedUp{0};
    const int64_t now = static_cast<int64_t>(std::time(nullptr));
    int64_t last = lookedUp.load(std::memory_order_relaxed);
    // lookedUp starts at 0, so the first line triggers a lookup; after that there is at most one
    // lookup per minute, and the compare-exchange lets only one of several racing threads perform
    // it.
    if (now - last >= 60 && lookedUp.compare_exchange_strong(last, now)) crash::RefreshUtcOffset(now);
}

std::optional<std::filesystem::path> TakeLastCrashReport(const std::filesystem::path& folder,
                                                         std::string_view program) {
    const std::filesystem::path marker = folder / (std::string(program) + ".crashed");
    std::ifstream in(marker);
    // With no marker there is no report to tell about.
    if (!in) return std::nullopt;
    std::string name;
    std::getline(in, name);
    in.close();
    std::error_code ignored;
    // The marker is removed before its content is checked, so even a marker that is rejected is
    // reported only once.
    std::filesystem::remove(marker, ignored);
    // The handler writes a bare file name; anything else is not its marker.
    if (name.empty() || name.find_first_of("/\\:") != std::string::npos) return std::nullopt;
    return folder / name;
}

namespace crash {
namespace {

TCrashLogRing ring;
std::atomic<bool> reported{false};
std::atomic<long> utcOffset{0};
// The name stays "program" until PrepareCommon copies the real one in.
char program[64] = "program";
// "<program> <version> crash report\n", made at install.
TFixedText<160> header;

std::string Demangled(const char* name) {
    int status = 0;
    char* readable = abi::__cxa_demangle(name, nullptr, nullptr, &status);
    // When demangling fails, the raw type name is used instead; freeing a null result does
    // nothing.
    std::string text = status == 0 && readable ? readable : name;
    std::free(readable);
    return text;
}

[[noreturn]] void OnTerminate() {
    // Ordinary context: what the exception says may be asked for.
    std::string cause = "Exception: unknown";
    if (const std::exception_ptr current = std::current_exception()) {
        try {
            // Rethrowing is the only way to learn what the current exception is; an exception that
            // is not a std::exception keeps the "unknown" cause.
            std::rethrow_exception(current);
        } catch (const std::exception& error) {
            cause = "Exception: " + Demangled(typeid(error).name()) + ": " + error.what();
        } catch (...) {}
    }
    for (char& c : cause)
        if (c == '\n' || c == '\r') c = ' ';
    // Newlines were flattened above because WriteReport expects the cause on one line; the abort
    // then raises SIGABRT, and since the flag is already set, no second report is written.
    if (!Reported().exchange(true)) WriteReportFile(cause.c_str());
    std::abort();
}

}  // namespace

TCrashLogRing& Ring() { return ring; }
std::atomic<bool>& Reported() { return reported; }
const char* Program() { return program; }

void RefreshUtcOffset(int64_t unixSeconds) {
    utcOffset.store(LocalCalendarTime(static_cast<std::time_t>(unixSeconds)).utcOffsetSeconds,
                    std::memory_order_relaxed);
}

TCrashTime Now(int64_t unixSeconds) { return CrashTimeAt(unixSeconds, utcOffset.load(std::memory_order_relaxed)); }

void PrepareCommon(const char* name) {
    // The copy stops one byte short of the buffer's end, and that last byte is never written, so a
    // name longer than 63 bytes is cut but still NUL-terminated.
    std::strncpy(program, name, sizeof program - 1);
    header.Append(program).Append(" ").Append(LoaderVersion()).Append(" crash report\n");
    RefreshUtcOffset(static_cast<int64_t>(std::time(nullptr)));
    std::set_terminate(OnTerminate);
}

void TSink::Write(const char* text) { Write(text, std::strlen(text)); }

void WriteReport(TSink& sink, const char* cause, const TCrashTime& time) {
    // The buffer is 32 bytes, as FormatCrashTime requires; the longest time it writes, such as
    // "2026-12-11 18:20:45 +03:00", takes 27.
    char when[32];
    FormatCrashTime(time, when);
    sink.Write(header.Text(), header.Size());
    sink.Write("Time: ");
    sink.Write(when);
    sink.Write("\n");
    sink.Write(cause);
    sink.Write("\n\nBacktrace:\n");
    sink.Backtrace();
    TFixedText<48> count;
    // The count is read separately from ForEach's own read, so if lines are added in between, the
    // stated count can differ from the lines listed below it.
    count.Append("\nLast log lines (").Number(ring.Size()).Append("):\n");
    sink.Write(count.Text(), count.Size());
    ring.ForEach([&sink](const char* text, size_t size) {
        sink.Write(text, size);
        sink.Write("\n", 1);
    });
}

}  // namespace crash
}  // namespace zv
