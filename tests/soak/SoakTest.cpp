// A fault-matrix soak: rounds of 16 simulated devices (8 per library), each
// with a random fault, searched and written through the core as the front
// ends drive it (automatic writing, a search on every device change, silent
// devices left alone), over the real binding. After every round the outcomes
// are held against the flash, the trace and the registry.
//
//   ZV_SOAK_SEED     the first round's seed (printed; default below)
//   ZV_SOAK_ROUNDS   how many rounds (default 5: 30-60 s under a sanitizer)
//   ZV_SOAK_SECONDS  run rounds until this much time has passed instead
//   ZV_SOAK_ROUND    run only this round of the seed (to replay a failure)
//
// A failure names the device, its fault, the seed and the round: the same
// seed replays the same rounds.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <random>
#include <sstream>
#include <thread>

#include "firmware/FirmwareImage.h"
#include "flashing/FlashPlan.h"
#include "flashing/Frames.h"
#include "flashing/SectorMaps.h"
#include "platform/MessageEndpoint.h"
#include "support/LoaderHarness.h"
#include "support/Process.h"
#include "support/SimWorld.h"
#include "support/TraceReader.h"

namespace zv {
namespace {

using namespace std::chrono_literals;
using testing_support::RunProgram;
using testing_support::TLoaderHarness;
using testing_support::TSimWorld;
using TClock = std::chrono::steady_clock;
using nlohmann::json;

constexpr uint64_t kDefaultSeed = 20261211;
constexpr int kDevices = 16;
constexpr int kSearchesPerRound = 10;  // while the round's writes run
constexpr int kSettlingSearches = 6;   // after them
constexpr const char* kFirmware = "ZVMB-3.1";
constexpr const char* kBootloader = "ZVMB-1.04";
constexpr uint32_t kProcessor = 0x26013F37;

std::optional<uint64_t> EnvNumber(const char* name) {
    const char* text = std::getenv(name);
    if (!text || !*text) return std::nullopt;
    return std::strtoull(text, nullptr, 10);
}

// Which invariant a check belongs to, for the counts printed at the end.
enum TInvariant { kBounded, kSuccessIsWritten, kWrittenIsSuccess, kRegistry, kInvariants };
const char* const kInvariantNames[kInvariants] = {
    "1 bounded (no crash, no hang)", "2 success => image in flash, done frame last",
    "3 outcome agrees (written <=> success, record, counters)", "4 registry holds each device once"};

// A device's part of the scenario and what the side thread does to it.
struct TSoakDevice {
    std::string serial, library;
    json config;
    std::string fault = "none";  // as a failure message names it
    int unplugAtMs = -1;         // after the first search's end; -1: never
    int plugAtMs = -1;           // -1: stays unplugged
    uint32_t penaltyMs = 0;      // what its fault may add to its write
};

struct TRound {
    uint64_t seed = 0;
    int number = 0;
    std::vector<uint8_t> image;  // the .eraw file
    TFlashPlan plan;
    json worldFaults = json::object();
    std::vector<TSoakDevice> devices;
    uint32_t boundMs = 0;

