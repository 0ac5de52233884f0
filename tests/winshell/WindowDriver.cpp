/*
 * Drives windows of another process through handles and system calls only. TWindow::Send is the
 * one bounded path for a message that wants an answer, and Text, Checked and Progress are built on
 * it, so each of them throws TWindowHung from a stuck window. Descendant and Descendants share one
 * EnumChildWindows callback, steered by a TSearch record. TLoaderWindow and TDevicePanelWindow
 * find their controls through Descendant by control number, and find panels through Descendants by
 * window class. WaitForTopWindow polls the top-level windows and backs Find and WaitForMessageBox.
 * Capture copies screen pixels into a TPicture, which Count and SaveBmp then read.
 */
#include "WindowDriver.h"

#include <commctrl.h>

#include <fstream>
#include <thread>

#include "form/FormTexts.h"
#include "platform/windows/Wide.h"

namespace zv::testing_support {

// Splits each 0x00RRGGBB pixel into red (bits 16 to 23), green (bits 8 to 15) and blue (bits 0 to
// 7). Each match adds one, since bool converts to 0 or 1. An empty picture counts 0.
size_t TPicture::Count(const std::function<bool(uint8_t, uint8_t, uint8_t)>& matches) const {
    size_t n = 0;
    for (const uint32_t p : pixels)
        n += matches(static_cast<uint8_t>(p >> 16), static_cast<uint8_t>(p >> 8), static_cast<uint8_t>(p));
    return n;
}

bool TPicture::SaveBmp(const std::filesystem::path& file) const {
    // BMP rows are padded to a multiple of four bytes. Width 5 gives 15 bytes, and (15 + 3) & ~3
    // is 16.
    const uint32_t row = (static_cast<uint32_t>(width) * 3 + 3) & ~3u;
    const uint32_t imageSize = row * static_cast<uint32_t>(height);
    BITMAPFILEHEADER head{};
    head.bfType = 0x4D42;  // "BM"
    // A 24-bit BI_RGB image has no palette, so the pixel rows start right after the two headers.
    head.bfOffBits = sizeof(BITMAPFILEHEADER) + sizeof(BITMAPINFOHEADER);
    head.bfSize = head.bfOffBits + imageSize;
    BITMAPINFOHEADER info{};
    info.biSize = sizeof info;
    info.biWidth = width;
    info.biHeight = -height;  // top row first
    info.biPlanes = 1;
    info.biBitCount = 24;
    info.biCompression = BI_RGB;
    info.biSizeImage = imageSize;
    // A failed open or any failed write leaves the stream false, and that is what the function
    // returns.
    std::ofstream out(file, std::ios::binary);
    out.write(reinterpret_cast<const char*>(&head), sizeof head);
    out.write(reinterpret_cast<const char*>(&info), sizeof info);
    // One row buffer is reused for every row. Only its first width * 3 bytes are rewritten, so the
    // padding bytes stay zero.
    std::vector<char> line(row, 0);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const uint32_t p = pixels[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)];
            // BMP stores each pixel as blue, green, red, so the low byte of the pixel goes first.
            line[static_cast<size_t>(x) * 3] = static_cast<char>(p);
            line[static_cast<size_t>(x) * 3 + 1] = static_cast<char>(p >> 8);
            line[static_cast<size_t>(x) * 3 + 2] = static_cast<char>(p >> 16);
        }
        out.write(line.data(), static_cast<std::streamsize>(line.size()));
    }
    return static_cast<bool>(out);
}

std::string TWindow::ClassName() const {
    wchar_t name[256] = {};
    // A null handle gives n = 0, and so does a failing GetClassNameW; both yield an empty name.
    const int n = FHandle ? GetClassNameW(FHandle, name, 256) : 0;
    return Utf8(std::wstring_view(name, static_cast<size_t>(n)));
}

RECT TWindow::Rect() const {
    RECT rect{};
    // With a null handle or a failed call, all four edges stay zero.
    if (FHandle) GetWindowRect(FHandle, &rect);
    return rect;
}

