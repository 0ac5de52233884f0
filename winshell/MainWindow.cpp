// Before windows.h, which has the endpoint's message numbers as macros.
#include "platform/MessageEndpoint.h"

#include "winshell/MainWindow.h"

#include <algorithm>
#include <stdexcept>

#include "form/FormTexts.h"
#include "platform/Tick.h"

namespace zv::win {
namespace {

using enum TControlId;

// Converted once, on first use.
const std::wstring& FormClassName() {
    static const std::wstring name = Wide(FORM_CLASS_NAME);
    return name;
}

// The form keeps its TMainWindow pointer in the user data of the window FormOf returns. Until that
// is stored, this gives null.
TMainWindow* WindowOf(HWND window) {
    return reinterpret_cast<TMainWindow*>(GetWindowLongPtrW(FormOf(window), GWLP_USERDATA));
}

LRESULT CALLBACK ScrollBoxProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // Until the form pointer is stored, messages go to the default procedure.
    if (TMainWindow* form = WindowOf(window)) return form->ScrollBoxMessage(window, message, wParam, lParam);
    return DefWindowProcW(window, message, wParam, lParam);
}

LRESULT CALLBACK SplitterProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (TMainWindow* form = WindowOf(window)) return form->SplitterMessage(window, message, wParam, lParam);
    return DefWindowProcW(window, message, wParam, lParam);
}

// The pane's menu is the form's: the pane hands its request over.
LRESULT CALLBACK LogPaneProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR, DWORD_PTR) {
    // wParam carries the pane's handle, as WM_CONTEXTMENU does, and lParam keeps the screen
    // position.
    if (message == WM_CONTEXTMENU)
        return SendMessageW(FormOf(window), WM_CONTEXTMENU, reinterpret_cast<WPARAM>(window), lParam);
    return DefSubclassProc(window, message, wParam, lParam);
}

// A class that is already registered is not an error. Any other failure throws.
void RegisterClass(const wchar_t* name, WNDPROC procedure, LPCWSTR cursor) {
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof(windowClass);
    windowClass.lpfnWndProc = procedure;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.hCursor = LoadCursorW(nullptr, cursor);
    windowClass.hIcon = LoadIconW(nullptr, IDI_APPLICATION);
    // The system-colour convention: the colour index plus one stands for its brush.
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    windowClass.lpszClassName = name;
    if (!RegisterClassExW(&windowClass) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
        throw std::runtime_error("RegisterClassEx: " + SystemErrorText(GetLastError()));
}

// The flag is set only after every step succeeds. A throw leaves it false, so a later call tries
// again, and classes already registered are accepted.
void RegisterClasses(WNDPROC formProc) {
    static bool registered = false;
    if (registered) return;
    INITCOMMONCONTROLSEX controls{sizeof(controls), ICC_STANDARD_CLASSES | ICC_PROGRESS_CLASS | ICC_BAR_CLASSES};
    InitCommonControlsEx(&controls);
    // The rich edit library must be loaded before the log pane can be created.
    if (!LoadRichEdit()) throw std::runtime_error("Msftedit.dll: " + SystemErrorText(GetLastError()));
    RegisterClass(FormClassName().c_str(), formProc, IDC_ARROW);
    RegisterClass(PANEL_CLASS, ContainerProc, IDC_ARROW);
    RegisterClass(DEVICE_PANEL_CLASS, ContainerProc, IDC_ARROW);
    RegisterClass(SCROLL_BOX_CLASS, ScrollBoxProc, IDC_ARROW);
    RegisterClass(SPLITTER_CLASS, SplitterProc, IDC_SIZENS);
    registered = true;
}

// WS_CLIPCHILDREN keeps the form's painting off its child controls.
constexpr DWORD kFormStyle = WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN;

// The kinds of control that may become tab stops.
bool TakesFocus(TControlKind kind) {
    return kind == TControlKind::RichEdit || kind == TControlKind::ComboBox || kind == TControlKind::Button ||
           kind == TControlKind::CheckBox;
}

}  // namespace

