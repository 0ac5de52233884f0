// The settings file: any bytes as ZVFWLoader.ini, read as the loader reads it
// at start (LoadStoredSettings, then the "MainForm" numbers), then a write of
// one key, which must read back as written and leave every other value alone.
//
// The loader opens the file for every value it reads, and so do the reads
// here that stand for it. Every other value is compared in memory instead,
// by the reading rules of the settings file applied to the bytes before and
// after the write: reading them all through the file would cost most of an
// input. The loader's own reads check those rules on every input.

#include <algorithm>
#include <fstream>
#include <iterator>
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

// The file's lines as a reader takes them: split at line feeds, a carriage
// return before one dropped (a last line without one keeps its own).
std::vector<std::string_view> Lines(std::string_view text) {
    std::vector<std::string_view> lines;
    for (size_t pos = 0; pos < text.size();) {
        size_t end = text.find('\n', pos);
        std::string_view line;
        if (end == std::string_view::npos) {
            line = text.substr(pos);
            end = text.size();
        } else {
            line = text.substr(pos, end - pos);
            if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        }
        lines.push_back(line);
        pos = end + 1;
    }
    return lines;
}

std::optional<std::string_view> SectionOf(std::string_view line) {
    line = Trim(line);
    if (line.size() < 2 || line.front() != '[' || line.find(']') == std::string_view::npos) return std::nullopt;
    return Trim(line.substr(1, line.find(']') - 1));
}

// What the reader finds in a file, in one pass: for the first section of each
// name (only that one counts), its key lines in order.
struct TSection {
    std::string_view name;
    std::vector<std::pair<std::string_view, std::string_view>> keys;
};
std::vector<TSection> Sections(std::string_view text) {
    std::vector<TSection> sections;
    TSection* current = nullptr;
    for (const std::string_view line : Lines(text)) {
        if (const auto name = SectionOf(line)) {
            const bool seen = std::any_of(sections.begin(), sections.end(),
                                          [&](const TSection& s) { return EqualNoCase(s.name, *name); });
            current = seen ? nullptr : &sections.emplace_back(TSection{*name, {}});
            continue;
        }
        const std::string_view trimmed = Trim(line);
        if (!current || trimmed.empty() || trimmed.front() == ';' || trimmed.front() == '[') continue;
        const size_t equals = line.find('=');
        if (equals == std::string_view::npos) continue;
        const std::string_view key = Trim(line.substr(0, equals));
        if (!key.empty()) current->keys.emplace_back(key, Trim(line.substr(equals + 1)));
    }
    return sections;
}

// The keys of a section as ReadKeys lists them, each with the value that
// ReadString gives for it: the first line of a key, matching quotes taken
// off, cut to the limit.
std::vector<std::pair<std::string, std::string>> SectionValues(const std::vector<TSection>& sections,
                                                               std::string_view section) {
    std::vector<std::pair<std::string, std::string>> values;
    const auto found =
        std::find_if(sections.begin(), sections.end(), [&](const TSection& s) { return EqualNoCase(s.name, section); });
    if (found == sections.end()) return values;
    const auto& keys = found->keys;
    for (const auto& entry : keys) {
        const auto first =
            std::find_if(keys.begin(), keys.end(), [&](const auto& k) { return EqualNoCase(k.first, entry.first); });
        std::string value(first->second);
        if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
            value = value.substr(1, value.size() - 2);
        values.emplace_back(entry.first, CutToLimit(value));
    }
    return values;
}

std::string ValueOf(const std::vector<std::pair<std::string, std::string>>& values, std::string_view key) {
    for (const auto& [k, v] : values)
        if (EqualNoCase(k, key)) return v;
    return {};
}

// Every value of every named section but `skipSection`'s `skipKey`.
using TSnapshot = std::map<std::pair<std::string, std::string>, std::string>;
TSnapshot Snapshot(std::string_view text, const std::vector<std::string>& names, std::string_view skipSection,
                   std::string_view skipKey) {
    const std::vector<TSection> sections = Sections(text);
    TSnapshot snapshot;
    for (const std::string& name : names)
        for (auto& [key, value] : SectionValues(sections, name))
            if (!(EqualNoCase(name, skipSection) && EqualNoCase(key, skipKey)))
                snapshot[{name, key}] = std::move(value);
    return snapshot;
}

std::string FileText(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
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

    // The reading rules that the snapshots below apply agree with the loader's reads.
    const std::string text(reinterpret_cast<const char*>(data), size);
    {
        const std::vector<TSection> sections = Sections(text);
        const auto common = SectionValues(sections, "COMMON");
        FUZZ_CHECK(stored.mainForm == ValueOf(common, "MainForm"));
        FUZZ_CHECK(stored.lastFile == ValueOf(common, "LastFile"));
        std::vector<std::string> history;
        for (auto& [key, value] : SectionValues(sections, "FILES"))
            if (!value.empty()) history.push_back(std::move(value));
        FUZZ_CHECK(stored.history == history);
    }

    // The loader writes its own keys back: "MainForm" from what it read, or
    // the last file as a history entry; which one, the input's length decides,
    // since a write costs as much as all the reads before it.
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
    const auto& write = writes[size % 2];
    const TSnapshot before = Snapshot(text, sections, write.section, write.key);
    try {
        ini.WriteString(write.section, write.key, write.value);
    } catch (const TIniWriteError&) {
        FUZZ_CHECK(!"the scratch file is writable");
    }
    FUZZ_CHECK(ini.ReadString(write.section, write.key, "\x01missing") == CutToLimit(write.value));
    FUZZ_CHECK(Snapshot(FileText(file.Path()), sections, write.section, write.key) == before);
    return 0;
}
