// Before windows.h, which has the endpoint's message numbers as macros.
#include "platform/MessageEndpoint.h"

#include "winshell/MainWindow.h"

#include <shobjidl.h>
#include <windowsx.h>

#include <algorithm>
#include <stdexcept>

#include "form/FormTexts.h"
#include "form/Placement.h"
#include "platform/Files.h"
#include "platform/Tick.h"

namespace zv::win {
namespace {

using enum TControlId;

// The splitter leaves both panes at least this much, in layout pixels.
constexpr int kLeastLogHeight = 20;
constexpr int kLeastDeviceArea = 30;
// A combo box's window includes its drop-down list.
constexpr int kDropDownHeight = 160;
constexpr int kScrollLine = 16;
constexpr int kWheelLines = 3;

// The log pane's menu.
enum : UINT { kCommandCopy = 1, kCommandSelectAll, kCommandResetCounters };

UINT_PTR TimerId(TFormTimer timer) { return static_cast<UINT_PTR>(timer) + 1; }

const std::wstring& FormClassName() {
    static const std::wstring name = Wide(FORM_CLASS_NAME);
    return name;
}

TMainWindow* WindowOf(HWND window) {
    return reinterpret_cast<TMainWindow*>(GetWindowLongPtrW(FormOf(window), GWLP_USERDATA));
}

// A panel and a group box's inside: what their children report goes to the
// form, which knows every control by its number.
LRESULT CALLBACK ContainerProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_COMMAND:
        case WM_NOTIFY:
        case WM_CTLCOLORSTATIC:
        case WM_CTLCOLORBTN: return SendMessageW(FormOf(window), message, wParam, lParam);
        default: return DefWindowProcW(window, message, wParam, lParam);
    }
}

LRESULT CALLBACK ScrollBoxProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (TMainWindow* form = WindowOf(window)) return form->ScrollBoxMessage(window, message, wParam, lParam);
    return DefWindowProcW(window, message, wParam, lParam);
}

LRESULT CALLBACK SplitterProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (TMainWindow* form = WindowOf(window)) return form->SplitterMessage(window, message, wParam, lParam);
    return DefWindowProcW(window, message, wParam, lParam);
}

// The pane's menu is the form's: the pane hands its request over.
LRESULT CALLBACK LogPaneProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR, DWORD_PTR) {
    if (message == WM_CONTEXTMENU)
        return SendMessageW(FormOf(window), WM_CONTEXTMENU, reinterpret_cast<WPARAM>(window), lParam);
    return DefSubclassProc(window, message, wParam, lParam);
}

void RegisterClass(const wchar_t* name, WNDPROC procedure, LPCWSTR cursor) {
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof(windowClass);
    windowClass.lpfnWndProc = procedure;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.hCursor = LoadCursorW(nullptr, cursor);
    windowClass.hIcon = LoadIconW(nullptr, IDI_APPLICATION);
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    windowClass.lpszClassName = name;
    if (!RegisterClassExW(&windowClass) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
        throw std::runtime_error("RegisterClassEx: " + SystemErrorText(GetLastError()));
}

void RegisterClasses(WNDPROC formProc) {
    static bool registered = false;
    if (registered) return;
    INITCOMMONCONTROLSEX controls{sizeof(controls), ICC_STANDARD_CLASSES | ICC_PROGRESS_CLASS | ICC_BAR_CLASSES};
    InitCommonControlsEx(&controls);
    if (!LoadRichEdit()) throw std::runtime_error("Msftedit.dll: " + SystemErrorText(GetLastError()));
    RegisterClass(FormClassName().c_str(), formProc, IDC_ARROW);
    RegisterClass(PANEL_CLASS, ContainerProc, IDC_ARROW);
    RegisterClass(DEVICE_PANEL_CLASS, ContainerProc, IDC_ARROW);
    RegisterClass(SCROLL_BOX_CLASS, ScrollBoxProc, IDC_ARROW);
    RegisterClass(SPLITTER_CLASS, SplitterProc, IDC_SIZENS);
    registered = true;
}

constexpr DWORD kFormStyle = WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN;

bool TakesFocus(TControlKind kind) {
    return kind == TControlKind::RichEdit || kind == TControlKind::ComboBox || kind == TControlKind::Button ||
           kind == TControlKind::CheckBox;
}

}  // namespace

