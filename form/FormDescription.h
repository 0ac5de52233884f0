#pragma once
// The main window and the device panel as data: every control with its kind,
// parent, rectangle, anchors, font, caption, tab order and first visibility,
// as the form was drawn. Both windows build themselves from these tables and
// take every size that follows from them from here.

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string_view>

#include "threading/Log.h"

namespace zv {

enum class TControlKind : uint8_t {
    Panel,
    Splitter,
    RichEdit,
    ScrollBox,
    GroupBox,
    Label,
    ComboBox,
    Button,
    CheckBox,
    ProgressBar,
    Timer,
    OpenDialog,
};

// Edges a control keeps its distance to when its parent is resized. A control
// anchored left and right stretches; one anchored right only moves.
enum TAnchor : uint8_t { akLeft = 1, akTop = 2, akRight = 4, akBottom = 8 };

// Controls that fill an edge of their parent rather than sit at a place.
enum class TAlign : uint8_t { None, Top, Bottom, Client };

enum class TTextAlign : uint8_t { Left, Right, Center };

struct TRect {
    int left = 0, top = 0, width = 0, height = 0;
    int Right() const { return left + width; }
    int Bottom() const { return top + height; }
    bool operator==(const TRect&) const = default;
};

struct TSize {
    int width = 0, height = 0;
    bool operator==(const TSize&) const = default;
};

// Tahoma at a character height in pixels; 0 keeps the parent's.
struct TFontStyle {
    int pixels = 0;
    bool bold = false;
};

struct TColour {
    uint8_t red = 0, green = 0, blue = 0;
    bool operator==(const TColour&) const = default;
};
// The colour of a log line or status line of a level; none (the window's text
// colour) for llNormal and any unknown level.
std::optional<TColour> LevelColour(LogLevel level);

// The main window's controls, in the order of the form description.
enum class TControlId : uint8_t {
    Panel1,
    Splitter1,
    reLog,
    lblCounters,  // under the log: this run's written and failed devices
    ScrollBox1,
    DevPanel,
    GroupBox1,
    Label5,
    lblFirmwDate,
    lblFileSha,  // the image's SHA-256, its first digits; the whole in the hint
    Label2,
    lblFileVer,
    Label1,
    edFWFile,
    btnFwOpen,
    btnFwLoad,
    cbAutoWrite,
    cbWritelogToFile,
    cbStartApp,
    DevTimer,
    OpenDialog1,
    Count,
};
inline constexpr size_t FORM_CONTROL_COUNT = static_cast<size_t>(TControlId::Count);

// The window itself, as the parent of the top-level controls.
inline constexpr TControlId NO_PARENT = TControlId::Count;

struct TFormControl {
    TControlId id;
    std::string_view name;
    TControlKind kind;
    TControlId parent;
    // In the parent's client area; a width or height of 0 sizes the control to
    // its text (a label), and an aligned control takes its parent's extent.
    TRect rect = {};
    uint8_t anchors = akLeft | akTop;
    TAlign align = TAlign::None;
    int margin = 0;  // around an aligned control
    TFontStyle font = {};
    std::string_view caption = {};
    std::string_view hint = {};
    int tabOrder = -1;  // -1: not a tab stop of its parent
    bool visible = true;
    TTextAlign textAlign = TTextAlign::Left;
};

const std::array<TFormControl, FORM_CONTROL_COUNT>& MainFormControls();

// The number a window gives each control (a Win32 control id), by which a
// test finds it again.
inline constexpr int ControlNumber(TControlId id) { return 100 + static_cast<int>(id); }
const TFormControl& Described(TControlId id);
// The id of the control of that name; Count when there is none.
TControlId ControlByName(std::string_view name);

// The window's own numbers.
inline constexpr const char* FORM_CLASS_NAME = "TMainForm";
inline constexpr TSize FORM_CLIENT_SIZE{664, 456};
// Never narrower than this, frame included, whatever frame the system draws.
inline constexpr int FORM_MIN_OUTER_WIDTH = 680;
inline constexpr int FORM_FONT_PIXELS = 11;
inline constexpr int LOG_PANE_HEIGHT = 165;
// The file box's drop-down list is at least this wide.
inline constexpr int FILE_LIST_WIDTH = 500;
// Room for "Прибор 5500250" before the message body.
inline constexpr int LOG_TAB_STOP = 92;
// The pane keeps this many lines and drops the oldest; the log file gets all.
inline constexpr int LOG_PANE_MAX_LINES = 5000;
// The pane draws what came in at most this often.
inline constexpr std::chrono::milliseconds LOG_PANE_BATCH_INTERVAL{40};
// Digits of the image's SHA-256 the window shows.
inline constexpr int SHA_DIGITS_SHOWN = 12;

// The height the device area above the splitter has at the design size.
int DesignDeviceAreaHeight();

// One device's panel, in the order of its fields.
enum class TPanelControlId : uint8_t {
    groupBox,
    lblSerialCaption,
    lblSerial,
    lblDevVerCaption,
    lblDevVer,
    lblBootVerCaption,
    lblBootVer,
    lblMessage,
    btnWrite,
    progressBar,
    Count,
};
inline constexpr size_t PANEL_CONTROL_COUNT = static_cast<size_t>(TPanelControlId::Count);

struct TPanelControl {
    TPanelControlId id;
    std::string_view name;
    TControlKind kind;
    TFontStyle font = {};
    std::string_view caption = {};  // empty for the value labels, which the device fills
    uint8_t anchors = akLeft | akTop;
    TTextAlign textAlign = TTextAlign::Left;
    bool enabled = true;
};

const std::array<TPanelControl, PANEL_CONTROL_COUNT>& DevicePanelControls();
const TPanelControl& Described(TPanelControlId id);
inline constexpr int ControlNumber(TPanelControlId id) { return 200 + static_cast<int>(id); }

inline constexpr int DEV_GROUP_HEIGHT = 90;
inline constexpr int DEV_GROUP_MARGIN = 3;
// A panel's share of the device area's height, its margins included.
inline constexpr int DEVICE_PANEL_PITCH = DEV_GROUP_HEIGHT + 2 * DEV_GROUP_MARGIN;
// The registry's top position for a panel, per entry.
inline constexpr int DEVICE_PANEL_TOP_STEP = 80;
inline constexpr int DEVICE_AREA_MIN_HEIGHT = 90;
// The bootloader column sits this far from the area's right edge, never left
// of BOOT_COLUMN_MIN_X.
inline constexpr int BOOT_COLUMN_FROM_RIGHT = 235;
inline constexpr int BOOT_COLUMN_MIN_X = 423;

// The device area's minimum height for `devices` panels.
int DeviceAreaHeight(int devices);

// Every control of a panel placed for a device area `areaWidth` wide: the
// group box in the area, the rest in the group box.
struct TPanelLayout {
    std::array<TRect, PANEL_CONTROL_COUNT> rects;
    const TRect& operator[](TPanelControlId id) const { return rects[static_cast<size_t>(id)]; }
};
TPanelLayout DevicePanelLayout(int areaWidth);

// The group box's caption for a serial number: "Прибор5500250".
std::string_view DevicePanelCaptionPrefix();

}  // namespace zv
