/*
 * Builds one device's panel as a container window of DEVICE_PANEL_CLASS that holds a group-box
 * frame and the controls DevicePanelControls lists, keeping each handle in FControls at its
 * control id. The container's user data points back at the panel, so FromHandle can find it from
 * any child's parent, as the form's command and colour handlers do. Fonts come from the host's
 * TFontSet. Positions come from DevicePanelLayout at the area width the panel was made with,
 * scaled to the present dots per inch and re-anchored to the group's placed size. After a rescale
 * the order is ApplyFonts, then Place.
 */
#include "winshell/DevicePanel.h"

#include <algorithm>
#include <stdexcept>

#include "form/Placement.h"

namespace zv::win {
namespace {

using P = TPanelControlId;

// The progress bar's top value; SetProgress clamps to it.
constexpr int kProgressMaximum = 100;

}  // namespace

TWinDevicePanel::TWinDevicePanel(TPanelHost& host, HWND area, int areaWidth, const std::string& serialText,
                                 const std::string& firmwareText, const std::string& bootloaderText)
    : FHost(host), FDesignAreaWidth(host.Fonts().Scale().Unscale(areaWidth)) {
    const std::string caption = std::string(DevicePanelCaptionPrefix()) + serialText;
    FContainer =
        CreateWindowExW(WS_EX_CONTROLPARENT, DEVICE_PANEL_CLASS, Wide(caption).c_str(), WS_CHILD | WS_CLIPCHILDREN, 0,
                        0, 0, 0, area, nullptr, GetModuleHandleW(nullptr), nullptr);
    // Without a container there is nothing to parent the controls to, so construction stops here.
    if (!FContainer) throw std::runtime_error("CreateWindowEx " + SystemErrorText(GetLastError()));
    // Set before the children exist, so a child's parent already leads back to this panel.
    SetWindowLongPtrW(FContainer, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));

    // Each control takes its described caption, except the group box, which takes the container's
    // caption, and the three labels, which take the device's texts.
    for (const TPanelControl& described : DevicePanelControls()) {
        std::string text(described.caption);
        if (described.id == P::groupBox) text = caption;
        if (described.id == P::lblSerial) text = serialText;
        if (described.id == P::lblDevVer) text = firmwareText;
        if (described.id == P::lblBootVer) text = bootloaderText;
        const int id = ControlNumber(described.id);
        // The group box becomes a subclassed frame that paints itself; only buttons get a tab
        // stop.
        const HWND control = described.kind == TControlKind::GroupBox
                                 ? MakeFrame(FContainer, id, text)
                                 : MakeControl(described.kind, FContainer, id, text, described.textAlign,
                                               described.kind == TControlKind::Button);
        EnableWindow(control, described.enabled);
        // A failed creation leaves a null handle at that id.
        FControls[static_cast<size_t>(described.id)] = control;
    }
    // The frame goes to the bottom of the z order so the other controls draw over it.
    SendFrameBack(Control(P::groupBox));
    SendMessageW(Control(P::progressBar), PBM_SETRANGE32, 0, kProgressMaximum);
    // Fonts come before any Place, which measures label text in them.
    ApplyFonts();
}

TWinDevicePanel::~TWinDevicePanel() {
    FHost.PanelGone(*this);
    if (IsWindow(FContainer)) DestroyWindow(FContainer);
}

TWinDevicePanel* TWinDevicePanel::FromHandle(HWND container) {
    return reinterpret_cast<TWinDevicePanel*>(GetWindowLongPtrW(container, GWLP_USERDATA));
}

void TWinDevicePanel::ApplyFonts() {
    for (const TPanelControl& described : DevicePanelControls())
        SendMessageW(Control(described.id), WM_SETFONT, reinterpret_cast<WPARAM>(FHost.Fonts().Get(described.font)),
                     TRUE);
}

void TWinDevicePanel::Place(int index, int areaWidth) {
    const TDpiScale scale = FHost.Fonts().Scale();
    const TPanelLayout design = DevicePanelLayout(FDesignAreaWidth);
    const TRect group = design[P::groupBox];
    // Panels stack down the area: the top is scale(DEV_GROUP_MARGIN + index * DEVICE_PANEL_PITCH),
    // and the width fills the area less both margins, never below zero.
    const TRect placed{scale(DEV_GROUP_MARGIN), scale(DEV_GROUP_MARGIN + index * DEVICE_PANEL_PITCH),
                       std::max(areaWidth - 2 * scale(DEV_GROUP_MARGIN), 0), scale(DEV_GROUP_HEIGHT)};
    MoveControl(FContainer, placed);
    PlaceFrame(Control(P::groupBox), placed.width, placed.height);

    // The scaled design size against the placed size is what PlaceControl moves or stretches each
    // control by, according to its anchors.
    const TSize designGroup = scale(TSize{group.width, group.height});
    const TSize groupSize{placed.width, placed.height};
    for (const TPanelControl& described : DevicePanelControls()) {
        if (described.id == P::groupBox) continue;
        TRect rect = scale(design[described.id]);
        // Labels without a width take their text's.
        if (rect.width == 0)
            rect.width = TextExtent(FHost.Fonts().Get(described.font), Wide(ControlText(Control(described.id)))).cx;
        MoveControl(Control(described.id), PlaceControl(rect, described.anchors, designGroup, groupSize));
    }
    // The container is made without WS_VISIBLE and appears only once placed, without taking
    // activation.
    ShowWindow(FContainer, SW_SHOWNA);
}

void TWinDevicePanel::SetStatus(const std::string& text, LogLevel style) {
    // StatusColour reads this level when the form answers WM_CTLCOLORSTATIC; the invalidation
    // repaints the label in it even when the text is unchanged.
    FStatusLevel = style;
    SetControlText(Control(P::lblMessage), text);
    InvalidateRect(Control(P::lblMessage), nullptr, TRUE);
}

void TWinDevicePanel::SetWriteEnabled(bool enabled) { EnableWindow(Control(P::btnWrite), enabled); }

// A bar repaints at every position it is given; with a hub of devices writing
// that is a paint per step, so only a new value goes to it.
void TWinDevicePanel::SetProgress(int percent) {
    // 130 becomes 100 and -5 becomes 0 before the comparison.
    percent = std::clamp(percent, 0, kProgressMaximum);
    if (percent == FProgress) return;
    FProgress = percent;
    SendMessageW(Control(P::progressBar), PBM_SETPOS, static_cast<WPARAM>(percent), 0);
}

void TWinDevicePanel::SetWriteHandler(std::function<void()> handler) { FWriteHandler = std::move(handler); }

void TWinDevicePanel::WriteClicked() {
    // With no handler set, a click does nothing.
    if (FWriteHandler) FWriteHandler();
}

}  // namespace zv::win
