/*
 * Turns the main window's events into calls on the loader core, and the core's notifications back
 * into changes on the window surface. The constructor builds the core. FormShow restores settings
 * and shows the firmware and driver state. Closing first refuses while workers run; FormDestroy
 * then saves the settings and shuts the core down. Log lines are queued and drawn in batches.
 * TimerFired stops each timer before handling it, so every start fires once.
 */
#include "form/FormPresenter.h"

#include <algorithm>

#include "core/CommandLine.h"
#include "core/IniFile.h"
#include "core/Settings.h"
#include "core/Storage.h"
#include "form/FormTexts.h"
#include "platform/CrashReport.h"
#include "platform/Files.h"
#include "platform/Tick.h"
#include "platform/Version.h"

namespace zv {
namespace {

// Converts a steady-clock deadline into the delay a timer starts with.
std::chrono::milliseconds Until(std::chrono::steady_clock::time_point when) {
    return std::chrono::milliseconds(MillisecondsUntil(when));
}

}  // namespace

TBindingResult BindStandardDrivers() {
    std::string omName;
    return BindDriverLibraries(omName);
}

TFormPresenter::TFormPresenter(TMainThread& mainThread, TFormSurface& surface, TFormEnvironment environment)
    : FSurface(surface), FEnvironment(std::move(environment)), FLogQueue(LOG_PANE_MAX_LINES) {
    // The core gets the presenter itself as its view, and is built in the body after the members
    // above are set.
    FCore = std::make_unique<TLoaderCore>(mainThread, *this, FEnvironment.exeDir);
    ShowWriteCounters(0, 0);
    // A file named on the command line goes both to the box and to the core. LoadSettings keeps
    // it, since it fills only an empty box.
    const TCommandLine commandLine = ApplyCommandLine(FEnvironment.arguments);
    FCore->SetExternFirmware(commandLine.externFirmware);
    if (!commandLine.firmwareFile.empty()) {
        FSurface.SetText(TControlId::edFWFile, commandLine.firmwareFile);
        FCore->SetFirmwareFile(commandLine.firmwareFile);
    }
    // The first device search waits DEVICE_CHANGE_DELAY after construction.
    FSurface.StartTimer(TFormTimer::DevTimer, DEVICE_CHANGE_DELAY);
}

// The window has called FormDestroy while it could still draw; the core's own
// destructor leaves what still runs.
TFormPresenter::~TFormPresenter() = default;

void TFormPresenter::FormShow() {
    // Settings come first, so the checkboxes and the file box are filled before the first log
    // lines and the load.
    LoadSettings();
    // First, so that every run's log says which loader wrote it and where.
    FCore->LogMessage(llNormal, "Загрузчик прошивки Zelvia, версия %s", LoaderVersion());
    FCore->LogMessage(llNormal, "Файл настроек: %s", Utf8Text(FCore->Storage().settingsFile).c_str());
    FCore->LogMessage(llNormal, "Папка журналов: %s", Utf8Text(FCore->LogFolder()).c_str());
    if (const auto report = TakeLastCrashReport(FCore->LogFolder(), CRASH_REPORT_PROGRAM))
        FCore->LogMessage(llError, "Прошлый запуск завершился сбоем; отчёт: %s", Utf8Text(*report).c_str());
    // Loads the file named so far, from the command line or from settings. A TFirmwareError only
    // shows a message box.
    btnFwLoadClick();

    // Without a bindDrivers hook, the report is built from a result whose flags are both false.
    const TBindingResult bound = FEnvironment.bindDrivers ? FEnvironment.bindDrivers() : TBindingResult{false, false};
    const TDriverReport drivers = ReportDrivers(bound);
    for (const std::string& message : drivers.messages) FSurface.MessageBox(message);
    // Closing ends the run once this handler has returned.
    if (drivers.quit) FSurface.Close();

    // Outside file mode, the box and the core's file are cleared even after the load above, and
    // the three file controls stay hidden.
    const bool fileMode = FCore->ExternFirmware();
    if (!fileMode) {
        FSurface.SetText(TControlId::edFWFile, std::string());
        FCore->SetFirmwareFile(std::string());
    }
    for (TControlId control : {TControlId::edFWFile, TControlId::btnFwLoad, TControlId::btnFwOpen})
        FSurface.SetVisible(control, fileMode);
}

void TFormPresenter::LoadSettings() {
    const TStoredSettings stored = LoadStoredSettings(TIniFile(FCore->Storage().settingsFile));
    FCore->SetFileHistory(stored.history);
    FileHistoryChanged();
    if (FSurface.Text(TControlId::edFWFile).empty()) {
        FSurface.SetText(TControlId::edFWFile, stored.lastFile);
        FCore->SetFirmwareFile(stored.lastFile);
    }

    const TSize desktop = FSurface.DesktopSize();
    // The stored bounds are parsed against the desktop size.
    const TStoredWindowSettings s = ParseMainFormValue(stored.mainForm, desktop.width, desktop.height);
    FSurface.Place(s.left, s.top, s.width, s.height);
    // Only options present in the stored value are applied; SetOption also copies each one into
    // the core's options.
    if (s.autoWrite) SetOption(TControlId::cbAutoWrite, *s.autoWrite);
    if (s.writeLogToFile) SetOption(TControlId::cbWritelogToFile, *s.writeLogToFile);
    if (s.startApp) SetOption(TControlId::cbStartApp, *s.startApp);
    // Without a stored height, the log pane takes reLog's design height of 165.
    FSurface.SetLogPaneHeight(s.logHeight.value_or(Described(TControlId::reLog).rect.height));
}

void TFormPresenter::SaveSettings() {
    const TWindowBounds bounds = FSurface.Bounds();
    TWindowSettings window;
    window.left = bounds.left;
    window.top = bounds.top;
    window.width = bounds.width;
    window.height = bounds.height;
    window.autoWrite = FSurface.Checked(TControlId::cbAutoWrite);
    window.logHeight = FSurface.LogPaneHeight();
    window.writeLogToFile = FSurface.Checked(TControlId::cbWritelogToFile);
    window.startApp = FSurface.Checked(TControlId::cbStartApp);
    PrepareSettingsFolder(FCore->Storage());
    // FormDestroy catches a TIniWriteError from this write.
    SaveStoredSettings(TIniFile(FCore->Storage().settingsFile), window, FSurface.Text(TControlId::edFWFile),
                       FCore->FileHistory());
}

// Ticks the box and updates the core through OptionChanged, just as a click would.
void TFormPresenter::SetOption(TControlId control, bool checked) {
    FSurface.SetChecked(control, checked);
    OptionChanged(control, checked);
}

// Controls other than the three option boxes are ignored.
void TFormPresenter::OptionChanged(TControlId control, bool checked) {
    TLoaderOptions& options = FCore->Options();
    switch (control) {
        case TControlId::cbAutoWrite: options.autoWrite = checked; break;
        case TControlId::cbWritelogToFile: options.writeLogToFile = checked; break;
        case TControlId::cbStartApp: options.startApp = checked; break;
        default: break;
    }
}

void TFormPresenter::btnFwOpenClick() {
    const auto chosen = FSurface.ChooseFile(FSurface.Text(TControlId::edFWFile));
    // A cancelled dialog changes nothing.
    if (!chosen) return;
    FSurface.SetText(TControlId::edFWFile, *chosen);
    FCore->SetFirmwareFile(*chosen);
    btnFwLoadClick();
}

void TFormPresenter::btnFwLoadClick() {
    try {
        // Only TFirmwareError is caught; any other exception leaves this method.
        FCore->btnFwLoadClick();
    } catch (const TFirmwareError& error) {
        // What the toolkit's general error box would show for it.
        FSurface.MessageBox(error.what());
    }
}

void TFormPresenter::TimerFired(TFormTimer timer) {
    // Stopped first, so a handler that wants another round has to restart it, as FlushLog does.
    FSurface.StopTimer(timer);
    switch (timer) {
        case TFormTimer::DevTimer: FCore->StartDeviceSearch(); break;
        case TFormTimer::ShutdownTimer:
            // Past the shutdown deadline, workers still running are left, and the window is asked
            // to close again.
            FCore->LeaveRunningWorkers();
            FSurface.Close();
            break;
        case TFormTimer::LogBatch: FlushLog(); break;
    }
}

void TFormPresenter::WMDeviceChange(int64_t wParam) {
    const auto due = FCore->DeviceChanged(wParam);
    // The core returns a due time only when a device search should follow.
    if (due) FSurface.StartTimer(TFormTimer::DevTimer, Until(*due));
}

bool TFormPresenter::CloseQuery() {
    // The first call starts the shutdown, and every call refuses while workers run. The end
    // handler, or the ShutdownTimer, calls Close again later.
    if (!FCore->ShuttingDown()) {
        FSurface.StopTimer(TFormTimer::DevTimer);
        // Nothing new may start while the running workers wind down.
        FSurface.SetFormEnabled(false);
        // The last end handler closes the window again; at the deadline the
        // workers still running are left.
        FCore->BeginShutdown([this] { FSurface.Close(); });
        if (FCore->WorkersRunning()) FSurface.StartTimer(TFormTimer::ShutdownTimer, Until(FCore->ShutdownDeadline()));
    }
    // Their hand-overs and end handlers need the window's event loop.
    if (FCore->WorkersRunning()) return false;
    FSurface.StopTimer(TFormTimer::ShutdownTimer);
    return true;
}

void TFormPresenter::FormDestroy() {
    // Keeps a second call from saving and shutting down twice.
    if (FDestroyed) return;
    FDestroyed = true;
    try {
        SaveSettings();
    } catch (const TIniWriteError& error) {
        // Reported, but the channels are still closed and the entries freed.
        FSurface.MessageBox(error.what());
    }
    FSurface.StopTimer(TFormTimer::DevTimer);
    FSurface.StopTimer(TFormTimer::ShutdownTimer);
    // Shutdown gets a way to serve the window's events up to a given time while it waits for the
    // workers.
    FCore->Shutdown([this](std::chrono::steady_clock::time_point until) { FSurface.ServeEventsUntil(until); });
    // Lines queued during the shutdown are drawn last.
    FlushLog();
}

void TFormPresenter::ReportEscapedError(const std::string& text) {
    FCore->LogMessage(llError, "Ошибка: %s", text.c_str());
    FSurface.MessageBox(text);
}

std::unique_ptr<TDevicePanel> TFormPresenter::CreateDevicePanel(int position, const std::string& serialText,
                                                                const std::string& firmwareText,
                                                                const std::string& bootloaderText) {
    // Panels stand 80 pixels apart by position, so position 2 gets top 160.
    return FSurface.MakeDevicePanel(DEVICE_PANEL_TOP_STEP * position, serialText, firmwareText, bootloaderText);
}

void TFormPresenter::AppendLogLine(LogLevel level, const std::string& line) {
    // The batch timer is started only when Push returns true.
    if (FLogQueue.Push(level, line)) FSurface.StartTimer(TFormTimer::LogBatch, LOG_PANE_BATCH_INTERVAL);
}

void TFormPresenter::FlushLog() {
    FSurface.StopTimer(TFormTimer::LogBatch);
    if (FLogQueue.Empty()) return;
    std::deque<TQueuedLine> lines = FLogQueue.Take();
    // The min caps a report of more lines than were given. If 10 were taken and 6 drawn, the other
    // 4 are put back and the timer restarts.
    const size_t drawn = std::min(FSurface.DrawLogLines(lines), lines.size());
    if (drawn == lines.size()) return;
    lines.erase(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(drawn));
    FLogQueue.PutBack(std::move(lines));
    FSurface.StartTimer(TFormTimer::LogBatch, LOG_PANE_BATCH_INTERVAL);
}

void TFormPresenter::ShowDeviceCount(int count) {
    // So the scroll box around the device area can reach every panel.
    FSurface.SetMinimumHeight(TControlId::DevPanel, DeviceAreaHeight(count));
}

void TFormPresenter::ShowFirmwareInfo(const std::string& version, const std::string& date, const std::string& sha256) {
    FSurface.SetText(TControlId::lblFileVer, version);
    FSurface.SetText(TControlId::lblFirmwDate, date);
    // The label shows ShaLabelText's short form and the hint the whole digest.
    FSurface.SetText(TControlId::lblFileSha, ShaLabelText(sha256));
    FSurface.SetHint(TControlId::lblFileSha, sha256);
}

void TFormPresenter::ShowWriteCounters(int written, int failed) {
    FSurface.SetText(TControlId::lblCounters, CounterText(written, failed));
}

// Refreshes the file box's list from the core's history.
void TFormPresenter::FileHistoryChanged() { FSurface.SetItems(TControlId::edFWFile, FCore->FileHistory()); }

}  // namespace zv
