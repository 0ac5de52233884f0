/*
 * Holds the loader's state and wires its parts together; writes, searches and rules call back into
 * it for retries, new searches and failure counts. The search thread's end handler hands new
 * devices to the arrivals, reports to the rules and then frees the thread. Shutdown sets a
 * deadline, counts the dropped retries as failed and asks every worker to stop. At the deadline it
 * leaves the workers still running and closes the hand-over, and only then closes the devices.
 */
#include "core/LoaderCore.h"

#include <cstdarg>
#include <utility>

#include "platform/MessageEndpoint.h"
#include "transport/Channel.h"

namespace zv {

TLoaderCore::TLoaderCore(TMainThread& mainThread, TLoaderView& view, std::filesystem::path exeDir, TNow now)
    : FMainThread(mainThread),
      FNow(std::move(now)),
      FExeDir(std::move(exeDir)),
      FStorage(StandardStorage(FExeDir)),
      FLog(view, FOptions, FStorage.logFolder),
      FFirmware(FLog, view),
      FRecords(FLog, view, FOptions),
      FWrites(*this, FDevices, FLog, FRecords, FFirmware, FOptions),
      FArrivals(FDevices, view, FLog, FOptions, [this](const TDevicePanel* panel) { WriteButtonClick(panel); }),
      FRules(FDevices, FLog, FOptions, FNow) {
    // For each finished attempt, the rules also learn whether shutdown has begun.
    FWrites.SetRetryRule([this](const TWriteRecord& record) { return FRules.Retry(record, FShuttingDown); });
    // Any write's end handler may belong to the last worker to end during shutdown.
    FWrites.SetEndedHandler([this] { NotifyIfStopped(); });
    // The rules act through the core, so the searches and writes they start pass the same checks
    // as those the user starts.
    FRules.SetActions({.searching = [this] { return Searching(); },
                       .search = [this] { StartDeviceSearch(); },
                       .write = [this](TDevEntry& entry) { WriteEntry(entry); },
                       .gaveUp = [this] { FRecords.CountFailed(); }});
}

TLoaderCore::~TLoaderCore() {
    // Workers still running are left first, since CloseDevices requires that none of them runs.
    if (WorkersRunning()) LeaveRunningWorkers();
    CloseDevices();
}

void TLoaderCore::LogMessage(LogLevel level, const char* format, ...) {
    va_list args;
    va_start(args, format);
    FLog.DeviceMessageV(level, 0, format, args);
    va_end(args);
}

void TLoaderCore::LogDeviceMessage(LogLevel level, int32_t serialNumber, const char* format, ...) {
    va_list args;
    va_start(args, format);
    FLog.DeviceMessageV(level, serialNumber, format, args);
    va_end(args);
}

void TLoaderCore::LogDeviceText(LogLevel level, int32_t serialNumber, const std::string& text) {
    FLog.DeviceText(level, serialNumber, text);
}

std::optional<TLoaderCore::TClock::time_point> TLoaderCore::DeviceChanged(int64_t wParam) const {
    if (wParam != DBT_DEVNODES_CHANGED || FShuttingDown) return std::nullopt;
    // Restarted by every change: the search follows the last of a burst.
    return FNow() + DEVICE_CHANGE_DELAY;
}

void TLoaderCore::StartDeviceSearch() {
    // At most one search runs at a time; a request made while one runs, or during shutdown, is
    // dropped.
    if (FSearchThread || FShuttingDown) return;
    FRules.SearchStarted();
    FSearchThread = std::make_unique<TReadVersion>(*this);
    // The thread gets the left-alone list as it stands when this search starts.
    FSearchThread->LeaveAlone = FLeftAlone;
    // After the thread ends, its handler takes the results and then checks whether a waiting
    // shutdown can now be reported.
    FSearchThread->Start([this] {
        ReadVersionTerminate();
        NotifyIfStopped();
    });
}

void TLoaderCore::ReadVersionTerminate() {
    TReadVersion& search = *FSearchThread;
    // Recorded for every ended search, even one stopped by shutdown.
    FLastUnanswered = search.Unanswered;
    if (search.StopRequested()) {
        // Shutting down: the findings are dropped with the thread object.
    } else if (search.ErrorCode != 0) {
        LogDeviceText(
            llError, 0,
            ElapsedHead(search.ElapsedMs) + Format("Ошибка %d поиске новых устройств. Последний код ответа прибора %d",
                                                   search.ErrorCode, search.LastReplyCode));
    } else {
        FArrivals.Take(search.NewDevices);
    }
    if (!search.StopRequested()) FRules.SearchEnded(FLastUnanswered, FLeftAlone);
    // The thread object goes when this handler is done with it.
    FSearchThread.reset();
}

bool TLoaderCore::WriteDevice(const TDeviceKey& device, std::string& error) {
    TDevEntry* entry = nullptr;
    for (TDevEntry* attached : FDevices.Entries())
        if (attached->Key() == device && !attached->disconnected) entry = attached;
    if (!entry) {
        error = "not found";
        return false;
    }
    // A record could not tell the twins apart.
    if (SharesSerial(*entry)) {
        error = "another attached device reports the same serial number";
        return false;
    }
    return FWrites.Write(*entry, error);
}

void TLoaderCore::WriteButtonClick(const TDevicePanel* sender) {
    TDevEntry* entry = FDevices.FindByPanel(sender);
    if (!entry) {
        LogMessage(llError, "Объект прибора не найден");
        return;
    }
    WriteEntry(*entry);
}

void TLoaderCore::WriteEntry(TDevEntry& entry) {
    // A button that cannot write now does nothing, as a disabled one would.
    std::string ignored;
    FWrites.Write(entry, ignored);
}

void TLoaderCore::ServeDue() {
    if (!FShuttingDown) FRules.Serve();
}

void TLoaderCore::Shutdown(const TServe& serve) {
    BeginShutdown(nullptr);
    // Woken by what the workers hand over, their end handlers last of all.
    while (WorkersRunning() && FNow() < FShutdownDeadline) serve(FShutdownDeadline);
    if (WorkersRunning()) LeaveRunningWorkers();
    CloseDevices();
}

void TLoaderCore::BeginShutdown(std::function<void()> whenStopped) {
    // Replaced even on a repeated call, so the last caller is the one notified.
    FWhenStopped = std::move(whenStopped);
    if (FShuttingDown) return;
    FShuttingDown = true;
    // With the default timeout of 10000 ms, a shutdown begun at time t stops waiting at t + 10 s.
    FShutdownDeadline = FNow() + FShutdownTimeout;
    // A retry that never came to run leaves its failure standing.
    for (size_t dropped = FRules.DropRetries(); dropped > 0; --dropped) FRecords.CountFailed();
    // The search stops at its own pace; its end handler still runs and drops its findings.
    if (FSearchThread) FSearchThread->RequestStop();
    FWrites.Stop();
}

void TLoaderCore::NotifyIfStopped() {
    if (!FShuttingDown || WorkersRunning() || !FWhenStopped) return;
    // Cleared before it is called, so it fires at most once.
    std::exchange(FWhenStopped, nullptr)();
}

void TLoaderCore::LeaveRunningWorkers() {
    // Workers that ended meanwhile are ended as usual here: their end handlers
    // wait in the queue, which is about to be closed.
    if (FSearchThread && FSearchThread->Finished()) ReadVersionTerminate();
    // Still running after the deadline: the search is logged, abandoned and handed to
    // KeepUntilExit instead of being destroyed here.
    if (FSearchThread) {
        LogMessage(llError, "Поиск устройств не остановился за %d мс; поток оставлен",
                   static_cast<int>(FShutdownTimeout.count()));
        FSearchThread->Abandon();
        KeepUntilExit(std::move(FSearchThread));
    }
    FWrites.LeaveRunning(FShutdownTimeout);
    FMainThread.Close();
}

void TLoaderCore::CloseDevices() {
    // Each entry's channel is closed before the entry itself is destroyed.
    for (auto& entry : FDevices.TakeAll()) {
        ChannelClose(*entry);
        entry.reset();
    }
}

}  // namespace zv