std::unique_ptr<TMainWindow> TMainWindow::Create(TFormEnvironment environment) {
    RegisterClasses(FormProc);
    std::unique_ptr<TMainWindow> form(new TMainWindow());
    const std::wstring caption = Wide(WINDOW_CAPTION);
    // The window system places it; its size follows once its DPI is known.
    const HWND made =
        CreateWindowExW(0, FormClassName().c_str(), caption.c_str(), kFormStyle, CW_USEDEFAULT, CW_USEDEFAULT,
                        CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr, GetModuleHandleW(nullptr), form.get());
    if (!made) throw std::runtime_error("CreateWindowEx: " + SystemErrorText(GetLastError()));
    form->FFonts.Rescale(TDpiScale(GetDpiForWindow(form->FWindow)));
    const TDpiScale scale = form->FFonts.Scale();
    RECT outer{0, 0, scale(FORM_CLIENT_SIZE.width), scale(FORM_CLIENT_SIZE.height)};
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
        if (described.kind == TControlKind::Timer || described.kind == TControlKind::OpenDialog) continue;
        const HWND parent = described.parent == NO_PARENT ? FWindow : Control(described.parent);
        const bool frame = described.kind == TControlKind::GroupBox;
        const HWND control =
            MakeControl(described.kind, parent, ControlNumber(described.id), std::string(described.caption),
                        described.textAlign, described.tabOrder >= 0 && TakesFocus(described.kind));
        if (!control)
            throw std::runtime_error("CreateWindowEx " + std::string(described.name) + ": " +
                                     SystemErrorText(GetLastError()));
        FControls[static_cast<size_t>(described.id)] = control;
        if (frame) FFrames[static_cast<size_t>(described.id)] = MakeFrame(control, 0, std::string(described.caption));
        if (!described.visible) ShowWindow(control, SW_HIDE);
    }
    OrderTabStops();

    FTooltip = CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_ALWAYSTIP | TTS_NOPREFIX,
                               CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, FWindow, nullptr,
                               GetModuleHandleW(nullptr), nullptr);
    for (const TFormControl& described : MainFormControls())
        if (!described.hint.empty()) SetHint(described.id, std::string(described.hint));

    const HWND files = Control(edFWFile);
    SendMessageW(files, CB_SETDROPPEDWIDTH, static_cast<WPARAM>(scale(FILE_LIST_WIDTH)), 0);
    FLog.Attach(Control(reLog));
    SetWindowSubclass(Control(reLog), LogPaneProc, 0, 0);
    ApplyFonts();
}