    std::string Name(const std::string& serial) const {
        std::ostringstream out;
        out << "device " << serial;
        for (const auto& d : devices)
            if (d.serial == serial) out << " (" << d.library << ", fault " << d.fault << ")";
        if (!worldFaults.empty()) out << " world faults " << worldFaults.dump();
        out << ", seed " << seed << " round " << number << " (ZV_SOAK_SEED=" << seed << " ZV_SOAK_ROUND=" << number
            << ")";
        return out.str();
    }
};

int Uniform(std::mt19937_64& rng, int low, int high) { return std::uniform_int_distribution<int>(low, high)(rng); }
bool Chance(std::mt19937_64& rng, int percent) { return Uniform(rng, 0, 99) < percent; }

// An image for this round: a random payload whose length and empty sectors
// vary, so the plan's range and skipped sectors do.
std::vector<uint8_t> RandomPayload(std::mt19937_64& rng) {
    std::vector<uint8_t> payload(static_cast<size_t>(Uniform(rng, 0x200, 0xE000)));
    for (auto& b : payload) b = static_cast<uint8_t>(Uniform(rng, 0, 255));
    // Sometimes a 4 KiB sector left empty, which the write skips.
    if (payload.size() > 0x3000 && Chance(rng, 40)) {
        const size_t at = static_cast<size_t>(Uniform(rng, 0, static_cast<int>(payload.size() / 0x1000) - 2)) * 0x1000;
        std::fill(payload.begin() + static_cast<long>(at), payload.begin() + static_cast<long>(at + 0x1000), 0xFF);
    }
    return payload;
}

TFlashPlan PlanOf(std::vector<uint8_t> image) {
    TFirmwareVersion version;
    TBlockList blocks;
    EXPECT_TRUE(ParseFirmwareImage(image, version, blocks, [](LogLevel, const std::string&) {}));
    TDevEntry device("1", -1, TRANSPORT_FTDI);
    device.processorId = kProcessor;
    device.firmwareVersion.parse(kFirmware);
    device.bootloaderVersion.parse(kBootloader);
    device.inBootloader = true;
    TFlashPlan plan = PlanFlash(SelectSectorMap(device, [](LogLevel, const std::string&) {}), blocks);
    ClearBlocks(blocks);
    return plan;
}

TRound MakeRound(uint64_t seed, int number) {
    std::mt19937_64 rng(seed * 1000003u + static_cast<uint64_t>(number));
    TRound round;
    round.seed = seed;
    round.number = number;
    round.image = PackFirmwareImage("ZVMB-3.2", std::nullopt, RandomPayload(rng));
    round.plan = PlanOf(round.image);

    // Calls a write makes: the search's three queries, then per data sector an
    // erase and its parts (a part goes out in 64-byte chunks), then the done frame.
    int sectors = 0, parts = 0;
    for (int32_t s = round.plan.firstSector; s <= round.plan.lastSector; ++s) {
        if (!round.plan.SectorHasData(s)) continue;
        ++sectors;
        parts += static_cast<int>(round.plan.map.table[s].size / FRAME_PART_SIZE);
    }
    const int replies = 3 + sectors + parts + 1;
    const int writeCalls = 3 + sectors + parts * 9 + 1;

    if (Chance(rng, 25)) round.worldFaults["ftdi"]["failListing"] = json::array({Uniform(rng, 1, 3)});
    if (Chance(rng, 25)) round.worldFaults["ftdi"]["emptyDescriptions"] = Chance(rng, 85) ? Uniform(rng, 1, 8) : 55;
    if (Chance(rng, 25)) round.worldFaults["om"]["failListing"] = json::array({Uniform(rng, 1, 3)});

    uint32_t worstMs = 0;
    for (int i = 0; i < kDevices; ++i) {
        TSoakDevice d;
        d.library = i % 2 ? "om" : "ftdi";
        d.serial = std::to_string(100000 + number % 1000 * 100 + i);
        const json timing = {{"frameMs", Uniform(rng, 0, 3)},       {"eraseMs", Uniform(rng, 0, 30)},
                             {"eraseLargeMs", Uniform(rng, 0, 60)}, {"partMs", Uniform(rng, 0, 4)},
                             {"textMs", Uniform(rng, 0, 30)},       {"frameIdleMs", Uniform(rng, 300, 2000)}};
        d.config = {{"serial", d.serial},        {"library", d.library},      {"firmware", kFirmware},
                    {"bootloader", kBootloader}, {"processor", "0x26013F37"}, {"timing", timing}};
        json fault;
        // A reply fault: any reply of the search or the write, or the done frame's own.
        auto onReply = [&](const char* kind) {
            fault = {{"kind", kind}};
            if (Chance(rng, 25)) {
                fault["command"] = CMD_FLASH_DONE;
                fault["reply"] = 1;
            } else {
                fault["reply"] = Uniform(rng, 1, replies);
            }
            if (Chance(rng, 25)) fault["count"] = Uniform(rng, 2, 3);
        };
        switch (Uniform(rng, 0, 12)) {
            case 0: break;
            case 1: onReply("drop"); break;
            case 2:
                onReply("shorten");
                fault["bytes"] = Uniform(rng, 0, 13);
                break;
            case 3: onReply("corrupt"); break;
            case 4: onReply("wrongEcho"); break;
            case 5: onReply("noPayload"); break;
            case 6:
                onReply("split");
                fault["bytes"] = Uniform(rng, 1, 13);
                fault["gapMs"] = Uniform(rng, 0, 1500);
                d.penaltyMs = fault["gapMs"].get<uint32_t>();
                break;
            case 7:
                fault = {{"kind", "partialChunk"},
                         {"write", Chance(rng, 25) ? writeCalls : Uniform(rng, 1, writeCalls)},
                         {"bytes", Uniform(rng, 0, 13)}};
                break;
            case 8:
                fault = {{"kind", "refuseOpen"}, {"from", Uniform(rng, 1, 3)}};
                if (Chance(rng, 70)) fault["count"] = Uniform(rng, 1, 2);
                break;
            case 9:
            case 10: {
                const bool read = Chance(rng, 50);
                fault = {{"kind", "hang"},
                         {read ? "read" : "write", Uniform(rng, 1, read ? replies : writeCalls)},
                         {"ms", Uniform(rng, 1, 1500)}};
                d.penaltyMs = fault["ms"].get<uint32_t>();
                break;
            }
            case 11:
                d.fault = "unplug";
                d.unplugAtMs = Uniform(rng, 0, 3000);
                break;
            case 12:
                d.fault = "replug";
                d.unplugAtMs = Uniform(rng, 0, 3000);
                d.plugAtMs = d.unplugAtMs + Uniform(rng, 50, 1500);
                break;
        }
        if (!fault.is_null()) {
            d.config["faults"] = json::array({fault});
            d.fault = fault.dump();
        }
        if (d.unplugAtMs >= 0) d.fault += " at " + std::to_string(d.unplugAtMs) + " ms";
        if (d.plugAtMs >= 0) d.fault += ", plugged again at " + std::to_string(d.plugAtMs) + " ms";
        // Its write at the worst: every reply at its slowest, under a
        // sanitizer on a shared machine, three sends of a few, and the fault.
        const uint32_t slowest = timing["frameMs"].get<uint32_t>() + timing["partMs"].get<uint32_t>() + 40;
        worstMs = std::max(worstMs, replies * slowest + 4 * 3 * 1100 + 2 * d.penaltyMs + 3000);
        round.devices.push_back(std::move(d));
    }
    // Writes run side by side; searches one after the other, each probing
    // every new device (three queries, up to 0.7 s each when one is silent)
    // and listing the FTDI devices up to 50 times 100 ms.
    const uint32_t searchMs = kDevices * (3 * 700 + 1600) + 6000;
    round.boundMs = worstMs + 3000 + (kSearchesPerRound + kSettlingSearches) * searchMs;
    return round;
}

std::string Scenario(const TRound& round) {
    json scenario = round.worldFaults;
    scenario["devices"] = json::array();
    for (const auto& d : round.devices) scenario["devices"].push_back(d.config);
    return scenario.dump();
}

// One write attempt as the core ended it.
struct TAttempt {
    int32_t errorCode = 0;
    uint64_t endMicros = 0;  // CLOCK_MONOTONIC, as the trace
    std::string status, record;
};

uint64_t NowMicros() {
    return static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::microseconds>(TClock::now().time_since_epoch()).count());
}

// Whether the bytes the loader wrote to `serial` in (from, to] end with the
// done frame, whole.
bool DoneFrameLast(const std::vector<zvsim::TTraceEvent>& trace, const std::string& serial, uint64_t from,
                   uint64_t to) {
    std::vector<uint8_t> stream;
    for (const auto& e : trace)
        if (e.serial == serial && e.kind == "write" && e.micros > from && e.micros <= to)
            stream.insert(stream.end(), e.bytes.begin(), e.bytes.end());
    const auto done = BuildQueryFrame(CMD_FLASH_DONE);
    return stream.size() >= done.size() && std::equal(done.begin(), done.end(), stream.end() - done.size());
}

// Every sector of the plan that holds data holds the image's bytes.
bool HoldsImage(const TFlashPlan& plan, const std::vector<uint8_t>& flash) {
    for (int32_t s = plan.firstSector; s <= plan.lastSector; ++s) {
        if (!plan.SectorHasData(s)) continue;
        const TSectorInfo& info = plan.map.table[s];
        if (flash.size() < info.offset + info.size) return false;
        if (!std::equal(plan.flashImage.begin() + info.offset, plan.flashImage.begin() + info.offset + info.size,
                        flash.begin() + info.offset))
            return false;
    }
    return true;
}

class TSoak {
public:
    explicit TSoak(uint64_t seed) : FSeed(seed) {}