LRESULT TWindow::Send(UINT message, WPARAM wParam, LPARAM lParam) const {
    DWORD_PTR result = 0;
    if (!FHandle) return 0;
    // SMTO_ABORTIFHUNG returns at once when the system already deems the target hung. SMTO_BLOCK
    // keeps this thread from handling other messages while it waits. A zero return means the call
    // timed out or failed.
    if (!SendMessageTimeoutW(FHandle, message, wParam, lParam, SMTO_ABORTIFHUNG | SMTO_BLOCK,
                             static_cast<UINT>(ANSWER_TIMEOUT.count()), &result)) {
        // A window that is gone answers nothing; that is no hang.
        if (!IsWindow(FHandle)) return 0;
        throw TWindowHung("the window of class " + ClassName() + " did not answer message " + std::to_string(message) +
                          " within " + std::to_string(ANSWER_TIMEOUT.count()) + " ms");
    }
    return static_cast<LRESULT>(result);
}

bool TWindow::Post(UINT message, WPARAM wParam, LPARAM lParam) const {
    // A null handle returns false without posting anything.
    return FHandle && PostMessageW(FHandle, message, wParam, lParam);
}

std::string TWindow::Text() const {
    // The length is in characters and excludes the terminator.
    const auto length = static_cast<size_t>(Send(WM_GETTEXTLENGTH));
    // Text may grow between the two messages: room for a little more.
    std::wstring text(length + 256, L'\0');
    // WM_GETTEXT copies at most size - 1 characters plus a terminator and returns the count
    // copied; the min keeps the resize within the buffer. A window that is gone returns 0 through
    // Send, which gives "".
    const auto copied = static_cast<size_t>(Send(WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data())));
    text.resize(std::min(copied, text.size()));
    return Utf8(text);
}

namespace {

// One search as Visit sees it: by class when className is set, otherwise by control number. first
// stops the walk at the first match.
struct TSearch {
    int id = 0;
    std::wstring className;
    std::vector<HWND> found;
    bool first = false;
};

BOOL CALLBACK Visit(HWND window, LPARAM parameter) {
    auto& search = *reinterpret_cast<TSearch*>(parameter);
    if (!search.className.empty()) {
        wchar_t name[256] = {};
        GetClassNameW(window, name, 256);
        if (search.className == name) search.found.push_back(window);
    } else if (GetDlgCtrlID(window) == search.id) {
        search.found.push_back(window);
    }
    // Returning FALSE ends EnumChildWindows. With first false the walk always goes on and collects
    // every match.
    return !(search.first && !search.found.empty());
}

}  // namespace

// EnumChildWindows visits every descendant, not only direct children, so a control inside a panel
// is found as well.
TWindow TWindow::Descendant(int id) const {
    if (!FHandle) return {};
    TSearch search;
    search.id = id;
    search.first = true;
    EnumChildWindows(FHandle, Visit, reinterpret_cast<LPARAM>(&search));
    return search.found.empty() ? TWindow() : TWindow(search.found.front());
}

std::vector<TWindow> TWindow::Descendants(const std::wstring& className) const {
    if (!FHandle) return {};
    TSearch search;
    search.className = className;
    EnumChildWindows(FHandle, Visit, reinterpret_cast<LPARAM>(&search));
    return std::vector<TWindow>(search.found.begin(), search.found.end());
}

// From the screen rather than by PrintWindow: a window of another process
// cannot draw into this process's device context.
std::optional<TPicture> TWindow::Capture() const {
    // A hidden or vanished window gives nothing before any GDI object is created.
    if (!Visible()) return std::nullopt;
    const RECT rect = Rect();
    TPicture picture;
    picture.width = rect.right - rect.left;
    picture.height = rect.bottom - rect.top;
    if (picture.width <= 0 || picture.height <= 0) return std::nullopt;
    const HDC screen = GetDC(nullptr);
    const HDC memory = CreateCompatibleDC(screen);
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = picture.width;
    // The negative height makes the rows top-down, which is TPicture's order.
    info.bmiHeader.biHeight = -picture.height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    const HBITMAP bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    bool copied = false;
    if (bitmap && bits) {
        const HGDIOBJ old = SelectObject(memory, bitmap);
        // Copies whatever the screen shows at the window's rectangle, including any window lying
        // over it.
        copied = BitBlt(memory, 0, 0, picture.width, picture.height, screen, rect.left, rect.top, SRCCOPY);
        // Finishes any batched GDI work before the section's bits are read.
        GdiFlush();
        const auto* pixels = static_cast<const uint32_t*>(bits);
        picture.pixels.assign(pixels, pixels + static_cast<size_t>(picture.width) * picture.height);
        // The top byte of a 32-bit BI_RGB pixel carries no colour, so the mask leaves 0x00RRGGBB.
        for (uint32_t& p : picture.pixels) p &= 0xFFFFFF;
        // The old object is restored first, because a bitmap still selected into a DC cannot be
        // deleted.
        SelectObject(memory, old);
        DeleteObject(bitmap);
    }
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);
    // copied also stays false when the DIB section could not be made.
    if (!copied) return std::nullopt;
    return picture;
}

