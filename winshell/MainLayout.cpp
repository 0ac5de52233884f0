// The form's layout: every control placed by its anchors for the form's size,
// and the device area as tall as its panels need.

// Before windows.h, which has the endpoint's message numbers as macros.
#include "platform/MessageEndpoint.h"

#include "winshell/MainWindow.h"

#include <algorithm>

#include "form/Placement.h"

namespace zv::win {
namespace {

using enum TControlId;

// The splitter leaves both panes at least this much, in layout pixels.
constexpr int kLeastLogHeight = 20;
constexpr int kLeastDeviceArea = 30;
// A combo box's window includes its drop-down list.
constexpr int kDropDownHeight = 160;

}  // namespace

TRect TMainWindow::DesignRect(const TFormControl& described) const {
    const TDpiScale scale = FFonts.Scale();
    TRect rect = scale(described.rect);
    if (described.kind != TControlKind::Label || (described.rect.width && described.rect.height)) return rect;
    // An auto-sized label: its text's size; a right-justified one keeps the
    // right edge its caption had.
    const HFONT font = const_cast<TFontSet&>(FFonts).Get(described.font);
    const SIZE text = TextExtent(font, Wide(ControlText(Control(described.id))));
    if (!described.rect.height) rect.height = text.cy;
    if (described.rect.width) return rect;
    if (described.textAlign != TTextAlign::Right) {
        rect.width = text.cx;
        return rect;
    }
    rect.width = TextExtent(font, Wide(described.caption)).cx;
    return KeepRightEdge(rect, text.cx);
}

void TMainWindow::PlaceOne(const TFormControl& described, TSize designParent, TSize parent) {
    TRect rect = PlaceControl(DesignRect(described), described.anchors, designParent, parent);
    if (described.kind == TControlKind::ComboBox) rect.height += FFonts.Scale()(kDropDownHeight);
    MoveControl(Control(described.id), rect);
}

void TMainWindow::PlaceChildren(TControlId parent, TSize designParent) {
    const TRect inside = ClientSize(Control(parent));
    for (const TFormControl& described : MainFormControls())
        if (described.parent == parent && described.align == TAlign::None && Control(described.id))
            PlaceOne(described, designParent, {inside.width, inside.height});
}

void TMainWindow::Layout() {
    if (!FWindow || !Control(Panel1)) return;
    const TDpiScale scale = FFonts.Scale();
    const TRect client = ClientSize(FWindow);
    LayoutGroupBox();
    const TFormControl& group = Described(GroupBox1);
    const int top = scale(group.margin) + scale(group.rect.height) + scale(group.margin);
    MoveControl(Control(Panel1), {0, top, client.width, std::max(client.height - top, 0)});
    LayoutPanel1();
}

// Aligned to the top, with its margins.
void TMainWindow::LayoutGroupBox() {
    const TDpiScale scale = FFonts.Scale();
    const TFormControl& group = Described(GroupBox1);
    const int margin = scale(group.margin);
    const TRect rect{margin, margin, std::max(ClientSize(FWindow).width - 2 * margin, 0), scale(group.rect.height)};
    MoveControl(Control(GroupBox1), rect);
    PlaceFrame(FFrames[static_cast<size_t>(GroupBox1)], rect.width, rect.height);
    PlaceChildren(GroupBox1, scale(TSize{group.rect.width, group.rect.height}));
}

// From the bottom: the counter line, the log, the splitter; the device area
// takes the rest.
void TMainWindow::LayoutPanel1() {
    if (!Control(Panel1)) return;
    const TDpiScale scale = FFonts.Scale();
    const TRect panel = ClientSize(Control(Panel1));

    const TFormControl& counters = Described(lblCounters);
    const SIZE text = TextExtent(FFonts.Get(counters.font), Wide(ControlText(Control(lblCounters))));
    const int band = text.cy + 2 * scale(counters.rect.top);
    MoveControl(Control(lblCounters),
                {scale(counters.rect.left), panel.height - band + scale(counters.rect.top), text.cx, text.cy});

    const int splitter = scale(Described(Splitter1).rect.height);
    const int room = std::max(panel.height - band - splitter, 0);
    int log = std::min(scale(FLogHeight), room - scale(kLeastDeviceArea));
    log = std::max(log, std::min(scale(kLeastLogHeight), room));
    const int logTop = panel.height - band - log;
    // A reader who followed the end before the pane changed size still does.
    const bool following = FLog.Following();
    MoveControl(Control(reLog), {0, logTop, panel.width, log});
    if (following) FLog.ScrollToEnd();
    MoveControl(Control(Splitter1), {0, logTop - splitter, panel.width, splitter});
    MoveControl(Control(ScrollBox1), {0, 0, panel.width, std::max(logTop - splitter, 0)});
    LayoutScrollBox();
}

// DevPanel fills the box, and is as high as its panels need.
void TMainWindow::LayoutScrollBox() {
    const HWND box = Control(ScrollBox1);
    if (!box) return;
    const int minimum = FFonts.Scale()(FDeviceAreaMinimum);
    SCROLLINFO info{};
    info.cbSize = sizeof(info);
    // Twice: the bar coming or going changes the width, which the panels follow.
    for (int pass = 0; pass < 2; ++pass) {
        const TRect inside = ClientSize(box);
        info.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
        info.nMin = 0;
        info.nMax = std::max(inside.height, minimum) - 1;
        info.nPage = static_cast<UINT>(inside.height);
        info.nPos = FScrollPosition;
        SetScrollInfo(box, SB_VERT, &info, TRUE);
    }
    info.fMask = SIF_POS;
    GetScrollInfo(box, SB_VERT, &info);
    FScrollPosition = info.nPos;
    const TRect inside = ClientSize(box);
    MoveControl(Control(DevPanel), {0, -FScrollPosition, inside.width, std::max(inside.height, minimum)});
    LayoutDevicePanels();
}

void TMainWindow::LayoutDevicePanels() {
    const int width = ClientSize(Control(DevPanel)).width;
    if (width == FPlacedAreaWidth) return;
    FPlacedAreaWidth = width;
    for (size_t i = 0; i < FPanels.size(); ++i) FPanels[i]->Place(static_cast<int>(i), width);
}

}  // namespace zv::win
