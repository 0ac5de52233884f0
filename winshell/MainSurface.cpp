// The surface the presenter draws on: texts, checks, items, message boxes,
// the file dialog, the bounds and the device panels.

// Before windows.h, which has the endpoint's message numbers as macros.
#include "platform/MessageEndpoint.h"

#include "winshell/MainWindow.h"

#include <shobjidl.h>

#include <algorithm>

#include "form/FormTexts.h"
#include "platform/Files.h"

namespace zv::win {

using enum TControlId;

// Writes the text to the control and, for a group box, to its frame too. A label is then placed
// again, because its size follows its text.
void TMainWindow::SetText(TControlId control, const std::string& text) {
    const HWND window = Control(control);
    if (!window) return;
    SetControlText(window, text);
    // Only group boxes have a frame window, and the frame shows their caption.
    if (const HWND frame = FFrames[static_cast<size_t>(control)]) SetControlText(frame, text);
    const TFormControl& described = Described(control);
    if (described.kind != TControlKind::Label) return;
    // The label's size follows its text.
    if (described.parent == Panel1) {
        // Labels in Panel1 are placed by LayoutPanel1, which measures the counter line's text
        // itself.
        LayoutPanel1();
    } else if (described.parent != NO_PARENT) {
        // The parent's design size, scaled for the current DPI, is what PlaceChildren passes for
        // the same control, so both place it alike.
        const TSize design =
            FFonts.Scale()(TSize{Described(described.parent).rect.width, Described(described.parent).rect.height});
        const TRect inside = ClientSize(Control(described.parent));
        PlaceOne(described, design, {inside.width, inside.height});
    }
    // Repaints the whole label, so no part of a longer old text stays on screen.
    InvalidateRect(window, nullptr, TRUE);
}

std::string TMainWindow::Text(TControlId control) const { return ControlText(Control(control)); }

// Any earlier tool for the window is deleted first. A repeated call therefore replaces the hint,
// and an empty hint only removes it.
void TMainWindow::SetHint(TControlId control, const std::string& hint) {
    const HWND window = Control(control);
    if (!window || !FTooltip) return;
    std::wstring text = Wide(hint);
    TTTOOLINFOW tool{};
    tool.cbSize = sizeof(tool);
    tool.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
    // With TTF_IDISHWND, uId is the control's handle and hwnd is the window that holds it.
    tool.hwnd = GetParent(window);
    tool.uId = reinterpret_cast<UINT_PTR>(window);
    SendMessageW(FTooltip, TTM_DELTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
    if (text.empty()) return;
    tool.lpszText = text.data();
    SendMessageW(FTooltip, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
}

void TMainWindow::SetVisible(TControlId control, bool visible) {
    // SW_SHOWNA shows the control without activating it.
    if (const HWND window = Control(control)) ShowWindow(window, visible ? SW_SHOWNA : SW_HIDE);
}

void TMainWindow::SetChecked(TControlId control, bool checked) {
    SendMessageW(Control(control), BM_SETCHECK, checked ? BST_CHECKED : BST_UNCHECKED, 0);
}

bool TMainWindow::Checked(TControlId control) const {
    return SendMessageW(Control(control), BM_GETCHECK, 0, 0) == BST_CHECKED;
}

// Replaces every item while keeping what the edit part showed.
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

// Only DevPanel has a minimum height; other controls are ignored. The value is kept unscaled, and
// LayoutScrollBox scales it.
void TMainWindow::SetMinimumHeight(TControlId control, int height) {
    if (control != DevPanel) return;
    FDeviceAreaMinimum = height;
    LayoutScrollBox();
}

void TMainWindow::SetFormEnabled(bool enabled) { EnableWindow(FWindow, enabled); }

void TMainWindow::MessageBox(const std::string& text) {
    MessageBoxW(FWindow, Wide(text).c_str(), Wide(MESSAGE_BOX_TITLE).c_str(), MB_OK | MB_ICONSTOP);
}

// Returns nullopt if the dialog can't be made, is cancelled or yields no file-system path.
std::optional<std::string> TMainWindow::ChooseFile(const std::string& current) {
    IFileOpenDialog* made = nullptr;
    if (FAILED(CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&made))))
        return std::nullopt;
    const TComPtr<IFileOpenDialog> dialog(made);
    // Every string is built before any pointer is taken, so no reallocation can leave the filter
    // specs pointing at freed text.
    std::vector<std::wstring> texts;
    for (const TFileFilter& filter : OPEN_DIALOG_FILTER) {
        texts.push_back(Wide(filter.description));
        texts.push_back(Wide(filter.pattern));
    }
    std::vector<COMDLG_FILTERSPEC> filters;
    // The texts come in pairs of description and pattern.
    for (size_t i = 0; i + 1 < texts.size(); i += 2) filters.push_back({texts[i].c_str(), texts[i + 1].c_str()});
    dialog->SetFileTypes(static_cast<UINT>(filters.size()), filters.data());
    dialog->SetOptions(FOS_FILEMUSTEXIST | FOS_PATHMUSTEXIST | FOS_FORCEFILESYSTEM);
    // Opens in the current file's folder, with its name filled in.
    if (!current.empty()) {
        std::error_code error;
        // The error_code overload reports failure instead of throwing.
        const std::filesystem::path file = std::filesystem::absolute(Utf8Path(current), error);
        IShellItem* folder = nullptr;
        if (!error &&
            SUCCEEDED(SHCreateItemFromParsingName(file.parent_path().c_str(), nullptr, IID_PPV_ARGS(&folder)))) {
            const TComPtr<IShellItem> held(folder);
            dialog->SetFolder(folder);
        }
        // The name is set even when the folder could not be made.
        dialog->SetFileName(file.filename().c_str());
    }
    if (FAILED(dialog->Show(FWindow))) return std::nullopt;  // cancelled
    IShellItem* chosen = nullptr;
    if (FAILED(dialog->GetResult(&chosen))) return std::nullopt;
    const TComPtr<IShellItem> result(chosen);
    PWSTR path = nullptr;
    if (FAILED(result->GetDisplayName(SIGDN_FILESYSPATH, &path))) return std::nullopt;
    std::string text = Utf8(path);
    // GetDisplayName allocates the path, so it is copied first and then freed with CoTaskMemFree.
    CoTaskMemFree(path);
    return text;
}

void TMainWindow::Close() {
    // Posting lets the close run later through the form's own message handling, not inside the
    // caller.
    if (FWindow) PostMessageW(FWindow, WM_CLOSE, 0, 0);
}

// A minimised window reports its restored position. For example, a rect of {100, 50, 900, 650}
// gives left 100, top 50, width 800, height 600.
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

// A missing value keeps the current one. Moving is skipped only when both left and top are
// missing, and sizing only when both width and height are.
void TMainWindow::Place(std::optional<int> left, std::optional<int> top, std::optional<int> width,
                        std::optional<int> height) {
    const TWindowBounds now = Bounds();
    UINT flags = SWP_NOZORDER | SWP_NOACTIVATE;
    if (!left && !top) flags |= SWP_NOMOVE;
    if (!width && !height) flags |= SWP_NOSIZE;
    // The width is never less than the scaled minimum outer width.
    const int outerWidth = std::max(width.value_or(now.width), FFonts.Scale()(FORM_MIN_OUTER_WIDTH));
    SetWindowPos(FWindow, nullptr, left.value_or(now.left), top.value_or(now.top), outerWidth,
                 height.value_or(now.height), flags);
}

// The virtual screen spans every monitor.
TSize TMainWindow::DesktopSize() const {
    return {GetSystemMetrics(SM_CXVIRTUALSCREEN), GetSystemMetrics(SM_CYVIRTUALSCREEN)};
}

// In layout pixels, as the settings keep it, whatever the monitor's scale.
int TMainWindow::LogPaneHeight() const {
    // Measures the pane's real height and falls back to the stored height when the pane doesn't
    // exist.
    RECT frame{};
    if (!Control(reLog) || !GetWindowRect(Control(reLog), &frame)) return FLogHeight;
    return FFonts.Scale().Unscale(frame.bottom - frame.top);
}

void TMainWindow::SetLogPaneHeight(int height) {
    // LayoutPanel1 fits the height into the room there is, but FLogHeight keeps the value that was
    // asked for.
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
    // FPanels only points at the panel; the returned unique_ptr owns it.
    FPanels.push_back(panel.get());
    // The new panel's index is the last slot.
    panel->Place(static_cast<int>(FPanels.size()) - 1, width);
    return panel;
}

// For example, removing panel 1 of 0 to 3 re-places the former 2 and 3 as 1 and 2, while panel 0
// stays.
void TMainWindow::PanelGone(TWinDevicePanel& panel) {
    const auto found = std::find(FPanels.begin(), FPanels.end(), &panel);
    if (found == FPanels.end()) return;
    const auto index = found - FPanels.begin();
    FPanels.erase(found);
    // Once the form window is gone, nothing is re-placed.
    if (!FWindow) return;
    // The panels below close up.
    const int width = ClientSize(Control(DevPanel)).width;
    for (size_t i = static_cast<size_t>(index); i < FPanels.size(); ++i) FPanels[i]->Place(static_cast<int>(i), width);
}

}  // namespace zv::win