    // One round; false when it could not go on (a hang): the test stops there.
    bool RunRound(int number);
    void Print(int rounds, double seconds) const {
        std::printf("soak: seed %llu, %d rounds, %.1f s\n", static_cast<unsigned long long>(FSeed), rounds, seconds);
        for (int i = 0; i < kInvariants; ++i)
            std::printf("soak: invariant %s: %d checks\n", kInvariantNames[i], FChecks[i]);
        std::printf("soak: writes %d succeeded, %d failed\n", FSucceeded, FFailed);
        std::fflush(stdout);
    }

private:
    // A failed check shows the log lines of the device it names.
    void Check(TInvariant invariant, bool ok, const std::string& what, const std::string& serial = {}) {
        ++FChecks[invariant];
        EXPECT_TRUE(ok) << "invariant " << kInvariantNames[invariant] << ": " << what;
        if (ok || serial.empty() || !FLines) return;
        for (const auto& line : *FLines)
            if (line.find(" " + serial + "\t") != std::string::npos) std::printf("  %s\n", line.c_str());
    }
    const std::vector<std::string>* FLines = nullptr;

    uint64_t FSeed;
    int FChecks[kInvariants] = {};
    int FSucceeded = 0, FFailed = 0;
};

bool TSoak::RunRound(int number) {
    const TRound round = MakeRound(FSeed, number);
    TSimWorld world(Scenario(round));
    const std::string imageFile = (world.dir / "soak.eraw").string();
    {
        std::ofstream out(imageFile, std::ios::binary);
        out.write(reinterpret_cast<const char*>(round.image.data()), static_cast<std::streamsize>(round.image.size()));
    }
    // Plug and unplug post to the window's endpoint: to none of this machine's.
    const std::vector<std::string> toolEnvironment = {"ZVSIM_SCENARIO=" + world.scenario.string(),
                                                      "ZVSIM_WORLD=" + world.world.string(),
                                                      "XDG_RUNTIME_DIR=" + world.dir.string()};
    auto tool = [&](std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), testing_support::ProgramFile(testing_support::BuildDir() + "/bin/zvsim"));
        return RunProgram(arguments, {toolEnvironment, {}, {}}, 30s);
    };

    auto loader = std::make_unique<TLoaderHarness>(world.dir);
    FLines = &loader->view.lines;
    TLoaderCore& core = loader->core;
    core.Options().autoWrite = true;
    core.SetExternFirmware(true);
    core.SetFirmwareFile(imageFile);
    std::map<std::string, std::vector<TAttempt>> attempts;
    core.SetWriteObserver([&](const TWriteThread& thread, const TWriteOutcome& outcome) {
        attempts[std::to_string(thread.Device->serialNumber)].push_back(
            {thread.ErrorCode, NowMicros(), outcome.status, {}});
    });
    std::vector<TWriteRecord> records;
    core.SetRecordObserver([&](const TWriteRecord& record) { records.push_back(record); });

    const auto start = TClock::now();
    const auto deadline = start + std::chrono::milliseconds(round.boundMs);
    std::atomic<int> changes{0};
    std::atomic<bool> sideDone{false};
    std::atomic<int> toolFailures{0};
    std::thread side;
    int searches = 0;
    std::optional<TClock::time_point> searchAt = TClock::now();
    bool searching = false, firstSearchEnded = false;
    int seenChanges = 0;

    // The front ends' loop: a search when one is due, another after a search
    // that a silent device failed (without that device), one after each
    // device change, until everything has ended or the bound has passed.
    auto serve = [&](bool autoWrite) {
        core.Options().autoWrite = autoWrite;
        for (;;) {
            const auto now = TClock::now();
            if (now >= deadline) return false;
            if (const int c = changes.load(); c != seenChanges) {
                seenChanges = c;
                if (const auto due = core.DeviceChanged(DBT_DEVNODES_CHANGED)) {
                    searchAt = *due;
                    core.SetLeftAlone({});
                }
            }
            if (searchAt && now >= *searchAt && !core.Searching() && searches < kSearchesPerRound) {
                searchAt.reset();
                ++searches;
                searching = true;
                core.StartDeviceSearch();
            }
            if (searching && !core.Searching()) {
                searching = false;
                if (!firstSearchEnded) {
                    firstSearchEnded = true;
                    // Unplugs and replugs while the writes run.
                    side = std::thread([&] {
                        std::vector<std::pair<int, std::pair<std::string, std::string>>> plan;
                        for (const auto& d : round.devices) {
                            if (d.unplugAtMs >= 0) plan.push_back({d.unplugAtMs, {"unplug", d.serial}});
                            if (d.plugAtMs >= 0) plan.push_back({d.plugAtMs, {"plug", d.serial}});
                        }
                        std::sort(plan.begin(), plan.end());
                        const auto from = TClock::now();
                        for (const auto& [at, action] : plan) {
                            std::this_thread::sleep_until(from + std::chrono::milliseconds(at));
                            if (tool({action.first, action.second}).code != 0) ++toolFailures;
                            ++changes;
                        }
                        sideDone = true;
                    });
                }
                const std::vector<TDeviceKey>& silent = core.LastSearchUnanswered();
                if (!silent.empty()) {
                    std::vector<TDeviceKey> alone = core.LeftAlone();
                    for (const TDeviceKey& key : silent)
                        if (std::find(alone.begin(), alone.end(), key) == alone.end()) alone.push_back(key);
                    core.SetLeftAlone(std::move(alone));
                    searchAt = TClock::now() + 100ms;
                }
            }
            const bool idle = !searching && !core.Searching() && core.WritesRunning() == 0 &&
                              (!searchAt || searches >= kSearchesPerRound) && changes.load() == seenChanges;
            if (idle && sideDone) return true;
            if (idle && !firstSearchEnded && searches >= kSearchesPerRound) return true;
            loader->queue.WaitAndProcess(TClock::now() + 20ms);
        }
    };

    bool ended = serve(true);
    // Settling: searches without writing until two in a row find the same
    // devices and none is silent, so a failed listing of the round is over.
    std::vector<TDeviceKey> before;
    for (int settle = 0; ended && settle < kSettlingSearches; ++settle) {
        searchAt = TClock::now();
        searches = std::min(searches, kSearchesPerRound - 1);
        ended = serve(false);
        std::vector<TDeviceKey> now;
        for (const TDevEntry* e : loader->Devices()) now.push_back(e->Key());
        if (settle > 0 && now == before && core.LastSearchUnanswered().empty()) break;
        before = std::move(now);
    }

    if (side.joinable()) side.join();
    Check(kBounded, ended,
          "the round's searches and writes did not end within " + std::to_string(round.boundMs) + " ms, seed " +
              std::to_string(FSeed) + " round " + std::to_string(number));
    if (!ended) {
        for (const TDevEntry* e : loader->Devices())
            if (e->writeThread)
                ADD_FAILURE() << "still writing after the bound: " << round.Name(std::to_string(e->serialNumber));
        if (core.Searching()) ADD_FAILURE() << "still searching after the bound, seed " << FSeed << " round " << number;
        // Shutdown leaves what still runs; nothing more can be judged.
        FLines = nullptr;
        return false;
    }
    EXPECT_EQ(toolFailures.load(), 0) << "zvsim plug/unplug failed, seed " << FSeed << " round " << number;

    // 2 and 3: the outcome of every attempt against the trace and the flash.
    const auto trace = zvsim::LoadTrace(world.trace);
    int written = 0, failed = 0;
    for (const auto& d : round.devices) {
        const auto it = attempts.find(d.serial);
        if (it == attempts.end()) continue;
        uint64_t from = 0;
        const auto& list = it->second;
        for (size_t i = 0; i < list.size(); ++i) {
            const TAttempt& a = list[i];
            const bool success = a.errorCode == WRITE_OK;
            (success ? written : failed)++;
            const bool doneLast = DoneFrameLast(trace, d.serial, from, a.endMicros);
            const std::string name = round.Name(d.serial) + ", attempt " + std::to_string(i + 1) + " code " +
                                     std::to_string(a.errorCode) + " \"" + a.status + "\"";
            if (success) Check(kSuccessIsWritten, doneLast, "success without the done frame last: " + name, d.serial);
            if (i + 1 == list.size()) {
                const bool holds = HoldsImage(round.plan, world.Flash(d.serial));
                if (success) Check(kSuccessIsWritten, holds, "success without the image in flash: " + name, d.serial);
                Check(kWrittenIsSuccess, success || !(holds && doneLast),
                      "image in flash and the done frame last, yet reported as a failure: " + name, d.serial);
            } else {
                Check(kWrittenIsSuccess, success || !doneLast,
                      "the done frame was the last frame, yet reported as a failure: " + name, d.serial);
            }
            from = a.endMicros;
        }
    }
    FSucceeded += written;
    FFailed += failed;
    // The record and the counters say what the write observer saw.
    Check(kWrittenIsSuccess, core.Counters().written == written && core.Counters().failed == failed,
          "counters " + std::to_string(core.Counters().written) + "/" + std::to_string(core.Counters().failed) +
              " for " + std::to_string(written) + "/" + std::to_string(failed) + ", seed " + std::to_string(FSeed) +
              " round " + std::to_string(number));
    std::map<std::string, size_t> seen;
    for (const TWriteRecord& r : records) {
        const std::string serial = std::to_string(r.serial);
        const size_t k = seen[serial]++;
        const auto it = attempts.find(serial);
        const bool known = it != attempts.end() && k < it->second.size();
        Check(kWrittenIsSuccess,
              known && (r.outcome == OUTCOME_WRITTEN) == (it->second[k].errorCode == WRITE_OK) &&
                  r.code == it->second[k].errorCode,
              "record \"" + r.outcome + "\" code " + std::to_string(r.code) + " disagrees: " + round.Name(serial));
    }

    // 4: the registry against the world: each plugged device once, unless
    // left alone as silent; no unplugged one.
    const std::string listing = tool({"list"}).out;
    std::map<std::string, bool> plugged;
    std::istringstream lines(listing);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream fields(line);
        std::string serial, library, state;
        fields >> serial >> library >> state;
        plugged[serial] = state == "plugged";
    }
    Check(kRegistry, plugged.size() == static_cast<size_t>(kDevices),
          "zvsim list shows " + std::to_string(plugged.size()) + " devices, seed " + std::to_string(FSeed) + " round " +
              std::to_string(number));
    const auto alone = core.LeftAlone();
    for (const auto& d : round.devices) {
        const TDeviceKey key{std::stoi(d.serial), d.library == "om" ? TRANSPORT_OM : TRANSPORT_FTDI};
        size_t count = 0;
        for (const TDevEntry* e : loader->Devices()) count += e->Key() == key;
        const bool isAlone = std::find(alone.begin(), alone.end(), key) != alone.end();
        const bool in = plugged[d.serial];
        Check(kRegistry, count <= 1, "registered " + std::to_string(count) + " times: " + round.Name(d.serial));
        if (!in)
            Check(kRegistry, count == 0, "unplugged, yet registered: " + round.Name(d.serial), d.serial);
        else if (!isAlone)
            Check(kRegistry, count == 1, "plugged and answering, yet not registered: " + round.Name(d.serial),
                  d.serial);
    }
    for (const TDevEntry* e : loader->Devices()) {
        const std::string serial = std::to_string(e->serialNumber);
        Check(kRegistry,
              std::any_of(round.devices.begin(), round.devices.end(),
                          [&](const TSoakDevice& d) { return d.serial == serial; }),
              "a registry entry of no device of the world: " + round.Name(serial));
    }

    // Each device's last write ended within the round's bound.
    const auto deadlineMicros = static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::microseconds>(deadline.time_since_epoch()).count());
    for (const auto& [serial, list] : attempts)
        Check(kBounded, list.back().endMicros <= deadlineMicros, "write ended past the bound: " + round.Name(serial));
    FLines = nullptr;
    loader.reset();
    return true;
}

