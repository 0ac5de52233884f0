#pragma once
// What the loader's window does alike on every system and is not a widget
// call: the show and destroy sequences, the settings mapped to and from the
// form, the file history, the counter line, the image's labels, the search
// timer armed by device changes, and closing with the workers' deadline. It
// owns the core and is the core's view; the window is its surface and
// forwards its events here.

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/LoaderCore.h"
#include "core/LoaderView.h"
#include "form/FormSurface.h"
#include "form/LogQueue.h"
#include "transport/DriverLibraries.h"

namespace zv {

// What a run of the window depends on outside itself; tests replace parts.
struct TFormEnvironment {
    std::filesystem::path exeDir;
    std::vector<std::string> arguments;  // the command line, program name excluded
    // Binds the driver libraries (those not bound before) and says which are.
    std::function<TBindingResult()> bindDrivers;
};

// The binding of the real driver libraries.
TBindingResult BindStandardDrivers();

// The window's name in its crash reports and in the marker a crash leaves.
inline constexpr const char* CRASH_REPORT_PROGRAM = "usbfwloader";

class TFormPresenter : public TLoaderView {
public:
    // Builds the core and applies the command line; DevTimer starts.
    TFormPresenter(TMainThread& mainThread, TFormSurface& surface, TFormEnvironment environment);
    ~TFormPresenter() override;
    TFormPresenter(const TFormPresenter&) = delete;
    TFormPresenter& operator=(const TFormPresenter&) = delete;

    TLoaderCore& Core() { return *FCore; }
    const TLoaderCore& Core() const { return *FCore; }

    void FormShow();
    // Saves the settings and closes every device, waiting for the workers by
    // serving the window's events; once only.
    void FormDestroy();
    // The window asks to close: false while workers still wind down, in which
    // case the window closes again by itself when they have.
    bool CloseQuery();

    void LoadSettings();
    void SaveSettings();
    void btnFwOpenClick();
    void btnFwLoadClick();
    void ResetCounters() { FCore->ResetCounters(); }

    // Events the window forwards.
    void TimerFired(TFormTimer timer);
    void WMDeviceChange(int64_t wParam);
    void FileTextChanged(const std::string& text) { FCore->SetFirmwareFile(text); }
    void OptionChanged(TControlId control, bool checked);
    // An exception that escaped an event handler: an error line and the box.
    void ReportEscapedError(const std::string& text);
    // Draws the log lines still queued for the pane's next batch.
    void FlushLog();

    // TLoaderView
    std::unique_ptr<TDevicePanel> CreateDevicePanel(int position, const std::string& serialText,
                                                    const std::string& firmwareText,
                                                    const std::string& bootloaderText) override;
    void AppendLogLine(LogLevel level, const std::string& line) override;
    void ShowDeviceCount(int count) override;
    void ShowFirmwareInfo(const std::string& version, const std::string& date, const std::string& sha256) override;
    void ShowWriteCounters(int written, int failed) override;
    void FileHistoryChanged() override;

private:
    // Ticks the box and tells the core, whatever the window tells of it.
    void SetOption(TControlId control, bool checked);

    TFormSurface& FSurface;
    TFormEnvironment FEnvironment;
    TLogQueue FLogQueue;
    std::unique_ptr<TLoaderCore> FCore;
    bool FDestroyed = false;
};

}  // namespace zv
