/*
 * Reads a JSON scenario into a TScenario: a shared timing, listing faults for each library, an
 * optional trace path and a list of device configurations, each with its own timing and injected
 * faults. ParseScenario walks the root in a fixed order and parses the shared timing before the
 * devices, because each device starts from it. Every helper refuses wrong types, out-of-range
 * numbers and unknown keys by throwing TScenarioError with a path such as
 * devices[2].faults[0].bytes. LoadScenario reads a file, takes its folder as the base for relative
 * flash and trace paths, and puts the file path in front of any error.
 */
#include "sim/Scenario.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

namespace zvsim {

using nlohmann::json;

// Every value other than Ftdi is named "om".
const char* LibraryName(TLibrary library) { return library == TLibrary::Ftdi ? "ftdi" : "om"; }

const char* ModeName(TMode mode) {
    switch (mode) {
        case TMode::Bootloader: return "bootloader";
        case TMode::Application: return "application";
        case TMode::Silent: return "silent";
    }
    // Reached only for a value outside the enumerators listed.
    return "?";
}

std::optional<TMode> ParseMode(const std::string& text) {
    // Names are matched through ModeName, so parsing and printing use one spelling; the match is
    // case-sensitive, and "Bootloader" fails.
    for (TMode mode : {TMode::Bootloader, TMode::Application, TMode::Silent})
        if (text == ModeName(mode)) return mode;
    return std::nullopt;
}

uint32_t DefaultFrameIdleMs() {
    // Used when ZVSIM_FRAME_IDLE_MS is unset, empty or invalid.
    constexpr uint32_t kDevice = 100;
    const char* text = std::getenv("ZVSIM_FRAME_IDLE_MS");
    if (!text || !*text) return kDevice;
    char* end = nullptr;
    const unsigned long value = std::strtoul(text, &end, 10);
    // Only a whole decimal number from 1 to 60000 counts: "250" gives 250, while "0", "12ab" and
    // "70000" all give 100.
    return *end == '\0' && value >= 1 && value <= 60000 ? static_cast<uint32_t>(value) : kDevice;
}

// Fields left out here keep their defaults from TTiming, frameIdleMs among them.
TTiming RealisticTiming() { return {.frameMs = 2, .eraseSmallMs = 25, .eraseLargeMs = 120, .partMs = 3, .textMs = 30}; }

const TDeviceConfig* TScenario::Find(const std::string& serial) const {
    for (const TDeviceConfig& device : devices)
        if (device.serial == serial) return &device;
    return nullptr;
}

namespace {

// "/x"; on Windows also a path with a drive ("C:/x") or a server's.
bool IsAbsolute(const std::string& path) {
    // The bytes are read as UTF-8 for the conversion; the leading-slash test makes "/x" count as
    // absolute even on Windows, where std::filesystem needs a drive or server for that.
    return std::filesystem::path(std::u8string(path.begin(), path.end())).is_absolute() || path.starts_with('/');
}

[[noreturn]] void Fail(const std::string& where, const std::string& what) { throw TScenarioError(where + ": " + what); }

// Unknown keys are refused so that a misspelt field does not silently fall back to its default.
void CheckKeys(const json& object, std::initializer_list<const char*> known, const std::string& where) {
    if (!object.is_object()) Fail(where, "must be an object");
    for (const auto& [key, value] : object.items()) {
        // "comment" is allowed in every object, so a scenario can carry notes anywhere.
        bool found = key == "comment";
        for (const char* name : known) found = found || key == name;
        if (!found) Fail(where, "unknown field \"" + key + "\"");
    }
}

uint32_t Unsigned(const json& value, const std::string& where, uint32_t minimum = 0) {
    // Checked as int64_t first, so -1 and 4294967296 are both refused before the conversion to
    // uint32_t; a minimum of 1 also refuses 0.
    if (!value.is_number_integer() || value.get<int64_t>() < minimum || value.get<int64_t>() > UINT32_MAX)
        Fail(where, "must be an integer of at least " + std::to_string(minimum));
    return value.get<uint32_t>();
}

std::string Text(const json& value, const std::string& where) {
    if (!value.is_string()) Fail(where, "must be a string");
    return value.get<std::string>();
}

bool Flag(const json& value, const std::string& where) {
    if (!value.is_boolean()) Fail(where, "must be true or false");
    return value.get<bool>();
}

// A string, or null for silence.
std::optional<std::string> ReplyText(const json& value, const std::string& where) {
    // null is the only value that means silence; any other non-string is refused by Text.
    if (value.is_null()) return std::nullopt;
    return Text(value, where);
}

uint32_t ProcessorId(const json& value, const std::string& where) {
    // A JSON integer is taken as is, so 637615927 and "0x26013F37" give the same identifier.
    if (value.is_number_integer()) return Unsigned(value, where);
    std::string text = Text(value, where);
    if (text.starts_with("0x") || text.starts_with("0X")) text = text.substr(2);
    // Up to 8 hex digits after an optional 0x, so the value always fits in uint32_t; "0x" alone
    // and nine digits are refused.
    if (text.empty() || text.size() > 8 || text.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
        Fail(where, "must be a hexadecimal identifier such as \"0x26013F37\"");
    return static_cast<uint32_t>(std::stoul(text, nullptr, 16));
}

TTiming Timing(const json& value, const std::string& where) {
    if (value.is_string()) {
        if (value == "realistic") return RealisticTiming();
        // A default TTiming, taken to mean no delays.
        if (value == "zero") return {};
        Fail(where, "must be \"realistic\", \"zero\" or an object");
    }
    // An object starts from a default TTiming, not from the realistic timing, and sets only the
    // keys it contains.
    CheckKeys(value, {"frameMs", "eraseMs", "eraseLargeMs", "partMs", "textMs", "frameIdleMs"}, where);
    TTiming timing;
    auto field = [&](const char* key, uint32_t& target) {
        if (value.contains(key)) target = Unsigned(value[key], where + "." + key);
    };
    field("frameMs", timing.frameMs);
    field("eraseMs", timing.eraseSmallMs);
    // eraseLargeMs follows eraseMs unless given, so {"eraseMs": 40} sets both to 40, while
    // {"eraseMs": 40, "eraseLargeMs": 200} keeps them apart.
    timing.eraseLargeMs = timing.eraseSmallMs;
    field("eraseLargeMs", timing.eraseLargeMs);
    field("partMs", timing.partMs);
    field("textMs", timing.textMs);
    field("frameIdleMs", timing.frameIdleMs);
    return timing;
}

TFault Fault(const json& value, const std::string& where) {
    // kind is read before the keys are checked, because the allowed keys depend on it.
    if (!value.is_object() || !value.contains("kind")) Fail(where, "must be an object with a \"kind\"");
    const std::string kind = Text(value["kind"], where + ".kind");
    TFault fault;
    auto optional = [&](const char* key, auto read) {
        if (value.contains(key)) read(value[key], where + "." + key);
    };
    if (kind == "refuseOpen") {
        CheckKeys(value, {"kind", "from", "count"}, where);
        fault.kind = TFaultKind::RefuseOpen;
        // Here 0 is the value when count is left out.
        fault.count = 0;
        optional("from", [&](const json& v, const std::string& w) { fault.first = Unsigned(v, w, 1); });
        optional("count", [&](const json& v, const std::string& w) { fault.count = Unsigned(v, w, 1); });
        return fault;
    }
    if (kind == "partialChunk") {
        CheckKeys(value, {"kind", "write", "bytes", "count"}, where);
        fault.kind = TFaultKind::PartialChunk;
        // Both are required, and write counts from 1.
        if (!value.contains("write") || !value.contains("bytes")) Fail(where, "needs \"write\" and \"bytes\"");
        fault.first = Unsigned(value["write"], where + ".write", 1);
        fault.bytes = Unsigned(value["bytes"], where + ".bytes");
        optional("count", [&](const json& v, const std::string& w) { fault.count = Unsigned(v, w, 1); });
        return fault;
    }
    if (kind == "hang") {
        CheckKeys(value, {"kind", "read", "write", "ms", "count"}, where);
        fault.kind = TFaultKind::Hang;
        // Exactly one of read and write: with both or with neither this fails.
        if (value.contains("read") == value.contains("write")) Fail(where, "needs either \"read\" or \"write\"");
        if (!value.contains("ms")) Fail(where, "needs \"ms\"");
        fault.call = value.contains("read") ? TCallKind::Read : TCallKind::Write;
        const char* call = fault.call == TCallKind::Read ? "read" : "write";
        // The call number is read from whichever of the two keys is present.
        fault.first = Unsigned(value[call], where + "." + call, 1);
        fault.hangMs = Unsigned(value["ms"], where + ".ms", 1);
        optional("count", [&](const json& v, const std::string& w) { fault.count = Unsigned(v, w, 1); });
        return fault;
    }
    const std::pair<const char*, TFaultKind> replyKinds[] = {
        {"drop", TFaultKind::Drop},           {"shorten", TFaultKind::Shorten}, {"corrupt", TFaultKind::Corrupt},
        {"wrongEcho", TFaultKind::WrongEcho}, {"split", TFaultKind::Split},     {"noPayload", TFaultKind::NoPayload}};
    bool known = false;
    // An unknown kind is reported before its keys are checked, so a misspelt kind is named as such
    // rather than as an unknown field.
    for (const auto& [name, k] : replyKinds) {
        if (kind == name) {
            fault.kind = k;
            known = true;
        }
    }
    if (!known) Fail(where, "unknown fault kind \"" + kind + "\"");
    CheckKeys(value, {"kind", "reply", "command", "bytes", "gapMs", "count"}, where);
    if (!value.contains("reply")) Fail(where, "needs \"reply\"");
    fault.first = Unsigned(value["reply"], where + ".reply", 1);
    optional("count", [&](const json& v, const std::string& w) { fault.count = Unsigned(v, w, 1); });
    optional("bytes", [&](const json& v, const std::string& w) { fault.bytes = Unsigned(v, w); });
    optional("gapMs", [&](const json& v, const std::string& w) { fault.gapMs = Unsigned(v, w); });
    optional("command", [&](const json& v, const std::string& w) {
        // Besides a number, the single string "text" is accepted; any other string is refused by
        // Unsigned.
        if (v == "text") {
            fault.filter = TReplyFilter::Text;
        } else {
            const uint32_t command = Unsigned(v, w);
            // Command numbers must fit in 16 bits, so 65536 is refused.
            if (command > 0xFFFF) Fail(w, "must be a command number or \"text\"");
            fault.filter = TReplyFilter::Command;
            fault.command = static_cast<uint16_t>(command);
        }
    });
    return fault;
}

TDeviceConfig Device(const json& value, const std::string& where, const std::optional<TTiming>& worldTiming,
                     const std::string& baseFolder) {
    CheckKeys(value,
              {"serial", "library", "description", "mode", "firmware", "firmwareAfterWrite", "bootloader", "processor",
               "plugged", "listings", "protectedSectors", "locked", "startReply", "versionReply", "timing", "faults",
               "flash"},
              where);
    TDeviceConfig device;
    if (!value.contains("serial")) Fail(where, "needs a \"serial\"");
    device.serial = Text(value["serial"], where + ".serial");
    // A device without a library belongs to the FTDI side.
    const std::string library = value.contains("library") ? Text(value["library"], where + ".library") : "ftdi";
    if (library == "ftdi") {
        device.library = TLibrary::Ftdi;
    } else if (library == "om") {
        device.library = TLibrary::Om;
    } else {
        Fail(where + ".library", "must be \"ftdi\" or \"om\"");
    }
    // Serials go into fixed-size listing fields and into the space-separated trace.
    const size_t longest = device.library == TLibrary::Ftdi ? 15 : 20;
    if (device.serial.empty() || device.serial.size() > longest)
        Fail(where + ".serial", "must have 1 to " + std::to_string(longest) + " characters");
    // Bytes of 0x80 and above, such as UTF-8 letters, pass this check.
    for (unsigned char c : device.serial)
        if (c <= ' ' || c == 0x7F) Fail(where + ".serial", "must not contain spaces or control characters");

    auto optional = [&](const char* key, auto read) {
        if (value.contains(key)) read(value[key], where + "." + key);
    };
    optional("description", [&](const json& v, const std::string& w) {
        device.description = Text(v, w);
        // At most 63, so the description and its NUL fit into 64-byte fields.
        if (device.description.size() > 63) Fail(w, "must have at most 63 characters");
    });
    optional("mode", [&](const json& v, const std::string& w) {
        auto mode = ParseMode(Text(v, w));
        if (!mode) Fail(w, "must be \"bootloader\", \"application\" or \"silent\"");
        device.mode = *mode;
    });
    optional("firmware", [&](const json& v, const std::string& w) { device.firmware = Text(v, w); });
    optional("firmwareAfterWrite",
             [&](const json& v, const std::string& w) { device.firmwareAfterWrite = Text(v, w); });
    optional("bootloader", [&](const json& v, const std::string& w) { device.bootloader = Text(v, w); });
    optional("processor", [&](const json& v, const std::string& w) { device.processor = ProcessorId(v, w); });
    optional("plugged", [&](const json& v, const std::string& w) { device.plugged = Flag(v, w); });
    optional("listings", [&](const json& v, const std::string& w) { device.listings = Unsigned(v, w); });
    optional("locked", [&](const json& v, const std::string& w) { device.locked = Flag(v, w); });
    optional("protectedSectors", [&](const json& v, const std::string& w) {
        if (!v.is_array()) Fail(w, "must be a list of sector numbers");
        for (const json& sector : v) device.protectedSectors.insert(Unsigned(sector, w));
    });
    optional("startReply", [&](const json& v, const std::string& w) { device.startReply = ReplyText(v, w); });
    // versionReply defaults to the firmware text; it is set before the optional key so that an
    // explicit null can still make the version reply silent.
    device.versionReply = device.firmware;
    optional("versionReply", [&](const json& v, const std::string& w) { device.versionReply = ReplyText(v, w); });
    // The shared timing is applied first; a device's own timing replaces it whole rather than
    // merging with it, so fields it leaves out fall back to TTiming's defaults.
    if (worldTiming) device.timing = *worldTiming;
    optional("timing", [&](const json& v, const std::string& w) { device.timing = Timing(v, w); });
    optional("faults", [&](const json& v, const std::string& w) {
        if (!v.is_array()) Fail(w, "must be a list");
        for (size_t i = 0; i < v.size(); ++i) device.faults.push_back(Fault(v[i], w + "[" + std::to_string(i) + "]"));
    });
    optional("flash", [&](const json& v, const std::string& w) {
        device.flashPath = Text(v, w);
        // A relative flash path is joined to the scenario's folder, so "dev1.bin" next to
        // "/s/a.json" becomes "/s/dev1.bin".
        if (!IsAbsolute(device.flashPath)) device.flashPath = baseFolder + "/" + device.flashPath;
    });
    return device;
}

TListingFaults ListingFaults(const json& value, const std::string& where, bool descriptions) {
    // Only the FTDI listing accepts emptyDescriptions; for "om" that key is refused as unknown.
    if (descriptions) {
        CheckKeys(value, {"failListing", "emptyDescriptions"}, where);
    } else {
        CheckKeys(value, {"failListing"}, where);
    }
    TListingFaults faults;
    if (value.contains("failListing")) {
        if (!value["failListing"].is_array()) Fail(where + ".failListing", "must be a list of call numbers");
        // Call numbers start at 1, and a repeated number is stored once.
        for (const json& call : value["failListing"]) faults.failListing.insert(Unsigned(call, where, 1));
    }
    if (value.contains("emptyDescriptions"))
        faults.emptyDescriptions = Unsigned(value["emptyDescriptions"], where + ".emptyDescriptions");
    return faults;
}

}  // namespace

TScenario ParseScenario(const std::string& text, const std::string& baseFolder) {
    json root;
    try {
        // Parse errors are rewrapped so that callers need to catch only TScenarioError.
        root = json::parse(text);
    } catch (const json::exception& e) {
        throw TScenarioError(std::string("not valid JSON: ") + e.what());
    }
    CheckKeys(root, {"devices", "timing", "ftdi", "om", "trace"}, "scenario");
    TScenario scenario;
    std::optional<TTiming> worldTiming;
    // Parsed before the devices, because each device copies it as its starting timing.
    if (root.contains("timing")) worldTiming = Timing(root["timing"], "timing");
    if (root.contains("ftdi")) scenario.ftdi = ListingFaults(root["ftdi"], "ftdi", true);
    if (root.contains("om")) scenario.om = ListingFaults(root["om"], "om", false);
    if (root.contains("trace")) {
        scenario.trace = Text(root["trace"], "trace");
        // An empty trace stays empty instead of becoming the bare folder.
        if (!scenario.trace.empty() && !IsAbsolute(scenario.trace)) scenario.trace = baseFolder + "/" + scenario.trace;
    }
    if (root.contains("devices")) {
        const json& devices = root["devices"];
        if (!devices.is_array()) Fail("devices", "must be a list");
        for (size_t i = 0; i < devices.size(); ++i) {
            TDeviceConfig device = Device(devices[i], "devices[" + std::to_string(i) + "]", worldTiming, baseFolder);
            // Checked before the device is added, so a second device with serial "A" fails at its
            // own index, say devices[3].
            if (scenario.Find(device.serial)) Fail("devices[" + std::to_string(i) + "]", "serial used twice");
            scenario.devices.push_back(std::move(device));
        }
    }
    return scenario;
}

TScenario LoadScenario(const std::string& path) {
    // Read in binary mode, so the JSON parser sees the bytes unchanged.
    std::ifstream in(std::filesystem::path(std::u8string(path.begin(), path.end())), std::ios::binary);
    if (!in) throw TScenarioError("cannot read scenario file " + path);
    std::stringstream text;
    text << in.rdbuf();
    const size_t slash = path.find_last_of("/\\");
    // "cfg/a.json" gives "cfg", "a.json" gives "." and "/a.json" gives "/"; backslashes count as
    // separators too.
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    try {
        return ParseScenario(text.str(), folder);
    } catch (const TScenarioError& e) {
        // Errors from the parse get the file path in front, as in "x.json: devices[0]: needs a
        // \"serial\"".
        throw TScenarioError(path + ": " + e.what());
    }
}

}  // namespace zvsim
