#pragma once
// What a run of the flasher came to, in the words it ends with: the report
// of every attempt and of every targeted device not written, saved whole
// after each change, the summary, and the closing lines and exit code of a
// write.

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "cli/Report.h"
#include "core/RecordBook.h"

namespace zv::cli {

// Every device took the image, but one or more did not report it running.
constexpr int EXIT_NOT_CONFIRMED = 3;

// Written, failed, the mean time of a written device and devices per hour.
std::string SummaryLine(const TWriteCounters& counters, std::chrono::steady_clock::duration elapsed);

class TTally {
public:
    TTally(std::string command, std::optional<std::filesystem::path> file);

    void Add(const TWriteRecord& attempt) { FReport.attempts.push_back(attempt); }
    void AddNotWritten(TMissedRecord missed) { FReport.notWritten.push_back(std::move(missed)); }
    void SetInterrupted() { FReport.interrupted = true; }
    const TReport& Report() const { return FReport; }

    // Saves the report when one was asked for. False with `error` set the
    // first time it cannot be saved after it could.
    bool Save(std::string& error);
    bool SaveFailed() const { return FSaveFailed; }

    // A write's closing lines: how many of the targets were written, then
    // each failed attempt and each device not written.
    std::vector<std::string> WriteLines(const TWriteCounters& counters, size_t targets, bool interrupted) const;
    // 0 when every target was written or already current, EXIT_NOT_CONFIRMED
    // when the only failures are writes whose version did not come back, 1
    // otherwise.
    int WriteExitCode(const TWriteCounters& counters, size_t targets, bool searched) const;

private:
    TReport FReport;
    std::optional<std::filesystem::path> FFile;
    bool FSaveFailed = false;
};

}  // namespace zv::cli
