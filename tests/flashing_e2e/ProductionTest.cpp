// What a production line relies on, through the core over the real binding:
// one record per attempt, the version read back after the start, devices
// that share a serial number, and devices that already hold the image.

#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <regex>

#include "core/EventLog.h"
#include "flashing/FlashPlan.h"
#include "platform/Resources.h"
#include "platform/Sha256.h"
#include "support/Frames.h"
#include "support/LoaderHarness.h"
#include "support/Process.h"
#include "support/Records.h"
#include "support/SimWorld.h"
#include "support/TempDir.h"

namespace zv {
namespace {

using testing_support::CountEvents;
using testing_support::ReadRecords;
using testing_support::SentFrames;
using testing_support::TLoaderHarness;
using testing_support::TSimWorld;
using namespace std::chrono_literals;

// Version string the built-in resource image carries; records of written devices and a confirmed
// start are expected to report it.
constexpr const char* kBuiltInVersion = "ZVMB-3.2";

// Builds one device object for the simulator scenario with fixed firmware, bootloader and
// processor. The more text is pasted just before the closing brace, so it must begin with a comma,
// as in R"(, "locked": true)". The skip test appends a second firmware key and relies on the later
// value being the one the simulator takes.
std::string Device(const std::string& serial, const std::string& library, const std::string& more = "") {
    return R"({"serial": ")" + serial + R"(", "library": ")" + library +
           R"(", "firmware": "ZVMB-3.1", "bootloader": "ZVMB-1.04", "processor": "0x26013F37")" + more + "}";
}

// Finds a record by its numeric serial; records hold serials as numbers while Device takes them as
// strings. A missing serial adds a non-fatal failure and yields an empty value, so the checks that
// follow fail one by one instead of ending the test.
const nlohmann::json& BySerial(const std::vector<nlohmann::json>& records, int serial) {
    for (const auto& r : records)
        if (r["serial"] == serial) return r;
    // Static, so the reference returned for a missing serial outlives the call.
    static const nlohmann::json none;
    ADD_FAILURE() << "no record of " << serial;
    return none;
}

// Presses the write button of every live panel, then blocks until the writes end, so the records
// and counters read afterwards are final.
void WriteAll(TLoaderHarness& loader) {
    for (auto* panel : loader.view.livePanels) panel->Click();
    loader.WaitForWrites();
}

// Supplies dir, the per-test folder that the harness and the record files use.
class Production : public TempDirTest {};

