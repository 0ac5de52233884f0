/*
 * Draws the flasher's window. Log lines wait in a queue; a redraw moves the cursor up over the
 * device block, clears it, prints the waiting lines and then draws the block again below them. The
 * window is live only on a terminal that is not frozen; otherwise lines print as they arrive and
 * no block is drawn. Panels add themselves when created and remove themselves through PanelGone
 * when destroyed, and each change schedules a single redraw, which the event loop performs through
 * RedrawIfDue once REDRAW_INTERVAL has passed.
 */
#include "cli/Terminal.h"

#include <algorithm>

#include "platform/Console.h"
#include "platform/Format.h"

namespace zv::cli {
namespace {

constexpr int kBarWidth = 20;

const char* Colour(LogLevel level) {
    switch (level) {
        case llError: return "\x1b[31m";
        case llSuccess: return "\x1b[32m";
        case llNormal: break;
    }
    return "";
}

// UTF-8 continuation bytes have the form 10xxxxxx; counting all the other bytes counts code
// points.
bool IsContinuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

}  // namespace

size_t TextColumns(std::string_view text) {
    return static_cast<size_t>(std::count_if(text.begin(), text.end(), [](char c) { return !IsContinuation(c); }));
}

std::string FitColumns(std::string_view text, size_t columns) {
    size_t seen = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (IsContinuation(text[i])) continue;
        // The text is cut just before the lead byte of character number columns + 1; for example,
        // "héllo" fitted to 2 columns gives "hé", 3 bytes.
        if (seen++ == columns) return std::string(text.substr(0, i));
    }
    return std::string(text);
}

std::string PadColumns(std::string_view text, size_t columns) {
    std::string padded(text);
    const size_t used = TextColumns(text);
    if (used < columns) padded.append(columns - used, ' ');
    return padded;
}

std::string ProgressLine(std::string_view serial, int percent, std::string_view status) {
    percent = std::clamp(percent, 0, 100);
    // For example, 50 percent fills 50 × 20 / 100 = 10 cells and leaves 10 dashes.
    const int filled = percent * kBarWidth / 100;
    std::string bar(static_cast<size_t>(filled), '#');
    bar.append(static_cast<size_t>(kBarWidth - filled), '-');
    // The serial is right-aligned in 9 columns, and its precision is its own length, so a longer
    // serial is printed whole.
    return Format("%9.*s [%s] %3d%% ", static_cast<int>(serial.size()), serial.data(), bar.c_str(), percent) +
           std::string(status);
}

TCliPanel::TCliPanel(TCliView& view, std::string serial) : FView(view), FSerial(std::move(serial)) {}

TCliPanel::~TCliPanel() { FView.PanelGone(this); }

void TCliPanel::SetStatus(const std::string& text, LogLevel style) {
    FStatus = text;
    FLevel = style;
    FView.PanelChanged();
}

void TCliPanel::SetWriteEnabled(bool) {}

void TCliPanel::SetProgress(int percent) {
    // An unchanged percentage schedules no redraw.
    if (percent == FPercent) return;
    FPercent = percent;
    FView.PanelChanged();
}

TCliView::TCliView(FILE* out, bool terminal) : FOut(out), FTerminal(terminal) {}

std::vector<std::pair<LogLevel, std::string>> TCliView::TakeDiverted() {
    FDiverting = false;
    // Lines that were diverted have already been counted in ErrorLines.
    return std::exchange(FDiverted, {});
}

std::unique_ptr<TDevicePanel> TCliView::CreateDevicePanel(int, const std::string& serialText, const std::string&,
                                                          const std::string&) {
    auto panel = std::make_unique<TCliPanel>(*this, serialText);
    FPanels.push_back(panel.get());
    PanelChanged();
    return panel;
}

void TCliView::AppendLogLine(LogLevel level, const std::string& line) {
    // Errors are counted before the line is routed, so diverted lines count as well.
    if (level == llError) ++FErrorLines;
    if (FDiverting) {
        FDiverted.emplace_back(level, line);
    } else if (Live()) {
        FWaiting.emplace_back(level, line);
        ScheduleRedraw();
    } else {
        PrintLogLine(level, line);
    }
}