TWindow WaitForTopWindow(const wchar_t* className, const std::string& title, std::chrono::milliseconds timeout,
                         HWND other) {
    const std::wstring wideTitle = Wide(title);
    HWND found = nullptr;
    WaitUntil(
        [&] {
            // Each poll starts again from the first top-level window. Passing found as the
            // previous window steps past `other` to the next match.
            found = nullptr;
            while ((found = FindWindowExW(nullptr, found, className, wideTitle.c_str())))
                if (found != other) return true;
            return false;
        },
        timeout);
    // After a timeout, the last poll ended with found null, so a null window is returned.
    return TWindow(found);
}

int TDevicePanelWindow::Progress() const {
    // A missing progress bar is a null window, and Send on it gives 0.
    return static_cast<int>(Control(TPanelControlId::progressBar).Send(PBM_GETPOS));
}

TLoaderWindow TLoaderWindow::Find(std::chrono::milliseconds timeout) {
    return TLoaderWindow(WaitForTopWindow(Wide(FORM_CLASS_NAME).c_str(), WINDOW_CAPTION, timeout).Handle());
}

bool TLoaderWindow::WaitShown(std::chrono::milliseconds timeout) const {
    const bool loaded = WaitUntil(
        [&] {
            if (!Visible()) return false;
            const std::string log = LogText();
            return log.find("Загружена прошивка") != std::string::npos ||
                   log.find("Ошибка загрузки прошивки") != std::string::npos;
        },
        timeout);
    // Answered once the thread is back in its loop, the show's work done.
    if (loaded) Send(WM_NULL);
    return loaded;
}

TDevicePanelWindow TLoaderWindow::Panel(const std::string& serial) const {
    // The caption must match exactly, and the first panel whose text matches is returned.
    const std::string caption = std::string(TEXT_DEVICE_PREFIX) + serial;
    for (const TWindow& panel : Descendants(DEVICE_PANEL_CLASS))
        if (panel.Text() == caption) return TDevicePanelWindow(panel.Handle());
    return {};
}

std::vector<TDevicePanelWindow> TLoaderWindow::Panels() const {
    std::vector<TDevicePanelWindow> panels;
    for (const TWindow& panel : Descendants(DEVICE_PANEL_CLASS)) panels.emplace_back(panel.Handle());
    return panels;
}

std::string TLoaderWindow::LogText() const {
    const std::string text = Control(TControlId::reLog).Text();
    std::string lines;
    lines.reserve(text.size());
    // The rich edit ends paragraphs with "\r". Both "\r\n" and a lone "\r" become "\n", so "a\rb"
    // becomes "a\nb\n".
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r') {
            lines += '\n';
            if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
        } else {
            lines += text[i];
        }
    }
    // The last paragraph has no break of its own in the control.
    if (!lines.empty() && lines.back() != '\n') lines += '\n';
    return lines;
}

std::optional<TMessageBox> WaitForMessageBox(std::chrono::milliseconds timeout, HWND other) {
    // The standard dialog class.
    const TWindow box = WaitForTopWindow(L"#32770", MESSAGE_BOX_TITLE, timeout, other);
    if (!box) return std::nullopt;
    // The box's text is the static control the system numbers 0xFFFF.
    const TWindow text(GetDlgItem(box.Handle(), 0xFFFF));
    return TMessageBox{box, text.Text()};
}

bool PressOk(const TWindow& box) {
    const HWND ok = GetDlgItem(box.Handle(), IDOK);
    // Posts WM_COMMAND the way the OK button notifies its dialog: IDOK in the low word, BN_CLICKED
    // in the high word, the button's handle in lParam. Because it is posted, the caller does not
    // wait on the box's thread.
    return box.Post(WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), reinterpret_cast<LPARAM>(ok));
}

}  // namespace zv::testing_support
