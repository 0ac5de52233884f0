#pragma once
// The loader without its widgets, as both front ends talk to it: it owns the
// device registry, the search and write threads and the parts that hold the
// rules, and wires them together: the log (LoaderLog), the image
// (FirmwareSource), a search's arrivals (Arrivals), the writes (DeviceWrites),
// the records and counts (RecordBook) and a line's production rules
// (ProductionRules). Here remain when a device change searches and how
// shutdown stops the workers. The window shell and the command-line flasher
// each own one and draw what it reports through a TLoaderView; tests drive it
// with a plain event queue.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/Arrivals.h"
#include "core/DeviceWrites.h"
#include "core/DriverReport.h"
#include "core/FirmwareSource.h"
#include "core/LoaderLog.h"
#include "core/LoaderOptions.h"
#include "core/LoaderView.h"
#include "core/ProductionRules.h"
#include "core/RecordBook.h"
#include "core/Storage.h"
#include "devices/Registry.h"
#include "discovery/ReadVersion.h"
#include "threading/MainThread.h"

namespace zv {

// A search starts this long after the last of a burst of device changes.
inline constexpr std::chrono::milliseconds DEVICE_CHANGE_DELAY{100};
// How long shutdown waits for the workers before it leaves them running.
inline constexpr std::chrono::milliseconds SHUTDOWN_TIMEOUT{10000};

class TLoaderCore : public TWriteHost, public TSearchHost {
public:
    using TClock = std::chrono::steady_clock;
    using TNow = TProductionRules::TNow;
    // Serves the main thread until it has served a call or `until` has passed.
    using TServe = std::function<void(TClock::time_point until)>;
    using TWriteObserver = TDeviceWrites::TWriteObserver;
    using TRecordObserver = TRecordBook::TRecordObserver;

    TLoaderCore(TMainThread& mainThread, TLoaderView& view, std::filesystem::path exeDir, TNow now = TClock::now);
    TLoaderCore(const TLoaderCore&) = delete;
    TLoaderCore& operator=(const TLoaderCore&) = delete;
    // Leaves the workers that still run (Shutdown has normally stopped them)
    // and closes every device.
    ~TLoaderCore();

    const std::filesystem::path& ExeDir() const { return FExeDir; }
    // Where this build keeps the settings file and, by default, the daily files.
    const TStorage& Storage() const { return FStorage; }
    TLoaderOptions& Options() { return FOptions; }
    const TLoaderOptions& Options() const { return FOptions; }

    // Log, main thread only.
    void LogMessage(LogLevel level, const char* format, ...) __attribute__((format(ZV_PRINTF_FORMAT, 3, 4)));
    void LogDeviceMessage(LogLevel level, int32_t serialNumber, const char* format, ...)
        __attribute__((format(ZV_PRINTF_FORMAT, 4, 5)));
    void LogDeviceText(LogLevel level, int32_t serialNumber, const std::string& text) override;
    void AddLogLine(LogLevel level, const std::string& line) { FLog.AddLine(level, line); }
    // Where the daily files go while writeLogToFile is set: the storage's
    // folder unless a front end names another one.
    void SetLogFolder(std::filesystem::path folder) { FLog.SetFolder(std::move(folder)); }
    const std::filesystem::path& LogFolder() const { return FLog.Folder(); }
    // Where the production records go: this file whatever the options say, or
    // (nullopt) the day's records file beside the daily log while
    // writeLogToFile is set.
    void SetRecordsFile(std::optional<std::filesystem::path> file) { FRecords.SetFile(std::move(file)); }
    void SetRecordObserver(TRecordObserver observer) { FRecords.SetObserver(std::move(observer)); }

    // Registry, main thread only.
    const TDeviceRegistry& Devices() const { return FDevices; }
    // A change of the device tree: when the search it asks for is due (the
    // front end arms its timer for then), or nothing when it asks for none.
    std::optional<TClock::time_point> DeviceChanged(int64_t wParam) const;
    void StartDeviceSearch();
    bool Searching() const { return FSearchThread != nullptr; }
    // New devices that the following searches list but leave alone.
    void SetLeftAlone(std::vector<TDeviceKey> devices) { FLeftAlone = std::move(devices); }
    const std::vector<TDeviceKey>& LeftAlone() const { return FLeftAlone; }
    // The devices the last finished search could not open or identify; that
    // search's new devices were dropped.
    const std::vector<TDeviceKey>& LastSearchUnanswered() const { return FLastUnanswered; }
    // Whether this attached entry shares its serial number with another one:
    // neither is written automatically then.
    bool SharesSerial(const TDevEntry& entry) const { return FArrivals.SharesSerial(entry); }

