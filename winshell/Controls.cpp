#include "winshell/Controls.h"

#include <algorithm>
#include <vector>

namespace zv::win {

HFONT TFontSet::Get(TFontStyle font) {
    const int pixels = font.pixels ? font.pixels : FORM_FONT_PIXELS;
    auto& made = FFonts[{pixels, font.bold}];
    if (!made)
        // A negative height asks for the character height, as the layout gives it.
        made.reset(CreateFontW(-FScale(pixels), 0, 0, 0, font.bold ? FW_BOLD : FW_NORMAL, FALSE, FALSE, FALSE,
                               DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, CLEARTYPE_QUALITY,
                               DEFAULT_PITCH | FF_SWISS, L"Tahoma"));
    return made.get();
}

void TFontSet::Rescale(TDpiScale scale) {
    FScale = scale;
    // Controls still draw with the old fonts until they are given new ones.
    FRetired = std::move(FFonts);
    FFonts.clear();
}

std::string ControlText(HWND window) {
    const int length = GetWindowTextLengthW(window);
    if (length <= 0) return {};
    std::vector<wchar_t> text(static_cast<size_t>(length) + 1);
    const int got = GetWindowTextW(window, text.data(), length + 1);
    return Utf8(std::wstring_view(text.data(), static_cast<size_t>(got)));
}

void SetControlText(HWND window, const std::string& utf8) { SetWindowTextW(window, Wide(utf8).c_str()); }

SIZE TextExtent(HFONT font, const std::wstring& text) {
    SIZE size{0, 0};
    const HDC dc = GetDC(nullptr);
    const HGDIOBJ previous = SelectObject(dc, font);
    TEXTMETRICW metrics{};
    GetTextMetricsW(dc, &metrics);
    if (!text.empty()) GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size);
    // An empty label keeps a line's height, so it does not jump when filled.
    size.cy = metrics.tmHeight;
    SelectObject(dc, previous);
    ReleaseDC(nullptr, dc);
    return size;
}

// Each control draws itself again at its new place: copying its old pixels
// there would copy whatever a control moved before it has left on the screen.
void MoveControl(HWND control, const TRect& rect) {
    SetWindowPos(control, nullptr, rect.left, rect.top, rect.width, rect.height,
                 SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOOWNERZORDER | SWP_NOCOPYBITS);
}

TRect ClientSize(HWND window) {
    RECT r{};
    GetClientRect(window, &r);
    return {0, 0, r.right - r.left, r.bottom - r.top};
}

COLORREF LevelRgb(LogLevel level) {
    const auto colour = LevelColour(level);
    return colour ? RGB(colour->red, colour->green, colour->blue) : GetSysColor(COLOR_WINDOWTEXT);
}

HWND FormOf(HWND window) { return GetAncestor(window, GA_ROOT); }

LRESULT CALLBACK ContainerProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_COMMAND:
        case WM_NOTIFY:
        case WM_CTLCOLORSTATIC:
        case WM_CTLCOLORBTN: return SendMessageW(FormOf(window), message, wParam, lParam);
        default: return DefWindowProcW(window, message, wParam, lParam);
    }
}

}  // namespace zv::win

