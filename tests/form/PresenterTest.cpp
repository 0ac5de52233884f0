// The window's rules without a window: what the presenter asks of a surface
// that only records, in the order the rules give.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <map>

#include "core/IniFile.h"
#include "form/FormPresenter.h"
#include "form/FormTexts.h"
#include "platform/MessageEndpoint.h"
#include "support/TempDir.h"
#include "threading/EventQueue.h"

namespace zv {
namespace {

using namespace std::chrono_literals;

// Stands in for the window: each request is stored in a public field for the tests to read back.
// Waiting for events runs the test's own event queue, so work the presenter posts is carried out
// while it waits.
class TRecordingSurface : public TFormSurface {
public:
    explicit TRecordingSurface(TEventQueue& queue) : FQueue(queue) {}

    void SetText(TControlId control, const std::string& text) override { texts[control] = text; }
    // A control that was never given a text reads as empty. This is what the presenter sees, for
    // example, in the file box before anything is set.
    std::string Text(TControlId control) const override {
        const auto found = texts.find(control);
        return found == texts.end() ? std::string() : found->second;
    }
    void SetHint(TControlId control, const std::string& hint) override { hints[control] = hint; }
    void SetVisible(TControlId control, bool visible) override { visibility[control] = visible; }
    void SetChecked(TControlId control, bool on) override { checked[control] = on; }
    // Unticked unless a test or the presenter ticked it. The count check keeps at() from throwing
    // for a control never set.
    bool Checked(TControlId control) const override { return checked.count(control) && checked.at(control); }
    // Keeps only the last list, whichever control it was for.
    void SetItems(TControlId, const std::vector<std::string>& list) override { items = list; }
    void SetMinimumHeight(TControlId, int height) override { minimumHeight = height; }
    void SetFormEnabled(bool on) override { enabled = on; }
    void MessageBox(const std::string& text) override { boxes.push_back(text); }
    // Records the path the dialog opened at and returns `chosen`. Left empty, `chosen` stands for
    // a cancelled dialog.
    std::optional<std::string> ChooseFile(const std::string& current) override {
        dialogOpenedAt = current;
        return chosen;
    }
    // `timers` holds only running timers with their current interval. `starts` counts every
    // arming, including a restart of a running timer, so a test can tell how many times a timer
    // was started.
    void StartTimer(TFormTimer timer, std::chrono::milliseconds interval) override {
        timers[timer] = interval;
        ++starts[timer];
    }
    // A stopped timer leaves `timers`, which is all that Running() looks at.
    void StopTimer(TFormTimer timer) override { timers.erase(timer); }
    void ServeEventsUntil(std::chrono::steady_clock::time_point until) override { FQueue.WaitAndProcess(until); }
    void Close() override { ++closes; }
    TWindowBounds Bounds() const override { return bounds; }
    void Place(std::optional<int> left, std::optional<int> top, std::optional<int> width,
               std::optional<int> height) override {
        placed = {left, top, width, height};
    }
    TSize DesktopSize() const override { return {1920, 1080}; }
    int LogPaneHeight() const override { return logHeight; }
    void SetLogPaneHeight(int height) override { logHeight = height; }
    // Draws at most `linesPerBatch` lines from the front and returns how many it drew. The
    // presenter must keep the rest for a later batch.
    size_t DrawLogLines(const std::deque<TQueuedLine>& lines) override {
        const size_t count = std::min(lines.size(), linesPerBatch);
        for (size_t i = 0; i < count; ++i) drawn.push_back(lines[i].text);
        ++batches;
        return count;
    }
    // No device panel is ever made, so nothing in these tests reaches a device.
    std::unique_ptr<TDevicePanel> MakeDevicePanel(int, const std::string&, const std::string&,
                                                  const std::string&) override {
        return nullptr;
    }

    bool Running(TFormTimer timer) const { return timers.count(timer) > 0; }

