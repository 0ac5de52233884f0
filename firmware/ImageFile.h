#pragma once
// Reading a firmware image file whole, and the loader's one way of taking a
// file's image in.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "firmware/FirmwareImage.h"
#include "threading/Log.h"

namespace zv {

// No image comes near this; a larger file is refused before it is read.
constexpr uint64_t MAX_FIRMWARE_FILE_SIZE = 64 * 1024 * 1024;

// The file's bytes; nullopt when it is missing, a folder, too large or cannot
// be read. A missing file and an oversized one are reported to `log`.
std::optional<std::vector<uint8_t>> ReadImageFile(const std::string& path, const TLogCallback& log);

// Reads the file, hashes its bytes as read and parses them
// (ParseFirmwareImage: fills `version`, appends the payload's block). The
// SHA-256 in lower-case hex when the image was taken; nullopt otherwise. May
// raise TFirmwareError for an oversized payload.
std::optional<std::string> LoadImageFile(const std::string& path, TFirmwareVersion& version, TBlockList& blocks,
                                         const TLogCallback& log);

}  // namespace zv