TEST(Soak, FaultMatrix) {
    const uint64_t seed = EnvNumber("ZV_SOAK_SEED").value_or(kDefaultSeed);
    const auto seconds = EnvNumber("ZV_SOAK_SECONDS");
    const int rounds = static_cast<int>(EnvNumber("ZV_SOAK_ROUNDS").value_or(seconds ? 1000000 : 5));
    std::printf("soak: seed %llu (ZV_SOAK_SEED), %s\n", static_cast<unsigned long long>(seed),
                seconds ? ("for " + std::to_string(*seconds) + " s (ZV_SOAK_SECONDS)").c_str()
                        : (std::to_string(rounds) + " rounds (ZV_SOAK_ROUNDS)").c_str());
    std::fflush(stdout);
    TSoak soak(seed);
    const auto start = TClock::now();
    if (const auto only = EnvNumber("ZV_SOAK_ROUND")) {
        soak.RunRound(static_cast<int>(*only));
        soak.Print(1, std::chrono::duration<double>(TClock::now() - start).count());
        return;
    }
    int done = 0;
    for (; done < rounds; ++done) {
        if (seconds && TClock::now() - start >= std::chrono::seconds(*seconds)) break;
        const auto roundStart = TClock::now();
        const bool goOn = soak.RunRound(done);
        std::printf("soak: round %d took %.1f s\n", done,
                    std::chrono::duration<double>(TClock::now() - roundStart).count());
        std::fflush(stdout);
        if (!goOn || testing::Test::HasFailure()) {
            ++done;
            break;
        }
    }
    soak.Print(done, std::chrono::duration<double>(TClock::now() - start).count());
}

}  // namespace
}  // namespace zv
