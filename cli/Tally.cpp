/*
 * Keeps a run's report, saves it when a file was named, and turns the core's write counters into
 * the summary line, the closing lines and the exit code of a write. The report file is rewritten
 * whole on each Save, and a failed save is remembered because it makes a write's exit code 1.
 */
#include "cli/Tally.h"

#include <algorithm>

#include "flashing/FlashPlan.h"
#include "platform/Format.h"

namespace zv::cli {

std::string SummaryLine(const TWriteCounters& counters, std::chrono::steady_clock::duration elapsed) {
    // The rate uses the whole elapsed run, while the mean per device uses only the time spent
    // writing; both come out as 0 when nothing was written or no time has passed.
    const double hours = std::chrono::duration<double, std::ratio<3600>>(elapsed).count();
    const double seconds = std::chrono::duration<double>(counters.writtenTime).count();
    return Format("usbfwflash: summary: %d written, %d failed, %.1f s per device, %.0f devices per hour",
                  counters.written, counters.failed, counters.written > 0 ? seconds / counters.written : 0.0,
                  hours > 0 ? counters.written / hours : 0.0);
}

TTally::TTally(std::string command, std::optional<std::filesystem::path> file)
    : FReport(std::move(command)), FFile(std::move(file)) {}

bool TTally::Save(std::string& error) {
    // Returns true only at the first failure after a success; repeated failures return true so the
    // caller complains once, and a later success clears the flag.
    if (!FFile) return true;
    const bool saved = FReport.Save(*FFile, error);
    const bool firstFailure = !saved && !FSaveFailed;
    FSaveFailed = !saved;
    return !firstFailure;
}

std::vector<std::string> TTally::WriteLines(const TWriteCounters& counters, size_t targets, bool interrupted) const {
    std::vector<std::string> lines;
    lines.push_back(Format("usbfwflash: %d of %zu device(s) written%s%s", counters.written, targets,
                           counters.skipped ? Format(", %d already current", counters.skipped).c_str() : "",
                           interrupted ? " (interrupted)" : ""));
    // Only attempts that did not succeed are listed, and the try number is shown only after the
    // first try.
    for (const TWriteRecord& a : FReport.attempts)
        if (a.code != WRITE_OK)
            lines.push_back(Format("  %d: %s (code %d%s)", a.serial, a.result.c_str(), a.code,
                                   a.attempt > 1 ? Format(", try %d", a.attempt).c_str() : ""));
    for (const TMissedRecord& m : FReport.notWritten) lines.push_back(Format("  %d: %s", m.serial, m.reason.c_str()));
    return lines;
}

int TTally::WriteExitCode(const TWriteCounters& counters, size_t targets, bool searched) const {
    const auto done = static_cast<size_t>(counters.written + counters.skipped);
    // A run can count as complete only if the search ran, there were targets, no targeted device
    // went unwritten and the report was saved.
    const bool complete = searched && targets > 0 && FReport.notWritten.empty() && !FSaveFailed;
    if (complete && done == targets) return 0;
    // For example, 5 targets with 3 written, 2 failed and both failures unconfirmed give 3 + 2 = 5
    // and exit code 3; with 3 failed, one of them a real failure, the code is 1.
    if (complete && counters.unconfirmed > 0 && counters.failed == counters.unconfirmed &&
        done + static_cast<size_t>(counters.unconfirmed) == targets)
        return EXIT_NOT_CONFIRMED;
    return 1;
}

}  // namespace zv::cli