    std::map<TControlId, std::string> texts, hints;
    std::map<TControlId, bool> visibility, checked;
    std::vector<std::string> items, boxes, drawn;
    // -1 marks a minimum height never set. 165 is the log pane's design height.
    int minimumHeight = -1, closes = 0, batches = 0, logHeight = 165;
    size_t linesPerBatch = SIZE_MAX;  // what the pane can draw in one batch
    bool enabled = true;
    std::optional<std::string> chosen, dialogOpenedAt;
    std::map<TFormTimer, std::chrono::milliseconds> timers;
    std::map<TFormTimer, int> starts;
    TWindowBounds bounds{10, 20, 700, 500};
    // The last Place() call. An empty field means the presenter left that edge or size alone.
    struct {
        std::optional<int> left, top, width, height;
    } placed;

private:
    TEventQueue& FQueue;
};

class PresenterTest : public TempDirTest {
protected:
    // Builds a presenter over the fixture's shared queue and surface. The binding callback returns
    // `bound`: the first flag governs the FTDI driver message and the second the OM one, as the
    // driver test shows. Make() may be called more than once in a test, and every presenter shares
    // the one surface.
    std::unique_ptr<TFormPresenter> Make(std::vector<std::string> arguments = {}, TBindingResult bound = {true, true}) {
        TFormEnvironment environment{dir, std::move(arguments), [bound] { return bound; }};
        return std::make_unique<TFormPresenter>(queue, surface, std::move(environment));
    }
    // Written in binary so the newlines reach the settings file unchanged.
    void WriteSettings(const std::string& text) { std::ofstream(dir / "ZVFWLoader.ini", std::ios::binary) << text; }

