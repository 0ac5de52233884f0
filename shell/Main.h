#pragma once
// The loader's window on Qt Widgets: the firmware file group, the device area
// and the log pane, built from the form's description. What the window does
// alike on every system is the presenter's (form/FormPresenter.h); this class
// draws it and forwards Qt's events there. No registry, protocol or window
// rule lives here.

#include <QWidget>

#include <array>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "form/FormDescription.h"
#include "form/FormPresenter.h"
#include "form/FormSurface.h"
#include "form/FormTexts.h"
#include "platform/DeviceMonitor.h"
#include "platform/MessageEndpoint.h"
#include "shell/QtMainThread.h"

class QCheckBox;
class QComboBox;
class QFileDialog;
class QGroupBox;
class QLabel;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QScrollArea;
class QSocketNotifier;
class QSplitter;
class QTimer;

namespace zv {

class TAnchors;
class TLogPane;

// What a run of the window depends on outside itself; tests replace parts.
struct TMainFormEnvironment {
    std::filesystem::path exeDir;
    std::vector<std::string> arguments;  // the command line, program name excluded
    // Binds the driver libraries (those not bound before) and says which are.
    std::function<TBindingResult()> bindDrivers;
    // A modal error box with the loader's title; tests record the text.
    std::function<void(const QString& text)> prompt;
    // Folder of the message endpoint; empty: no endpoint and no udev monitor.
    std::filesystem::path runtimeFolder;

    // The real libraries, message boxes, endpoint and udev.
    static TMainFormEnvironment Standard(std::vector<std::string> arguments);
};

class TMainForm : public QWidget, private TFormSurface {
public:
    explicit TMainForm(TMainFormEnvironment environment, QWidget* parent = nullptr);
    ~TMainForm() override;

    TLoaderCore& Core() { return FPresenter->Core(); }

    void FormShow() { FPresenter->FormShow(); }
    void FormDestroy();
    void DevTimerTimer() { FPresenter->TimerFired(TFormTimer::DevTimer); }
    void WMDeviceChange(int64_t wParam) { FPresenter->WMDeviceChange(wParam); }
    void WMRestoreInstance();
    // A message posted to the window's endpoint.
    void HandleWindowMessage(const TWindowMessage& message);

    void btnFwOpenClick() { FPresenter->btnFwOpenClick(); }
    // The file dialog, made on first use.
    QFileDialog* FileDialog();
    void btnFwLoadClick() { FPresenter->btnFwLoadClick(); }

    // What the core draws, as the registry asks for it.
    std::unique_ptr<TDevicePanel> CreateDevicePanel(int position, const std::string& serialText,
                                                    const std::string& firmwareText,
                                                    const std::string& bootloaderText) {
        return FPresenter->CreateDevicePanel(position, serialText, firmwareText, bootloaderText);
    }
    void ShowDeviceCount(int count) { FPresenter->ShowDeviceCount(count); }
    // Draws the log lines still queued for the pane's next batch.
    void FlushLogPane() { FPresenter->FlushLog(); }
    // The log pane's context menu: the pane's own items and the counters' reset.
    QMenu* LogPaneMenu(const QPoint& position);

    // Controls, named as the window's description names them.
    QGroupBox* GroupBox1;
    QLabel* Label5;
    QLabel* lblFirmwDate;
    QLabel* Label2;
    QLabel* lblFileVer;
    QLabel* lblFileSha;
    QLabel* Label1;
    QComboBox* edFWFile;
    QPushButton* btnFwOpen;
    QPushButton* btnFwLoad;
    QCheckBox* cbAutoWrite;
    QCheckBox* cbWritelogToFile;
    QCheckBox* cbStartApp;
    QWidget* Panel1;
    QSplitter* Splitter1;
    QPlainTextEdit* reLog;
    QLabel* lblCounters;
    QScrollArea* ScrollBox1;
    QWidget* DevPanel;
    QTimer* DevTimer;
    QFileDialog* OpenDialog1 = nullptr;  // made by FileDialog()
    // Fires once, at the shutdown deadline of a close that waits for workers.
    QTimer* ShutdownTimer;

    bool FExternFirmware() const { return FPresenter->Core().ExternFirmware(); }
    const std::filesystem::path& FExeDir() const { return FEnvironment.exeDir; }
    // True once closing has begun: workers are being stopped.
    bool ShuttingDown() const { return FPresenter->Core().ShuttingDown(); }

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    // The frame is known, or changes, only once the window system has placed
    // the window: the minimum width is set again whenever it moves or resizes.
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // TFormSurface
    void SetText(TControlId control, const std::string& text) override;
    std::string Text(TControlId control) const override;
    void SetHint(TControlId control, const std::string& hint) override;
    void SetVisible(TControlId control, bool visible) override;
    void SetChecked(TControlId control, bool checked) override;
    bool Checked(TControlId control) const override;
    void SetItems(TControlId control, const std::vector<std::string>& items) override;
    void SetMinimumHeight(TControlId control, int height) override;
    void SetFormEnabled(bool enabled) override { setEnabled(enabled); }
    void MessageBox(const std::string& text) override;
    std::optional<std::string> ChooseFile(const std::string& current) override;
    void StartTimer(TFormTimer timer, std::chrono::milliseconds interval) override;
    void StopTimer(TFormTimer timer) override;
    void ServeEventsUntil(std::chrono::steady_clock::time_point until) override;
    void Close() override;
    TWindowBounds Bounds() const override;
    void Place(std::optional<int> left, std::optional<int> top, std::optional<int> width,
               std::optional<int> height) override;
    TSize DesktopSize() const override;
    int LogPaneHeight() const override;
    void SetLogPaneHeight(int height) override;
    size_t DrawLogLines(const std::deque<TQueuedLine>& lines) override;
    std::unique_ptr<TDevicePanel> MakeDevicePanel(int top, const std::string& serialText,
                                                  const std::string& firmwareText,
                                                  const std::string& bootloaderText) override;

    void BuildControls();
    // A control of the firmware file group, made as its description says.
    QWidget* MakeGroupControl(const TFormControl& described);
    void BuildPanes();
    void ConnectControls();
    void KeepMinimumOuterWidth();
    // What the window system's frame adds to the client area.
    QSize FrameSize() const;
    QTimer* Timer(TFormTimer timer) const;
    void ListenForDeviceChanges();

    TMainFormEnvironment FEnvironment;
    TQtMainThread FMainThread;
    // The controls by their id in the description.
    std::array<QWidget*, FORM_CONTROL_COUNT> FControls{};
    TAnchors* FGroupAnchors = nullptr;
    TLogPane* FLogPane = nullptr;  // owned by reLog
    QTimer* FLogBatch = nullptr;
    std::unique_ptr<TFormPresenter> FPresenter;
    TMessageEndpoint FEndpoint;
    TDeviceMonitor FDeviceMonitor;
    QSocketNotifier* FEndpointNotifier = nullptr;
    QSocketNotifier* FDeviceNotifier = nullptr;
    bool FShown = false;
};

// Registers the Tahoma faces the layout is measured in; returns the family
// the window uses (DejaVu Sans when Tahoma is not installed).
QString RegisterWindowFonts();

// Serves the GUI thread's events until one has been served or `until` has
// passed: how the window waits for its workers.
void ServeEventsUntil(std::chrono::steady_clock::time_point until);

// A Qt timer's interval for a wait that ends at `until`, never before it.
std::chrono::milliseconds TimerInterval(std::chrono::steady_clock::time_point until);

}  // namespace zv
