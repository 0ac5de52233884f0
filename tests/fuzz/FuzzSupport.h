#pragma once
// What the fuzz targets share: a failed invariant aborts with its text, a
// scratch file per process for the readers that take a path, and a reader of
// length-prefixed pieces of an input.

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <span>
#include <string>
#include <string_view>

namespace zv::fuzz {

// Unlike assert, never compiled out; the abort is a finding that libFuzzer
// keeps as an artifact.
#define FUZZ_CHECK(condition)                                                                      \
    do {                                                                                           \
        if (!(condition)) {                                                                        \
            std::fprintf(stderr, "%s:%d: invariant failed: %s\n", __FILE__, __LINE__, #condition); \
            std::abort();                                                                          \
        }                                                                                          \
    } while (0)

// A file in memory where the system has it (/dev/shm), else in the temporary
// folder, named after the target and the process so parallel runs keep apart.
// Removed at exit.
class TScratchFile {
public:
    explicit TScratchFile(const std::string& name) {
        std::error_code error;
        std::filesystem::path folder = "/dev/shm";
        if (!std::filesystem::is_directory(folder, error) || access(folder.c_str(), W_OK) != 0)
            folder = std::filesystem::temp_directory_path();
        folder_ = folder / ("zv-fuzz-" + name + "-" + std::to_string(getpid()));
        std::filesystem::create_directories(folder_);
        path_ = folder_ / name;
    }
    ~TScratchFile() {
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
    TScratchFile(const TScratchFile&) = delete;
    TScratchFile& operator=(const TScratchFile&) = delete;

    const std::filesystem::path& Path() const { return path_; }
    const std::filesystem::path& Folder() const { return folder_; }
    void Write(const uint8_t* data, size_t size) const {
        std::ofstream out(path_, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
        FUZZ_CHECK(out.good());
    }

private:
    std::filesystem::path folder_, path_;
};

// Takes an input apart front to back; what runs out reads as zeros.
class TInputReader {
public:
    TInputReader(const uint8_t* data, size_t size) : rest_(data, size) {}

    bool Empty() const { return rest_.empty(); }
    uint8_t Byte() {
        if (rest_.empty()) return 0;
        const uint8_t byte = rest_.front();
        rest_ = rest_.subspan(1);
        return byte;
    }
    uint16_t U16() { return static_cast<uint16_t>(Byte() | Byte() << 8); }
    uint32_t U32() { return static_cast<uint32_t>(U16() | static_cast<uint32_t>(U16()) << 16); }
    // Up to `count` bytes, fewer at the end.
    std::span<const uint8_t> Bytes(size_t count) {
        const auto piece = rest_.first(std::min(count, rest_.size()));
        rest_ = rest_.subspan(piece.size());
        return piece;
    }
    std::span<const uint8_t> Rest() { return Bytes(rest_.size()); }

private:
    std::span<const uint8_t> rest_;
};

}  // namespace zv::fuzz
