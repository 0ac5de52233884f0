#pragma once
// One device's panel in the device area: a container of its own class whose
// text is the group's caption, holding the frame and the panel's controls as
// the panel's description lays them out. The device entry owns it; its
// windows go with it.

#include <array>
#include <functional>
#include <string>

#include "devices/DevicePanel.h"
#include "form/FormDescription.h"
#include "winshell/Controls.h"

namespace zv::win {

class TWinDevicePanel;

// What a panel needs of the window it sits in.
class TPanelHost {
public:
    virtual ~TPanelHost() = default;
    virtual TFontSet& Fonts() = 0;
    // The panel's windows are about to go: the others close up.
    virtual void PanelGone(TWinDevicePanel& panel) = 0;
};

class TWinDevicePanel : public TDevicePanel {
public:
    // Builds the windows in `area`, `areaWidth` device pixels wide.
    TWinDevicePanel(TPanelHost& host, HWND area, int areaWidth, const std::string& serialText,
                    const std::string& firmwareText, const std::string& bootloaderText);
    ~TWinDevicePanel() override;
    TWinDevicePanel(const TWinDevicePanel&) = delete;
    TWinDevicePanel& operator=(const TWinDevicePanel&) = delete;

    void SetStatus(const std::string& text, LogLevel style) override;
    void SetWriteEnabled(bool enabled) override;
    void SetProgress(int percent) override;
    void SetWriteHandler(std::function<void()> handler) override;

    // The window's side.
    HWND Handle() const { return FContainer; }
    HWND Control(TPanelControlId id) const { return FControls[static_cast<size_t>(id)]; }
    static TWinDevicePanel* FromHandle(HWND container);
    // The `index`-th panel from the top of an area `areaWidth` wide.
    void Place(int index, int areaWidth);
    // After the scale changed: the new fonts, then Place.
    void ApplyFonts();
    void WriteClicked();
    COLORREF StatusColour() const { return LevelRgb(FStatusLevel); }

private:
    TPanelHost& FHost;
    HWND FContainer = nullptr;
    std::array<HWND, PANEL_CONTROL_COUNT> FControls{};
    // The area's width, in layout pixels, when the panel was made: the
    // controls keep their anchors from there, as the form's controls do.
    int FDesignAreaWidth = 0;
    std::function<void()> FWriteHandler;
    LogLevel FStatusLevel = llNormal;
    int FProgress = 0;
};

}  // namespace zv::win