void TMainWindow::OrderTabStops() {
    std::vector<const TFormControl*> order;
    for (const TFormControl& described : MainFormControls())
        if (Control(described.id)) order.push_back(&described);
    // Stops first, by their order; the rest after them, as described.
    std::stable_sort(order.begin(), order.end(), [](const TFormControl* a, const TFormControl* b) {
        const int left = a->tabOrder < 0 ? INT32_MAX : a->tabOrder;
        const int right = b->tabOrder < 0 ? INT32_MAX : b->tabOrder;
        return left < right;
    });
    std::array<HWND, FORM_CONTROL_COUNT + 1> previous{};
    previous.fill(HWND_TOP);
    for (const TFormControl* described : order) {
        HWND& after = previous[static_cast<size_t>(described->parent)];
        SetWindowPos(Control(described->id), after, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
        after = Control(described->id);
    }
    for (HWND frame : FFrames)
        if (frame) SendFrameBack(frame);
}

void TMainWindow::ApplyFonts() {
    for (const TFormControl& described : MainFormControls()) {
        const auto font = reinterpret_cast<WPARAM>(FFonts.Get(described.font));
        if (const HWND control = Control(described.id)) SendMessageW(control, WM_SETFONT, font, FALSE);
        if (const HWND frame = FFrames[static_cast<size_t>(described.id)]) SendMessageW(frame, WM_SETFONT, font, FALSE);
    }
    FLog.SetTabStop(FFonts.Scale(), FFonts.Get(Described(reLog).font));
    for (TWinDevicePanel* panel : FPanels) panel->ApplyFonts();
    FPlacedAreaWidth = -1;
    InvalidateRect(FWindow, nullptr, TRUE);
}

void TMainWindow::Rescale(UINT dpi) {
    FFonts.Rescale(TDpiScale(dpi));
    ApplyFonts();
    SendMessageW(Control(edFWFile), CB_SETDROPPEDWIDTH, static_cast<WPARAM>(FFonts.Scale()(FILE_LIST_WIDTH)), 0);
}

// Layout ------------------------------------------------------------------

TRect TMainWindow::DesignRect(const TFormControl& described) const {
    const TDpiScale scale = FFonts.Scale();
    TRect rect = scale(described.rect);
    if (described.kind != TControlKind::Label || (described.rect.width && described.rect.height)) return rect;
    // An auto-sized label: its text's size; a right-justified one keeps the
    // right edge its caption had.
    const HFONT font = const_cast<TFontSet&>(FFonts).Get(described.font);
    const SIZE text = TextExtent(font, Wide(ControlText(Control(described.id))));
    if (!described.rect.height) rect.height = text.cy;
    if (described.rect.width) return rect;
    if (described.textAlign != TTextAlign::Right) {
        rect.width = text.cx;
        return rect;
    }
    rect.width = TextExtent(font, Wide(described.caption)).cx;
    return KeepRightEdge(rect, text.cx);
}

void TMainWindow::PlaceOne(const TFormControl& described, TSize designParent, TSize parent) {
    TRect rect = PlaceControl(DesignRect(described), described.anchors, designParent, parent);
    if (described.kind == TControlKind::ComboBox) rect.height += FFonts.Scale()(kDropDownHeight);
    MoveControl(Control(described.id), rect);
}

void TMainWindow::PlaceChildren(TControlId parent, TSize designParent) {
    const TRect inside = ClientSize(Control(parent));
    for (const TFormControl& described : MainFormControls())
        if (described.parent == parent && described.align == TAlign::None && Control(described.id))
            PlaceOne(described, designParent, {inside.width, inside.height});
}

void TMainWindow::Layout() {
    if (!FWindow || !Control(Panel1)) return;
    const TDpiScale scale = FFonts.Scale();
    const TRect client = ClientSize(FWindow);
    LayoutGroupBox();
    const TFormControl& group = Described(GroupBox1);
    const int top = scale(group.margin) + scale(group.rect.height) + scale(group.margin);
    MoveControl(Control(Panel1), {0, top, client.width, std::max(client.height - top, 0)});
    LayoutPanel1();
}

// Aligned to the top, with its margins.
void TMainWindow::LayoutGroupBox() {
    const TDpiScale scale = FFonts.Scale();
    const TFormControl& group = Described(GroupBox1);
    const int margin = scale(group.margin);
    const TRect rect{margin, margin, std::max(ClientSize(FWindow).width - 2 * margin, 0), scale(group.rect.height)};
    MoveControl(Control(GroupBox1), rect);
    PlaceFrame(FFrames[static_cast<size_t>(GroupBox1)], rect.width, rect.height);
    PlaceChildren(GroupBox1, scale(TSize{group.rect.width, group.rect.height}));
}

// From the bottom: the counter line, the log, the splitter; the device area
// takes the rest.
void TMainWindow::LayoutPanel1() {
    if (!Control(Panel1)) return;
    const TDpiScale scale = FFonts.Scale();
    const TRect panel = ClientSize(Control(Panel1));

    const TFormControl& counters = Described(lblCounters);
    const SIZE text = TextExtent(FFonts.Get(counters.font), Wide(ControlText(Control(lblCounters))));
    const int band = text.cy + 2 * scale(counters.rect.top);
    MoveControl(Control(lblCounters),
                {scale(counters.rect.left), panel.height - band + scale(counters.rect.top), text.cx, text.cy});

    const int splitter = scale(Described(Splitter1).rect.height);
    const int room = std::max(panel.height - band - splitter, 0);
    int log = std::min(scale(FLogHeight), room - scale(kLeastDeviceArea));
    log = std::max(log, std::min(scale(kLeastLogHeight), room));
    const int logTop = panel.height - band - log;
    // A reader who followed the end before the pane changed size still does.
    const bool following = FLog.Following();
    MoveControl(Control(reLog), {0, logTop, panel.width, log});
    if (following) FLog.ScrollToEnd();
    MoveControl(Control(Splitter1), {0, logTop - splitter, panel.width, splitter});
    MoveControl(Control(ScrollBox1), {0, 0, panel.width, std::max(logTop - splitter, 0)});
    LayoutScrollBox();
}

// DevPanel fills the box, and is as high as its panels need.
void TMainWindow::LayoutScrollBox() {
    const HWND box = Control(ScrollBox1);
    if (!box) return;
    const int minimum = FFonts.Scale()(FDeviceAreaMinimum);
    SCROLLINFO info{};
    info.cbSize = sizeof(info);
    // Twice: the bar coming or going changes the width, which the panels follow.
    for (int pass = 0; pass < 2; ++pass) {
        const TRect inside = ClientSize(box);
        info.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
        info.nMin = 0;
        info.nMax = std::max(inside.height, minimum) - 1;
        info.nPage = static_cast<UINT>(inside.height);
        info.nPos = FScrollPosition;
        SetScrollInfo(box, SB_VERT, &info, TRUE);
    }
    info.fMask = SIF_POS;
    GetScrollInfo(box, SB_VERT, &info);
    FScrollPosition = info.nPos;
    const TRect inside = ClientSize(box);
    MoveControl(Control(DevPanel), {0, -FScrollPosition, inside.width, std::max(inside.height, minimum)});
    LayoutDevicePanels();
}

void TMainWindow::LayoutDevicePanels() {
    const int width = ClientSize(Control(DevPanel)).width;
    if (width == FPlacedAreaWidth) return;
    FPlacedAreaWidth = width;
    for (size_t i = 0; i < FPanels.size(); ++i) FPanels[i]->Place(static_cast<int>(i), width);
}

// Events -------------------------------------------------------------------

template <typename Handler>
void TMainWindow::Guarded(Handler&& handler) {
    try {
        handler();
    } catch (...) {
        ReportEscaped(std::current_exception());
    }
}

void TMainWindow::ReportEscaped(std::exception_ptr error) {
    std::string text = TEXT_UNKNOWN_ERROR;
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& escaped) {
        text = escaped.what();
    } catch (...) {}
    // Nothing may leave a window procedure: the system's frames lie between
    // it and any handler.
    try {
        if (FPresenter)
            FPresenter->ReportEscapedError(text);
        else
            MessageBox(text);
    } catch (...) {}
}

