#pragma once
// The log pane on a RichEdit control: a batch of lines goes in as one edit,
// each line in its level's colour; the oldest lines go beyond the pane's
// bound, and the view follows the end only while the reader is there.

#include <deque>

#include "form/LogQueue.h"
#include "winshell/Controls.h"

namespace zv::win {

// The RichEdit class lives in this library, loaded once for the process.
bool LoadRichEdit();

class TLogPane {
public:
    TLogPane() = default;
    // Takes over a RichEdit control made with the pane's styles.
    void Attach(HWND edit);
    HWND Handle() const { return FEdit; }
    // The tab stop after the device prefix, at the window's scale.
    void SetTabStop(TDpiScale scale, HFONT font);

    // Draws the first of `lines` within the pane's share of the main thread,
    // and says how many. RichEdit takes about a millisecond to drop each of
    // its oldest lines once the pane is full (under Wine more), and a hub of
    // devices logs thousands of lines a second: drawn whole, they would hold
    // every worker's hand-over up.
    size_t Draw(const std::deque<TQueuedLine>& lines);
    // Whether the reader sees the last line, and so follows new ones.
    bool Following() const;
    void ScrollToEnd();

private:
    // Text and colour of a run of lines of one level.
    void Append(const std::wstring& text, LogLevel level);
    // Drops the oldest lines beyond the bound; how many went.
    int DropOldest();
    // Appends lines [first, last) in runs of one level.
    void AppendLines(const std::deque<TQueuedLine>& lines, size_t first, size_t last, bool& atStart);

    HWND FEdit = nullptr;
};

}  // namespace zv::win