// The order matters: the window, then its DPI and size, then the controls, their layout, the
// thread attachment and, last, the presenter, which needs all of them.
std::unique_ptr<TMainWindow> TMainWindow::Create(TFormEnvironment environment) {
    RegisterClasses(FormProc);
    std::unique_ptr<TMainWindow> form(new TMainWindow());
    const std::wstring caption = Wide(WINDOW_CAPTION);
    // The window system places it; its size follows once its DPI is known.
    const HWND made =
        CreateWindowExW(0, FormClassName().c_str(), caption.c_str(), kFormStyle, CW_USEDEFAULT, CW_USEDEFAULT,
                        CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr, GetModuleHandleW(nullptr), form.get());
    if (!made) throw std::runtime_error("CreateWindowEx: " + SystemErrorText(GetLastError()));
    // FWindow is read here and not taken from made, so this relies on it being set while
    // CreateWindowExW ran.
    form->FFonts.Rescale(TDpiScale(GetDpiForWindow(form->FWindow)));
    const TDpiScale scale = form->FFonts.Scale();
    RECT outer{0, 0, scale(FORM_CLIENT_SIZE.width), scale(FORM_CLIENT_SIZE.height)};
    // Adds the frame and caption for this DPI, so the client area comes out at the scaled design
    // size.
    AdjustWindowRectExForDpi(&outer, kFormStyle, FALSE, 0, scale.Dpi());
    SetWindowPos(form->FWindow, nullptr, 0, 0, outer.right - outer.left, outer.bottom - outer.top,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    form->BuildControls();
    form->Layout();
    form->FMainThread.AttachWindow(form->FWindow);
    form->FPresenter = std::make_unique<TFormPresenter>(form->FMainThread, *form, std::move(environment));
    return form;
}

TMainWindow::TMainWindow() = default;

TMainWindow::~TMainWindow() {
    FMainThread.Close();
    // The presenter's core owns the device panels, whose windows go first.
    FPresenter.reset();
    if (FWindow) DestroyWindow(FWindow);
}

void TMainWindow::BuildControls() {
    const TDpiScale scale = FFonts.Scale();
    for (const TFormControl& described : MainFormControls()) {
        // Timers and open dialogs have no window.
        if (described.kind == TControlKind::Timer || described.kind == TControlKind::OpenDialog) continue;
        // A parent must already be built, so MainFormControls has to list each parent before its
        // children.
        const HWND parent = described.parent == NO_PARENT ? FWindow : Control(described.parent);
        const bool frame = described.kind == TControlKind::GroupBox;
        const HWND control =
            MakeControl(described.kind, parent, ControlNumber(described.id), std::string(described.caption),
                        described.textAlign, described.tabOrder >= 0 && TakesFocus(described.kind));
        if (!control)
            throw std::runtime_error("CreateWindowEx " + std::string(described.name) + ": " +
                                     SystemErrorText(GetLastError()));
        FControls[static_cast<size_t>(described.id)] = control;
        // A group box gets its own frame window, which shows the caption.
        if (frame) FFrames[static_cast<size_t>(described.id)] = MakeFrame(control, 0, std::string(described.caption));
        if (!described.visible) ShowWindow(control, SW_HIDE);
    }
    // Tab order is set only after every control exists.
    OrderTabStops();

    FTooltip = CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_ALWAYSTIP | TTS_NOPREFIX,
                               CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, FWindow, nullptr,
                               GetModuleHandleW(nullptr), nullptr);
    // Hints come after the tooltip is made, since SetHint does nothing without it.
    for (const TFormControl& described : MainFormControls())
        if (!described.hint.empty()) SetHint(described.id, std::string(described.hint));

    const HWND files = Control(edFWFile);
    SendMessageW(files, CB_SETDROPPEDWIDTH, static_cast<WPARAM>(scale(FILE_LIST_WIDTH)), 0);
    FLog.Attach(Control(reLog));
    // The subclass sends the pane's context menu request on to the form.
    SetWindowSubclass(Control(reLog), LogPaneProc, 0, 0);
    ApplyFonts();
}

