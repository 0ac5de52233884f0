// usbfwflash watch: every device that appears in its bootloader is written,
// until a stop request; searches on device changes from the system and from
// the window endpoint, and again past a silent device.

#include "cli/Flasher.h"
#include "platform/Runtime.h"

namespace zv::cli {

int TFlasher::Watch() {
    if (!BindLibraries() || !PrepareOutputs() || !CheckImage()) return 1;
    ConfigureCore();
    FCore.Options().autoWrite = true;
    FCore.Options().searchPastSilent = true;
    WatchDeviceChanges();
    FView.KeepCountersLine();
    FView.ShowWriteCounters(FCore.Counters().written, FCore.Counters().failed);
    FCore.StartDeviceSearch();
    while (!FStopRequested) {
        WaitForEvents(TClock::time_point::max());
        if (FStopRequested) break;
        if (FLoop.TakeSummaryRequest()) FView.PrintText(SummaryLine(FCore.Counters(), TClock::now() - FStarted));
        if (FSearchDue && TClock::now() >= *FSearchDue) {
            FSearchDue.reset();
            // The window would drop this change; a watcher searches again as
            // soon as the running search ends, so no device goes unseen.
            if (FCore.Searching())
                FSearchAgain = true;
            else
                FCore.StartDeviceSearch();
        }
        if (FSearchAgain && !FCore.Searching()) {
            FSearchAgain = false;
            FCore.StartDeviceSearch();
        }
        FCore.ServeDue();
    }
    FTally.SetInterrupted();
    Shutdown();
    SaveReport();
    const TWriteCounters& counters = FCore.Counters();
    FView.PrintText(Format("usbfwflash: stopped; %d device(s) written, %d failed", counters.written, counters.failed));
    FView.PrintText(SummaryLine(counters, TClock::now() - FStarted));
    return counters.failed == 0 && !FTally.SaveFailed() ? 0 : 1;
}

void TFlasher::WatchDeviceChanges() {
    const std::filesystem::path socket = RuntimeFolder() / WINDOW_ENDPOINT_NAME;
    if (FEndpoint.Listen(socket)) {
        FLoop.Watch(FEndpoint.WaitHandle(), [this] {
            FEndpoint.Serve([this](const TWindowMessage& message) {
                if (message.msg == WM_DEVICECHANGE) {
                    DeviceChanged(message.wParam);
                } else if (message.msg == WM_CLOSE && !FStopRequested) {
                    FView.PrintText("usbfwflash: close message received; stopping");
                    FStopRequested = true;
                }
            });
        });
    } else {
        Complain("the loader window or another watcher listens at " + socket.string() +
                 "; searching on the system's device notifications only");
    }
    if (FDeviceMonitor.Open()) {
        FLoop.Watch(FDeviceMonitor.WaitHandle(), [this] {
            if (FDeviceMonitor.Drain()) DeviceChanged(DBT_DEVNODES_CHANGED);
        });
    } else {
        Complain(
            "the system's device notifications cannot be had; searching only on device changes posted to the endpoint");
    }
}

void TFlasher::DeviceChanged(int64_t wParam) {
    if (const auto due = FCore.DeviceChanged(wParam)) {
        FSearchDue = due;
        // A silent device may have been replugged: it gets another try.
        FCore.SetLeftAlone({});
    }
}

}  // namespace zv::cli
