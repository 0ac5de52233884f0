#include "winshell/LogPane.h"

#include <algorithm>
#include <chrono>

#include "form/FormDescription.h"
#include "form/FormTexts.h"
#include "platform/Tick.h"

namespace zv::win {
namespace {

// Far above what LOG_PANE_MAX_LINES lines take: the control's own limit of
// 64K characters would refuse lines long before the bound drops any.
constexpr LPARAM kTextLimit = 64 * 1024 * 1024;
constexpr int kTabGap = 4;
// A batch's share of the main thread: the rest of the 40 ms between batches
// serves the workers' hand-overs.
constexpr std::chrono::milliseconds kBatchBudget{6};
constexpr size_t kChunk = 64;
constexpr size_t kChunkWhenFull = 4;

int LineCount(HWND edit) { return static_cast<int>(SendMessageW(edit, EM_GETLINECOUNT, 0, 0)); }

int FirstVisibleLine(HWND edit) { return static_cast<int>(SendMessageW(edit, EM_GETFIRSTVISIBLELINE, 0, 0)); }

// Whether the reader sees the last line: then the view follows new ones.
bool AtEnd(HWND edit) {
    RECT inside{};
    GetClientRect(edit, &inside);
    POINTL bottom{0, inside.bottom - 1};
    const auto character = SendMessageW(edit, EM_CHARFROMPOS, 0, reinterpret_cast<LPARAM>(&bottom));
    const auto line = SendMessageW(edit, EM_EXLINEFROMCHAR, 0, character);
    return line >= LineCount(edit) - 1;
}

}  // namespace

bool LoadRichEdit() {
    static const HMODULE library = LoadLibraryW(L"Msftedit.dll");
    return library != nullptr;
}

void TLogPane::Attach(HWND edit) {
    FEdit = edit;
    SendMessageW(FEdit, EM_EXLIMITTEXT, 0, kTextLimit);
    // One line per paragraph, however long: the pane scrolls sideways instead.
    SendMessageW(FEdit, EM_SETTARGETDEVICE, 0, 1);
    SendMessageW(FEdit, EM_SETEVENTMASK, 0, 0);
    // Nobody undoes a log: kept, the history would hold every line ever
    // added or dropped, and Wine's control makes each append pay for it.
    SendMessageW(FEdit, EM_SETUNDOLIMIT, 0, 0);
}

void TLogPane::SetTabStop(TDpiScale scale, HFONT font) {
    // The body starts at the stop, or past the widest device prefix where
    // the font is wider than the layout's.
    const std::string prefix = std::string(TEXT_DEVICE_PREFIX) + " 0000000";
    const int stop = std::max<int>(scale(LOG_TAB_STOP), TextExtent(font, Wide(prefix)).cx + scale(kTabGap));
    // Tab stops are in twips of the control's own device.
    const HDC dc = GetDC(FEdit);
    const int dpi = GetDeviceCaps(dc, LOGPIXELSX);
    ReleaseDC(FEdit, dc);
    PARAFORMAT2 format{};
    format.cbSize = sizeof(format);
    format.dwMask = PFM_TABSTOPS;
    format.cTabCount = 1;
    format.rgxTabs[0] = MulDiv(stop, 1440, dpi ? dpi : USER_DEFAULT_SCREEN_DPI);
    CHARRANGE all{0, -1};
    CHARRANGE kept{};
    SendMessageW(FEdit, EM_EXGETSEL, 0, reinterpret_cast<LPARAM>(&kept));
    SendMessageW(FEdit, EM_EXSETSEL, 0, reinterpret_cast<LPARAM>(&all));
    SendMessageW(FEdit, EM_SETPARAFORMAT, 0, reinterpret_cast<LPARAM>(&format));
    SendMessageW(FEdit, EM_EXSETSEL, 0, reinterpret_cast<LPARAM>(&kept));
}

void TLogPane::Append(const std::wstring& text, LogLevel level) {
    // The colour is set on the empty selection at the end, and the text typed
    // over it takes it.
    CHARRANGE end{-1, -1};
    SendMessageW(FEdit, EM_EXSETSEL, 0, reinterpret_cast<LPARAM>(&end));
    CHARFORMAT2W format{};
    format.cbSize = sizeof(format);
    format.dwMask = CFM_COLOR;
    format.crTextColor = LevelRgb(level);
    SendMessageW(FEdit, EM_SETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(&format));
    SendMessageW(FEdit, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(text.c_str()));
}

int TLogPane::DropOldest() {
    const int excess = LineCount(FEdit) - LOG_PANE_MAX_LINES;
    if (excess <= 0) return 0;
    const auto end = static_cast<LONG>(SendMessageW(FEdit, EM_LINEINDEX, static_cast<WPARAM>(excess), 0));
    CHARRANGE oldest{0, end};
    SendMessageW(FEdit, EM_EXSETSEL, 0, reinterpret_cast<LPARAM>(&oldest));
    SendMessageW(FEdit, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(L""));
    return excess;
}

bool TLogPane::Following() const { return FEdit && AtEnd(FEdit); }

void TLogPane::ScrollToEnd() { SendMessageW(FEdit, WM_VSCROLL, SB_BOTTOM, 0); }

void TLogPane::AppendLines(const std::deque<TQueuedLine>& lines, size_t first, size_t last, bool& atStart) {
    // Lines of one level in a row go in as one run.
    std::wstring run;
    LogLevel runLevel = lines[first].level;
    for (size_t i = first; i < last; ++i) {
        const TQueuedLine& line = lines[i];
        if (line.level != runLevel && !run.empty()) {
            Append(run, runLevel);
            run.clear();
        }
        runLevel = line.level;
        if (!atStart) run += L'\r';
        atStart = false;
        run += Wide(line.text);
    }
    Append(run, runLevel);
}

size_t TLogPane::Draw(const std::deque<TQueuedLine>& lines) {
    if (lines.empty() || !FEdit) return lines.size();
    const uint32_t start = GetTickCount();
    const bool following = AtEnd(FEdit);
    const int top = FirstVisibleLine(FEdit);
    // Typing at the end scrolls the control to it, whatever the reader looks at.
    POINT view{};
    SendMessageW(FEdit, EM_GETSCROLLPOS, 0, reinterpret_cast<LPARAM>(&view));
    CHARRANGE selection{};
    SendMessageW(FEdit, EM_EXGETSEL, 0, reinterpret_cast<LPARAM>(&selection));

    SendMessageW(FEdit, WM_SETREDRAW, FALSE, 0);
    bool atStart = GetWindowTextLengthW(FEdit) == 0;
    // In chunks, each followed by the drop of as many old lines, until the
    // batch's time is up: small chunks once the pane is full.
    size_t drawn = 0;
    int dropped = 0;
    while (drawn < lines.size()) {
        const int room = LOG_PANE_MAX_LINES - LineCount(FEdit);
        const size_t most = room > 0 ? std::min(kChunk, static_cast<size_t>(room)) : kChunkWhenFull;
        const size_t chunk = std::min(lines.size() - drawn, most);
        AppendLines(lines, drawn, drawn + chunk, atStart);
        drawn += chunk;
        dropped += DropOldest();
        if (std::chrono::milliseconds(TicksSince(start)) >= kBatchBudget) break;
    }

    // A reader's selection stays, unless the lines under it may have gone.
    if (selection.cpMax > selection.cpMin && dropped == 0)
        SendMessageW(FEdit, EM_EXSETSEL, 0, reinterpret_cast<LPARAM>(&selection));
    // Scrolled with drawing on again: until then the control keeps its
    // scrolling state as it was.
    SendMessageW(FEdit, WM_SETREDRAW, TRUE, 0);
    const int target = ScrollAfterBatch(following, top, dropped, LineCount(FEdit) - 1);
    if (following) {
        ScrollToEnd();
    } else {
        SendMessageW(FEdit, EM_SETSCROLLPOS, 0, reinterpret_cast<LPARAM>(&view));
        SendMessageW(FEdit, EM_LINESCROLL, 0, target - FirstVisibleLine(FEdit));
    }
    InvalidateRect(FEdit, nullptr, TRUE);
    return drawn;
}

}  // namespace zv::win
