// The native window writing simulated devices with automatic writing on:
// several at once over both libraries, one that must be plugged in again
// first, and a locked one; what the panels, the log pane, the counters, the
// log file, the records and the devices' flash show afterwards.

#include <gtest/gtest.h>

#include <regex>
#include <sstream>

#include "LoaderWindowFixture.h"
#include "core/LoaderCore.h"
#include "flashing/FlashPlan.h"
#include "flashing/Frames.h"
#include "flashing/WriteOutcome.h"
#include "form/FormTexts.h"
#include "support/BuiltInImage.h"
#include "support/Frames.h"

namespace zv {
namespace {

using namespace std::chrono_literals;
using testing_support::Device;
using testing_support::Devices;
using testing_support::DEVICES_SETTLE;
using testing_support::HoldsBuiltInImage;
using testing_support::LoaderWindowTest;
using testing_support::TDevicePanelWindow;
using testing_support::TLoaderWindow;
using testing_support::TSimWorld;
using testing_support::WaitUntil;
using testing_support::WRITING_SETTINGS;
using testing_support::WrittenAtOnce;

const std::string WRITTEN = DescribeWrite(WRITE_OK, STATUS_OK, 0, "").status;

// Every panel of `serials` shows `status`, or the wait ran out.
bool Settled(const TLoaderWindow& window, const std::vector<std::string>& serials,
             const std::vector<std::string>& statuses) {
    return WaitUntil(
        [&] {
            for (size_t i = 0; i < serials.size(); ++i)
                if (window.Panel(serials[i]).Status() != statuses[i]) return false;
            return true;
        },
        DEVICES_SETTLE);
}

std::string Statuses(const TLoaderWindow& window) {
    std::string all;
    for (const TDevicePanelWindow& panel : window.Panels()) all += panel.Text() + ": " + panel.Status() + "\n";
    return all;
}

TEST_F(LoaderWindowTest, ThreeDevicesOverBothLibrariesAreWrittenAtOnce) {
    const std::vector<std::string> serials = {"5500311", "5500312", "7100042"};
    TSimWorld world(Devices({Device(serials[0], "ftdi"), Device(serials[1], "ftdi"), Device(serials[2], "om")}));
    WriteSettings(WRITING_SETTINGS);
    auto loader = Start();
    const TLoaderWindow window = Window(*loader);
    ASSERT_TRUE(window);
    ASSERT_TRUE(Settled(window, serials, {WRITTEN, WRITTEN, WRITTEN})) << Statuses(window) << window.LogText();

    EXPECT_EQ(window.Panels().size(), 3u);
    EXPECT_EQ(window.Text(TControlId::lblCounters), CounterText(3, 0));
    for (const std::string& serial : serials) {
        const TDevicePanelWindow panel = window.Panel(serial);
        EXPECT_EQ(panel.Progress(), 100) << serial;
        EXPECT_TRUE(panel.WriteEnabled()) << serial << ": the button comes back after the write";
        EXPECT_EQ(panel.Control(TPanelControlId::lblSerial).Text(), serial);
        EXPECT_TRUE(HoldsBuiltInImage(Flash(world, serial))) << serial;
        // A success is drawn green.
        const auto status = panel.Control(TPanelControlId::lblMessage).Capture();
        ASSERT_TRUE(status) << "the status line cannot be read from the screen";
        EXPECT_GT(status->Count(testing_support::Green), 0u) << serial;
        EXPECT_EQ(status->Count(testing_support::Red), 0u) << serial;
    }

    // At once: every device got its first part before any got its last.
    EXPECT_TRUE(WrittenAtOnce(world.trace, serials));

    // The pane draws what came in a little later than the panels change.
    std::string pane;
    const auto paneTells = [&] {
        pane = window.LogText();
        for (const std::string& serial : serials)
            if (!std::regex_search(
                    pane, std::regex(DevicePrefix(std::stoi(serial)) + "\\( *[0-9]+\\)Прошивка завершена успешно\n")))
                return false;
        return true;
    };
    EXPECT_TRUE(WaitUntil(paneTells, 10s)) << pane;

    // Each device's lines reach the day's file as the pane shows them, in
    // Windows-1251 with CR LF.
    const std::string file = RawLog();
    size_t deviceLines = 0;
    std::istringstream lines(pane);
    for (std::string line; std::getline(lines, line);) {
        for (const std::string& serial : serials) {
            if (line.rfind(DevicePrefix(std::stoi(serial)), 0) != 0) continue;
            ++deviceLines;
            EXPECT_NE(file.find("]\t" + Utf8ToCp1251(line) + "\r\n"), std::string::npos) << line;
        }
    }
    EXPECT_GT(deviceLines, 3u * 10) << pane;

    const auto records = Records();
    ASSERT_EQ(records.size(), 3u);
    for (const auto& record : records) {
        EXPECT_EQ(record["outcome"], OUTCOME_WRITTEN) << record.dump();
        EXPECT_EQ(record["library"], record["serial"] == 7100042 ? "om" : "ftdi") << record.dump();
        EXPECT_EQ(record["image"], "ZVMB-3.2") << record.dump();
    }
    Close(*loader, window);
}

// A device running its application is switched to its bootloader and asks
// to be plugged in again; the unplug and the plug reach the window as the
// system's device change, and the device found again is written.
TEST_F(LoaderWindowTest, ADeviceInItsApplicationIsWrittenAfterAReplug) {
    TSimWorld world(Devices({R"({"serial": "5500250", "library": "ftdi", "mode": "application",
                                 "firmware": "ZVMB-3.1 TR", "processor": "0x26013F37"})"}));
    WriteSettings(WRITING_SETTINGS);
    auto loader = Start();
    const TLoaderWindow window = Window(*loader);
    ASSERT_TRUE(window);
    ASSERT_TRUE(Settled(window, {"5500250"}, {STATUS_REPLUG})) << Statuses(window) << window.LogText();
    const TDevicePanelWindow asking = window.Panel("5500250");
    EXPECT_FALSE(asking.WriteEnabled());
    EXPECT_EQ(asking.Control(TPanelControlId::lblBootVer).Text(), "");
    EXPECT_EQ(asking.Progress(), 0);

    world.Unplug("5500250");
    ASSERT_TRUE(WaitUntil([&] { return !window.Panel("5500250"); }, DEVICES_SETTLE))
        << "the unplug did not reach the window\n"
        << window.LogText();
    world.Plug("5500250");
    ASSERT_TRUE(Settled(window, {"5500250"}, {WRITTEN})) << Statuses(window) << window.LogText();
    const TDevicePanelWindow written = window.Panel("5500250");
    EXPECT_NE(written.Control(TPanelControlId::lblBootVer).Text(), "") << "found again in its bootloader";
    EXPECT_EQ(written.Progress(), 100);
    EXPECT_TRUE(HoldsBuiltInImage(Flash(world, "5500250")));
    EXPECT_EQ(window.Text(TControlId::lblCounters), CounterText(1, 0));
    Close(*loader, window);
}

TEST_F(LoaderWindowTest, ALockedDeviceFailsInRedWhileTheOtherIsWritten) {
    TSimWorld world(Devices({Device("5500411", "ftdi", R"(, "locked": true)"), Device("7100411", "om")}));
    WriteSettings(WRITING_SETTINGS);
    auto loader = Start();
    const TLoaderWindow window = Window(*loader);
    ASSERT_TRUE(window);
    const TWriteOutcome locked = DescribeWrite(WRITE_ERASE_FAILED, STATUS_LOCKED, 0, "");
    ASSERT_TRUE(Settled(window, {"5500411", "7100411"}, {locked.status, WRITTEN}))
        << Statuses(window) << window.LogText();

    const std::string line = LogLine(5500411, locked.logText);
    EXPECT_TRUE(WaitUntil([&] { return window.LogText().find(line + "\n") != std::string::npos; }, 10s))
        << window.LogText();
    EXPECT_NE(Log().find(line + "\r\n"), std::string::npos) << Log();
    EXPECT_EQ(window.Text(TControlId::lblCounters), CounterText(1, 1));
    const TDevicePanelWindow panel = window.Panel("5500411");
    EXPECT_TRUE(panel.WriteEnabled()) << "the button comes back after a failed write";
    const auto status = panel.Control(TPanelControlId::lblMessage).Capture();
    ASSERT_TRUE(status) << "the status line cannot be read from the screen";
    EXPECT_GT(status->Count(testing_support::Red), 0u);
    EXPECT_EQ(status->Count(testing_support::Green), 0u);
    EXPECT_TRUE(HoldsBuiltInImage(Flash(world, "7100411")));
    Close(*loader, window);
}

}  // namespace
}  // namespace zv