    // Declared before `surface`, which keeps a reference to it. Members are built in declaration
    // order, so the queue exists first and is destroyed last.
    TEventQueue queue;
    TRecordingSurface surface{queue};
};

TEST_F(PresenterTest, ShowAppliesTheSettingsLoadsTheImageAndHidesTheFileControls) {
    // MainForm is left, top, width, height, auto-write, log pane height, write-log-to-file,
    // start-app. Here that is 100,50,800,600, auto-write on, pane 200 high, no log file, start app
    // on. The empty history key 1 is skipped, so the list holds two files.
    WriteSettings(
        "[COMMON]\nMainForm=100,50,800,600,1,200,0,1\nLastFile=/fw/last.eraw\n[FILES]\n0=/fw/a.eraw\n1=\n"
        "2=/fw/b.eraw\n");
    auto presenter = Make();
    // The timer is armed by the constructor, before FormShow().
    EXPECT_EQ(surface.timers.at(TFormTimer::DevTimer), 100ms) << "the first search is armed at once";
    EXPECT_EQ(surface.texts[TControlId::lblCounters], "Прошито: 0   Ошибок: 0");
    presenter->FormShow();

    EXPECT_EQ(surface.placed.left, 100);
    EXPECT_EQ(surface.placed.top, 50);
    EXPECT_EQ(surface.placed.width, 800);
    EXPECT_EQ(surface.placed.height, 600);
    EXPECT_EQ(surface.logHeight, 200);
    // Ticked on the surface and in the options the workers read.
    EXPECT_TRUE(surface.Checked(TControlId::cbAutoWrite));
    EXPECT_TRUE(presenter->Core().Options().autoWrite);
    EXPECT_FALSE(presenter->Core().Options().writeLogToFile);
    EXPECT_TRUE(presenter->Core().Options().startApp);
    EXPECT_EQ(surface.items, (std::vector<std::string>{"/fw/a.eraw", "/fw/b.eraw"}));

    EXPECT_EQ(surface.texts[TControlId::lblFileVer], "ZVMB-3.2");
    EXPECT_EQ(surface.texts[TControlId::lblFirmwDate], "30-06-2014 17:52:29");
    // The label shows "SHA-256 " and the hash's start, while the hint holds all 64 hex digits.
    EXPECT_EQ(surface.texts[TControlId::lblFileSha].substr(0, 8), "SHA-256 ");
    EXPECT_EQ(surface.hints[TControlId::lblFileSha].size(), 64u);
    EXPECT_TRUE(surface.boxes.empty());
    EXPECT_EQ(surface.closes, 0);
    // Without file mode the box is emptied and the file controls hidden.
    EXPECT_EQ(surface.texts[TControlId::edFWFile], "");
    // LastFile is read but not used outside file mode.
    EXPECT_EQ(presenter->Core().FirmwareFile(), "");
    for (TControlId id : {TControlId::edFWFile, TControlId::btnFwOpen, TControlId::btnFwLoad})
        EXPECT_FALSE(surface.visibility.at(id));
    // Each test ends with FormDestroy(), which writes the settings back.
    presenter->FormDestroy();
}

TEST_F(PresenterTest, FileModeKeepsTheFileAndTheCommandLineFileWins) {
    WriteSettings("[COMMON]\nLastFile=/fw/last.eraw\n");
    // Both "-ExternFirmware" and "externfirmware" turn on file mode in these tests.
    auto presenter = Make({"-ExternFirmware"});
    presenter->FormShow();
    EXPECT_EQ(surface.texts[TControlId::edFWFile], "/fw/last.eraw");
    EXPECT_EQ(presenter->Core().FirmwareFile(), "/fw/last.eraw");
    EXPECT_TRUE(surface.visibility.at(TControlId::btnFwOpen));
    // /fw/last.eraw does not exist in the temporary directory, so nothing is loaded and the labels
    // stay empty.
    EXPECT_EQ(surface.texts[TControlId::lblFileVer], "") << "no such image: nothing shown";
    presenter->FormDestroy();
}

TEST_F(PresenterTest, MissingLibrariesAreToldInOrderAndWithNeitherTheWindowCloses) {
    // With neither binding, three boxes come in this order and the window closes once. With only
    // the FTDI one missing, one box comes and nothing closes. Nothing is asked before FormShow().
    auto neither = Make({}, {false, false});
    neither->FormShow();
    EXPECT_EQ(surface.boxes, (std::vector<std::string>{
                                 "Драйвер устройств FTDI не установлен.", "Драйвер устройств OM не установлен.",
                                 "Перед первым запуском программы подключите устройство к USB и установите драйвер."}));
    EXPECT_EQ(surface.closes, 1);
    neither->FormDestroy();
    EXPECT_NE(TIniFile(dir / "ZVFWLoader.ini").ReadString("COMMON", "MainForm", ""), "") << "settings still written";

    // The surface is shared by both presenters, so its record is cleared by hand.
    surface.boxes.clear();
    surface.closes = 0;
    auto omOnly = Make({}, {false, true});
    omOnly->FormShow();
    EXPECT_EQ(surface.boxes, (std::vector<std::string>{"Драйвер устройств FTDI не установлен."}));
    EXPECT_EQ(surface.closes, 0);
    omOnly->FormDestroy();
}

TEST_F(PresenterTest, DestroySavesWhatTheWindowShowsAndKeepsStaleHistoryKeys) {
    WriteSettings("[FILES]\n0=/fw/a.eraw\n1=\n2=/fw/b.eraw\n");
    auto presenter = Make({"externfirmware"});
    presenter->FormShow();
    // Bounds such as a maximised window's, with negative corners, are saved as given. The MainForm
    // line below traces them with auto-write off, pane 120, log file on, start-app off.
    surface.bounds = {-8, -8, 1936, 1056};
    surface.checked[TControlId::cbWritelogToFile] = true;
    surface.logHeight = 120;
    surface.texts[TControlId::edFWFile] = "/fw/b.eraw";
    presenter->FormDestroy();
    presenter->FormDestroy();  // once only
    const TIniFile saved(dir / "ZVFWLoader.ini");
    EXPECT_EQ(saved.ReadString("COMMON", "MainForm", ""), "-8,-8,1936,1056,0,120,1,0");
    EXPECT_EQ(saved.ReadString("COMMON", "LastFile", ""), "/fw/b.eraw");
    // Keys 1 and 2 both hold b.eraw: the history is written over the keys again, and the old key 2
    // is not removed.
    EXPECT_EQ(saved.ReadString("FILES", "1", ""), "/fw/b.eraw");
    EXPECT_EQ(saved.ReadString("FILES", "2", ""), "/fw/b.eraw");
}

TEST_F(PresenterTest, OnlyANodesChangedMessageArmsTheSearchAndItFiresOnce) {
    auto presenter = Make({}, {false, false});
    // Fired with no device change pending; the timer stops after one firing.
    presenter->TimerFired(TFormTimer::DevTimer);
    EXPECT_FALSE(surface.Running(TFormTimer::DevTimer)) << "it fires once per arming";
    const int armed = surface.starts[TFormTimer::DevTimer];
    // A device-change code other than DBT_DEVNODES_CHANGED leaves the timer as it was.
    presenter->WMDeviceChange(0x8000);
    EXPECT_EQ(surface.starts[TFormTimer::DevTimer], armed);
    // Armed for what is left of the delay after the change: all of it, but
    // for the time the call itself took, however long a stalled machine made it.
    const auto before = std::chrono::steady_clock::now();
    presenter->WMDeviceChange(DBT_DEVNODES_CHANGED);
    const auto took = std::chrono::steady_clock::now() - before;
    ASSERT_TRUE(surface.Running(TFormTimer::DevTimer));
    // The interval is the delay less the time spent in the call. It is bounded by the measured
    // call time, so a slow machine cannot fail the test.
    EXPECT_GE(surface.timers.at(TFormTimer::DevTimer), DEVICE_CHANGE_DELAY - took);
    EXPECT_LE(surface.timers.at(TFormTimer::DevTimer), DEVICE_CHANGE_DELAY);
    presenter->FormDestroy();
}

// With nothing running, CloseQuery() agrees at once. It disables the form, stops the device
// search, never starts the shutdown timer and marks the core as shutting down. After that, a
// device change arms nothing.
TEST_F(PresenterTest, ClosingWithNothingRunningClosesAtOnceAndStartsNothingNew) {
    auto presenter = Make();
    presenter->FormShow();
    EXPECT_TRUE(presenter->CloseQuery());
    EXPECT_FALSE(surface.enabled);
    EXPECT_FALSE(surface.Running(TFormTimer::DevTimer));
    EXPECT_FALSE(surface.Running(TFormTimer::ShutdownTimer));
    EXPECT_TRUE(presenter->Core().ShuttingDown());
    presenter->WMDeviceChange(DBT_DEVNODES_CHANGED);
    EXPECT_FALSE(surface.Running(TFormTimer::DevTimer)) << "no search while closing";
    presenter->FormDestroy();
}

TEST_F(PresenterTest, LogLinesAreDrawnInBatchesInTheirOrder) {
    auto presenter = Make();
    const int before = surface.starts[TFormTimer::LogBatch];
    presenter->Core().LogMessage(llNormal, "один");
    presenter->Core().LogDeviceMessage(llError, 42, "два");
    // Only the first line of a batch starts the 40 ms timer; nothing is drawn until it fires. A
    // line with no device shows seven dashes where a device number stands right-aligned.
    EXPECT_EQ(surface.starts[TFormTimer::LogBatch], before + 1) << "one timer per batch";
    EXPECT_EQ(surface.timers.at(TFormTimer::LogBatch), 40ms);
    EXPECT_TRUE(surface.drawn.empty());
    presenter->TimerFired(TFormTimer::LogBatch);
    EXPECT_EQ(surface.drawn, (std::vector<std::string>{"Прибор -------\tодин", "Прибор      42\tдва"}));
    EXPECT_EQ(surface.batches, 1);

    // A pane that falls behind draws the rest in later batches, in order,
    // before the lines that came meanwhile.
    surface.linesPerBatch = 2;
    // LogMessage takes a printf-style format, so the text goes through "%s".
    for (const char* text : {"три", "четыре", "пять"}) presenter->Core().LogMessage(llNormal, "%s", text);
    presenter->TimerFired(TFormTimer::LogBatch);
    EXPECT_EQ(surface.drawn.size(), 4u);
    EXPECT_TRUE(surface.Running(TFormTimer::LogBatch)) << "the rest waits for the next batch";
    presenter->Core().LogMessage(llNormal, "шесть");
    presenter->TimerFired(TFormTimer::LogBatch);
    EXPECT_EQ(surface.drawn.back(), "Прибор -------\tшесть");
    EXPECT_EQ(surface.drawn[4], "Прибор -------\tпять");
    EXPECT_FALSE(surface.Running(TFormTimer::LogBatch));
    surface.linesPerBatch = SIZE_MAX;

    // An escaped error shows a box and also logs a line prefixed "Ошибка: ". FlushLog() draws it
    // without waiting for the timer.
    presenter->ReportEscapedError("сбой");
    EXPECT_EQ(surface.boxes, (std::vector<std::string>{"сбой"}));
    presenter->FlushLog();
    EXPECT_EQ(surface.drawn.back(), "Прибор -------\tОшибка: сбой");
    presenter->FormDestroy();
}

TEST_F(PresenterTest, AFileChosenInTheDialogIsLoadedAndCancellingChangesNothing) {
    auto presenter = Make({"externfirmware"});
    presenter->FormShow();
    // `chosen` is empty, so the dialog counts as cancelled. It opened at the empty file box, and
    // the box stays empty.
    presenter->btnFwOpenClick();
    EXPECT_EQ(surface.dialogOpenedAt, "");
    EXPECT_EQ(surface.texts[TControlId::edFWFile], "");

    // A chosen path is taken into the file box and the core even though the file is missing. The
    // failed load is logged and the history is left unchanged.
    surface.chosen = (dir / "missing.eraw").string();
    presenter->btnFwOpenClick();
    EXPECT_EQ(surface.texts[TControlId::edFWFile], *surface.chosen);
    EXPECT_EQ(presenter->Core().FirmwareFile(), *surface.chosen);
    presenter->FlushLog();
    EXPECT_EQ(surface.drawn.back(), "Прибор -------\tОшибка загрузки прошивки");
    EXPECT_TRUE(presenter->Core().FileHistory().empty()) << "a file that did not load stays out of the history";
    presenter->FormDestroy();
}

}  // namespace
}  // namespace zv
