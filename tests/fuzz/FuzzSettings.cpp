// The settings file: any bytes as ZVFWLoader.ini, read as the loader reads it
// at start (LoadStoredSettings, then the "MainForm" numbers), then a write of
// one key, which must read back as written and leave every other value alone.

#include <algorithm>
#include <map>

#include "FuzzSupport.h"
#include "core/Settings.h"

using namespace zv;

namespace {

bool EqualNoCase(std::string_view a, std::string_view b) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (lower(a[i]) != lower(b[i])) return false;
    return true;
}

std::string_view Trim(std::string_view text) {
    const size_t first = text.find_first_not_of(" \t\r");
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

// The names of the "[name]" lines, as a reader of the file would list them.
std::vector<std::string> SectionNames(std::string_view text) {
    std::vector<std::string> names;
    for (size_t pos = 0; pos <= text.size();) {
        size_t end = text.find('\n', pos);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view line = Trim(text.substr(pos, end - pos));
        if (line.size() >= 2 && line.front() == '[' && line.find(']') != std::string_view::npos)
            names.emplace_back(Trim(line.substr(1, line.find(']') - 1)));
        pos = end + 1;
    }
    return names;
}

// A value as a settings file can hold it: one line, no blanks at its ends,
// not wrapped in quotes (which the reader takes off).
std::string Storable(std::string value) {
    std::erase_if(value, [](char c) { return c == '\n' || c == '\r'; });
    value = std::string(Trim(value));
    while (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front()) {
        value.pop_back();
        value = std::string(Trim(value));
    }
    return value;
}

// The first 2047 characters (UTF-8 sequences kept whole).
std::string CutToLimit(const std::string& value) {
    size_t characters = 0, pos = 0;
    while (pos < value.size() && characters < TIniFile::MAX_VALUE_LENGTH) {
        ++pos;
        while (pos < value.size() && (static_cast<unsigned char>(value[pos]) & 0xC0) == 0x80) ++pos;
        ++characters;
    }
    return value.substr(0, pos);
}

using TSnapshot = std::map<std::pair<std::string, std::string>, std::string>;

// Every value of every named section but `skipSection`'s `skipKey`.
TSnapshot Snapshot(const TIniFile& ini, const std::vector<std::string>& sections, std::string_view skipSection,
                   std::string_view skipKey) {
    TSnapshot values;
    for (const std::string& section : sections) {
        const std::vector<std::string> keys = ini.ReadKeys(section);
        for (size_t i = 0; i < keys.size() && i < 16; ++i)
            if (!(EqualNoCase(section, skipSection) && EqualNoCase(keys[i], skipKey)))
                values[{section, keys[i]}] = ini.ReadString(section, keys[i], "\x01missing");
    }
    return values;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const fuzz::TScratchFile file(SETTINGS_FILE_NAME);
    file.Write(data, size);
    const TIniFile ini(file.Path());

    const TStoredSettings stored = LoadStoredSettings(ini);
    for (const std::string& entry : stored.history) FUZZ_CHECK(!entry.empty());
    const int desktopWidth = 1920, desktopHeight = 1080;
    const TStoredWindowSettings window = ParseMainFormValue(stored.mainForm, desktopWidth, desktopHeight);
    if (window.left) FUZZ_CHECK(*window.left >= 0 && *window.left < desktopWidth);
    if (window.top) FUZZ_CHECK(*window.top >= 0 && *window.top < desktopHeight);
    if (window.width) FUZZ_CHECK(*window.width >= 0);
    if (window.height) FUZZ_CHECK(*window.height >= 0);
    if (window.logHeight) FUZZ_CHECK(*window.logHeight >= 0);

    // The loader writes its own keys back: "MainForm" from what it read, the
    // last file as a history entry.
    const std::string text(reinterpret_cast<const char*>(data), size);
    // Each section once, and only the first few: every value read opens the
    // file again, which is most of what an input costs.
    std::vector<std::string> sections = {"COMMON", "FILES"};
    for (const std::string& name : SectionNames(text)) {
        if (sections.size() >= 8) break;
        if (std::none_of(sections.begin(), sections.end(), [&](const auto& s) { return EqualNoCase(s, name); }))
            sections.push_back(name);
    }
    TWindowSettings settings;
    settings.left = window.left.value_or(0);
    settings.width = window.width.value_or(640);
    const struct {
        const char* section;
        std::string key;
        std::string value;
    } writes[] = {
        {"COMMON", "MainForm", FormatMainFormValue(settings)},
        {"FILES", stored.history.empty() ? "0" : std::to_string(stored.history.size()), Storable(stored.lastFile)},
    };
    for (const auto& write : writes) {
        const TSnapshot before = Snapshot(ini, sections, write.section, write.key);
        try {
            ini.WriteString(write.section, write.key, write.value);
        } catch (const TIniWriteError&) {
            FUZZ_CHECK(!"the scratch file is writable");
        }
        FUZZ_CHECK(ini.ReadString(write.section, write.key, "\x01missing") == CutToLimit(write.value));
        FUZZ_CHECK(Snapshot(ini, sections, write.section, write.key) == before);
    }
    return 0;
}
