#pragma once
// The built usbfwloader.exe started as a user starts it, from a copy in a
// scratch folder of the test's own (its settings and logs land beside it),
// with the simulator's driver libraries first on its search path, and its
// window driven from this process.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "WindowDriver.h"
#include "core/EventLog.h"
#include "core/Settings.h"
#include "core/WriteRecord.h"
#include "platform/Text.h"
#include "platform/windows/Wide.h"
#include "support/Process.h"
#include "support/Records.h"
#include "support/SimWorld.h"
#include "support/TempDir.h"

namespace zv::testing_support {

using namespace std::chrono_literals;

// Finding a window or a device may wait on Wine starting a program on a
// loaded machine; a write of the built-in image on three zero-latency
// devices takes seconds. Bounds far past both.
inline constexpr std::chrono::seconds WINDOW_APPEARS{60};
inline constexpr std::chrono::seconds DEVICES_SETTLE{120};

// "MainForm" with automatic writing and the log file on, tall enough for
// three panels.
inline constexpr const char* WRITING_SETTINGS = "[COMMON]\r\nMainForm=10,10,700,600,1,165,1,0\r\n";

class LoaderWindowTest : public TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        ASSERT_FALSE(BuildDir().empty()) << "ZV_BUILD_DIR is not set";
        const std::filesystem::path built = std::filesystem::path(BuildDir()) / "bin" / "usbfwloader.exe";
        ASSERT_TRUE(std::filesystem::exists(built)) << built << " is not built (target usbfwloader)";
        const char* display = std::getenv("DISPLAY");
        ASSERT_TRUE(display && *display)
            << "no DISPLAY: Wine draws the window on an X server; scripts/with-display starts one";
        // Another loader's window would take this test's messages, and its
        // mutex would make this loader a second instance.
        ASSERT_FALSE(TLoaderWindow::Find(0ms)) << "another loader's window is open";
        std::filesystem::copy_file(built, dir / "usbfwloader.exe");
    }

    void WriteSettings(const std::string& text) const {
        std::ofstream(dir / SETTINGS_FILE_NAME, std::ios::binary) << text;
    }
    std::string Settings() const { return ReadText(dir / SETTINGS_FILE_NAME); }

    // Without `drivers` the child's search path holds the system's folders
    // only, whatever this test's own path holds.
    std::unique_ptr<TProcess> Start(const std::vector<std::string>& arguments = {}, bool drivers = true) {
        std::vector<std::string> argv = {(dir / "usbfwloader.exe").string()};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        std::vector<std::string> environment;
        if (drivers) {
            environment.push_back(LibrarySearchPath(ZV_SIM_DIR));
        } else {
            wchar_t system[MAX_PATH] = {}, windows[MAX_PATH] = {};
            GetSystemDirectoryW(system, MAX_PATH);
            GetWindowsDirectoryW(windows, MAX_PATH);
            environment.push_back("PATH=" + Utf8(system) + ";" + Utf8(windows));
        }
        const std::string tag = std::to_string(starts++);
        return std::make_unique<TProcess>(
            argv, TProcess::TOptions{environment, dir / ("out-" + tag + ".txt"), dir / ("err-" + tag + ".txt")});
    }

    // The started loader's window once it has shown itself; a null one, with
    // the failure said, when it does not.
    TLoaderWindow Window(TProcess& loader) const {
        const TLoaderWindow window = TLoaderWindow::Find(WINDOW_APPEARS);
        if (!window) {
            ADD_FAILURE() << "no window of class TMainForm appeared\n" << loader.Err();
        } else if (!window.WaitShown(WINDOW_APPEARS)) {
            ADD_FAILURE() << "the window did not show itself with the image loaded\n" << window.LogText();
            return {};
        }
        return window;
    }

    // Closes the window as the user would and expects the process's normal
    // end within `within`.
    void Close(TProcess& loader, const TLoaderWindow& window, std::chrono::milliseconds within = 30s) const {
        EXPECT_TRUE(window.Post(WM_CLOSE));
        EXPECT_EQ(loader.Wait(within), 0) << loader.Err();
    }

    // Today's log file as it is on disk (Windows-1251), and converted.
    std::string RawLog() const { return ReadText(dir / "Logs" / DailyLogFileName(std::chrono::system_clock::now())); }
    std::string Log() const { return Cp1251ToUtf8(RawLog()); }
    std::vector<nlohmann::json> Records() const {
        return ReadRecords(dir / "Logs" / DailyRecordFileName(std::chrono::system_clock::now()));
    }

    // The device's flash as `zvsim flash` prints it.
    std::vector<uint8_t> Flash(const TSimWorld& world, const std::string& serial) const {
        const auto out = dir / ("flash-" + serial + ".bin");
        const TRunResult run =
            RunProgram({ProgramFile(BuildDir() + "/bin/zvsim"), "flash", serial},
                       {{"ZVSIM_SCENARIO=" + world.scenario.string(), "ZVSIM_WORLD=" + world.world.string()}, out, {}});
        EXPECT_EQ(run.code, 0) << run.err;
        return std::vector<uint8_t>(run.out.begin(), run.out.end());
    }

private:
    int starts = 0;
};

// A device in its bootloader on processor 0x26013F37, where the built-in
// image lands at 0xA000 (support/BuiltInImage.h).
inline std::string Device(const std::string& serial, const std::string& library, const std::string& more = "") {
    return R"({"serial": ")" + serial + R"(", "library": ")" + library +
           R"(", "firmware": "ZVMB-3.0", "bootloader": "ZVMB-1.04", "processor": "0x26013F37")" + more + "}";
}
inline std::string Devices(const std::vector<std::string>& devices) {
    std::string list;
    for (const std::string& d : devices) list += (list.empty() ? "" : ",") + d;
    return R"({"devices": [)" + list + "]}";
}

// The colours of a status line, as the panel draws its level: some pixels of
// the glyphs are the pure colour, whatever smoothing the system applies.
inline bool Red(uint8_t r, uint8_t g, uint8_t b) { return r >= 200 && g <= 60 && b <= 60; }
inline bool Green(uint8_t r, uint8_t g, uint8_t b) { return r <= 60 && g >= 100 && g <= 160 && b <= 60; }

}  // namespace zv::testing_support
