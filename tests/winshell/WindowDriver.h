#pragma once
// Drives the loader's native window from another process, as a user or a
// test robot would: finds it and its controls by the numbers the form gives
// them, reads what they show and clicks them, all through window messages the
// system carries across processes. Every wait is bounded, and a window that
// does not answer a message in time throws TWindowHung instead of hanging the
// caller. Free of GoogleTest, so that the snapshot tool uses it too.

#include <windows.h>
// The loader's resource lookup, which the tests call, shares this macro's name.
#undef FindResource

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "form/FormDescription.h"
#include "support/Process.h"

namespace zv::testing_support {

// How long a window may take to answer one message. Far beyond any pause of
// a loaded machine: past it, the window's thread is stuck.
inline constexpr std::chrono::milliseconds ANSWER_TIMEOUT{5000};

class TWindowHung : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// What a window shows, as 0x00RRGGBB pixels from the top row down.
struct TPicture {
    int width = 0, height = 0;
    std::vector<uint32_t> pixels;

    size_t Count(const std::function<bool(uint8_t red, uint8_t green, uint8_t blue)>& matches) const;
    // A 24-bit BMP file.
    bool SaveBmp(const std::filesystem::path& file) const;
};

// A window of another process, by handle. A null one answers nothing and
// holds no descendants.
class TWindow {
public:
    TWindow() = default;
    explicit TWindow(HWND handle) : FHandle(handle) {}

    HWND Handle() const { return FHandle; }
    explicit operator bool() const { return FHandle != nullptr; }
    bool Exists() const { return FHandle && IsWindow(FHandle); }
    bool Visible() const { return Exists() && IsWindowVisible(FHandle); }
    bool Enabled() const { return Exists() && IsWindowEnabled(FHandle); }
    int Id() const { return FHandle ? GetDlgCtrlID(FHandle) : 0; }
    std::string ClassName() const;
    RECT Rect() const;  // on the screen, frame included

    // SendMessageTimeoutW; throws TWindowHung when it gets no answer in time.
    // Only messages without pointers, or those the system marshals.
    LRESULT Send(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) const;
    bool Post(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) const;

    // WM_GETTEXTLENGTH and WM_GETTEXT, in UTF-8.
    std::string Text() const;
    bool Checked() const { return Send(BM_GETCHECK) == BST_CHECKED; }
    // A button's click as the system makes it, posted so that a modal loop
    // it opens does not hold the caller.
    bool Click() const { return Post(BM_CLICK); }

    // The first descendant, depth first, with that control number.
    TWindow Descendant(int id) const;
    // Every descendant of that window class.
    std::vector<TWindow> Descendants(const std::wstring& className) const;

    // The window's pixels as the screen shows them; nothing when it is not
    // on the screen or the system cannot read them.
    std::optional<TPicture> Capture() const;

private:
    HWND FHandle = nullptr;
};

// The first top-level window of that class and title (UTF-8) that is not
// `other`, looked for until `timeout` passes; a null window then.
TWindow WaitForTopWindow(const wchar_t* className, const std::string& title, std::chrono::milliseconds timeout,
                         HWND other = nullptr);

// One device's panel: a child of the device area, captioned "Прибор" and the
// serial number.
class TDevicePanelWindow : public TWindow {
public:
    using TWindow::TWindow;
    TWindow Control(TPanelControlId id) const { return Descendant(ControlNumber(id)); }
    std::string Status() const { return Control(TPanelControlId::lblMessage).Text(); }
    int Progress() const;
    bool WriteEnabled() const { return Control(TPanelControlId::btnWrite).Enabled(); }
};

// The loader's main window ("TMainForm", "Обновление прошивки Zelvia").
class TLoaderWindow : public TWindow {
public:
    using TWindow::TWindow;
    static TLoaderWindow Find(std::chrono::milliseconds timeout);
    // Until the window is on the screen and has shown itself: settings
    // applied and the image loaded, as its log pane tells.
    bool WaitShown(std::chrono::milliseconds timeout) const;

    TWindow Control(TControlId id) const { return Descendant(ControlNumber(id)); }
    std::string Text(TControlId id) const { return Control(id).Text(); }
    // The panel of that serial number; a null one when there is none.
    TDevicePanelWindow Panel(const std::string& serial) const;
    std::vector<TDevicePanelWindow> Panels() const;
    // Everything the log pane holds, its paragraphs ended by "\n".
    std::string LogText() const;
};

// The device panels' window class.
inline constexpr const wchar_t* DEVICE_PANEL_CLASS = L"TFWLoaderDevGroup";

// A standard message box of the loader, its text read as it appeared.
struct TMessageBox {
    TWindow window;
    std::string text;
};
// The next box of the loader's title that is not `other`; nothing when none
// comes in time.
std::optional<TMessageBox> WaitForMessageBox(std::chrono::milliseconds timeout, HWND other = nullptr);
// OK, as a click on it would: the box's dialog ends.
bool PressOk(const TWindow& box);

}  // namespace zv::testing_support
