// The form as data: the tables hang together, controls follow their anchors,
// the device panel's columns, and the log pane's feed.

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "form/FormDescription.h"
#include "form/FormTexts.h"
#include "form/LogQueue.h"
#include "form/Placement.h"

namespace zv {
namespace {

TEST(FormDescriptionTest, EveryControlHasAKnownParentMadeBeforeItAndAUniqueName) {
    std::set<std::string_view> names;
    std::set<std::pair<TControlId, int>> tabStops;
    for (const TFormControl& described : MainFormControls()) {
        EXPECT_TRUE(names.insert(described.name).second) << described.name;
        EXPECT_EQ(ControlByName(described.name), described.id);
        EXPECT_EQ(&Described(described.id), &described) << described.name << " stands out of its place in the table";
        if (described.parent != NO_PARENT) {
            EXPECT_LT(static_cast<int>(described.parent), static_cast<int>(FORM_CONTROL_COUNT)) << described.name;
            EXPECT_NE(described.parent, described.id);
        }
        if (described.tabOrder >= 0) {
            EXPECT_TRUE(tabStops.insert({described.parent, described.tabOrder}).second)
                << described.name << " shares its tab order";
        }
    }
    EXPECT_EQ(ControlByName("btnNothing"), TControlId::Count);
    // The file controls show only in file mode, which the window decides at show.
    EXPECT_FALSE(Described(TControlId::edFWFile).visible);
    EXPECT_TRUE(Described(TControlId::Label1).visible);
}

TEST(FormDescriptionTest, SizesThatFollowFromOthers) {
    EXPECT_EQ(DEVICE_PANEL_PITCH, 96);
    EXPECT_EQ(DeviceAreaHeight(0), 90);
    EXPECT_EQ(DeviceAreaHeight(1), 96);
    EXPECT_EQ(DeviceAreaHeight(3), 288);
    // 456 high: the group box with its margins, the splitter and the log pane take the rest.
    EXPECT_EQ(DesignDeviceAreaHeight(), 456 - 116 - 3 - 165);
}

TEST(PlacementTest, AControlFollowsTheEdgesItIsAnchoredTo) {
    const TRect design{543, 34, 25, 25};
    const TSize was{658, 110}, wider{758, 150}, narrower{600, 110};
    EXPECT_EQ(PlaceControl(design, akLeft | akTop, was, wider), design);
    EXPECT_EQ(PlaceControl(design, akTop | akRight, was, wider), (TRect{643, 34, 25, 25}));
    EXPECT_EQ(PlaceControl(design, akTop | akRight, was, narrower), (TRect{485, 34, 25, 25}));
    EXPECT_EQ(PlaceControl(design, akLeft | akTop | akRight, was, wider), (TRect{543, 34, 125, 25}));
    EXPECT_EQ(PlaceControl(design, akLeft | akTop | akBottom, was, wider), (TRect{543, 34, 25, 65}));
    EXPECT_EQ(PlaceControl(design, akLeft | akBottom, was, wider), (TRect{543, 74, 25, 25}));
    // A stretched control never gets a negative size, and comes back whole.
    EXPECT_EQ(PlaceControl(design, akLeft | akRight, was, {100, 110}).width, 0);
    EXPECT_EQ(PlaceControl(design, akLeft | akRight, {100, 110}, was).width, 25 + 558);
    // Anchored to neither side: it keeps to the middle.
    EXPECT_EQ(PlaceControl(design, akTop, was, wider).left, 593);
    EXPECT_EQ(KeepRightEdge({571, 66, 70, 16}, 58), (TRect{583, 66, 58, 16}));
}

TEST(DevicePanelLayoutTest, TheBootloaderColumnFollowsTheRightEdgeButNeverPassesItsMinimum) {
    using P = TPanelControlId;
    const TPanelLayout narrow = DevicePanelLayout(600);
    EXPECT_EQ(narrow[P::lblBootVerCaption].left, BOOT_COLUMN_MIN_X);
    EXPECT_EQ(narrow[P::lblBootVer].left, BOOT_COLUMN_MIN_X + 146);
    const TPanelLayout wide = DevicePanelLayout(900);
    EXPECT_EQ(wide[P::lblBootVerCaption].left, 900 - BOOT_COLUMN_FROM_RIGHT);
    EXPECT_EQ(wide[P::groupBox], (TRect{3, 3, 894, 90}));
    // The button ends one pixel past the progress bar; the status line stops 4 short of it.
    EXPECT_EQ(wide[P::btnWrite].Right(), wide[P::progressBar].Right() + 1);
    EXPECT_EQ(wide[P::lblMessage].Right(), wide[P::btnWrite].left - 4);
    EXPECT_EQ(wide[P::lblMessage].left, wide[P::progressBar].left);
    EXPECT_LE(wide[P::progressBar].Bottom(), wide[P::groupBox].height - DEV_GROUP_MARGIN);
    EXPECT_EQ(wide[P::progressBar].height, 20);
}

TEST(FormTextsTest, CounterLineShaLabelAndColours) {
    EXPECT_EQ(CounterText(41, 2), "Прошито: 41   Ошибок: 2");
    EXPECT_EQ(ShaLabelText(""), "");
    EXPECT_EQ(ShaLabelText("e5aed22564eb7b2b01937f30b5255cd0b208c935384cd431616707b4840e1bce"), "SHA-256 e5aed22564eb");
    EXPECT_EQ(LevelColour(llError), (TColour{255, 0, 0}));
    EXPECT_EQ(LevelColour(llSuccess), (TColour{0, 128, 0}));
    EXPECT_FALSE(LevelColour(llNormal));
    EXPECT_FALSE(LevelColour(static_cast<LogLevel>(9)));
}

TEST(LogQueueTest, ABatchStartsOnceAndKeepsOnlyTheLinesThePaneWouldKeep) {
    TLogQueue queue(3);
    EXPECT_TRUE(queue.Push(llNormal, "1"));
    EXPECT_FALSE(queue.Push(llError, "2"));
    for (const char* line : {"3", "4", "5"}) queue.Push(llNormal, line);
    const auto lines = queue.Take();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines.front().text, "3");
    EXPECT_EQ(lines.back().text, "5");
    EXPECT_TRUE(queue.Empty());
    EXPECT_TRUE(queue.Push(llNormal, "6")) << "a new batch after the last was taken";
    // Lines not drawn go back before the newer ones, and the bound still holds.
    std::deque<TQueuedLine> undrawn{{llNormal, "4"}, {llNormal, "5"}};
    queue.Push(llNormal, "7");
    queue.PutBack(std::move(undrawn));
    const auto again = queue.Take();
    ASSERT_EQ(again.size(), 3u);
    EXPECT_EQ(again[0].text, "5");
    EXPECT_EQ(again[2].text, "7");

    EXPECT_EQ(ScrollAfterBatch(true, 10, 5, 400), 400);
    EXPECT_EQ(ScrollAfterBatch(false, 100, 40, 400), 60);
    EXPECT_EQ(ScrollAfterBatch(false, 10, 40, 400), 0);
}

}  // namespace
}  // namespace zv
