#pragma once
// The production records and the counts of this run: each write attempt's
// record, numbered per device and filed where the front end asked, and the
// written and failed devices that the window's counter line and the
// flasher's summary show. A failure counts once it is final: not while a
// retry is still to come. Main thread only.

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "core/LoaderLog.h"
#include "core/LoaderOptions.h"
#include "core/LoaderView.h"
#include "core/WriteRecord.h"
#include "devices/DevEntry.h"

namespace zv {

struct TWriteCounters {
    int written = 0;
    int failed = 0;                            // given up on: no retry is left or may mend it
    int skipped = 0;                           // already held the image
    int unconfirmed = 0;                       // of failed: written, but the version did not come back
    std::chrono::milliseconds writtenTime{0};  // of the written devices, together
};

// The library a record names, as a device key.
TDeviceKey RecordKey(const TWriteRecord& record);

class TRecordBook {
public:
    using TRecordObserver = std::function<void(const TWriteRecord& record)>;

    TRecordBook(TLoaderLog& log, TLoaderView& view, const TLoaderOptions& options);

    // This file whatever the options say, or (nullopt) the day's records file
    // beside the daily log while writeLogToFile is set.
    void SetFile(std::optional<std::filesystem::path> file) { FFile = std::move(file); }
    void SetObserver(TRecordObserver observer) { FObserver = std::move(observer); }

    // A record of this device's next attempt, with what it says of the
    // device, the host and the loader.
    TWriteRecord Open(const TDevEntry& entry);
    // Files the record and hands it to the observer; a record that cannot be
    // filed is logged, and the run goes on.
    void File(const TWriteRecord& record);

    // Counts an attempt's outcome, unless it is a failure that will be tried
    // again, and shows the counters.
    void Count(const TWriteRecord& record, bool retrying);
    // A device given up on without an attempt of its own to say so.
    void CountFailed();
    const TWriteCounters& Counters() const { return FCounters; }
    void Reset();

private:
    void Show();

    TLoaderLog& FLog;
    TLoaderView& FView;
    const TLoaderOptions& FOptions;
    std::optional<std::filesystem::path> FFile;
    TRecordObserver FObserver;
    TWriteCounters FCounters;
    // Writes started in this run, per device.
    std::vector<std::pair<TDeviceKey, int32_t>> FAttempts;
};

}  // namespace zv
