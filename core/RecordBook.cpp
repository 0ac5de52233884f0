/*
 * Builds one record per write attempt, files it and keeps the run's counters. Open fills the
 * record from the device entry and numbers it by device key. File appends the record to the chosen
 * file and passes it to the observer. Count, CountFailed and Reset change the counters and push
 * the written and failed counts to the view.
 */
#include "core/RecordBook.h"

#include <algorithm>
#include <system_error>

#include "flashing/FlashPlan.h"
#include "platform/Format.h"
#include "platform/Runtime.h"
#include "platform/Version.h"
#include "transport/Channel.h"

namespace zv {

TDeviceKey RecordKey(const TWriteRecord& record) {
    // Any library name other than TRANSPORT_OM's maps to TRANSPORT_FTDI.
    return {record.serial, record.library == LibraryName(TRANSPORT_OM) ? TRANSPORT_OM : TRANSPORT_FTDI};
}

TRecordBook::TRecordBook(TLoaderLog& log, TLoaderView& view, const TLoaderOptions& options)
    : FLog(log), FView(view), FOptions(options) {}

TWriteRecord TRecordBook::Open(const TDevEntry& entry) {
    TWriteRecord record;
    record.serial = entry.serialNumber;
    record.library = LibraryName(entry.transport);
    record.processor = Format("0x%08X", entry.processorId);
    record.firmwareBefore = entry.firmwareVersion.formatVersion();
    record.bootloaderBefore = entry.bootloaderVersion.formatVersion();
    auto attempts =
        std::find_if(FAttempts.begin(), FAttempts.end(), [key = entry.Key()](const auto& a) { return a.first == key; });
    // Attempt numbers start at 1 per device key and Reset does not clear them, so a device's third
    // write in the run records attempt 3.
    if (attempts == FAttempts.end()) attempts = FAttempts.insert(attempts, {entry.Key(), 0});
    record.attempt = ++attempts->second;
    record.host = HostName();
    record.loaderVersion = LoaderVersion();
    return record;
}

void TRecordBook::File(const TWriteRecord& record) {
    std::string error;
    bool filed = true;
    if (FFile) {
        filed = AppendRecord(*FFile, record, error);
    } else if (FOptions.writeLogToFile) {
        std::error_code ignored;
        // A directory error is dropped here; a resulting failure to append is reported through
        // AppendRecord's error below.
        std::filesystem::create_directories(FLog.Folder(), ignored);
        filed = AppendRecord(FLog.Folder() / DailyRecordFileName(std::chrono::system_clock::now()), record, error);
    }
    if (!filed) FLog.Message(llError, "Запись о прошивке не сохранена: %s", error.c_str());
    if (FObserver) FObserver(record);
}

void TRecordBook::Count(const TWriteRecord& record, bool retrying) {
    if (record.outcome == OUTCOME_WRITTEN) {
        ++FCounters.written;
        FCounters.writtenTime += std::chrono::milliseconds(record.elapsedMs);
    } else if (record.outcome == OUTCOME_SKIPPED) {
        ++FCounters.skipped;
        return;  // the counter line shows no skipped devices
    } else if (!retrying) {
        ++FCounters.failed;
        if (record.code == WRITE_NOT_CONFIRMED) ++FCounters.unconfirmed;
    }
    Show();
}

void TRecordBook::CountFailed() {
    ++FCounters.failed;
    Show();
}

void TRecordBook::Reset() {
    FCounters = {};
    Show();
}

void TRecordBook::Show() { FView.ShowWriteCounters(FCounters.written, FCounters.failed); }

}  // namespace zv
