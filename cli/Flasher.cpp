/*
 * Runs one command of the flasher and holds the steps the command files share: binding the driver
 * libraries, preparing the log, record and report outputs, checking the image, handing options to
 * the core, and serving events. The constructor connects the core's record observer to the tally,
 * so each finished attempt is added and the report is saved at once. Run dispatches on the
 * command, turns an escaping exception into a complaint and exit code 1, and then always calls
 * Shutdown, which runs only once even though the destructor calls it too. WaitForEvents is the one
 * wait that every loop uses, including the core's own shutdown.
 */
#include "cli/Flasher.h"

#include <algorithm>
#include <system_error>

#include "platform/Files.h"
#include "platform/Runtime.h"
#include "transport/DriverLibraries.h"

namespace zv::cli {
namespace {

// Report name of the command; List, Help and Version all reach the default and come out as "list".
const char* CommandName(TCommand command) {
    switch (command) {
        case TCommand::Watch: return "watch";
        case TCommand::Write: return "write";
        default: break;
    }
    return "list";
}

}  // namespace

// Members are built in their order in the header, so FLoop exists before FCore takes its main
// thread and FView exists before FCore takes it as its view.
TFlasher::TFlasher(const TCliOptions& options, FILE* out, FILE* err, bool terminal)
    : FOptions(options),
      FErr(err),
      FView(out, terminal),
      FCore(FLoop.MainThread(), FView, ExecutableFolder()),
      FTally(CommandName(options.command), options.report) {
    // Saving after every record means a flasher that is killed mid-run still leaves each finished
    // attempt on disk.
    FCore.SetRecordObserver([this](const TWriteRecord& record) {
        FTally.Add(record);
        SaveReport();
    });
}

TFlasher::~TFlasher() { Shutdown(); }

int TFlasher::Run() {
    int code = 1;
    try {
        switch (FOptions.command) {
            case TCommand::List: code = List(); break;
            case TCommand::Write: code = Write(); break;
            case TCommand::Watch: code = Watch(); break;
            case TCommand::Help:
            case TCommand::Version: code = 0; break;
        }
    } catch (const std::exception& error) {
        Complain(error.what());
        code = 1;
    }
    // Whatever happened above, workers must end before the core goes.
    Shutdown();
    return code;
}

bool TFlasher::BindLibraries() {
    std::string omLibraryName;
    // The window's message boxes, word for word.
    const TDriverReport drivers = ReportDrivers(BindDriverLibraries(omLibraryName));
    for (const std::string& message : drivers.messages) FView.PrintTo(FErr, message);
    return !drivers.quit;
}

bool TFlasher::PrepareOutputs() {
    // Either option turns on file logging; with only the log option, the folder is the core's own
    // LogFolder.
    if (FOptions.logDir || FOptions.log) {
        const std::filesystem::path folder = FOptions.logDir.value_or(FCore.LogFolder());
        std::error_code error;
        // A failure to create is not reported by itself; the directory and permission check below
        // decides whether the folder can be used.
        std::filesystem::create_directories(folder, error);
        if (!std::filesystem::is_directory(folder, error) || !MayCreateFilesIn(folder)) {
            Complain("cannot write log files in " + folder.string());
            return false;
        }
        FCore.SetLogFolder(folder);
        FCore.Options().writeLogToFile = true;
    }
    if (FOptions.records) {
        // Opened for appending once now, so that a file that cannot take the
        // records is refused before any device is touched.
        std::string error;
        // Appending an empty string writes nothing but proves the file can be opened for
        // appending.
        if (!AppendToFile(*FOptions.records, "", &error)) {
            Complain("cannot append records to " + error);
            return false;
        }
        FCore.SetRecordsFile(*FOptions.records);
    }
    // Before any device is touched: a report that cannot be kept would lose
    // what the writes did.
    SaveReport();
    // With no report file Save succeeds and SaveFailed stays false, so this fails only when a
    // named report could not be written.
    return !FTally.SaveFailed();
}

// The core's log lines are held back while the image loads, so they can go to standard error if
// the image is refused or to standard output if it is accepted.
bool TFlasher::CheckImage() {
    FCore.SetExternFirmware(FOptions.image.has_value());
    FCore.SetFirmwareFile(FOptions.image.value_or(""));
    FView.Divert();
    TBlockList blocks;
    TFirmwareVersion version;
    bool loaded = false;
    std::string failure;
    try {
        loaded = FCore.LoadFirmware(blocks, version);
    } catch (const std::exception& error) {
        failure = error.what();
    }
    // The blocks are only needed to prove that the image loads, so they are released before any
    // device is written.
    ClearBlocks(blocks);
    const auto lines = FView.TakeDiverted();
    // A loaded image whose hash differs from the expected one is refused exactly like an image
    // that failed to load.
    if (loaded && FOptions.expectSha256 && FCore.LoadedImageSha256() != *FOptions.expectSha256) {
        for (const auto& [level, line] : lines) FView.PrintTo(FErr, line);
        Complain("the image's SHA-256 is " + FCore.LoadedImageSha256() + ", not the expected " +
                 *FOptions.expectSha256 + "; no device was written");
        return false;
    }
    if (loaded) {
        for (const auto& [level, line] : lines) FView.PrintLogLine(level, line);
        if (!FCore.LoadedImageSha256().empty())
            FView.PrintText("usbfwflash: image SHA-256 " + FCore.LoadedImageSha256());
        return true;
    }
    for (const auto& [level, line] : lines) FView.PrintTo(FErr, line);
    if (!failure.empty()) FView.PrintTo(FErr, failure);
    Complain("the image was refused; no device was written");
    return false;
}

void TFlasher::ConfigureCore() {
    TLoaderOptions& options = FCore.Options();
    options.startApp = FOptions.startApp;
    // With confirmation off the timeout is zero, which is how the core is told not to wait for the
    // version to come back.
    options.confirmTimeout = FOptions.confirm ? FOptions.confirmTimeout : std::chrono::milliseconds(0);
    options.skipCurrent = FOptions.skipCurrent;
    options.retries = FOptions.retries;
}

void TFlasher::WaitForEvents(TClock::time_point until) {
    // The deadline is the earliest of the caller's limit, a pending search, the core's next timer
    // and the view's redraw; for example, with no limit, a search due in 2 s and a redraw due in
    // 40 ms, the wait lasts 40 ms.
    if (FSearchDue) until = std::min(until, *FSearchDue);
    if (const auto due = FCore.NextDue()) until = std::min(until, *due);
    if (const auto redraw = FView.RedrawDue()) until = std::min(until, *redraw);
    const bool stop = FLoop.Wait(until);
    // Runs after every wait, whether or not anything arrived, so that a scheduled redraw is drawn
    // on time.
    FView.RedrawIfDue();
    if (!stop) return;
    // A second stop request only repeats the notice; the flag is what makes ServeUntil give up.
    FView.PrintText(FStopRequested ? "usbfwflash: already stopping"
                                   : "usbfwflash: stopping; running writes end at their next sector");
    FStopRequested = true;
}

void TFlasher::Shutdown() {
    if (FShutDown) return;
    FShutDown = true;
    // The devices' last state stays on screen as the panels go.
    FView.FreezeWhenPanelsGo();
    // The core's shutdown serves events through the same wait, so stop requests and redraws are
    // still handled while the workers end.
    FCore.Shutdown([this](TClock::time_point until) { WaitForEvents(until); });
    // Writes still running when the core has shut down go into the report as devices that were not
    // written.
    for (const TLeftWrite& left : FCore.LeftWrites())
        FTally.AddNotWritten({left.serialNumber, LibraryName(left.transport),
                              "still being written when the flasher stopped; left running"});
    FView.Freeze();
}

void TFlasher::SaveReport() {
    std::string error;
    // Tally.Save returns false only on the first failure after a success, so this complaint
    // appears once per run of failures.
    if (!FTally.Save(error)) Complain("cannot save the report: " + error);
}

void TFlasher::Complain(const std::string& text) { FView.PrintTo(FErr, "usbfwflash: " + text); }

}  // namespace zv::cli