// Device 1101 has sector 11 protected and is still written; 1102 is locked and fails. Two rounds
// give four records, one per device per round.
TEST_F(Production, EveryAttemptLeavesOneWholeRecordWithEveryField) {
    TSimWorld world("{\"devices\": [" + Device("1101", "ftdi", R"(, "protectedSectors": [11])") + "," +
                    Device("1102", "om", R"(, "locked": true)") + "]}");
    TLoaderHarness loader(dir);
    const auto records = dir / "records.jsonl";
    loader.core.SetRecordsFile(records);
    loader.Search();
    WriteAll(loader);
    // counters is (written, failed): one success and one failure per round, so the second round
    // makes it (2, 2).
    EXPECT_EQ(loader.view.counters, std::make_pair(1, 1));
    // The same devices once more: each try is a record of its own.
    WriteAll(loader);
    EXPECT_EQ(loader.view.counters, std::make_pair(2, 2));

    // ReadRecords yields one JSON object per line of the records file; four means no attempt was
    // merged or dropped.
    const auto all = ReadRecords(records);
    ASSERT_EQ(all.size(), 4u);
    // The expected hash is computed from the embedded resource bytes, so the record and the view
    // are checked against the image the loader actually carries.
    const auto image = FindResource("FRMV", "RC_DATA");
    const std::string sha = Sha256Hex(*image);
    EXPECT_EQ(loader.view.firmwareSha256, sha);
    const nlohmann::json& written = BySerial(all, 1101);
    // sectorsProtected 1 comes from protectedSectors [11]; confirmation is "not asked" and
    // versionAfter empty because startApp is off here. host and loaderVersion are copied from the
    // record itself since their values vary; only their presence is checked below.
    const nlohmann::json expected = {{"serial", 1101},
                                     {"library", "ftdi"},
                                     {"processor", "0x26013F37"},
                                     {"firmwareBefore", "ZVMB-3.1"},
                                     {"bootloaderBefore", "ZVMB-1.4"},
                                     {"image", kBuiltInVersion},
                                     {"imageSha256", sha},
                                     {"outcome", "written"},
                                     {"code", 0},
                                     {"lastReplyCode", 128},
                                     {"result", "Обновление прошивки завершено успешно"},
                                     {"level", "success"},
                                     {"interrupted", false},
                                     {"sectorsProtected", 1},
                                     {"confirmation", "not asked"},
                                     {"versionAfter", ""},
                                     {"attempt", 1},
                                     {"host", written["host"]},
                                     {"loaderVersion", written["loaderVersion"]}};
    // Streaming the key names the field in a failure message; fields whose values cannot be fixed
    // in advance are checked one by one after this loop.
    for (const auto& [key, value] : expected.items()) EXPECT_EQ(written[key], value) << key;
    EXPECT_FALSE(written["host"].get<std::string>().empty());
    EXPECT_GT(written["sectorsWritten"].get<int>(), 0);
    // At least one sector of the built-in image is empty and skipped, as sector 12 in the write
    // test shows.
    EXPECT_GE(written["sectorsSkipped"].get<int>(), 1);
    EXPECT_FALSE(written["imageDate"].get<std::string>().empty());
    // Start time: four-digit year, seconds with three decimals and a signed hh:mm offset.
    const std::regex stamp("\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}[+-]\\d\\d:\\d\\d");
    EXPECT_TRUE(std::regex_match(written["started"].get<std::string>(), stamp)) << written["started"];
    // With fixed-width fields and one offset, string order is time order.
    EXPECT_LE(written["started"].get<std::string>(), written["finished"].get<std::string>());

    // The locked device still gets a whole record, with outcome failed and the reply code it ended
    // on.
    const nlohmann::json& locked = BySerial(all, 1102);
    EXPECT_EQ(locked["outcome"], "failed");
    EXPECT_EQ(locked["lastReplyCode"], 138);
    EXPECT_EQ(locked["result"], "Прибор заблокирован");
    // Records are appended in order, so indexes 2 and 3 are the second round. Both carry 2, so
    // attempt counts rounds for each device; a count over all records would give 3 and 4.
    EXPECT_EQ(all[2]["attempt"], 2);
    EXPECT_EQ(all[3]["attempt"], 2);
}

// With writeLogToFile off the write leaves no Logs folder at all. Once it is on, only the second
// attempt lands in the daily file, yet it carries attempt 2: attempts are counted even while
// nothing is recorded.
TEST_F(Production, TheWindowsRecordsGoBesideTheDailyLogOnlyWhileItIsKept) {
    TSimWorld world("{\"devices\": [" + Device("1111", "ftdi") + "]}");
    TLoaderHarness loader(dir);
    loader.core.SetLogFolder(dir / "Logs");
    loader.Search();
    WriteAll(loader);
    EXPECT_FALSE(std::filesystem::exists(dir / "Logs"));
    loader.core.Options().writeLogToFile = true;
    WriteAll(loader);
    // The daily file name is derived from the current time.
    const auto file = dir / "Logs" / DailyRecordFileName(std::chrono::system_clock::now());
    ASSERT_EQ(ReadRecords(file).size(), 1u);
    EXPECT_EQ(ReadRecords(file)[0]["attempt"], 2);
}