void TCliView::PrintLogLine(LogLevel level, const std::string& line) {
    // Used for the flasher's own lines: these are never diverted or counted, and they are drawn at
    // once.
    FWaiting.emplace_back(level, line);
    Redraw();
}

void TCliView::PrintText(const std::string& text) { PrintLogLine(llNormal, text); }

// Standard output is brought up to date and flushed first, and the block is erased, so that on a
// shared terminal the other stream's line lands above the block and is not overwritten.
void TCliView::PrintTo(FILE* stream, const std::string& text) {
    Erase();
    EmitWaiting();
    std::fflush(FOut);
    std::fprintf(stream, "%s\n", text.c_str());
    std::fflush(stream);
    Draw();
    std::fflush(FOut);
}

void TCliView::ShowWriteCounters(int written, int failed) {
    if (FKeepCounters) ShowCounters(Format("devices written: %d, failed: %d", written, failed));
}

void TCliView::ShowCounters(const std::string& text) {
    if (text == FCounters) return;
    FCounters = text;
    if (Live()) {
        PanelChanged();
    } else {
        PrintText(text);
    }
}

void TCliView::Freeze() {
    // Any pending lines are drawn once; FDrawn is then zeroed so that Erase never moves back up
    // over the frozen block.
    if (Live()) Redraw();
    FFrozen = true;
    FDrawn = 0;
}

void TCliView::Redraw() {
    FRedrawDue.reset();
    Erase();
    EmitWaiting();
    Draw();
    std::fflush(FOut);
}

void TCliView::RedrawIfDue() {
    if (FRedrawDue && std::chrono::steady_clock::now() >= *FRedrawDue) Redraw();
}

void TCliView::ScheduleRedraw() {
    // Only the first change sets the due time, and later changes do not push it back, so the block
    // is redrawn at most once per interval.
    if (!FRedrawDue) FRedrawDue = std::chrono::steady_clock::now() + REDRAW_INTERVAL;
}

void TCliView::PanelChanged() {
    if (Live()) ScheduleRedraw();
}

void TCliView::PanelGone(const TCliPanel* panel) {
    // Freezing before this panel is removed keeps its line in the final block.
    if (FFreezeWhenPanelsGo) Freeze();
    std::erase(FPanels, panel);
    PanelChanged();
}

void TCliView::Erase() {
    if (!Live() || FDrawn == 0) return;
    // To the start of the block's first line, then clear everything below.
    std::fprintf(FOut, "\x1b[%dF\x1b[J", FDrawn);
    FDrawn = 0;
}

void TCliView::EmitWaiting() {
    for (const auto& [level, line] : FWaiting) Emit(level, line);
    FWaiting.clear();
}

void TCliView::Draw() {
    if (!Live()) return;
    // One column short of the width, so no line wraps and the count of lines
    // to go back up stays right.
    const size_t width = Columns() - 1;
    for (const TCliPanel* panel : FPanels) {
        const std::string line = FitColumns(ProgressLine(panel->Serial(), panel->Progress(), panel->Status()), width);
        std::fprintf(FOut, "%s%s\x1b[0m\n", Colour(panel->StatusLevel()), line.c_str());
        ++FDrawn;
    }
    if (!FCounters.empty()) {
        std::fprintf(FOut, "%s\n", FitColumns(FCounters, width).c_str());
        ++FDrawn;
    }
}

void TCliView::Emit(LogLevel level, const std::string& line) {
    // Colours are used only on a terminal, and only for error and success lines.
    if (FTerminal && level != llNormal)
        std::fprintf(FOut, "%s%s\x1b[0m\n", Colour(level), line.c_str());
    else
        std::fprintf(FOut, "%s\n", line.c_str());
}

size_t TCliView::Columns() const {
    const int columns = TerminalColumns(FOut);
    // Falls back to 80 columns when the width is unknown or 1 or less, so the drawing width is
    // always at least 1.
    return columns > 1 ? static_cast<size_t>(columns) : 80;
}

}  // namespace zv::cli