LRESULT CALLBACK TMainWindow::FormProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) {
        auto* form = static_cast<TMainWindow*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(form));
        form->FWindow = window;
    }
    auto* form = reinterpret_cast<TMainWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (!form) return DefWindowProcW(window, message, wParam, lParam);
    try {
        return form->FormMessage(message, wParam, lParam);
    } catch (...) {
        form->ReportEscaped(std::current_exception());
        return 0;
    }
}

LRESULT TMainWindow::FormMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    const HWND window = FWindow;
    switch (message) {
        case WM_RUN_HANDED_OVER:
            FMainThread.RunQueued([this](std::exception_ptr error) { ReportEscaped(error); });
            return 0;
        case WM_FORM_SHOWN:
            if (FPresenter) Guarded([this] { FPresenter->FormShow(); });
            return 0;
        case WM_COMMAND: Command(reinterpret_cast<HWND>(lParam), LOWORD(wParam), HIWORD(wParam)); return 0;
        case WM_CTLCOLORSTATIC:
        case WM_CTLCOLORBTN: return ColourStatic(reinterpret_cast<HDC>(wParam), reinterpret_cast<HWND>(lParam));
        case WM_TIMER:
            for (TFormTimer timer : {TFormTimer::DevTimer, TFormTimer::ShutdownTimer, TFormTimer::LogBatch}) {
                if (wParam != TimerId(timer)) continue;
                // Each start fires once.
                KillTimer(window, wParam);
                if (FPresenter) Guarded([this, timer] { FPresenter->TimerFired(timer); });
                return 0;
            }
            break;
        case WM_DEVICECHANGE:
            if (FPresenter) Guarded([this, wParam] { FPresenter->WMDeviceChange(static_cast<int64_t>(wParam)); });
            return TRUE;
        case zv::WM_RESTORE_INSTANCE: RestoreInstance(); return 0;
        case WM_ACTIVATE:
            if (LOWORD(wParam) == WA_INACTIVE) {
                const HWND focused = GetFocus();
                if (focused && IsChild(window, focused)) FFocused = focused;
            }
            break;
        case WM_SETFOCUS: {
            // Back to the control that had it, or the first stop; a focus
            // request from outside never activates a window the user left.
            if (GetActiveWindow() != window) return 0;
            HWND target = FFocused && IsWindow(FFocused) && IsChild(window, FFocused) ? FFocused : nullptr;
            if (!target) target = GetNextDlgTabItem(window, nullptr, FALSE);
            if (target) SetFocus(target);
            return 0;
        }
        case WM_GETMINMAXINFO:
            reinterpret_cast<MINMAXINFO*>(lParam)->ptMinTrackSize.x = FFonts.Scale()(FORM_MIN_OUTER_WIDTH);
            return 0;
        case WM_SIZE:
            // A minimized window keeps its layout for when it comes back.
            if (wParam != SIZE_MINIMIZED) Layout();
            return 0;
        case WM_DPICHANGED: {
            Rescale(HIWORD(wParam));
            const RECT* suggested = reinterpret_cast<const RECT*>(lParam);
            SetWindowPos(window, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                         suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
            Layout();
            return 0;
        }
        case WM_CONTEXTMENU:
            if (reinterpret_cast<HWND>(wParam) == Control(reLog)) {
                ShowLogMenu(Control(reLog), lParam);
                return 0;
            }
            break;
        case WM_MOUSEWHEEL: {
            // Wheeled over the device area while the focus is elsewhere.
            const POINT at{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
            const HWND under = WindowFromPoint(at);
            const HWND box = Control(ScrollBox1);
            if (under == box || IsChild(box, under)) return SendMessageW(box, message, wParam, lParam);
            break;
        }
        case WM_CLOSE:
            // A close posted before the window went, met while it waits
            // for the workers.
            if (FDestroying) return 0;
            if (!FPresenter) {
                DestroyWindow(window);
                return 0;
            }
            Guarded([this, window] {
                if (FPresenter->CloseQuery()) DestroyWindow(window);
            });
            return 0;
        case WM_DESTROY:
            FDestroying = true;
            // The workers' hand-overs still run while it waits for them.
            if (FPresenter) Guarded([this] { FPresenter->FormDestroy(); });
            for (TFormTimer timer : {TFormTimer::DevTimer, TFormTimer::ShutdownTimer, TFormTimer::LogBatch})
                KillTimer(window, TimerId(timer));
            FMainThread.AttachWindow(nullptr);
            PostQuitMessage(0);
            return 0;
        case WM_NCDESTROY:
            FWindow = nullptr;
            FControls.fill(nullptr);
            FFrames.fill(nullptr);
            FTooltip = nullptr;
            break;
        default: break;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

void TMainWindow::Command(HWND control, int id, int code) {
    if (!FPresenter || !control) return;
    if (id == ControlNumber(TPanelControlId::btnWrite)) {
        if (TWinDevicePanel* panel = TWinDevicePanel::FromHandle(GetParent(control)); panel && code == BN_CLICKED)
            Guarded([panel] { panel->WriteClicked(); });
        return;
    }
    if (id == ControlNumber(btnFwOpen) && code == BN_CLICKED) return Guarded([this] { FPresenter->btnFwOpenClick(); });
    if (id == ControlNumber(btnFwLoad) && code == BN_CLICKED) return Guarded([this] { FPresenter->btnFwLoadClick(); });
    for (TControlId option : {cbAutoWrite, cbWritelogToFile, cbStartApp})
        if (id == ControlNumber(option) && code == BN_CLICKED)
            return Guarded([this, option] { FPresenter->OptionChanged(option, Checked(option)); });
    if (id != ControlNumber(edFWFile)) return;
    if (code == CBN_EDITCHANGE) Guarded([this] { FPresenter->FileTextChanged(Text(edFWFile)); });
    if (code == CBN_SELCHANGE) {
        // The edit part takes the chosen item only after this notice.
        const auto item = SendMessageW(control, CB_GETCURSEL, 0, 0);
        if (item == CB_ERR) return;
        std::wstring text(static_cast<size_t>(SendMessageW(control, CB_GETLBTEXTLEN, item, 0)) + 1, L'\0');
        const auto length = SendMessageW(control, CB_GETLBTEXT, item, reinterpret_cast<LPARAM>(text.data()));
        text.resize(length > 0 ? static_cast<size_t>(length) : 0);
        Guarded([this, &text] { FPresenter->FileTextChanged(Utf8(text)); });
    }
}

LRESULT TMainWindow::ColourStatic(HDC dc, HWND control) {
    COLORREF text = GetSysColor(COLOR_BTNTEXT);
    if (GetDlgCtrlID(control) == ControlNumber(TPanelControlId::lblMessage))
        if (const TWinDevicePanel* panel = TWinDevicePanel::FromHandle(GetParent(control)))
            text = panel->StatusColour();
    SetTextColor(dc, text);
    SetBkColor(dc, GetSysColor(COLOR_BTNFACE));
    return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_BTNFACE));
}

void TMainWindow::ShowLogMenu(HWND pane, LPARAM at) {
    POINT where{GET_X_LPARAM(at), GET_Y_LPARAM(at)};
    if (at == -1) {  // from the keyboard: at the pane's corner
        where = {0, 0};
        ClientToScreen(pane, &where);
    }
    CHARRANGE selection{};
    SendMessageW(pane, EM_EXGETSEL, 0, reinterpret_cast<LPARAM>(&selection));
    const TMenuHandle menu(CreatePopupMenu());
    AppendMenuW(menu.get(), MF_STRING | (selection.cpMax > selection.cpMin ? 0 : MF_GRAYED), kCommandCopy,
                Wide(TEXT_COPY).c_str());
    AppendMenuW(menu.get(), MF_STRING, kCommandSelectAll, Wide(TEXT_SELECT_ALL).c_str());
    AppendMenuW(menu.get(), MF_SEPARATOR, 0, nullptr);
    AppendMenuW(menu.get(), MF_STRING, kCommandResetCounters, Wide(TEXT_RESET_COUNTERS).c_str());
    const UINT chosen = static_cast<UINT>(
        TrackPopupMenu(menu.get(), TPM_RETURNCMD | TPM_RIGHTBUTTON, where.x, where.y, 0, FWindow, nullptr));
    switch (chosen) {
        case kCommandCopy: SendMessageW(pane, WM_COPY, 0, 0); break;
        case kCommandSelectAll: SendMessageW(pane, EM_SETSEL, 0, -1); break;
        case kCommandResetCounters:
            if (FPresenter) Guarded([this] { FPresenter->ResetCounters(); });
            break;
        default: break;
    }
}

// The running instance's answer to a second start: a minimized window comes
// back; one that is only covered stays where it is.
void TMainWindow::RestoreInstance() {
    if (!IsIconic(FWindow)) return;
    ShowWindow(FWindow, SW_RESTORE);
    SetForegroundWindow(FWindow);
}

LRESULT TMainWindow::ScrollBoxMessage(HWND box, UINT message, WPARAM wParam, LPARAM lParam) {
    int position = FScrollPosition;
    SCROLLINFO info{};
    info.cbSize = sizeof(info);
    info.fMask = SIF_ALL;
    GetScrollInfo(box, SB_VERT, &info);
    const int line = FFonts.Scale()(kScrollLine);
    switch (message) {
        case WM_VSCROLL:
            switch (LOWORD(wParam)) {
                case SB_LINEUP: position -= line; break;
                case SB_LINEDOWN: position += line; break;
                case SB_PAGEUP: position -= static_cast<int>(info.nPage); break;
                case SB_PAGEDOWN: position += static_cast<int>(info.nPage); break;
                case SB_THUMBTRACK:
                case SB_THUMBPOSITION: position = info.nTrackPos; break;
                case SB_TOP: position = 0; break;
                case SB_BOTTOM: position = info.nMax; break;
                default: return 0;
            }
            break;
        case WM_MOUSEWHEEL: position -= GET_WHEEL_DELTA_WPARAM(wParam) * kWheelLines * line / WHEEL_DELTA; break;
        default: return ContainerProc(box, message, wParam, lParam);
    }
    info.fMask = SIF_POS;
    info.nPos = position;
    SetScrollInfo(box, SB_VERT, &info, TRUE);
    GetScrollInfo(box, SB_VERT, &info);
    if (info.nPos != FScrollPosition) {
        FScrollPosition = info.nPos;
        SetWindowPos(Control(DevPanel), nullptr, 0, -FScrollPosition, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    return 0;
}

LRESULT TMainWindow::SplitterMessage(HWND splitter, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_LBUTTONDOWN: {
            POINT at{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
            ClientToScreen(splitter, &at);
            FDragFrom = at.y;
            RECT frame{};
            GetWindowRect(Control(reLog), &frame);
            FDragLogHeight = frame.bottom - frame.top;
            SetCapture(splitter);
            return 0;
        }
        case WM_MOUSEMOVE:
            if (FDragFrom && GetCapture() == splitter) {
                POINT at{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
                ClientToScreen(splitter, &at);
                // Live: the panes follow the grip.
                FLogHeight = FFonts.Scale().Unscale(FDragLogHeight + *FDragFrom - at.y);
                LayoutPanel1();
                FLogHeight = LogPaneHeight();
                UpdateWindow(Control(Panel1));
            }
            return 0;
        case WM_LBUTTONUP:
            if (GetCapture() == splitter) ReleaseCapture();
            return 0;
        case WM_CAPTURECHANGED: FDragFrom.reset(); return 0;
        case WM_PAINT: {
            PAINTSTRUCT paint;
            const HDC dc = BeginPaint(splitter, &paint);
            RECT bar{};
            GetClientRect(splitter, &bar);
            FillRect(dc, &bar, GetSysColorBrush(COLOR_BTNFACE));
            DrawEdge(dc, &bar, BDR_RAISEDINNER, BF_RECT);
            EndPaint(splitter, &paint);
            return 0;
        }
        default: return DefWindowProcW(splitter, message, wParam, lParam);
    }
}

// The loop -------------------------------------------------------------------

void TMainWindow::Show(int showCommand) {
    ShowWindow(FWindow, showCommand);
    UpdateWindow(FWindow);
    if (FShown) return;
    FShown = true;
    PostMessageW(FWindow, WM_FORM_SHOWN, 0, 0);
}

void TMainWindow::ListenForWindowMessages(const std::filesystem::path& folder) {
    auto endpoint = std::make_unique<TMessageEndpoint>();
    if (endpoint->Listen(folder / WINDOW_ENDPOINT_NAME)) FEndpoint = std::move(endpoint);
}

bool TMainWindow::Pump(std::optional<std::chrono::milliseconds> timeout, bool repostQuit) {
    HANDLE handles[1] = {FEndpoint ? static_cast<HANDLE>(FEndpoint->WaitHandle()) : nullptr};
    const DWORD count = handles[0] ? 1 : 0;
    const DWORD wait = timeout ? static_cast<DWORD>(std::clamp<int64_t>(timeout->count(), 0, INFINITE - 1)) : INFINITE;
    const DWORD woken = MsgWaitForMultipleObjectsEx(count, handles, wait, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
    if (count && woken == WAIT_OBJECT_0)
        FEndpoint->Serve([this](const TWindowMessage& posted) {
            // Only the messages the loader answers to; anything else from
            // outside is not ours to deliver.
            switch (posted.msg) {
                case WM_DEVICECHANGE:
                case zv::WM_RESTORE_INSTANCE:
                case WM_SETFOCUS:
                case WM_CLOSE:
                    PostMessageW(FWindow, posted.msg, static_cast<WPARAM>(posted.wParam),
                                 static_cast<LPARAM>(posted.lParam));
                    break;
                default: break;
            }
        });
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        if (message.message == WM_QUIT) {
            // For the loop that waits further out.
            if (repostQuit) PostQuitMessage(static_cast<int>(message.wParam));
            return false;
        }
        if (FWindow && IsDialogMessageW(FWindow, &message)) continue;
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    return true;
}

void TMainWindow::Run() {
    while (Pump(std::nullopt, false)) {}
}

void TMainWindow::ServeEventsUntil(std::chrono::steady_clock::time_point until) {
    Pump(std::chrono::milliseconds(MillisecondsUntil(until)), true);
}

// The surface ------------------------------------------------------------------

void TMainWindow::SetText(TControlId control, const std::string& text) {
    const HWND window = Control(control);
    if (!window) return;
    SetControlText(window, text);
    if (const HWND frame = FFrames[static_cast<size_t>(control)]) SetControlText(frame, text);
    const TFormControl& described = Described(control);
    if (described.kind != TControlKind::Label) return;
    // The label's size follows its text.
    if (described.parent == Panel1) {
        LayoutPanel1();
    } else if (described.parent != NO_PARENT) {
        const TSize design =
            FFonts.Scale()(TSize{Described(described.parent).rect.width, Described(described.parent).rect.height});
        const TRect inside = ClientSize(Control(described.parent));
        PlaceOne(described, design, {inside.width, inside.height});
    }
    InvalidateRect(window, nullptr, TRUE);
}

std::string TMainWindow::Text(TControlId control) const { return ControlText(Control(control)); }

void TMainWindow::SetHint(TControlId control, const std::string& hint) {
    const HWND window = Control(control);
    if (!window || !FTooltip) return;
    std::wstring text = Wide(hint);
    TTTOOLINFOW tool{};
    tool.cbSize = sizeof(tool);
    tool.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
    tool.hwnd = GetParent(window);
    tool.uId = reinterpret_cast<UINT_PTR>(window);
    SendMessageW(FTooltip, TTM_DELTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
    if (text.empty()) return;
    tool.lpszText = text.data();
    SendMessageW(FTooltip, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
}

void TMainWindow::SetVisible(TControlId control, bool visible) {
    if (const HWND window = Control(control)) ShowWindow(window, visible ? SW_SHOWNA : SW_HIDE);
}

void TMainWindow::SetChecked(TControlId control, bool checked) {
    SendMessageW(Control(control), BM_SETCHECK, checked ? BST_CHECKED : BST_UNCHECKED, 0);
}

bool TMainWindow::Checked(TControlId control) const {
    return SendMessageW(Control(control), BM_GETCHECK, 0, 0) == BST_CHECKED;
}

void TMainWindow::SetItems(TControlId control, const std::vector<std::string>& items) {
    const HWND box = Control(control);
    if (!box) return;
    // Emptying the list empties the edit part too.
    const std::string text = ControlText(box);
    SendMessageW(box, CB_RESETCONTENT, 0, 0);
    for (const std::string& item : items)
        SendMessageW(box, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(Wide(item).c_str()));
    SetControlText(box, text);
}

void TMainWindow::SetMinimumHeight(TControlId control, int height) {
    if (control != DevPanel) return;
    FDeviceAreaMinimum = height;
    LayoutScrollBox();
}

void TMainWindow::SetFormEnabled(bool enabled) { EnableWindow(FWindow, enabled); }

void TMainWindow::MessageBox(const std::string& text) {
    MessageBoxW(FWindow, Wide(text).c_str(), Wide(MESSAGE_BOX_TITLE).c_str(), MB_OK | MB_ICONSTOP);
}

std::optional<std::string> TMainWindow::ChooseFile(const std::string& current) {
    IFileOpenDialog* made = nullptr;
    if (FAILED(CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&made))))
        return std::nullopt;
    const TComPtr<IFileOpenDialog> dialog(made);
    std::vector<std::wstring> texts;
    for (const TFileFilter& filter : OPEN_DIALOG_FILTER) {
        texts.push_back(Wide(filter.description));
        texts.push_back(Wide(filter.pattern));
    }
    std::vector<COMDLG_FILTERSPEC> filters;
    for (size_t i = 0; i + 1 < texts.size(); i += 2) filters.push_back({texts[i].c_str(), texts[i + 1].c_str()});
    dialog->SetFileTypes(static_cast<UINT>(filters.size()), filters.data());
    dialog->SetOptions(FOS_FILEMUSTEXIST | FOS_PATHMUSTEXIST | FOS_FORCEFILESYSTEM);
    if (!current.empty()) {
        std::error_code error;
        const std::filesystem::path file = std::filesystem::absolute(Utf8Path(current), error);
        IShellItem* folder = nullptr;
        if (!error &&
            SUCCEEDED(SHCreateItemFromParsingName(file.parent_path().c_str(), nullptr, IID_PPV_ARGS(&folder)))) {
            const TComPtr<IShellItem> held(folder);
            dialog->SetFolder(folder);
        }
        dialog->SetFileName(file.filename().c_str());
    }
    if (FAILED(dialog->Show(FWindow))) return std::nullopt;  // cancelled
    IShellItem* chosen = nullptr;
    if (FAILED(dialog->GetResult(&chosen))) return std::nullopt;
    const TComPtr<IShellItem> result(chosen);
    PWSTR path = nullptr;
    if (FAILED(result->GetDisplayName(SIGDN_FILESYSPATH, &path))) return std::nullopt;
    std::string text = Utf8(path);
    CoTaskMemFree(path);
    return text;
}

void TMainWindow::StartTimer(TFormTimer timer, std::chrono::milliseconds interval) {
    const auto ms = std::clamp<int64_t>(interval.count(), USER_TIMER_MINIMUM, USER_TIMER_MAXIMUM);
    SetTimer(FWindow, TimerId(timer), static_cast<UINT>(ms), nullptr);
}

void TMainWindow::StopTimer(TFormTimer timer) {
    if (FWindow) KillTimer(FWindow, TimerId(timer));
}

void TMainWindow::Close() {
    if (FWindow) PostMessageW(FWindow, WM_CLOSE, 0, 0);
}

TWindowBounds TMainWindow::Bounds() const {
    RECT rect{};
    WINDOWPLACEMENT placement{};
    placement.length = sizeof(placement);
    if (IsIconic(FWindow) && GetWindowPlacement(FWindow, &placement))
        rect = placement.rcNormalPosition;
    else
        GetWindowRect(FWindow, &rect);
    return {rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top};
}

void TMainWindow::Place(std::optional<int> left, std::optional<int> top, std::optional<int> width,
                        std::optional<int> height) {
    const TWindowBounds now = Bounds();
    UINT flags = SWP_NOZORDER | SWP_NOACTIVATE;
    if (!left && !top) flags |= SWP_NOMOVE;
    if (!width && !height) flags |= SWP_NOSIZE;
    const int outerWidth = std::max(width.value_or(now.width), FFonts.Scale()(FORM_MIN_OUTER_WIDTH));
    SetWindowPos(FWindow, nullptr, left.value_or(now.left), top.value_or(now.top), outerWidth,
                 height.value_or(now.height), flags);
}

TSize TMainWindow::DesktopSize() const {
    return {GetSystemMetrics(SM_CXVIRTUALSCREEN), GetSystemMetrics(SM_CYVIRTUALSCREEN)};
}

// In layout pixels, as the settings keep it, whatever the monitor's scale.
int TMainWindow::LogPaneHeight() const {
    RECT frame{};
    if (!Control(reLog) || !GetWindowRect(Control(reLog), &frame)) return FLogHeight;
    return FFonts.Scale().Unscale(frame.bottom - frame.top);
}

void TMainWindow::SetLogPaneHeight(int height) {
    FLogHeight = height;
    LayoutPanel1();
}

size_t TMainWindow::DrawLogLines(const std::deque<TQueuedLine>& lines) { return FLog.Draw(lines); }

std::unique_ptr<TDevicePanel> TMainWindow::MakeDevicePanel(int, const std::string& serialText,
                                                           const std::string& firmwareText,
                                                           const std::string& bootloaderText) {
    // The stack's order places it, below the panels already there.
    const int width = ClientSize(Control(DevPanel)).width;
    auto panel =
        std::make_unique<TWinDevicePanel>(*this, Control(DevPanel), width, serialText, firmwareText, bootloaderText);
    FPanels.push_back(panel.get());
    panel->Place(static_cast<int>(FPanels.size()) - 1, width);
    return panel;
}

void TMainWindow::PanelGone(TWinDevicePanel& panel) {
    const auto found = std::find(FPanels.begin(), FPanels.end(), &panel);
    if (found == FPanels.end()) return;
    const auto index = found - FPanels.begin();
    FPanels.erase(found);
    if (!FWindow) return;
    // The panels below close up.
    const int width = ClientSize(Control(DevPanel)).width;
    for (size_t i = static_cast<size_t>(index); i < FPanels.size(); ++i) FPanels[i]->Place(static_cast<int>(i), width);
}

}  // namespace zv::win
