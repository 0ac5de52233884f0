#pragma once
// The flasher's window: log lines on standard output and, on a terminal, a
// block of one line per device (progress bar and status) kept below them and
// redrawn in place. On a terminal, the lines and the block's changes are drawn
// together at most every REDRAW_INTERVAL, so that a hub of devices writing at
// once does not redraw the whole block for every line.

#include <chrono>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/LoaderView.h"

namespace zv::cli {

// Characters (code points) of UTF-8 text: what a terminal column count needs
// for the loader's texts, which hold no wide or combining characters.
size_t TextColumns(std::string_view text);
// The longest prefix of at most `columns` characters, never cut inside one.
std::string FitColumns(std::string_view text, size_t columns);
// Pads with spaces on the right to `columns` characters.
std::string PadColumns(std::string_view text, size_t columns);
// "  5500250 [##########----------]  50% status"; the percentage is kept in
// 0..100 so a bar never outgrows its frame.
std::string ProgressLine(std::string_view serial, int percent, std::string_view status);

inline constexpr std::chrono::milliseconds REDRAW_INTERVAL{40};

class TCliView;

class TCliPanel : public TDevicePanel {
public:
    TCliPanel(TCliView& view, std::string serial);
    ~TCliPanel() override;

    void SetStatus(const std::string& text, LogLevel style) override;
    void SetWriteEnabled(bool enabled) override;
    void SetProgress(int percent) override;
    // The flasher presses no buttons: it starts writes through the core.
    void SetWriteHandler(std::function<void()>) override {}

    const std::string& Serial() const { return FSerial; }
    const std::string& Status() const { return FStatus; }
    LogLevel StatusLevel() const { return FLevel; }
    int Progress() const { return FPercent; }

private:
    TCliView& FView;
    std::string FSerial;
    std::string FStatus;
    LogLevel FLevel = llNormal;
    int FPercent = 0;
};

class TCliView : public TLoaderView {
public:
    // `terminal`: draw the device block and colours on `out`.
    TCliView(FILE* out, bool terminal);

    // While diverted, log lines are kept instead of printed; TakeDiverted
    // hands them over and ends the diversion.
    void Divert() { FDiverting = true; }
    std::vector<std::pair<LogLevel, std::string>> TakeDiverted();
    // Prints a line as the log does.
    void PrintLogLine(LogLevel level, const std::string& line);
    // A line of the flasher's own (tables, summaries): printed, not filed.
    void PrintText(const std::string& text);
    // A line for another stream (standard error), kept clear of the block.
    void PrintTo(FILE* stream, const std::string& text);
    // The counters line: under the device block on a terminal, otherwise a
    // printed line whenever it changes.
    void ShowCounters(const std::string& text);
    // Leaves the block as last drawn and draws no more.
    void Freeze();
    // From now on the first panel to go freezes the block with every panel
    // still in it: how the devices' last states stay on screen at the end.
    void FreezeWhenPanelsGo() { FFreezeWhenPanelsGo = true; }
    // When what is waiting to be drawn is due, if anything is.
    std::optional<std::chrono::steady_clock::time_point> RedrawDue() const { return FRedrawDue; }
    // Draws what waits: the lines above the block, then the block.
    void Redraw();
    void RedrawIfDue();
    // Error lines seen so far.
    int ErrorLines() const { return FErrorLines; }

    std::unique_ptr<TDevicePanel> CreateDevicePanel(int position, const std::string& serialText,
                                                    const std::string& firmwareText,
                                                    const std::string& bootloaderText) override;
    void AppendLogLine(LogLevel level, const std::string& line) override;
    void ShowDeviceCount(int) override {}
    void ShowFirmwareInfo(const std::string&, const std::string&, const std::string&) override {}
    // Once kept (a watcher's), the counters line follows the core's counts.
    void KeepCountersLine() { FKeepCounters = true; }
    void ShowWriteCounters(int written, int failed) override;
    void FileHistoryChanged() override {}

    // From the panels.
    void PanelChanged();
    void PanelGone(const TCliPanel* panel);

private:
    bool Live() const { return FTerminal && !FFrozen; }
    void ScheduleRedraw();
    void Erase();
    void EmitWaiting();
    void Draw();
    void Emit(LogLevel level, const std::string& line);
    size_t Columns() const;

    FILE* FOut;
    bool FTerminal;
    bool FFrozen = false;
    bool FDiverting = false;
    bool FFreezeWhenPanelsGo = false;
    int FErrorLines = 0;
    int FDrawn = 0;  // lines of the block on screen
    std::vector<std::pair<LogLevel, std::string>> FDiverted;
    std::vector<std::pair<LogLevel, std::string>> FWaiting;  // lines not yet drawn
    std::optional<std::chrono::steady_clock::time_point> FRedrawDue;
    std::vector<const TCliPanel*> FPanels;  // live, in creation order
    std::string FCounters;
    bool FKeepCounters = false;
};

}  // namespace zv::cli
