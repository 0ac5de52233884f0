/*
 * Holds the main window's and the device panel's controls as constexpr tables, and derives from
 * them the sizes and rectangles the windows use. Described looks a control up by its enum value,
 * which relies on each table listing its controls in enum order. ControlByName searches by name
 * instead. DesignDeviceAreaHeight and DevicePanelLayout work out the geometry from the design
 * numbers, and the panel layout reflows for a given area width.
 */
#include "form/FormDescription.h"

#include <algorithm>

#include "form/FormTexts.h"

namespace zv {
namespace {

using enum TControlId;
using K = TControlKind;

// Top-right controls move with their parent's right edge, while left-top-right ones stretch with
// its width.
constexpr uint8_t kTopRight = akTop | akRight;
constexpr uint8_t kLeftTopRight = akLeft | akTop | akRight;

// GroupBox1 is top-aligned with this margin on each side, and the same value serves as its design
// left and top.
constexpr int kGroupBoxMargin = 3;
constexpr int kGroupBoxHeight = 110;
constexpr int kSplitterHeight = 3;

// clang-format off
constexpr std::array<TFormControl, FORM_CONTROL_COUNT> kMainForm{{
    {.id = Panel1, .name = "Panel1", .kind = K::Panel, .parent = NO_PARENT, .align = TAlign::Client, .tabOrder = 1},
    {.id = Splitter1, .name = "Splitter1", .kind = K::Splitter, .parent = Panel1,
     .rect = {0, 0, 0, kSplitterHeight}, .align = TAlign::Bottom},
    {.id = reLog, .name = "reLog", .kind = K::RichEdit, .parent = Panel1, .rect = {0, 0, 0, LOG_PANE_HEIGHT},
     .align = TAlign::Bottom, .font = {FORM_FONT_PIXELS, false}, .tabOrder = 0},
    // Its text sits 3 pixels in from the left and 1 from the top.
    {.id = lblCounters, .name = "lblCounters", .kind = K::Label, .parent = Panel1, .rect = {3, 1, 0, 0},
     .align = TAlign::Bottom, .font = {12, false}},
    {.id = ScrollBox1, .name = "ScrollBox1", .kind = K::ScrollBox, .parent = Panel1, .align = TAlign::Client,
     .tabOrder = 1},
    {.id = DevPanel, .name = "DevPanel", .kind = K::Panel, .parent = ScrollBox1,
     .rect = {0, 0, 0, DEVICE_AREA_MIN_HEIGHT}, .align = TAlign::Client},
    {.id = GroupBox1, .name = "GroupBox1", .kind = K::GroupBox, .parent = NO_PARENT,
     .rect = {kGroupBoxMargin, kGroupBoxMargin, 658, kGroupBoxHeight}, .align = TAlign::Top,
     .margin = kGroupBoxMargin, .caption = TEXT_GROUP_FIRMWARE_FILE, .tabOrder = 0},
    {.id = Label5, .name = "Label5", .kind = K::Label, .parent = GroupBox1, .rect = {8, 63, 0, 0},
     .font = {16, false}, .caption = TEXT_BUILD_DATE_CAPTION},
    {.id = lblFirmwDate, .name = "lblFirmwDate", .kind = K::Label, .parent = GroupBox1, .rect = {132, 66, 0, 0},
     .font = {13, true}, .caption = TEXT_UNKNOWN},
    {.id = lblFileSha, .name = "lblFileSha", .kind = K::Label, .parent = GroupBox1, .rect = {290, 68, 0, 0},
     .font = {FORM_FONT_PIXELS, false}},
    {.id = Label2, .name = "Label2", .kind = K::Label, .parent = GroupBox1, .rect = {413, 63, 0, 0},
     .anchors = kTopRight, .font = {16, false}, .caption = TEXT_VERSION_CAPTION, .textAlign = TTextAlign::Right},
    {.id = lblFileVer, .name = "lblFileVer", .kind = K::Label, .parent = GroupBox1, .rect = {571, 66, 0, 0},
     .anchors = kTopRight, .font = {13, true}, .caption = TEXT_UNKNOWN, .textAlign = TTextAlign::Right},
    {.id = Label1, .name = "Label1", .kind = K::Label, .parent = GroupBox1, .rect = {8, 34, 0, 0},
     .font = {16, false}, .caption = TEXT_FILE_CAPTION},
    {.id = edFWFile, .name = "edFWFile", .kind = K::ComboBox, .parent = GroupBox1, .rect = {58, 36, 478, 21},
     .anchors = kLeftTopRight, .tabOrder = 0, .visible = false},
    {.id = btnFwOpen, .name = "btnFwOpen", .kind = K::Button, .parent = GroupBox1, .rect = {543, 34, 25, 25},
     .anchors = kTopRight, .caption = "...", .hint = TEXT_OPEN_FILE_HINT, .tabOrder = 1, .visible = false},
    {.id = btnFwLoad, .name = "btnFwLoad", .kind = K::Button, .parent = GroupBox1, .rect = {573, 34, 75, 25},
     .anchors = kTopRight, .caption = TEXT_READ_BUTTON, .tabOrder = 2, .visible = false},
    {.id = cbAutoWrite, .name = "cbAutoWrite", .kind = K::CheckBox, .parent = GroupBox1, .rect = {8, 87, 209, 17},
     .font = {13, false}, .caption = TEXT_AUTO_WRITE, .tabOrder = 3},
    {.id = cbWritelogToFile, .name = "cbWritelogToFile", .kind = K::CheckBox, .parent = GroupBox1,
     .rect = {420, 87, 219, 17}, .anchors = kTopRight, .font = {13, false}, .caption = TEXT_WRITE_LOG_TO_FILE,
     .tabOrder = 4},
    {.id = cbStartApp, .name = "cbStartApp", .kind = K::CheckBox, .parent = GroupBox1, .rect = {208, 87, 207, 17},
     .font = {13, false}, .caption = TEXT_START_APP, .tabOrder = 5},
    {.id = DevTimer, .name = "DevTimer", .kind = K::Timer, .parent = NO_PARENT},
    {.id = OpenDialog1, .name = "OpenDialog1", .kind = K::OpenDialog, .parent = NO_PARENT},
}};

using P = TPanelControlId;

// Listed in TPanelControlId order, because Described indexes it by id. It holds fonts, captions
// and anchors only; DevicePanelLayout supplies the rectangles.
constexpr std::array<TPanelControl, PANEL_CONTROL_COUNT> kDevicePanel{{
    {.id = P::groupBox, .name = "groupBox", .kind = K::GroupBox},
    {.id = P::lblSerialCaption, .name = "lblSerialCaption", .kind = K::Label, .font = {16, false},
     .caption = TEXT_SERIAL_CAPTION},
    {.id = P::lblSerial, .name = "lblSerial", .kind = K::Label, .font = {13, true}},
    {.id = P::lblDevVerCaption, .name = "lblDevVerCaption", .kind = K::Label, .font = {16, false},
     .caption = TEXT_VERSION_CAPTION},
    {.id = P::lblDevVer, .name = "lblDevVer", .kind = K::Label, .font = {13, true}},
    {.id = P::lblBootVerCaption, .name = "lblBootVerCaption", .kind = K::Label, .font = {16, false},
     .caption = TEXT_BOOTLOADER_CAPTION, .anchors = kTopRight},
    {.id = P::lblBootVer, .name = "lblBootVer", .kind = K::Label, .font = {13, true}, .anchors = kTopRight},
    {.id = P::lblMessage, .name = "lblMessage", .kind = K::Label, .font = {16, true}, .caption = TEXT_DEVICE_CONNECTED,
     .anchors = kLeftTopRight, .textAlign = TTextAlign::Center},
    {.id = P::btnWrite, .name = "btnWrite", .kind = K::Button, .caption = TEXT_WRITE_BUTTON, .anchors = kTopRight,
     .textAlign = TTextAlign::Center, .enabled = false},
    {.id = P::progressBar, .name = "progressBar", .kind = K::ProgressBar, .anchors = kLeftTopRight},
}};
// clang-format on

// Inside its frame a panel's progress bar keeps clear of the group box's border.
constexpr int kPanelFrameInset = 2;
constexpr int kProgressHeight = 20;
// lblBootVer sits this far right of its caption's left edge.
constexpr int kBootVersionOffset = 146;

}  // namespace

const std::array<TFormControl, FORM_CONTROL_COUNT>& MainFormControls() { return kMainForm; }

// Indexes by the id's value, so kMainForm has to list its controls in TControlId order. Count,
// which is also NO_PARENT, lies past the end.
const TFormControl& Described(TControlId id) { return kMainForm[static_cast<size_t>(id)]; }

// A linear search over every control. An unknown name gives Count, the same value as NO_PARENT.
TControlId ControlByName(std::string_view name) {
    const auto found =
        std::find_if(kMainForm.begin(), kMainForm.end(), [name](const auto& s) { return s.name == name; });
    return found == kMainForm.end() ? TControlId::Count : found->id;
}

// The client height left for devices at design size. From 456, take GroupBox1's 110 and its 2×3
// margin, then the 165-pixel log and the 3-pixel splitter, which leaves 172.
int DesignDeviceAreaHeight() {
    const TFormControl& group = Described(TControlId::GroupBox1);
    return FORM_CLIENT_SIZE.height - group.rect.height - 2 * group.margin - Described(TControlId::reLog).rect.height -
           Described(TControlId::Splitter1).rect.height;
}

const std::array<TPanelControl, PANEL_CONTROL_COUNT>& DevicePanelControls() { return kDevicePanel; }

const TPanelControl& Described(TPanelControlId id) { return kDevicePanel[static_cast<size_t>(id)]; }

// Error lines are red and success lines green. llNormal, and any level the switch does not name,
// gets nullopt.
std::optional<TColour> LevelColour(LogLevel level) {
    switch (level) {
        case llError: return TColour{255, 0, 0};
        case llSuccess: return TColour{0, 128, 0};
        case llNormal: break;
    }
    return std::nullopt;
}

// A count of zero or less gets the 90-pixel minimum; otherwise each panel takes 96 pixels (90 plus
// 3 above and below), so 3 devices need 288.
int DeviceAreaHeight(int devices) { return devices <= 0 ? DEVICE_AREA_MIN_HEIGHT : DEVICE_PANEL_PITCH * devices; }

TPanelLayout DevicePanelLayout(int areaWidth) {
    TPanelLayout layout;
    auto at = [&layout](TPanelControlId id) -> TRect& { return layout.rects[static_cast<size_t>(id)]; };
    // The group box fills the area less 3 pixels on each side, so a 664-wide area gives it a width
    // of 658.
    const int width = areaWidth - 2 * DEV_GROUP_MARGIN;
    at(P::groupBox) = {DEV_GROUP_MARGIN, DEV_GROUP_MARGIN, width, DEV_GROUP_HEIGHT};

    // bootX is max(areaWidth − 235, 423). At 664 it is 429, and any area narrower than 658 keeps
    // the column at 423.
    const int bootX = std::max(areaWidth - BOOT_COLUMN_FROM_RIGHT, BOOT_COLUMN_MIN_X);
    at(P::lblSerialCaption) = {4, 16, 0, 19};
    at(P::lblSerial) = {138, 19, 0, 16};
    at(P::lblDevVerCaption) = {209, 16, 0, 19};
    at(P::lblDevVer) = {347, 19, 0, 16};
    at(P::lblBootVerCaption) = {bootX, 16, 0, 19};
    at(P::lblBootVer) = {bootX + kBootVersionOffset, 19, 0, 16};

    // Aligned to the bottom of the group box, with margins.
    const int barLeft = DEV_GROUP_MARGIN + kPanelFrameInset;
    // barLeft is 5 (the 3-pixel margin plus the 2-pixel inset), so at width 658 the bar is 648
    // wide, from 5 to 653.
    const int barWidth = width - 2 * barLeft;
    // The top is 90 − 3 − 2 − 20 = 65, so the bar's bottom sits 5 pixels above the group box's
    // bottom.
    at(P::progressBar) = {barLeft, DEV_GROUP_HEIGHT - DEV_GROUP_MARGIN - kPanelFrameInset - kProgressHeight, barWidth,
                          kProgressHeight};
    // The button ends one pixel past the bar's right edge; with the bar ending at 653, its left is
    // 554.
    at(P::btnWrite) = {barLeft + barWidth - 99, 37, 100, 25};
    // This has to follow btnWrite, because the message stops 4 pixels short of the button: 554 − 4
    // − 5 gives a width of 545.
    at(P::lblMessage) = {barLeft, 38, at(P::btnWrite).left - 4 - barLeft, 20};
    return layout;
}

// Only the prefix; the serial number is appended after it.
std::string_view DevicePanelCaptionPrefix() { return TEXT_DEVICE_PREFIX; }

}  // namespace zv
