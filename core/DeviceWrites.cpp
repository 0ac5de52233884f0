/*
 * Runs firmware writes for registry entries and records how each ended. Write either records a
 * skip at once or starts a TWriteThread, owned by FThreads and pointed to by the entry. When a
 * thread ends, its end handler calls Terminate, which sets the status, files a record, consults
 * the retry rule, notifies the observer, frees the entry for another write and drops the thread.
 * Stop refuses new writes and asks running ones to stop; LeaveRunning then deals with the threads
 * that did not end.
 */
#include "core/DeviceWrites.h"

#include <utility>

#include "flashing/FlashPlan.h"
#include "transport/Channel.h"

namespace zv {
namespace {

// Unlisted levels fall back to "normal", the name stored in a record's level field.
const char* LevelName(LogLevel level) {
    switch (level) {
        case llError: return "error";
        case llSuccess: return "success";
        case llNormal: break;
    }
    return "normal";
}

const char* ConfirmationName(TConfirmation confirmation) {
    switch (confirmation) {
        case TConfirmation::Confirmed: return "confirmed";
        case TConfirmation::Mismatch: return "mismatch";
        case TConfirmation::NoAnswer: return "no answer";
        case TConfirmation::NotAsked: break;
    }
    return "not asked";
}

void SetStatus(TDevEntry& entry, const std::string& text, LogLevel style) {
    if (entry.panel) entry.panel->SetStatus(text, style);
}

}  // namespace

bool AsksForReplug(const TDevEntry& entry) { return !entry.inBootloader && entry.replugRequired; }

TDeviceWrites::TDeviceWrites(TWriteHost& host, TDeviceRegistry& devices, TLoaderLog& log, TRecordBook& records,
                             const TFirmwareSource& firmware, const TLoaderOptions& options)
    : FHost(host), FDevices(devices), FLog(log), FRecords(records), FFirmware(firmware), FOptions(options) {}

// Refusals set `error` and return false without any record; both a skip and a started write return
// true.
bool TDeviceWrites::Write(TDevEntry& entry, std::string& error) {
    if (!entry.inBootloader) {
        error = AsksForReplug(entry) ? STATUS_REPLUG : "in application mode";
        return false;
    }
    // Non-null from Start until Terminate, so one entry never runs two writes.
    if (entry.writeThread) {
        error = "already being written";
        return false;
    }
    // Set by Stop and never cleared.
    if (FStopped) {
        error = "the loader is stopping";
        return false;
    }
    const TFirmwareVersion& loaded = FFirmware.LoadedVersion();
    // A skip needs the option, a loaded image with a name, and equal formatted versions on the
    // device and the image.
    if (FOptions.skipCurrent && !loaded.name.empty() && entry.firmwareVersion.formatVersion() == loaded.formatVersion())
        Skip(entry);
    else
        Start(entry);
    return true;
}

void TDeviceWrites::Skip(TDevEntry& entry) {
    const TFirmwareVersion& loaded = FFirmware.LoadedVersion();
    const std::string version = loaded.formatVersion();
    FLog.DeviceMessage(llNormal, entry.serialNumber, "Версия прошивки %s уже установлена; прибор пропущен",
                       version.c_str());
    SetStatus(entry, "Версия прошивки уже установлена", llSuccess);
    TWriteRecord record = FRecords.Open(entry);
    record.image = version;
    record.imageDate = loaded.formatDate();
    record.imageSha256 = FFirmware.LoadedSha256();
    record.outcome = OUTCOME_SKIPPED;
    record.result = "Версия прошивки уже установлена";
    record.level = LevelName(llSuccess);
    // A skip has no write to time, so start and finish share one timestamp.
    record.started = record.finished = LocalTimestamp(std::chrono::system_clock::now());
    if (FRetryRule) FRetryRule(record);
    // The rule's answer is not taken for a skip: it is counted as not retrying.
    FRecords.Count(record, false);
    FRecords.File(record);
}

void TDeviceWrites::Start(TDevEntry& entry) {
    // FThreads owns the thread; the entry only points at it.
    TWriteThread& thread = *FThreads.emplace_back(std::make_unique<TWriteThread>(FHost, entry));
    entry.writeThread = &thread;
    thread.Start([this, &thread] {
        // Terminate runs before FEnded, so FEnded sees the record filed and the thread gone from
        // FThreads.
        Terminate(thread);
        if (FEnded) FEnded();
    });
    // The button stays off during the write and comes back in Terminate.
    if (entry.panel) entry.panel->SetWriteEnabled(false);
    FLog.DeviceMessage(llNormal, entry.serialNumber, "Начинаем прошивку прибора");
    SetStatus(entry, "Обновление прошивки прибора...", llSuccess);
}

void TDeviceWrites::Terminate(TWriteThread& thread) {
    TDevEntry& entry = *thread.Device;
    const TWriteOutcome outcome =
        DescribeWrite(thread.ErrorCode, thread.LastReplyCode, thread.ElapsedMs, thread.ReportedVersion);
    SetStatus(entry, outcome.status, outcome.statusLevel);
    FLog.DeviceText(outcome.logLevel, entry.serialNumber, outcome.logText);

    TWriteRecord record = FRecords.Open(entry);
    record.image = thread.ImageVersion.formatVersion();
    record.imageDate = thread.ImageVersion.formatDate();
    record.imageSha256 = thread.ImageSha256;
    // Any code other than WRITE_OK or WRITE_INTERRUPTED counts as failed.
    record.outcome = thread.ErrorCode == WRITE_OK            ? OUTCOME_WRITTEN
                     : thread.ErrorCode == WRITE_INTERRUPTED ? OUTCOME_INTERRUPTED
                                                             : OUTCOME_FAILED;
    record.code = thread.ErrorCode;
    record.lastReplyCode = thread.LastReplyCode;
    record.result = outcome.status;
    record.level = LevelName(outcome.statusLevel);
    record.interrupted = thread.ErrorCode == WRITE_INTERRUPTED;
    record.started = LocalTimestamp(thread.StartedAt);
    record.finished = LocalTimestamp(std::chrono::system_clock::now());
    record.elapsedMs = thread.ElapsedMs;
    record.sectorsWritten = thread.SectorsWritten;
    record.sectorsSkipped = thread.SectorsSkipped;
    record.sectorsProtected = thread.SectorsProtected;
    record.confirmation = ConfirmationName(thread.Confirmation);
    record.versionAfter = thread.ReportedVersion;
    // Retrying only when a rule is set and it returns true.
    const bool retrying = FRetryRule && FRetryRule(record);
    FRecords.Count(record, retrying);
    FRecords.File(record);
    if (FObserver) FObserver(thread, outcome);
    // Cleared before the entry may be removed, so a still-attached entry can be written again.
    entry.writeThread = nullptr;
    if (entry.panel) entry.panel->SetWriteEnabled(true);
    if (entry.disconnected) {
        FLog.DeviceMessage(llNormal, entry.serialNumber, "Прибор отключен");
        // This very entry: another with the same serial number may be writing.
        FDevices.Take(entry).reset();
    }
    // Erasing the owning pointer destroys the thread, so nothing here touches it afterwards.
    FThreads.remove_if([&thread](const auto& t) { return t.get() == &thread; });
}

void TDeviceWrites::Stop() {
    // Stop does not wait: each thread still ends through its own handler.
    FStopped = true;
    for (const auto& thread : FThreads) thread->RequestStop();
}

void TDeviceWrites::LeaveRunning(std::chrono::milliseconds waited) {
    // Their end handlers wait in a queue that is about to be closed.
    for (auto it = FThreads.begin(); it != FThreads.end();) {
        // The iterator moves on before Terminate erases this thread from FThreads.
        TWriteThread& thread = **it++;
        if (thread.Finished()) Terminate(thread);
    }
    // Only threads still running remain here.
    for (auto& thread : FThreads) {
        TDevEntry& entry = *thread->Device;
        FLog.DeviceMessage(llError, entry.serialNumber, "Прошивка не остановилась за %d мс; поток оставлен",
                           static_cast<int>(waited.count()));
        FLeft.push_back({entry.serialNumber, entry.transport});
        // Neither written nor known to have failed: it counts as not written.
        FRecords.CountFailed();
        // The entry stays with its worker; only its panel goes, with the window.
        if (std::unique_ptr<TDevEntry> kept = FDevices.Take(entry)) {
            kept->panel.reset();
            KeepUntilExit(std::move(kept));
        }
        // The worker still runs with its Device pointing at the entry, so neither the thread nor
        // the entry is destroyed here; both go to KeepUntilExit.
        thread->Abandon();
        KeepUntilExit(std::move(thread));
    }
    // Only moved-from pointers are left to clear.
    FThreads.clear();
}

}  // namespace zv