// Sets the tab order through z-order, one chain per parent.
void TMainWindow::OrderTabStops() {
    std::vector<const TFormControl*> order;
    for (const TFormControl& described : MainFormControls())
        if (Control(described.id)) order.push_back(&described);
    // Stops first, by their order; the rest after them, as described.
    std::stable_sort(order.begin(), order.end(), [](const TFormControl* a, const TFormControl* b) {
        // A negative tab order sorts last, and stable_sort keeps the described order among equal
        // keys. For example, orders 2, -1 and 0 end up as 0, 2, -1.
        const int left = a->tabOrder < 0 ? INT32_MAX : a->tabOrder;
        const int right = b->tabOrder < 0 ? INT32_MAX : b->tabOrder;
        return left < right;
    });
    // Holds the last control placed under each parent, indexed by the parent's id.
    std::array<HWND, FORM_CONTROL_COUNT + 1> previous{};
    previous.fill(HWND_TOP);
    for (const TFormControl* described : order) {
        HWND& after = previous[static_cast<size_t>(described->parent)];
        // Each control goes just after the sibling placed before it; the first one under a parent
        // goes to the top.
        SetWindowPos(Control(described->id), after, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
        after = Control(described->id);
    }
    // Frames go to the back, so they stay behind the controls they enclose.
    for (HWND frame : FFrames)
        if (frame) SendFrameBack(frame);
}

void TMainWindow::ApplyFonts() {
    for (const TFormControl& described : MainFormControls()) {
        const auto font = reinterpret_cast<WPARAM>(FFonts.Get(described.font));
        // FALSE skips redrawing each control; one invalidation at the end repaints them all.
        if (const HWND control = Control(described.id)) SendMessageW(control, WM_SETFONT, font, FALSE);
        if (const HWND frame = FFrames[static_cast<size_t>(described.id)]) SendMessageW(frame, WM_SETFONT, font, FALSE);
    }
    FLog.SetTabStop(FFonts.Scale(), FFonts.Get(Described(reLog).font));
    for (TWinDevicePanel* panel : FPanels) panel->ApplyFonts();
    // Makes LayoutDevicePanels place the panels again even if the width is unchanged, since it
    // returns early when the width matches.
    FPlacedAreaWidth = -1;
    InvalidateRect(FWindow, nullptr, TRUE);
}

// Rescales the fonts only. Layout is not run here.
void TMainWindow::Rescale(UINT dpi) {
    FFonts.Rescale(TDpiScale(dpi));
    ApplyFonts();
    SendMessageW(Control(edFWFile), CB_SETDROPPEDWIDTH, static_cast<WPARAM>(FFonts.Scale()(FILE_LIST_WIDTH)), 0);
}

// The loop -------------------------------------------------------------------

void TMainWindow::Show(int showCommand) {
    ShowWindow(FWindow, showCommand);
    UpdateWindow(FWindow);
    // WM_FORM_SHOWN is posted only on the first show, so it is handled after the window has been
    // painted.
    if (FShown) return;
    FShown = true;
    PostMessageW(FWindow, WM_FORM_SHOWN, 0, 0);
}

void TMainWindow::ListenForWindowMessages(const std::filesystem::path& folder) {
    auto endpoint = std::make_unique<TMessageEndpoint>();
    // The endpoint is kept only when listening works. Without one, Pump waits for window messages
    // alone.
    if (endpoint->Listen(folder / WINDOW_ENDPOINT_NAME)) FEndpoint = std::move(endpoint);
}

bool TMainWindow::Pump(std::optional<std::chrono::milliseconds> timeout, bool repostQuit) {
    HANDLE handles[1] = {FEndpoint ? static_cast<HANDLE>(FEndpoint->WaitHandle()) : nullptr};
    const DWORD count = handles[0] ? 1 : 0;
    // A negative timeout becomes 0, and a large one is capped just below INFINITE, so a finite
    // timeout never waits forever.
    const DWORD wait = timeout ? static_cast<DWORD>(std::clamp<int64_t>(timeout->count(), 0, INFINITE - 1)) : INFINITE;
    // MWMO_INPUTAVAILABLE also wakes for input that is already queued.
    const DWORD woken = MsgWaitForMultipleObjectsEx(count, handles, wait, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
    // WAIT_OBJECT_0 means the endpoint's handle was signalled; with no endpoint, count is 0 and
    // this is skipped.
    if (count && woken == WAIT_OBJECT_0)
        FEndpoint->Serve([this](const TWindowMessage& posted) {
            // Only the messages the loader answers to; anything else from
            // outside is not ours to deliver.
            switch (posted.msg) {
                case WM_DEVICECHANGE:
                case zv::WM_RESTORE_INSTANCE:
                case WM_SETFOCUS:
                case WM_CLOSE:
                    // Reposted to the form window, whatever window the sender named.
                    PostMessageW(FWindow, posted.msg, static_cast<WPARAM>(posted.wParam),
                                 static_cast<LPARAM>(posted.lParam));
                    break;
                default: break;
            }
        });
    MSG message;
    // Drains every queued message before returning.
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        if (message.message == WM_QUIT) {
            // For the loop that waits further out.
            if (repostQuit) PostQuitMessage(static_cast<int>(message.wParam));
            // false tells the caller that WM_QUIT arrived.
            return false;
        }
        // IsDialogMessageW gives tab and arrow navigation among the controls.
        if (FWindow && IsDialogMessageW(FWindow, &message)) continue;
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    return true;
}

void TMainWindow::Run() {
    // The outermost loop, so WM_QUIT is not reposted.
    while (Pump(std::nullopt, false)) {}
}

void TMainWindow::ServeEventsUntil(std::chrono::steady_clock::time_point until) {
    // One wait, at most until the deadline, then the queued messages. WM_QUIT is reposted so Run
    // also ends.
    Pump(std::chrono::milliseconds(MillisecondsUntil(until)), true);
}

}  // namespace zv::win