    // Writes, main thread only. A front end without panels writes a device by
    // its key: false with `error` set when it is not attached, shares its
    // serial number with another attached device, or cannot be written now.
    bool WriteDevice(const TDeviceKey& device, std::string& error);
    // The panel's write button: that write for the sender's device.
    void WriteButtonClick(const TDevicePanel* sender);
    size_t WritesRunning() const { return FWrites.Running(); }
    void SetWriteObserver(TWriteObserver observer) { FWrites.SetObserver(std::move(observer)); }
    const TWriteCounters& Counters() const { return FRecords.Counters(); }
    void ResetCounters() { FRecords.Reset(); }
    // The production rules' next deadline, if they have one, and their work
    // once it has come (see Options().retries and searchPastSilent).
    std::optional<TClock::time_point> NextDue() const { return FRules.NextDue(); }
    void ServeDue();
    // No search, write or retry is running or waiting.
    bool Idle() const { return !Searching() && WritesRunning() == 0 && FRules.RetriesWaiting() == 0; }

    // Firmware image, main thread only. btnFwLoadClick may raise TFirmwareError
    // for an oversized payload, which the caller reports.
    void SetExternFirmware(bool on) { FFirmware.SetExtern(on); }
    bool ExternFirmware() const { return FFirmware.Extern(); }
    void SetFirmwareFile(std::string path) { FFirmware.SetFile(std::move(path)); }
    const std::string& FirmwareFile() const { return FFirmware.File(); }
    // The file box's drop-down items, most recent first.
    void SetFileHistory(std::vector<std::string> history) { FFirmware.SetHistory(std::move(history)); }
    const std::vector<std::string>& FileHistory() const { return FFirmware.History(); }
    const TFirmwareVersion& FirmwareVersion() const { return FFirmware.ShownVersion(); }
    // The image LoadFirmware loaded last, and its SHA-256 (empty before).
    const TFirmwareVersion& LoadedImageVersion() const { return FFirmware.LoadedVersion(); }
    std::string LoadedImageSha256() const override { return FFirmware.LoadedSha256(); }
    bool EmbeddedLoaded() const { return FFirmware.EmbeddedLoaded(); }
    void btnFwLoadClick() { FFirmware.LoadClicked(); }
    bool LoadFirmware(TBlockList& blocks, TFirmwareVersion& version) override {
        return FFirmware.Load(blocks, version);
    }
    bool LoadFirmwareFromFile(TBlockList& blocks, TFirmwareVersion& version) {
        return FFirmware.LoadFromFile(blocks, version);
    }
    bool LoadFirmwareFromResource(TBlockList& blocks, TFirmwareVersion& version) {
        return FFirmware.LoadFromResource(blocks, version);
    }

    // Shutdown, main thread only. Shutdown does all of it: it asks every
    // worker to stop, serves the main thread until their end handlers have run
    // or the deadline has passed, leaves the workers still running, and closes
    // the devices. A front end that must not block (a window's close) takes
    // the steps itself: BeginShutdown, then LeaveRunningWorkers at the deadline.
    void SetShutdownTimeout(std::chrono::milliseconds timeout) { FShutdownTimeout = timeout; }
    void Shutdown(const TServe& serve);
    // Asks every worker to stop and starts nothing from now on. `whenStopped`
    // runs from the end handler of the last worker to end.
    void BeginShutdown(std::function<void()> whenStopped);
    bool ShuttingDown() const { return FShuttingDown; }
    bool WorkersRunning() const { return FSearchThread || FWrites.Running() > 0; }
    TClock::time_point ShutdownDeadline() const { return FShutdownDeadline; }
    // Logs each worker still running and keeps it, with the entry it writes,
    // to the end of the process; then closes the hand-over, so that none of
    // them reaches the loader again.
    void LeaveRunningWorkers();
    const std::vector<TLeftWrite>& LeftWrites() const { return FWrites.Left(); }
    // Closes the channel of every entry and destroys them. No worker may run.
    void CloseDevices();

private:
    // The hosts of the workers.
    THandOver HandOver() const override { return FMainThread.HandOver(); }
    bool StartApp() const override { return FOptions.startApp; }
    std::chrono::milliseconds ConfirmTimeout() const override { return FOptions.confirmTimeout; }
    void CompareWithRegistry(TDeviceList& listed) override { FDevices.Compare(listed); }

    void ReadVersionTerminate();
    void WriteEntry(TDevEntry& entry);
    // After an end handler: hands a shutdown over to whoever waits for it.
    void NotifyIfStopped();

    TMainThread& FMainThread;
    TNow FNow;
    std::filesystem::path FExeDir;
    TStorage FStorage;
    TLoaderOptions FOptions;
    TLoaderLog FLog;
    TDeviceRegistry FDevices;
    TFirmwareSource FFirmware;
    TRecordBook FRecords;
    TDeviceWrites FWrites;
    TArrivals FArrivals;
    TProductionRules FRules;
    std::vector<TDeviceKey> FLeftAlone;
    std::vector<TDeviceKey> FLastUnanswered;
    std::unique_ptr<TReadVersion> FSearchThread;
    std::chrono::milliseconds FShutdownTimeout = SHUTDOWN_TIMEOUT;
    bool FShuttingDown = false;
    TClock::time_point FShutdownDeadline;
    std::function<void()> FWhenStopped;
};

}  // namespace zv