namespace zv::win {
namespace {

struct TControlClass {
    const wchar_t* name;
    DWORD style;
    DWORD exStyle;
};

DWORD LabelAlign(TTextAlign align) {
    switch (align) {
        case TTextAlign::Right: return SS_RIGHT;
        case TTextAlign::Center: return SS_CENTER;
        default: return SS_LEFT;
    }
}

TControlClass ClassOf(TControlKind kind, TTextAlign align) {
    // Containers take part in the dialog keys' walk through their children.
    constexpr DWORD kContainer = WS_CLIPCHILDREN;
    switch (kind) {
        case TControlKind::Panel:
        case TControlKind::GroupBox: return {PANEL_CLASS, kContainer, WS_EX_CONTROLPARENT};
        case TControlKind::ScrollBox: return {SCROLL_BOX_CLASS, kContainer | WS_VSCROLL, WS_EX_CONTROLPARENT};
        case TControlKind::Splitter: return {SPLITTER_CLASS, 0, 0};
        case TControlKind::RichEdit:
            return {MSFTEDIT_CLASS,
                    WS_VSCROLL | WS_HSCROLL | ES_MULTILINE | ES_READONLY | ES_AUTOVSCROLL | ES_AUTOHSCROLL |
                        ES_NOHIDESEL | ES_DISABLENOSCROLL,
                    WS_EX_CLIENTEDGE};
        // SS_NOTIFY: a label with a hint must see the mouse for its tooltip.
        case TControlKind::Label: return {WC_STATICW, LabelAlign(align) | SS_NOPREFIX | SS_NOTIFY, 0};
        case TControlKind::ComboBox: return {WC_COMBOBOXW, CBS_DROPDOWN | CBS_AUTOHSCROLL | WS_VSCROLL, 0};
        case TControlKind::Button: return {WC_BUTTONW, BS_PUSHBUTTON, 0};
        case TControlKind::CheckBox: return {WC_BUTTONW, BS_AUTOCHECKBOX, 0};
        case TControlKind::ProgressBar: return {PROGRESS_CLASSW, 0, 0};
        default: return {nullptr, 0, 0};
    }
}

constexpr int kFrameTextLeft = 8;
constexpr int kFrameTextPadding = 2;

// The frame draws itself: a group box draws its caption band in whatever
// colour the theme of the day gives it, and never its background, which a
// frame made of its border alone (PlaceFrame) has to have.
void PaintFrame(HWND frame) {
    PAINTSTRUCT paint;
    const HDC dc = BeginPaint(frame, &paint);
    RECT area{};
    GetClientRect(frame, &area);
    FillRect(dc, &area, GetSysColorBrush(COLOR_BTNFACE));
    const HGDIOBJ previous = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(frame, WM_GETFONT, 0, 0)));
    TEXTMETRICW metrics{};
    GetTextMetricsW(dc, &metrics);
    RECT edge = area;
    edge.top += metrics.tmHeight / 2;
    DrawEdge(dc, &edge, EDGE_ETCHED, BF_RECT);
    const int length = GetWindowTextLengthW(frame);
    if (length > 0) {
        std::wstring text(static_cast<size_t>(length) + 1, L'\0');
        text.resize(static_cast<size_t>(GetWindowTextW(frame, text.data(), length + 1)));
        text = L" " + text + L" ";
        SetBkColor(dc, GetSysColor(COLOR_BTNFACE));
        SetTextColor(dc, GetSysColor(IsWindowEnabled(frame) ? COLOR_BTNTEXT : COLOR_GRAYTEXT));
        RECT band{kFrameTextLeft - kFrameTextPadding, 0, area.right - kFrameTextLeft, metrics.tmHeight};
        DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &band, DT_SINGLELINE | DT_NOPREFIX | DT_LEFT);
    }
    SelectObject(dc, previous);
    EndPaint(frame, &paint);
}

LRESULT CALLBACK FrameProc(HWND frame, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR, DWORD_PTR) {
    switch (message) {
        case WM_ERASEBKGND: return 1;
        case WM_PAINT: PaintFrame(frame); return 0;
        case WM_SETTEXT:
        case WM_ENABLE:
        case WM_SETFONT: {
            const LRESULT result = DefSubclassProc(frame, message, wParam, lParam);
            InvalidateRect(frame, nullptr, TRUE);
            return result;
        }
        default: return DefSubclassProc(frame, message, wParam, lParam);
    }
}

}  // namespace

HWND MakeControl(TControlKind kind, HWND parent, int id, const std::string& caption, TTextAlign align, bool tabStop) {
    const TControlClass made = ClassOf(kind, align);
    if (!made.name) return nullptr;
    const DWORD style = WS_CHILD | WS_VISIBLE | made.style | (tabStop ? WS_TABSTOP : 0);
    return CreateWindowExW(made.exStyle, made.name, Wide(caption).c_str(), style, 0, 0, 0, 0, parent,
                           reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), GetModuleHandleW(nullptr), nullptr);
}

HWND MakeFrame(HWND container, int id, const std::string& caption) {
    const HWND frame = CreateWindowExW(
        0, WC_BUTTONW, Wide(caption).c_str(), WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | BS_GROUPBOX, 0, 0, 0, 0,
        container, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), GetModuleHandleW(nullptr), nullptr);
    if (frame) SetWindowSubclass(frame, FrameProc, 0, 0);
    return frame;
}

void SendFrameBack(HWND frame) {
    SetWindowPos(frame, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
}

void PlaceFrame(HWND frame, int width, int height) {
    MoveControl(frame, {0, 0, width, height});
    // A group box paints its border and caption only, and not its inside:
    // the frame is made of just those, so that its container, which clips
    // its children, paints the inside itself.
    const auto font = reinterpret_cast<HFONT>(SendMessageW(frame, WM_GETFONT, 0, 0));
    const int caption = TextExtent(font ? font : static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT)), L"").cy;
    constexpr int kBorder = 2;
    const HRGN shape = CreateRectRgn(0, 0, width, height);
    const HRGN inside =
        CreateRectRgn(kBorder, caption, std::max(width - kBorder, kBorder), std::max(height - kBorder, caption));
    CombineRgn(shape, shape, inside, RGN_DIFF);
    DeleteObject(inside);
    // The window owns the region from here.
    SetWindowRgn(frame, shape, TRUE);
}

}  // namespace zv::win
