#pragma once
// What every part of the native window shares: the layout's pixels scaled to
// the window's dots per inch, Tahoma at the layout's pixel sizes, text in and
// out of controls, and the colours of the log levels.

#include <map>
#include <string>
#include <string_view>
#include <utility>

#include "form/FormDescription.h"
#include "platform/windows/Wide.h"
#include "threading/Log.h"
#include "winshell/Win32.h"

namespace zv::win {

// The layout is drawn at 96 dots per inch.
class TDpiScale {
public:
    explicit TDpiScale(UINT dpi = USER_DEFAULT_SCREEN_DPI) : FDpi(dpi ? dpi : USER_DEFAULT_SCREEN_DPI) {}
    UINT Dpi() const { return FDpi; }
    int operator()(int pixels) const { return MulDiv(pixels, static_cast<int>(FDpi), USER_DEFAULT_SCREEN_DPI); }
    TRect operator()(const TRect& r) const {
        return {(*this)(r.left), (*this)(r.top), (*this)(r.width), (*this)(r.height)};
    }
    TSize operator()(TSize s) const { return {(*this)(s.width), (*this)(s.height)}; }
    // Back to the layout's pixels.
    int Unscale(int pixels) const { return MulDiv(pixels, USER_DEFAULT_SCREEN_DPI, static_cast<int>(FDpi)); }

private:
    UINT FDpi;
};

// The window's fonts at its present scale, made on first use.
class TFontSet {
public:
    // Character height in layout pixels (0: the window's own), bold or not.
    HFONT Get(TFontStyle style);
    // Fonts already handed out stay valid until the owner has set the new ones.
    void Rescale(TDpiScale scale);
    TDpiScale Scale() const { return FScale; }

private:
    TDpiScale FScale;
    std::map<std::pair<int, bool>, TFontHandle> FFonts;
    std::map<std::pair<int, bool>, TFontHandle> FRetired;
};

std::string ControlText(HWND window);
void SetControlText(HWND window, const std::string& utf8);

// The size of one line of `text` in `font`, in device pixels.
SIZE TextExtent(HFONT font, const std::wstring& text);

void MoveControl(HWND control, const TRect& rect);
TRect ClientSize(HWND window);

// A level's colour, or the system's window text colour where it has none.
COLORREF LevelRgb(LogLevel level);

// Any window's procedure that hands its events to the window's object: the
// top-level window in whose tree `window` sits.
HWND FormOf(HWND window);
// A panel and a group box's inside: what their children report goes to the
// form, which knows every control by its number.
LRESULT CALLBACK ContainerProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

}  // namespace zv::win

namespace zv::win {

// The window classes of the window's own containers. A panel and a group
// box's inside hand their children's notifications to the form, since a
// system group box would swallow them.
inline constexpr const wchar_t* PANEL_CLASS = L"ZvPanel";
inline constexpr const wchar_t* SCROLL_BOX_CLASS = L"ZvScrollBox";
inline constexpr const wchar_t* SPLITTER_CLASS = L"ZvSplitter";
inline constexpr const wchar_t* DEVICE_PANEL_CLASS = L"TFWLoaderDevGroup";

// The window of one control of the description. A group box is two: a
// container, returned here, holding the frame (FrameOf) behind its controls.
HWND MakeControl(TControlKind kind, HWND parent, int id, const std::string& caption, TTextAlign align, bool tabStop);
// A group box's frame, drawn behind the controls of its container.
HWND MakeFrame(HWND container, int id, const std::string& caption);
// Puts the frame behind its siblings.
void SendFrameBack(HWND frame);
// Fills its container, `width` by `height`.
void PlaceFrame(HWND frame, int width, int height);

}  // namespace zv::win
