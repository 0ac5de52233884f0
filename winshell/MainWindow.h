#pragma once
// The loader's native Windows window: the controls of the form's
// description, laid out by their anchors and alignment at the window's DPI,
// forwarding every event to the presenter and drawing what it asks for.

#include <array>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "form/FormPresenter.h"
#include "form/FormSurface.h"
#include "winshell/Controls.h"
#include "winshell/DevicePanel.h"
#include "winshell/LogPane.h"
#include "winshell/WinMainThread.h"

namespace zv {
class TMessageEndpoint;
}

namespace zv::win {

// Posted once the window is first shown: FormShow runs from it.
inline constexpr UINT WM_FORM_SHOWN = WM_APP + 2;

class TMainWindow : public TFormSurface, public TPanelHost {
public:
    // The window, its controls, then the presenter (which starts DevTimer);
    // hidden until Show. Throws std::runtime_error when the system refuses.
    static std::unique_ptr<TMainWindow> Create(TFormEnvironment environment);
    ~TMainWindow() override;
    TMainWindow(const TMainWindow&) = delete;
    TMainWindow& operator=(const TMainWindow&) = delete;

    HWND Handle() const { return FWindow; }
    HWND Control(TControlId id) const { return FControls[static_cast<size_t>(id)]; }
    TFormPresenter& Presenter() { return *FPresenter; }
    const std::vector<TWinDevicePanel*>& Panels() const { return FPanels; }
    // Shows the window; FormShow follows from the message loop.
    void Show(int showCommand);
    // Also listens on the window's endpoint in `folder`, for the messages that
    // other programs (the simulator's tool) post to the loader.
    void ListenForWindowMessages(const std::filesystem::path& folder);
    // Runs the message loop until the window has gone.
    void Run();

    // TFormSurface
    void SetText(TControlId control, const std::string& text) override;
    std::string Text(TControlId control) const override;
    void SetHint(TControlId control, const std::string& hint) override;
    void SetVisible(TControlId control, bool visible) override;
    void SetChecked(TControlId control, bool checked) override;
    bool Checked(TControlId control) const override;
    void SetItems(TControlId control, const std::vector<std::string>& items) override;
    void SetMinimumHeight(TControlId control, int height) override;
    void SetFormEnabled(bool enabled) override;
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

    // TPanelHost
    TFontSet& Fonts() override { return FFonts; }
    void PanelGone(TWinDevicePanel& panel) override;

    // The window procedures of the form and of its own controls.
    static LRESULT CALLBACK FormProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT FormMessage(UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT ScrollBoxMessage(HWND box, UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT SplitterMessage(HWND splitter, UINT message, WPARAM wParam, LPARAM lParam);

private:
    TMainWindow();
    void BuildControls();
    // Tab order is z-order: each parent's stops in the description's order.
    void OrderTabStops();
    void ApplyFonts();
    void Layout();
    void LayoutGroupBox();
    void LayoutPanel1();
    void LayoutScrollBox();
    void LayoutDevicePanels();
    // A label's rectangle at the design size of its parent: its text's size.
    TRect DesignRect(const TFormControl& described) const;
    void PlaceChildren(TControlId parent, TSize designParent);
    void PlaceOne(const TFormControl& described, TSize designParent, TSize parent);
    void Rescale(UINT dpi);

    // Runs a handler of the presenter; what escapes it is reported and the
    // window runs on.
    template <typename Handler>
    void Guarded(Handler&& handler);
    void ReportEscaped(std::exception_ptr error);
    void Command(HWND control, int id, int code);
    LRESULT ColourStatic(HDC dc, HWND control);
    void ShowLogMenu(HWND pane, LPARAM at);
    void RestoreInstance();
    void DragSplitter(int y);
    // One pass over what is queued, or a wait of at most `timeout` for it
    // (none: as long as it takes); false once the loop is to end (WM_QUIT
    // seen, and posted again).
    bool Pump(std::optional<std::chrono::milliseconds> timeout, bool repostQuit);

    TWinMainThread FMainThread;
    HWND FWindow = nullptr;
    TFontSet FFonts;
    std::array<HWND, FORM_CONTROL_COUNT> FControls{};
    std::array<HWND, FORM_CONTROL_COUNT> FFrames{};
    HWND FTooltip = nullptr;
    TLogPane FLog;
    std::vector<TWinDevicePanel*> FPanels;  // from the top; the entries own them
    int FLogHeight = LOG_PANE_HEIGHT;       // the one asked for, in layout pixels
    int FDeviceAreaMinimum = DEVICE_AREA_MIN_HEIGHT;
    int FScrollPosition = 0;
    int FPlacedAreaWidth = -1;     // DevPanel's width the panels were placed for
    std::optional<int> FDragFrom;  // the splitter's grip while it is dragged
    int FDragLogHeight = 0;
    HWND FFocused = nullptr;  // the control that had the focus last
    bool FShown = false;
    bool FDestroying = false;
    std::unique_ptr<TMessageEndpoint> FEndpoint;
    std::unique_ptr<TFormPresenter> FPresenter;  // last: it draws on all the above
};

}  // namespace zv::win
