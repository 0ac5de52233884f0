// The form's messages: the window procedure, commands, the log pane's menu,
// the device area's scrolling, the splitter and the timers; an exception out
// of a handler is logged and shown, and the window runs on.

// Before windows.h, which has the endpoint's message numbers as macros.
#include "platform/MessageEndpoint.h"

#include "winshell/MainWindow.h"

#include <windowsx.h>

#include <algorithm>

#include "form/FormTexts.h"

namespace zv::win {
namespace {

using enum TControlId;

// In layout pixels; ScrollBoxMessage scales it at each use.
constexpr int kScrollLine = 16;
constexpr int kWheelLines = 3;

// The log pane's menu.
enum : UINT { kCommandCopy = 1, kCommandSelectAll, kCommandResetCounters };

// Enum value 0 maps to timer id 1; the WM_TIMER loop and StopTimer use the same mapping.
UINT_PTR TimerId(TFormTimer timer) { return static_cast<UINT_PTR>(timer) + 1; }

}  // namespace

// Any exception from the handler goes to ReportEscaped instead of unwinding through the window
// procedure.
template <typename Handler>
void TMainWindow::Guarded(Handler&& handler) {
    try {
        handler();
    } catch (...) {
        ReportEscaped(std::current_exception());
    }
}

void TMainWindow::ReportEscaped(std::exception_ptr error) {
    // Kept when the exception is not a std::exception.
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
    // The TMainWindow passed as the creation parameter is stored in the user data, and messages
    // before this one find none and go to DefWindowProcW.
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
        // Work the workers queued runs here on the main thread; its errors go to ReportEscaped.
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
            // Only the three form timers are matched; any other id falls through to
            // DefWindowProcW.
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
            // The focused child is remembered on deactivation, for WM_SETFOCUS to give back.
            if (LOWORD(wParam) == WA_INACTIVE) {
                const HWND focused = GetFocus();
                if (focused && IsChild(window, focused)) FFocused = focused;
            }
            break;
        case WM_SETFOCUS: {
            // Back to the control that had it, or the first stop; a focus
            // request from outside never activates a window the user left.
            if (GetActiveWindow() != window) return 0;
            // The remembered control is used only if it still exists and is still a child;
            // otherwise focus goes to the first tab stop.
            HWND target = FFocused && IsWindow(FFocused) && IsChild(window, FFocused) ? FFocused : nullptr;
            if (!target) target = GetNextDlgTabItem(window, nullptr, FALSE);
            if (target) SetFocus(target);
            return 0;
        }
        case WM_GETMINMAXINFO:
            // The minimum width is in layout pixels, scaled to the present dots per inch.
            reinterpret_cast<MINMAXINFO*>(lParam)->ptMinTrackSize.x = FFonts.Scale()(FORM_MIN_OUTER_WIDTH);
            return 0;
        case WM_SIZE:
            // A minimized window keeps its layout for when it comes back.
            if (wParam != SIZE_MINIMIZED) Layout();
            return 0;
        case WM_DPICHANGED: {
            // The new fonts and scale come before the move to the suggested rectangle, so the
            // layout at the new size uses them.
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
            // Forwarded only when the cursor is over the scroll box or one of its children;
            // elsewhere the default handling applies.
            if (under == box || IsChild(box, under)) return SendMessageW(box, message, wParam, lParam);
            break;
        }
        case WM_CLOSE:
            // A close posted before the window went, met while it waits
            // for the workers.
            if (FDestroying) return 0;
            if (!FPresenter) {
                // With no presenter there is nobody to ask, and the window closes.
                DestroyWindow(window);
                return 0;
            }
            Guarded([this, window] {
                // CloseQuery can refuse, and then the window stays.
                if (FPresenter->CloseQuery()) DestroyWindow(window);
            });
            return 0;
        case WM_DESTROY:
            // Set first, so a WM_CLOSE met while FormDestroy waits is ignored.
            FDestroying = true;
            // The workers' hand-overs still run while it waits for them.
            if (FPresenter) Guarded([this] { FPresenter->FormDestroy(); });
            // All three timers stop, so none fire into a window that is going.
            for (TFormTimer timer : {TFormTimer::DevTimer, TFormTimer::ShutdownTimer, TFormTimer::LogBatch})
                KillTimer(window, TimerId(timer));
            FMainThread.AttachWindow(nullptr);
            // This ends the message loop.
            PostQuitMessage(0);
            return 0;
        case WM_NCDESTROY:
            // The last message: handles are cleared so later calls, such as StopTimer, see no
            // window.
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
    // Commands without a control window, or with no presenter, are dropped.
    if (!FPresenter || !control) return;
    // Every panel's write button has the same id, so the panel is found from the button's parent
    // container.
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
    // All that is left is the firmware file combo box.
    if (id != ControlNumber(edFWFile)) return;
    if (code == CBN_EDITCHANGE) Guarded([this] { FPresenter->FileTextChanged(Text(edFWFile)); });
    if (code == CBN_SELCHANGE) {
        // The edit part takes the chosen item only after this notice.
        const auto item = SendMessageW(control, CB_GETCURSEL, 0, 0);
        if (item == CB_ERR) return;
        std::wstring text(static_cast<size_t>(SendMessageW(control, CB_GETLBTEXTLEN, item, 0)) + 1, L'\0');
        const auto length = SendMessageW(control, CB_GETLBTEXT, item, reinterpret_cast<LPARAM>(text.data()));
        // A failed read gives an empty text.
        text.resize(length > 0 ? static_cast<size_t>(length) : 0);
        Guarded([this, &text] { FPresenter->FileTextChanged(Utf8(text)); });
    }
}

LRESULT TMainWindow::ColourStatic(HDC dc, HWND control) {
    // The status label of a device panel takes its panel's level colour; every other control takes
    // the button text colour.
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
    // An lParam of -1 marks a menu asked for from the keyboard.
    if (at == -1) {  // from the keyboard: at the pane's corner
        where = {0, 0};
        ClientToScreen(pane, &where);
    }
    CHARRANGE selection{};
    SendMessageW(pane, EM_EXGETSEL, 0, reinterpret_cast<LPARAM>(&selection));
    const TMenuHandle menu(CreatePopupMenu());
    // Copy is greyed when the selection is empty.
    AppendMenuW(menu.get(), MF_STRING | (selection.cpMax > selection.cpMin ? 0 : MF_GRAYED), kCommandCopy,
                Wide(TEXT_COPY).c_str());
    AppendMenuW(menu.get(), MF_STRING, kCommandSelectAll, Wide(TEXT_SELECT_ALL).c_str());
    AppendMenuW(menu.get(), MF_SEPARATOR, 0, nullptr);
    AppendMenuW(menu.get(), MF_STRING, kCommandResetCounters, Wide(TEXT_RESET_COUNTERS).c_str());
    // With TPM_RETURNCMD the choice comes back as the result instead of a WM_COMMAND; a dismissed
    // menu gives 0 and does nothing.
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
    // A window that is not minimized is left as it is.
    if (!IsIconic(FWindow)) return;
    ShowWindow(FWindow, SW_RESTORE);
    SetForegroundWindow(FWindow);
}

LRESULT TMainWindow::ScrollBoxMessage(HWND box, UINT message, WPARAM wParam, LPARAM lParam) {
    // The step starts from the stored position; SetScrollInfo later clamps the result.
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
                // SetScrollInfo clamps nMax to the last position a full page allows.
                case SB_BOTTOM: position = info.nMax; break;
                default: return 0;
            }
            break;
        // One notch up (120) at 96 dpi moves 120 * 3 * 16 / 120 = 48 pixels up.
        case WM_MOUSEWHEEL: position -= GET_WHEEL_DELTA_WPARAM(wParam) * kWheelLines * line / WHEEL_DELTA; break;
        // Other messages get the container's handling.
        default: return ContainerProc(box, message, wParam, lParam);
    }
    info.fMask = SIF_POS;
    info.nPos = position;
    SetScrollInfo(box, SB_VERT, &info, TRUE);
    // The clamped position is read back, and the device panel moves only when it differs from the
    // stored one.
    GetScrollInfo(box, SB_VERT, &info);
    if (info.nPos != FScrollPosition) {
        FScrollPosition = info.nPos;
        // The device panel moves up by the scroll position inside the box.
        SetWindowPos(Control(DevPanel), nullptr, 0, -FScrollPosition, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    return 0;
}

LRESULT TMainWindow::SplitterMessage(HWND splitter, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_LBUTTONDOWN: {
            POINT at{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
            ClientToScreen(splitter, &at);
            // The press records the screen y and the log pane's height; capture keeps the moves
            // coming outside the grip.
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
                // After the layout, the height is taken back from what LogPaneHeight reports.
                FLogHeight = LogPaneHeight();
                // Paints at once, so the panes follow the grip while it moves.
                UpdateWindow(Control(Panel1));
            }
            return 0;
        case WM_LBUTTONUP:
            if (GetCapture() == splitter) ReleaseCapture();
            return 0;
        // However the capture is lost, the drag ends.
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

void TMainWindow::StartTimer(TFormTimer timer, std::chrono::milliseconds interval) {
    // An interval of 0 ms becomes USER_TIMER_MINIMUM, and one too long becomes USER_TIMER_MAXIMUM.
    const auto ms = std::clamp<int64_t>(interval.count(), USER_TIMER_MINIMUM, USER_TIMER_MAXIMUM);
    SetTimer(FWindow, TimerId(timer), static_cast<UINT>(ms), nullptr);
}

void TMainWindow::StopTimer(TFormTimer timer) {
    // Once the window is gone, there is no timer left to stop.
    if (FWindow) KillTimer(FWindow, TimerId(timer));
}

}  // namespace zv::win