// With startApp on, each write is followed by a check that the started application reports the
// image's version, waited for up to confirmTimeout. 1121 reports the new version, 1122 keeps
// ZVMB-3.1, and 1123 has its replies to the named command dropped, up to 99 times.
TEST_F(Production, TheStartedApplicationMustReportTheImagesVersion) {
    TSimWorld world(
        "{\"devices\": [" + Device("1121", "ftdi", R"(, "firmwareAfterWrite": "ZVMB-3.2")") + "," +
        Device("1122", "om") + "," +
        Device("1123", "ftdi", R"(, "faults": [{"kind": "drop", "command": "text", "reply": 1, "count": 99}])") + "]}");
    TLoaderHarness loader(dir);
    loader.core.SetRecordsFile(dir / "records.jsonl");
    loader.core.Options().startApp = true;
    loader.core.Options().confirmTimeout = 1500ms;
    loader.Search();
    WriteAll(loader);

    const auto all = ReadRecords(dir / "records.jsonl");
    // Three records: an unconfirmed write still records its attempt.
    ASSERT_EQ(all.size(), 3u);
    const auto& confirmed = BySerial(all, 1121);
    EXPECT_EQ(confirmed["outcome"], "written");
    EXPECT_EQ(confirmed["confirmation"], "confirmed");
    EXPECT_EQ(confirmed["versionAfter"], kBuiltInVersion);
    // Asked on a fresh open, after the start and the close.
    EXPECT_EQ(CountEvents(world.trace.string(), "1121", "open"), 3u) << "search, write, confirmation";
    EXPECT_EQ(SentFrames(world.trace.string(), "1121").back().header.command, CMD_START_APP);

    // A wrong version after the start turns a completed write into a failure with code
    // WRITE_NOT_CONFIRMED, and the log line names the version the device reported.
    const auto& mismatch = BySerial(all, 1122);
    EXPECT_EQ(mismatch["outcome"], "failed");
    EXPECT_EQ(mismatch["code"], WRITE_NOT_CONFIRMED);
    EXPECT_EQ(mismatch["confirmation"], "mismatch");
    EXPECT_EQ(mismatch["versionAfter"], "ZVMB-3.1");
    EXPECT_EQ(mismatch["result"], "Прошивка не подтверждена");
    // No reply within confirmTimeout gives the same failure code, told apart only by the
    // confirmation field and the log text.
    const auto& silent = BySerial(all, 1123);
    EXPECT_EQ(silent["confirmation"], "no answer");
    EXPECT_EQ(silent["code"], WRITE_NOT_CONFIRMED);
    const auto lines = loader.Lines();
    EXPECT_NE(std::find_if(lines.begin(), lines.end(),
                           [](const std::string& l) {
                               return l.starts_with("Прибор    1122\t") &&
                                      l.ends_with("Прошивка не подтверждена: прибор сообщает версию ZVMB-3.1");
                           }),
              lines.end());
    EXPECT_NE(std::find_if(lines.begin(), lines.end(),
                           [](const std::string& l) { return l.ends_with("не подтверждена: прибор не ответил"); }),
              lines.end());
    // Both unconfirmed writes count as failed, so only 1121 counts as written.
    EXPECT_EQ(loader.view.counters, std::make_pair(1, 2));
}

// listings 2 makes the simulator list 1131 twice, so two panels carry one serial. Auto-write
// leaves both alone and writes only 1132; each search logs the warning once, and a manual press
// still writes.
TEST_F(Production, DevicesSharingASerialNumberAreNamedAndNotWrittenAutomatically) {
    // Listed twice: two attached devices that report one number.
    TSimWorld world("{\"devices\": [" + Device("1131", "ftdi", R"(, "listings": 2)") + "," + Device("1132", "om") +
                    "]}");
    TLoaderHarness loader(dir);
    loader.core.Options().autoWrite = true;
    loader.Search();
    loader.WaitForWrites();
    const std::string warning =
        "Прибор    1131\tОдинаковый серийный номер у приборов FTDI (панель 1) и FTDI (панель 2); автоматически они "
        "не прошиваются";
    auto lines = loader.Lines();
    // Exactly one warning although two panels share the serial, not one per panel.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), warning), 1);
    EXPECT_EQ(loader.view.counters, std::make_pair(1, 0)) << "only the other device was written";
    // No erase frame reached 1131 on either listing.
    for (const auto& frame : SentFrames(world.trace.string(), "1131"))
        EXPECT_NE(frame.header.command, CMD_ERASE_SECTOR) << "identified, never written";

    loader.Search();
    lines = loader.Lines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), warning), 2) << "one warning per search";
    // Pressing a button is the user's own choice.
    loader.view.livePanels[0]->Click();
    loader.WaitForWrites();
    EXPECT_EQ(loader.view.counters, std::make_pair(2, 0));
}

