#pragma once
// What a window gives the presenter: its controls by id, a message box, the
// file dialog, timers, its bounds and the log pane. Everything the window
// does alike on every system is the presenter's; this is only the drawing.

#include <chrono>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "devices/DevicePanel.h"
#include "form/FormDescription.h"
#include "form/LogQueue.h"

namespace zv {

enum class TFormTimer : uint8_t {
    DevTimer,       // a device search, 100 ms after the last device change
    ShutdownTimer,  // the end of the workers' time at a close
    LogBatch,       // the log pane's next batch
};

// A window's outer bounds, frame included.
struct TWindowBounds {
    int left = 0, top = 0, width = 0, height = 0;
};

class TFormSurface {
public:
    virtual ~TFormSurface() = default;

    virtual void SetText(TControlId control, const std::string& text) = 0;
    virtual std::string Text(TControlId control) const = 0;
    virtual void SetHint(TControlId control, const std::string& hint) = 0;
    virtual void SetVisible(TControlId control, bool visible) = 0;
    virtual void SetChecked(TControlId control, bool checked) = 0;
    virtual bool Checked(TControlId control) const = 0;
    // A combo box's drop-down items; its text stays as it is.
    virtual void SetItems(TControlId control, const std::vector<std::string>& items) = 0;
    virtual void SetMinimumHeight(TControlId control, int height) = 0;
    // The window and all its controls.
    virtual void SetFormEnabled(bool enabled) = 0;

    // A modal error box with the loader's title and an OK button.
    virtual void MessageBox(const std::string& text) = 0;
    // The file dialog, opened at `current`; nothing when cancelled.
    virtual std::optional<std::string> ChooseFile(const std::string& current) = 0;

    // A timer fires once per start, and the window then calls TimerFired.
    virtual void StartTimer(TFormTimer timer, std::chrono::milliseconds interval) = 0;
    virtual void StopTimer(TFormTimer timer) = 0;
    // Serves the window's events until one has been served or `until` has passed.
    virtual void ServeEventsUntil(std::chrono::steady_clock::time_point until) = 0;
    // Asks the window to close once the running handler has returned.
    virtual void Close() = 0;

    // The bounds to save: a minimized window's normal ones.
    virtual TWindowBounds Bounds() const = 0;
    // Places the window, frame included; the window keeps its own minimum
    // width. Each value left out stays the window system's.
    virtual void Place(std::optional<int> left, std::optional<int> top, std::optional<int> width,
                       std::optional<int> height) = 0;
    // All monitors together.
    virtual TSize DesktopSize() const = 0;
    virtual int LogPaneHeight() const = 0;
    virtual void SetLogPaneHeight(int height) = 0;

    // Draws a batch of log lines at the end of the pane and says how many, from
    // the first: a pane that cannot keep pace with a hub of devices draws what
    // its share of the main thread allows, and the rest waits for the next
    // batch, so the workers' hand-overs are never held up by drawing.
    virtual size_t DrawLogLines(const std::deque<TQueuedLine>& lines) = 0;
    // A new device panel below the others, built from the panel's description;
    // `top` is the registry's position for it, which the stack order gives.
    virtual std::unique_ptr<TDevicePanel> MakeDevicePanel(int top, const std::string& serialText,
                                                          const std::string& firmwareText,
                                                          const std::string& bootloaderText) = 0;
};

}  // namespace zv
