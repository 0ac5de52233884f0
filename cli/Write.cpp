// usbfwflash write: one search, then every device found (or every one named)
// written at once, retried as the options allow.

#include <algorithm>

#include "cli/Flasher.h"
#include "transport/Channel.h"

namespace zv::cli {

int TFlasher::Write() {
    if (!BindLibraries() || !PrepareOutputs() || !CheckImage()) return 1;
    ConfigureCore();
    FCore.StartDeviceSearch();
    const bool searched = ServeUntil([this] { return !FCore.Searching(); });

    // Unknown when the search was cut short: every named device then.
    size_t targets = FOptions.serials.size();
    if (searched) {
        const auto named = [this](int32_t serial) {
            return FOptions.serials.empty() ||
                   std::find(FOptions.serials.begin(), FOptions.serials.end(), serial) != FOptions.serials.end();
        };
        targets = 0;
        for (const TDevEntry* entry : FCore.Devices().Entries()) {
            if (!named(entry->serialNumber)) continue;
            ++targets;
            std::string reason;
            if (!FCore.WriteDevice(entry->Key(), reason))
                FTally.AddNotWritten({entry->serialNumber, LibraryName(entry->transport), reason});
        }
        // A serial number on both libraries makes two targets.
        const auto entries = FCore.Devices().Entries();
        for (const int32_t serial : FOptions.serials) {
            if (std::none_of(entries.begin(), entries.end(),
                             [serial](const TDevEntry* e) { return e->serialNumber == serial; })) {
                FTally.AddNotWritten({serial, "", "not found"});
                ++targets;
            }
        }
        SaveReport();
        if (targets == 0) FView.PrintText("usbfwflash: no device to write");
        ServeUntil([this] {
            FCore.ServeDue();
            return FCore.Idle();
        });
    }
    if (FStopRequested) FTally.SetInterrupted();
    Shutdown();
    SaveReport();
    for (const std::string& line : FTally.WriteLines(FCore.Counters(), targets, FStopRequested)) FView.PrintText(line);
    return FTally.WriteExitCode(FCore.Counters(), targets, searched);
}

}  // namespace zv::cli