// skipCurrent makes a device that already reports the image's version be skipped without a second
// open. LoadFirmware runs here only to check that the built-in image loads; its blocks are freed
// at once.
TEST_F(Production, ADeviceThatHoldsTheImageAlreadyIsSkippedWhenAsked) {
    TSimWorld world("{\"devices\": [" + Device("1141", "ftdi", R"(, "firmware": "ZVMB-3.2")") + "," +
                    Device("1142", "om") + "]}");
    TLoaderHarness loader(dir);
    loader.core.SetRecordsFile(dir / "records.jsonl");
    loader.core.Options().skipCurrent = true;
    TBlockList blocks;
    TFirmwareVersion version;
    ASSERT_TRUE(loader.core.LoadFirmware(blocks, version));
    ClearBlocks(blocks);
    loader.Search();
    WriteAll(loader);
    const auto all = ReadRecords(dir / "records.jsonl");
    ASSERT_EQ(all.size(), 2u);
    // A skip still leaves a record, naming the image version it matched.
    EXPECT_EQ(BySerial(all, 1141)["outcome"], "skipped");
    EXPECT_EQ(BySerial(all, 1141)["image"], kBuiltInVersion);
    EXPECT_EQ(BySerial(all, 1142)["outcome"], "written");
    EXPECT_EQ(CountEvents(world.trace.string(), "1141", "open"), 1u) << "only the search opened it";
    EXPECT_EQ(loader.view.panels[0]->status, "Версия прошивки уже установлена");
    EXPECT_EQ(loader.view.counters, std::make_pair(1, 0)) << "a skip is neither written nor failed";
}

// WriteDevice starts a write from a key of serial and transport without any panel, and returns
// false with a reason when it cannot. 1152 is listed twice, and 1153 is in application mode.
TEST_F(Production, AFrontEndWithoutPanelsWritesADeviceByItsKeyOrLearnsWhyNot) {
    TSimWorld world("{\"devices\": [" + Device("1151", "ftdi") + "," + Device("1152", "om", R"(, "listings": 2)") +
                    R"(, {"serial": "1153", "library": "ftdi", "mode": "application", "firmware": "ZVMB-3.1"}]})");
    TLoaderHarness loader(dir);
    loader.core.SetRecordsFile(dir / "records.jsonl");
    loader.Search();
    std::string error;
    // The write runs on its own thread, so repeating the key at once finds it busy.
    EXPECT_TRUE(loader.core.WriteDevice({1151, TRANSPORT_FTDI}, error)) << error;
    EXPECT_FALSE(loader.core.WriteDevice({1151, TRANSPORT_FTDI}, error));
    EXPECT_EQ(error, "already being written");
    EXPECT_FALSE(loader.core.WriteDevice({1151, TRANSPORT_OM}, error));
    EXPECT_EQ(error, "not found") << "the key names the library too";
    EXPECT_FALSE(loader.core.WriteDevice({1152, TRANSPORT_OM}, error));
    EXPECT_EQ(error, "another attached device reports the same serial number");
    EXPECT_FALSE(loader.core.WriteDevice({1153, TRANSPORT_FTDI}, error));
    // 1153 accepted the bootloader start, so it must be re-plugged before it can be written.
    EXPECT_EQ(error, STATUS_REPLUG) << "it accepted the bootloader start";
    loader.WaitForWrites();
    // Only the one accepted write leaves a record; refused keys leave none.
    const auto all = ReadRecords(dir / "records.jsonl");
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(BySerial(all, 1151)["outcome"], "written");
    EXPECT_EQ(loader.view.counters, std::make_pair(1, 0));
}

}  // namespace
}  // namespace zv
