#pragma once
// Writing devices: which device may be written now, the skipped write of one
// that already holds the image, a write thread per device, and what its end
// handler makes of the result (panel, log, record, counters). Main thread
// only; the threads report through the hand-over.

#include <chrono>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "core/FirmwareSource.h"
#include "core/LoaderLog.h"
#include "core/LoaderOptions.h"
#include "core/RecordBook.h"
#include "devices/Registry.h"
#include "flashing/WriteOutcome.h"
#include "flashing/WriteThread.h"

namespace zv {

inline constexpr const char* STATUS_REPLUG = "Отключите прибор и подключите заново.";
// A device in application mode that accepted the bootloader start: it can be
// written only after it has been plugged in again.
bool AsksForReplug(const TDevEntry& entry);

// A write that was still running when shutdown stopped waiting for it.
struct TLeftWrite {
    int32_t serialNumber = 0;
    int32_t transport = 0;
};

class TDeviceWrites {
public:
    // A finished write and what it came to, before its entry may go.
    using TWriteObserver = std::function<void(const TWriteThread& thread, const TWriteOutcome& outcome)>;
    // Sees every finished attempt: true when a failure will be tried again,
    // which then does not count as failed.
    using TRetryRule = std::function<bool(const TWriteRecord& record)>;

    TDeviceWrites(TWriteHost& host, TDeviceRegistry& devices, TLoaderLog& log, TRecordBook& records,
                  const TFirmwareSource& firmware, const TLoaderOptions& options);
    TDeviceWrites(const TDeviceWrites&) = delete;
    TDeviceWrites& operator=(const TDeviceWrites&) = delete;

    // Starts the entry's write, or files it as skipped when it already holds
    // the image and skipCurrent is set. False with `error` set when the entry
    // cannot be written now.
    bool Write(TDevEntry& entry, std::string& error);
    size_t Running() const { return FThreads.size(); }
    void SetObserver(TWriteObserver observer) { FObserver = std::move(observer); }
    void SetRetryRule(TRetryRule rule) { FRetryRule = std::move(rule); }
    // Runs after every end handler.
    void SetEndedHandler(std::function<void()> handler) { FEnded = std::move(handler); }

    // Asks every running write to stop at its next sector, and starts none
    // from now on.
    void Stop();
    // At the shutdown deadline: ends the writes that have finished meanwhile,
    // logs every other one and keeps it, with its entry, to the end of the
    // process, counted as failed.
    void LeaveRunning(std::chrono::milliseconds waited);
    const std::vector<TLeftWrite>& Left() const { return FLeft; }

private:
    void Start(TDevEntry& entry);
    void Skip(TDevEntry& entry);
    void Terminate(TWriteThread& thread);

    TWriteHost& FHost;
    TDeviceRegistry& FDevices;
    TLoaderLog& FLog;
    TRecordBook& FRecords;
    const TFirmwareSource& FFirmware;
    const TLoaderOptions& FOptions;
    TWriteObserver FObserver;
    TRetryRule FRetryRule;
    std::function<void()> FEnded;
    bool FStopped = false;
    // Write threads live until their end handler has returned.
    std::list<std::unique_ptr<TWriteThread>> FThreads;
    std::vector<TLeftWrite> FLeft;
};

}  // namespace zv
