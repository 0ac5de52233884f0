// The window: start-up, message boxes, the discovery timer, the window
// messages, settings and shutdown.

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QSplitter>
#include <QTimer>

#include <fstream>
#include <stdexcept>

#include "core/IniFile.h"
#include "flashing/Exchange.h"
#include "flashing/Frames.h"
#include "platform/InstanceLock.h"
#include "platform/MessageEndpoint.h"
#include "support/Process.h"
#include "support/SimWorld.h"
#include "support/WindowFixture.h"

namespace zv {
namespace {

using namespace std::chrono_literals;
using testing_support::MainFormTest;
using testing_support::PaneText;
using testing_support::Serve;
using testing_support::ServeUntil;
using testing_support::TSimWorld;

// Started without "-ExternFirmware" or a file argument, the window runs in embedded mode: the
// settings hold both a LastFile and one history entry, so the test can show that the first never
// reaches the box while the second is still loaded into its list.
TEST_F(MainFormTest, EmbeddedModeHidesTheFileControlsAndEmptiesTheFileBox) {
    WriteSettings("[COMMON]\nLastFile=/fw/last.eraw\n[FILES]\n0=/fw/a.eraw\n");
    auto form = Show();
    EXPECT_FALSE(form->edFWFile->isVisible());
    EXPECT_FALSE(form->btnFwOpen->isVisible());
    EXPECT_FALSE(form->btnFwLoad->isVisible());
    EXPECT_TRUE(form->Label1->isVisible());
    EXPECT_EQ(form->edFWFile->currentText(), "");
    // The version and date labels come from the built-in image, not from the LastFile named in the
    // settings.
    EXPECT_EQ(form->lblFileVer->text(), "ZVMB-3.2");
    EXPECT_EQ(form->lblFirmwDate->text(), "30-06-2014 17:52:29");
    EXPECT_TRUE(PaneText(*form).contains("Загружена прошивка из ресурсов"));
    // The built-in image leaves the history alone.
    ASSERT_EQ(form->edFWFile->count(), 1);
    EXPECT_EQ(form->edFWFile->itemText(0), "/fw/a.eraw");
    // The caption and the object name are part of what start-up sets, so they are checked here
    // too.
    EXPECT_EQ(form->windowTitle(), "Обновление прошивки Zelvia");
    EXPECT_EQ(form->objectName(), "TMainForm");
}

TEST_F(MainFormTest, FileModeShowsTheFileControlsAndTheCommandLineFileWins) {
    WriteSettings("[COMMON]\nLastFile=/fw/last.eraw\n");
    // The switch alone turns on file mode, and with no file argument the box takes LastFile from
    // the settings.
    auto form = Show(Environment({"-ExternFirmware"}));
    EXPECT_TRUE(form->edFWFile->isVisible());
    EXPECT_TRUE(form->btnFwOpen->isVisible());
    EXPECT_TRUE(form->btnFwLoad->isVisible());
    EXPECT_EQ(form->edFWFile->currentText(), "/fw/last.eraw");
    // The first window is destroyed before the second is made, so only one form exists at a time.
    form.reset();

    const auto image = dir / "Image.ERAW";
    std::ofstream(image) << "not an image";
    auto named = Show(Environment({image.string()}));
    EXPECT_TRUE(named->FExternFirmware());
    EXPECT_EQ(named->edFWFile->currentText().toStdString(), image.string());
    EXPECT_TRUE(PaneText(*named).contains("Ошибка загрузки прошивки"));
}

TEST_F(MainFormTest, MissingLibrariesAreReportedInOrderAndWithNeitherTheWindowCloses) {
    auto form = Show(Environment({}, false, false));
    // With both missing there are three prompts in this order: FTDI, then OM, then the general
    // hint to connect the device and install the driver.
    EXPECT_EQ(prompts, (std::vector<std::string>{
                           "Драйвер устройств FTDI не установлен.", "Драйвер устройств OM не установлен.",
                           "Перед первым запуском программы подключите устройство к USB и установите драйвер."}));
    // The window closes by itself once the prompts are done; the message is printed only if it is
    // still open after 5 s.
    EXPECT_TRUE(ServeUntil([&] { return !form->isVisible(); }, 5s)) << "the window stays open";
    form.reset();
    // Even a window that closed on missing libraries writes its MainForm value when destroyed.
    EXPECT_NE(ReadSettings().find("MainForm="), std::string::npos) << "settings are still written";

    prompts.clear();
    auto ftdiMissing = Show(Environment({}, false, true));
    // With only FTDI missing there is one prompt and no hint, and after 50 ms of events the window
    // is still open.
    EXPECT_EQ(prompts, (std::vector<std::string>{"Драйвер устройств FTDI не установлен."}));
    Serve(50ms);
    EXPECT_TRUE(ftdiMissing->isVisible());
}

TEST_F(MainFormTest, ACrashOfTheLastRunIsLoggedAtStartWithItsReport) {
    // What the crash handler leaves in the log folder beside its report.
    std::filesystem::create_directories(dir / "Logs");
    // A loader marker and a flasher marker are both written; only the loader's is reported and
    // removed, and the flasher's is left as it was.
    std::ofstream(dir / "Logs" / "usbfwloader.crashed") << "crash-20261211-101010.txt\n";
    // The flasher's marker is the flasher's: not this window's to tell.
    std::ofstream(dir / "Logs" / "usbfwflash.crashed") << "crash-20261211-090909.txt\n";
    auto form = Show();
    // The expected line joins the fixed text with the full path of the report named in the marker,
    // resolved inside the Logs folder.
    const QString expected = QString::fromStdString("Прошлый запуск завершился сбоем; отчёт: " +
                                                    (dir / "Logs" / "crash-20261211-101010.txt").string());
    EXPECT_TRUE(PaneText(*form).contains(expected)) << PaneText(*form).toStdString();
    EXPECT_FALSE(PaneText(*form).contains("crash-20261211-090909.txt"));
    EXPECT_FALSE(std::filesystem::exists(dir / "Logs" / "usbfwloader.crashed"));
    EXPECT_TRUE(std::filesystem::exists(dir / "Logs" / "usbfwflash.crashed"));
    form.reset();
    // Told once.
    auto next = Show();
    EXPECT_FALSE(PaneText(*next).contains("Прошлый запуск"));
}

TEST_F(MainFormTest, AnExceptionOutOfAnEventHandlerShowsTheBoxAndTheWindowGoesOn) {
    auto form = ShowSettled();
    // Prompts from start-up are cleared so that only those caused by this test are counted.
    prompts.clear();
    // The exception leaves a timer's slot; the prompt carries its message unchanged and the pane
    // logs the same text after an error prefix.
    QTimer::singleShot(0, form.get(), [] { throw std::runtime_error("сбой в обработчике"); });
    ASSERT_TRUE(ServeUntil([&] { return !prompts.empty(); }, 5s));
    EXPECT_EQ(prompts, (std::vector<std::string>{"сбой в обработчике"}));
    EXPECT_TRUE(PaneText(*form).contains("Ошибка: сбой в обработчике"));

    // A queued slot, with an exception of no known kind. (Not a button's
    // click: Qt's own code between the signal and the slot does not free what
    // it holds when an exception passes through it.)
    QMetaObject::invokeMethod(
        form.get(), [] { throw 42; }, Qt::QueuedConnection);
    // The second prompt is the fixed text used for an exception that is not a std::exception, and
    // the first prompt stays in place.
    ASSERT_TRUE(ServeUntil([&] { return prompts.size() == 2; }, 5s));
    EXPECT_EQ(prompts.back(), "Неизвестная ошибка");

    // The window still works: its controls reach the core, its events are served.
    form->cbAutoWrite->setChecked(!form->cbAutoWrite->isChecked());
    // The checkbox change must reach the core options at once, showing that its connections
    // survived both exceptions.
    EXPECT_EQ(form->Core().Options().autoWrite, form->cbAutoWrite->isChecked());
    bool served = false;
    // A fresh single-shot that runs shows the event loop is still serving events.
    QTimer::singleShot(0, form.get(), [&] { served = true; });
    EXPECT_TRUE(ServeUntil([&] { return served; }, 5s));
    EXPECT_TRUE(form->isVisible());
    // No further prompt appeared while the window went on working.
    EXPECT_EQ(prompts.size(), 2u);
}

TEST_F(MainFormTest, ABurstOfDeviceChangesStartsOneSearchAfterTheLast) {
    // An empty world, so the search the timer starts finds nothing.
    TSimWorld world(R"({"devices": []})");
    auto form = ShowSettled();
    int fired = 0;
    bool searchStarted = false;
    // searchStarted is read when the timeout fires; the test expects the form's own handling to
    // have started a search by that point.
    QObject::connect(form->DevTimer, &QTimer::timeout, [&] {
        ++fired;
        searchStarted = form->Core().Searching();
    });
    form->HandleWindowMessage({WM_DEVICECHANGE, 0x8000, 0});  // an arrival notice: nothing
    // Only DBT_DEVNODES_CHANGED arms the timer; the message above leaves it idle.
    EXPECT_FALSE(form->DevTimer->isActive());
    // Each change of the burst starts the timer again at its whole interval.
    for (int i = 0; i < 3; ++i) {
        // Three changes in a row each restart the same 100 ms single-shot, so it fires once, 100
        // ms after the last change.
        form->HandleWindowMessage({WM_DEVICECHANGE, DBT_DEVNODES_CHANGED, 0});
        EXPECT_TRUE(form->DevTimer->isActive());
        EXPECT_EQ(form->DevTimer->interval(), 100);
        EXPECT_TRUE(form->DevTimer->isSingleShot());
    }
    ASSERT_TRUE(ServeUntil([&] { return fired > 0; }, 5s));
    // One firing for the whole burst of three.
    EXPECT_EQ(fired, 1);
    EXPECT_TRUE(searchStarted);
    // Being single-shot, the timer is not armed again after it fires.
    EXPECT_FALSE(form->DevTimer->isActive()) << "nothing more is due";
}

TEST_F(MainFormTest, NoSecondSearchWhileOneRuns) {
    // A device that never answers keeps the search busy with its attempts. A
    // close that waited for it would end no sooner than the search's probe and
    // first text query had both waited out their time-outs.
    constexpr std::chrono::milliseconds kSilentQueries{VERSION_REPLY_TIMEOUT_MS + APP_VERSION_TIMEOUT_MS};
    // A device in silent mode never answers, so the start-up search stays busy with it.
    TSimWorld world(R"({"devices": [{"serial": "9", "mode": "silent"}]})");
    const auto start = std::chrono::steady_clock::now();
    auto form = Show();
    // The start-up search is waited for first, so the device change below arrives while it runs.
    ASSERT_TRUE(ServeUntil([&] { return form->Core().Searching(); }, 5s));
    form->WMDeviceChange(DBT_DEVNODES_CHANGED);
    ASSERT_TRUE(ServeUntil([&] { return !form->DevTimer->isActive(); }, 5s));
    // The timeout found a search running and did not start another one.
    EXPECT_TRUE(form->Core().Searching()) << "the first search still runs";
    // Serving 150 ms, longer than the 100 ms interval, shows that the timeout did not re-arm the
    // timer to try again later.
    Serve(150ms);
    EXPECT_FALSE(form->DevTimer->isActive()) << "the timer stays disarmed until the next change";
    form.reset();
    // The clock started before the form was shown, so start-up, the search and the close together
    // must take less than the two time-outs combined.
    EXPECT_LT(std::chrono::steady_clock::now() - start, kSilentQueries) << "closing waited for a silent device";
}

TEST_F(MainFormTest, ASecondStartRestoresTheMinimizedWindowAndEndsAtOnce) {
    const char* build = std::getenv("ZV_BUILD_DIR");
    ASSERT_TRUE(build);
    // Socket paths are short: a folder of its own under /tmp.
    const std::filesystem::path runtime = "/tmp/zvrt-" + std::to_string(getpid());
    // The folder under /tmp is named after this process's pid, so parallel runs do not share it.
    std::filesystem::create_directories(runtime / "usbfwloader");
    // TRemove deletes the folder when the test leaves, even after a failed ASSERT.
    struct TRemove {
        std::filesystem::path path;
        ~TRemove() { std::filesystem::remove_all(path); }
    } remove{runtime};
    // This process plays the first instance: the lock and the window's endpoint.
    const auto held = TInstanceLock::Acquire(runtime / "usbfwloader" / INSTANCE_LOCK_NAME, 50ms);
    ASSERT_TRUE(held);
    TMainFormEnvironment environment = Environment();
    // The endpoint goes in the same folder as the lock, the path the second process builds from
    // the XDG_RUNTIME_DIR given to it below.
    environment.runtimeFolder = runtime / "usbfwloader";
    auto form = Show(std::move(environment));
    form->showMinimized();
    // Events are processed so that the minimize takes effect before it is checked.
    QCoreApplication::processEvents();
    ASSERT_TRUE(form->isMinimized());

    // It ends by itself, without a window: the limits only stop a hang.
    testing_support::TProcess second({std::string(build) + "/bin/usbfwloader"},
                                     {{"XDG_RUNTIME_DIR=" + runtime.string(), "QT_QPA_PLATFORM=offscreen"}, {}, {}});
    ServeUntil([&] { return !form->isMinimized(); }, 60s);
    // The second instance must exit with 0; its stderr is printed otherwise.
    EXPECT_EQ(second.Wait(60s), 0) << second.Err();
    EXPECT_FALSE(form->isMinimized());

    // A window that is not minimized stays as it is.
    form->HandleWindowMessage({WM_RESTORE_INSTANCE, 0, 0});
    // A restore request sent straight to a window that is not minimized leaves it not minimized.
    EXPECT_FALSE(form->isMinimized());
}

TEST_F(MainFormTest, ChoosingAFileInTheDialogLoadsItAndCancellingChangesNothing) {
    const char* build = std::getenv("ZV_BUILD_DIR");
    ASSERT_TRUE(build);
    const auto image = dir / "chosen.eraw";
    // A copy of the built-in image from the build folder serves as a valid file to choose.
    std::filesystem::copy_file(std::filesystem::path(build) / "firmware" / "embedded.eraw", image);
    // Written in lower case and without the dash, the switch still starts file mode, with no file
    // loaded yet, so the version reads as unknown.
    auto form = Show(Environment({"externfirmware"}));
    EXPECT_EQ(form->lblFileVer->text(), "Неизвестна");

    // click() returns only once the dialog is closed, so the reject is scheduled on a timer before
    // the click; cancelling leaves both the box and its history empty.
    QTimer::singleShot(50, form.get(), [&] { form->FileDialog()->reject(); });
    form->btnFwOpen->click();
    EXPECT_EQ(form->edFWFile->currentText(), "");
    EXPECT_EQ(form->edFWFile->count(), 0);

    // Typed into the dialog's name box, as a user may. A dialog that never
    // closes is rejected, so the test fails rather than hangs.
    QTimer::singleShot(50, form.get(), [&] {
        // The name field is found among the dialog's child widgets by its object name.
        auto* name = form->FileDialog()->findChild<QLineEdit*>("fileNameEdit");
        ASSERT_TRUE(name);
        name->setText(QString::fromStdString(image.string()));
        static_cast<QDialog*>(form->FileDialog())->accept();
    });
    // A fallback reject after 3000 ms ends the dialog if the accept above never took effect.
    QTimer::singleShot(3000, form.get(), [&] { form->FileDialog()->reject(); });
    form->btnFwOpen->click();
    EXPECT_EQ(form->edFWFile->currentText().toStdString(), image.string());
    // The chosen file is loaded: the box shows its path, the version label reads from it, and it
    // becomes the only history entry.
    EXPECT_EQ(form->lblFileVer->text(), "ZVMB-3.2");
    ASSERT_EQ(form->edFWFile->count(), 1);
    EXPECT_EQ(form->edFWFile->itemText(0).toStdString(), image.string());
    EXPECT_TRUE(
        PaneText(*form).contains(QString::fromStdString("Загружена прошивка из файла \"" + image.string() + "\"")));
}

// The offscreen platform draws no frame: the client area is the whole window.
const QSize kDefaultSize(FORM_MIN_OUTER_WIDTH, FORM_CLIENT_SIZE.height);

TEST_F(MainFormTest, SettingsDefaultsWithoutAFile) {
    // With no settings file the window takes kDefaultSize, all three checkboxes are off, the log
    // pane is LOG_PANE_HEIGHT high and the box is empty.
    auto form = Show();
    EXPECT_EQ(form->size(), kDefaultSize);
    EXPECT_FALSE(form->cbAutoWrite->isChecked());
    EXPECT_FALSE(form->cbWritelogToFile->isChecked());
    EXPECT_FALSE(form->cbStartApp->isChecked());
    EXPECT_EQ(form->reLog->height(), LOG_PANE_HEIGHT);
    EXPECT_EQ(form->edFWFile->currentText(), "");
    EXPECT_EQ(form->edFWFile->count(), 0);
}

TEST_F(MainFormTest, SettingsAppliedFromMainFormValue) {
    const QRect desktop = QGuiApplication::primaryScreen()->virtualGeometry();
    ASSERT_GE(desktop.width(), 300);
    // The fields are read in this order: frame x, y, width and height, auto-write (1), log pane
    // height (200), write-log-to-file (0) and start-app (1).
    WriteSettings("[COMMON]\nMainForm=100,50,700,500,1,200,0,1\n");
    auto form = Show();
    EXPECT_EQ(form->frameGeometry(), QRect(100, 50, 700, 500));
    EXPECT_TRUE(form->cbAutoWrite->isChecked());
    EXPECT_EQ(form->reLog->height(), 200);
    EXPECT_FALSE(form->cbWritelogToFile->isChecked());
    EXPECT_TRUE(form->cbStartApp->isChecked());
    form.reset();
    // Destroying the window writes the same eight values back unchanged.
    EXPECT_NE(ReadSettings().find("MainForm=100,50,700,500,1,200,0,1"), std::string::npos) << ReadSettings();
}

TEST_F(MainFormTest, SettingsThatFailTheirTestsAreNotApplied) {
    // A value with only three fields is rejected whole, so size and pane height stay at their
    // defaults.
    WriteSettings("[COMMON]\nMainForm=100,50,800\n");
    auto threeOnly = Show();
    EXPECT_EQ(threeOnly->size(), kDefaultSize);
    EXPECT_EQ(threeOnly->reLog->height(), LOG_PANE_HEIGHT);
    // The position the window system chose, used as the reference for the next window.
    const QPoint chosen = threeOnly->pos();
    threeOnly.reset();

    // As saved from a maximized window: the position stays the window system's.
    WriteSettings("[COMMON]\nMainForm=-8,-8,720,420,0,165,1,0\n");
    // The -8,-8 position is not applied, since the window lands where the first one did, while the
    // size 720x420 and the seventh field's write-log flag still are.
    auto maximized = Show();
    EXPECT_EQ(maximized->pos(), chosen);
    EXPECT_EQ(maximized->frameGeometry().size(), QSize(720, 420));
    EXPECT_TRUE(maximized->cbWritelogToFile->isChecked());
    maximized.reset();

    const QRect desktop = QGuiApplication::primaryScreen()->virtualGeometry();
    // x is 100 pixels short of the desktop's right edge, so a 700-wide frame would run far past
    // it; x is moved while y, the size and the pane height 120 are all kept.
    WriteSettings("[COMMON]\nMainForm=" + std::to_string(desktop.width() - 100) + ",40,700,400,1,120,0,0\n");
    auto offDesktop = Show();
    EXPECT_EQ(offDesktop->pos().y(), 40);
    EXPECT_NE(offDesktop->pos().x(), desktop.width() - 100);
    EXPECT_EQ(offDesktop->frameGeometry().size(), QSize(700, 400));
    EXPECT_EQ(offDesktop->reLog->height(), 120);
}

TEST_F(MainFormTest, TheWindowIsNeverNarrowerThanItsMinimumFrameIncluded) {
    // The stored width 600 is less than FORM_MIN_OUTER_WIDTH, as the check below shows.
    WriteSettings("[COMMON]\nMainForm=100,50,600,500,0,165,0,0\n");
    auto form = Show();
    EXPECT_EQ(form->frameGeometry().width(), FORM_MIN_OUTER_WIDTH) << "a stored narrower width is widened";
    // Shrinking the window to one pixel wide is held at the same minimum.
    form->resize(1, form->height());
    QCoreApplication::processEvents();
    EXPECT_EQ(form->frameGeometry().width(), FORM_MIN_OUTER_WIDTH);
    form.reset();
    const std::string saved = ReadSettings();
    const size_t width = saved.find("MainForm=100,50,");
    ASSERT_NE(width, std::string::npos) << saved;
    // "MainForm=100,50," is 9 + 4 + 3 = 16 characters, so the substring starts at the width field
    // and stoi stops at its comma.
    EXPECT_EQ(std::stoi(saved.substr(width + 16)), FORM_MIN_OUTER_WIDTH) << saved;
}

TEST_F(MainFormTest, AMaximizedWindowSavesItsPresentBounds) {
    auto form = Show();
    form->showMaximized();
    QCoreApplication::processEvents();
    // The bounds of the maximized frame are taken before the window is destroyed.
    const QRect bounds = form->frameGeometry();
    form.reset();
    // The expected text stops after the height's comma, so the fields that follow do not matter.
    const std::string expected = "MainForm=" + std::to_string(bounds.x()) + "," + std::to_string(bounds.y()) + "," +
                                 std::to_string(bounds.width()) + "," + std::to_string(bounds.height()) + ",";
    EXPECT_NE(ReadSettings().find(expected), std::string::npos) << ReadSettings();
}

TEST_F(MainFormTest, FileHistorySkipsEmptyValuesAndKeepsStaleKeys) {
    // Key 1 is empty, so it is skipped and the box gets two items.
    WriteSettings("[FILES]\n0=/fw/a.eraw\n1=\n2=/fw/b.eraw\n");
    auto form = Show(Environment({"externfirmware"}));
    ASSERT_EQ(form->edFWFile->count(), 2);
    EXPECT_EQ(form->edFWFile->itemText(0), "/fw/a.eraw");
    EXPECT_EQ(form->edFWFile->itemText(1), "/fw/b.eraw");
    form.reset();
    const TIniFile saved(dir / "ZVFWLoader.ini");
    // The two items are written back to keys 0 and 1, and the old key 2 is not removed, so it
    // still holds b.
    EXPECT_EQ(saved.ReadString("FILES", "0", ""), "/fw/a.eraw");
    EXPECT_EQ(saved.ReadString("FILES", "1", ""), "/fw/b.eraw");
    EXPECT_EQ(saved.ReadString("FILES", "2", ""), "/fw/b.eraw");
    auto next = Show(Environment({"externfirmware"}));
    // The next start reads three non-empty values, a, b and b, with the duplicate kept.
    EXPECT_EQ(next->edFWFile->count(), 3);
}

TEST_F(MainFormTest, AnUnwritableSettingsFileStillClosesEveryDevice) {
    TSimWorld world(R"({"devices": [{"serial": "5500250", "firmware": "ZVMB-3.0", "bootloader": "ZVMB-1.04"}]})");
    // A folder in the settings file's place makes the write at destruction fail.
    std::filesystem::create_directories(dir / "ZVFWLoader.ini");  // a folder in the file's place
    auto form = Show();
    // Waiting until the device is found and the search is done leaves one open device for the
    // close to handle.
    ASSERT_TRUE(ServeUntil([&] { return form->Core().Devices().Count() == 1 && !form->Core().Searching(); }, 10s));
    // FormDestroy is called directly; the failed write gives one prompt naming the path, and the
    // devices and their panels are still all removed.
    form->FormDestroy();
    EXPECT_EQ(prompts, (std::vector<std::string>{"Unable to write to " + (dir / "ZVFWLoader.ini").string()}));
    EXPECT_TRUE(form->Core().Devices().Empty());
    EXPECT_EQ(form->DevPanel->findChildren<QGroupBox*>().size(), 0);
}

TEST_F(MainFormTest, ClosingDuringAWriteStopsItCleanly) {
    TSimWorld world(R"({"devices": [{"serial": "5500250", "firmware": "ZVMB-3.0", "bootloader": "ZVMB-1.04",
                        "timing": {"partMs": 10}}]})");
    // The fifth field, 1, turns auto-write on, so the connected device starts writing without a
    // click.
    WriteSettings("[COMMON]\nMainForm=10,10,700,500,1,165,0,0\n");
    auto form = Show();
    ASSERT_TRUE(ServeUntil([&] { return form->Core().WritesRunning() > 0; }, 10s));
    // 100 ms lets the write get under way before the close.
    Serve(100ms);
    form->close();
    // close() does not hide the window at once; it stays visible until the write has stopped.
    EXPECT_TRUE(form->isVisible()) << "the window waits for its write to stop";
    ASSERT_TRUE(ServeUntil([&] { return !form->isVisible(); }, 5s));
    // The stopped write is logged as an error in the pane.
    EXPECT_TRUE(PaneText(*form).contains("Ошибка 10 при прошивке"));
    form.reset();
}

}  // namespace
}  // namespace zv
