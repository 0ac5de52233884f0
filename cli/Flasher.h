#pragma once
// One run of the flasher: owns the loader core with its event loop and the
// terminal window, and drives the core through the calls the window makes
// (search, write, automatic writing, shutdown), with the production rules the
// options turn on. Each command has a file of its own: List.cpp, Write.cpp,
// Watch.cpp; what they share is here.

#include <chrono>
#include <cstdio>
#include <optional>
#include <string>

#include "cli/Arguments.h"
#include "cli/EventLoop.h"
#include "cli/Tally.h"
#include "cli/Terminal.h"
#include "core/LoaderCore.h"
#include "platform/DeviceMonitor.h"
#include "platform/MessageEndpoint.h"

namespace zv::cli {

class TFlasher {
public:
    // Log lines and the device block go to `out`, the flasher's own
    // complaints to `err`.
    TFlasher(const TCliOptions& options, FILE* out, FILE* err, bool terminal);
    ~TFlasher();
    TFlasher(const TFlasher&) = delete;
    TFlasher& operator=(const TFlasher&) = delete;

    // The command's exit code.
    int Run();

private:
    using TClock = std::chrono::steady_clock;

    int List();
    int Write();
    int Watch();

    bool BindLibraries();
    bool PrepareOutputs();
    bool CheckImage();
    // Hands the options that the core carries out over to it.
    void ConfigureCore();
    // Watch: searches on the window endpoint's and the system's device changes.
    void WatchDeviceChanges();
    void DeviceChanged(int64_t wParam);
    // Waits until `until` at most for anything to serve, then serves it.
    void WaitForEvents(TClock::time_point until);
    // Serves until `done` holds; false if a stop was asked for first.
    template <typename Done>
    bool ServeUntil(Done done) {
        while (!done()) {
            if (FStopRequested) return false;
            WaitForEvents(TClock::time_point::max());
        }
        return true;
    }
    void Shutdown();
    void SaveReport();
    void Complain(const std::string& text);

    TCliOptions FOptions;
    FILE* FErr;
    TEventLoop FLoop;
    TCliView FView;
    TLoaderCore FCore;
    TTally FTally;
    TMessageEndpoint FEndpoint;
    TDeviceMonitor FDeviceMonitor;
    std::optional<TClock::time_point> FSearchDue;
    bool FSearchAgain = false;
    TClock::time_point FStarted = TClock::now();
    bool FStopRequested = false;
    bool FShutDown = false;
};

}  // namespace zv::cli
