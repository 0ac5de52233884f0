// The native window's life as a program: a second start, the driver
// messages at start, the command line's file mode, the settings file read
// at start and written at the end, and a close that a hung driver call
// cannot hold past the shutdown deadline.

#include <gtest/gtest.h>

#include <regex>

#include "LoaderWindowFixture.h"
#include "core/LoaderCore.h"
#include "form/FormTexts.h"
#include "platform/Resources.h"
#include "platform/Sha256.h"
#include "support/Frames.h"

namespace zv {
namespace {

using namespace std::chrono_literals;
using testing_support::Device;
using testing_support::Devices;
using testing_support::LoaderWindowTest;
using testing_support::TLoaderWindow;
using testing_support::TMessageBox;
using testing_support::TSimWorld;
using testing_support::WaitUntil;
using testing_support::WINDOW_APPEARS;

// The first window is minimized so that the second start's effect on it shows up as a restore.
TEST_F(LoaderWindowTest, ASecondStartRestoresTheFirstWindowAndEnds) {
    TSimWorld world(Devices({}));
    auto first = Start();
    const TLoaderWindow window = Window(*first);
    ASSERT_TRUE(window);
    ShowWindow(window.Handle(), SW_MINIMIZE);
    ASSERT_TRUE(WaitUntil([&] { return IsIconic(window.Handle()); }, 5s));

    // The second start finds the first one running and is expected to end on its own with code 0.
    auto second = Start();
    // A start of its own under Wine takes a good part of a second.
    EXPECT_EQ(second->Wait(30s), 0) << second->Err();
    EXPECT_TRUE(WaitUntil([&] { return !IsIconic(window.Handle()); }, 5s)) << "1025 did not restore the window";

    // The first one goes on, alone.
    const TLoaderWindow found = TLoaderWindow::Find(0ms);
    EXPECT_EQ(found.Handle(), window.Handle());
    EXPECT_FALSE(testing_support::WaitForTopWindow(L"TMainForm", WINDOW_CAPTION, 0ms, window.Handle()));
    EXPECT_TRUE(window.Visible());
    Close(*first, window);
}

// Without drivers the child's search path holds only the system folders, so the simulator's driver
// libraries are not found.
TEST_F(LoaderWindowTest, WithoutDriversThreeBoxesAreShownAndTheWindowEnds) {
    TSimWorld world(Devices({Device("5500511", "ftdi")}));
    auto loader = Start({}, false);
    const std::vector<std::string> expected = {
        "Драйвер устройств FTDI не установлен.", "Драйвер устройств OM не установлен.",
        "Перед первым запуском программы подключите устройство к USB и установите драйвер."};
    std::vector<std::string> shown;
    HWND previous = nullptr;
    for (size_t i = 0; i < expected.size(); ++i) {
        // Passing the last box's handle keeps a box that is still closing from being read twice.
        const std::optional<TMessageBox> box = testing_support::WaitForMessageBox(WINDOW_APPEARS, previous);
        ASSERT_TRUE(box) << "box " << i + 1 << " did not appear; shown before: " << testing::PrintToString(shown)
                         << loader->Err();
        EXPECT_EQ(box->window.ClassName(), "#32770");
        shown.push_back(box->text);
        ASSERT_TRUE(testing_support::PressOk(box->window));
        // Each box must be gone before the next is looked for, so every one is read and pressed
        // only once.
        ASSERT_TRUE(WaitUntil([&] { return !box->window.Exists(); }, 10s)) << "OK did not close box " << i + 1;
        previous = box->window.Handle();
    }
    EXPECT_EQ(shown, expected);
    EXPECT_EQ(loader->Wait(30s), 0) << loader->Err();
    EXPECT_FALSE(TLoaderWindow::Find(0ms));
    // Even a run that ends on the missing drivers still writes its settings.
    EXPECT_NE(Settings().find("MainForm="), std::string::npos) << "the settings are still written";
}

TEST_F(LoaderWindowTest, TheCommandLineTurnsFileModeOn) {
    TSimWorld world(Devices({}));
    {
        auto loader = Start({"externfirmware"});
        const TLoaderWindow window = Window(*loader);
        ASSERT_TRUE(window);
        for (TControlId id : {TControlId::edFWFile, TControlId::btnFwOpen, TControlId::btnFwLoad, TControlId::Label1})
            EXPECT_TRUE(window.Control(id).Visible()) << Described(id).name;
        Close(*loader, window);
    }

    // The built-in image as a file of its own, named in mixed case.
    const auto image = FindResource("FRMV", "RC_DATA");
    ASSERT_TRUE(image);
    const auto file = dir / "Image.ERAW";
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(image->data()), static_cast<std::streamsize>(image->size()));
    auto loader = Start({file.string()});
    const TLoaderWindow window = Window(*loader);
    ASSERT_TRUE(window);
    const testing_support::TWindow box = window.Control(TControlId::edFWFile);
    EXPECT_TRUE(box.Visible());
    // The combo box shows the path lower-cased, so the expected text is lowered the same way.
    EXPECT_EQ(box.Text(), LowerCaseText(file.string()));
    EXPECT_EQ(box.Send(CB_GETCOUNT), 1) << "the file joins the history";
    EXPECT_TRUE(window.Control(TControlId::btnFwLoad).Visible());
    // The version label fills in after the window shows, so it is polled for up to 10 s.
    EXPECT_TRUE(WaitUntil([&] { return window.Text(TControlId::lblFileVer) == "ZVMB-3.2"; }, 10s))
        << window.Text(TControlId::lblFileVer) << "\n"
        << window.LogText();
    // The hash label must match the SHA-256 of the same bytes that were written to the file.
    EXPECT_EQ(window.Text(TControlId::lblFileSha), ShaLabelText(Sha256Hex(*image)));
    Close(*loader, window);
}

TEST_F(LoaderWindowTest, SettingsAreAppliedAtStartAndWrittenBackAtTheEnd) {
    TSimWorld world(Devices({}));
    // Traced through the checks below: left 100, top 50, width 700, height 500; 5th field 1 checks
    // automatic writing; 6th field 200 is the log pane's height; 7th field 0 leaves the log file
    // off; 8th field 1 checks cbStartApp.
    const std::string line = "MainForm=100,50,700,500,1,200,0,1";
    WriteSettings("[COMMON]\r\n" + line + "\r\n");
    auto loader = Start();
    const TLoaderWindow window = Window(*loader);
    ASSERT_TRUE(window);
    // Rect is on the screen and includes the frame, so these are the outer edges.
    const RECT rect = window.Rect();
    EXPECT_EQ(rect.left, 100);
    EXPECT_EQ(rect.top, 50);
    EXPECT_EQ(rect.right - rect.left, 700);
    EXPECT_EQ(rect.bottom - rect.top, 500);
    const RECT log = window.Control(TControlId::reLog).Rect();
    EXPECT_EQ(log.bottom - log.top, 200);
    EXPECT_TRUE(window.Control(TControlId::cbAutoWrite).Checked());
    EXPECT_FALSE(window.Control(TControlId::cbWritelogToFile).Checked());
    EXPECT_TRUE(window.Control(TControlId::cbStartApp).Checked());
    // Without file mode the file controls are hidden, the label stays.
    EXPECT_FALSE(window.Control(TControlId::edFWFile).Visible());
    EXPECT_FALSE(window.Control(TControlId::btnFwOpen).Visible());
    EXPECT_FALSE(window.Control(TControlId::btnFwLoad).Visible());
    EXPECT_TRUE(window.Control(TControlId::Label1).Visible());
    EXPECT_EQ(window.Text(TControlId::lblFileVer), "ZVMB-3.2");

    Close(*loader, window);
    // The line must come back exactly as written, ending in "\r\n".
    EXPECT_NE(Settings().find(line + "\r\n"), std::string::npos) << Settings();
    // The 7th field is 0, so the log file is off and nothing may create the Logs folder.
    EXPECT_FALSE(std::filesystem::exists(dir / "Logs")) << "no log folder while the log file is off";
}

// A driver call that does not come back: the first device's 30th read, well
// into its write, blocks for a minute. Closing waits the deadline for it,
// then leaves it and ends; the other device's write stops at a sector
// boundary.
TEST_F(LoaderWindowTest, ClosingWhileADriverCallHangsEndsAtTheDeadline) {
    // The first device blocks for 60000 ms on its 30th read. partMs 40 slows the second device so
    // that its write is still running at close.
    TSimWorld world(Devices({Device("5500321", "ftdi", R"(, "faults": [{"kind": "hang", "read": 30, "ms": 60000}])"),
                             Device("5500322", "ftdi", R"(, "timing": {"partMs": 40})")}));
    // Automatic writing is on, so both writes start without a click.
    WriteSettings(testing_support::WRITING_SETTINGS);
    auto loader = Start();
    const TLoaderWindow window = Window(*loader);
    ASSERT_TRUE(window);
    // Close only after the simulator's trace shows the first device's hang exactly once.
    ASSERT_TRUE(WaitUntil([&] { return testing_support::CountEvents(world.trace, "5500321", "hang") == 1; }, 60s))
        << window.LogText();

    // The clock starts just before WM_CLOSE, so the time measured below covers the whole shutdown.
    const auto closed = std::chrono::steady_clock::now();
    ASSERT_TRUE(window.Post(WM_CLOSE));
    // The process may take the shutdown deadline plus one second of slack to end.
    EXPECT_EQ(loader->Wait(SHUTDOWN_TIMEOUT + 1s), 0) << "it did not end within the deadline and a second\n" << Log();
    // The end may come at most 100 ms before the deadline, which shows the loader actually waited.
    EXPECT_GE(std::chrono::steady_clock::now() - closed, SHUTDOWN_TIMEOUT - 100ms) << "it did not wait";

    // The file is read raw in Windows-1251, so the expected line is converted with Utf8ToCp1251
    // and includes its "\r\n".
    const std::string log = RawLog();
    EXPECT_NE(log.find(Utf8ToCp1251(LogLine(5500321, "Прошивка не остановилась за 10000 мс; поток оставлен")) + "\r\n"),
              std::string::npos)
        << Cp1251ToUtf8(log);
    // Matches the second device's prefix, a parenthesised number with optional leading spaces,
    // then that error text.
    EXPECT_TRUE(std::regex_search(Cp1251ToUtf8(log),
                                  std::regex(DevicePrefix(5500322) + "\\( *[0-9]+\\)Ошибка 10 при прошивке")))
        << Cp1251ToUtf8(log);
}

}  // namespace
}  // namespace zv
