/*
 * Reads a firmware file whole under a size cap. LoadImageFile hashes the bytes before passing them
 * to ParseFirmwareImage and returns the hash only if parsing succeeds.
 */
#include "firmware/ImageFile.h"

#include <filesystem>

#include "platform/Files.h"
#include "platform/Format.h"
#include "platform/Sha256.h"

namespace zv {

std::optional<std::vector<uint8_t>> ReadImageFile(const std::string& path, const TLogCallback& log) {
    std::error_code error;
    const std::filesystem::path file = Utf8Path(path);
    const auto status = std::filesystem::status(file, error);
    // An empty path, a status error, a missing file and a folder all get the same "not found"
    // message.
    if (path.empty() || error || !std::filesystem::exists(status) || std::filesystem::is_directory(status)) {
        if (log) log(llError, Format("Загрузка прошивки: Файл %s не найден", path.c_str()));
        return std::nullopt;
    }
    TFileRead read = ReadWholeFile(file, MAX_FIRMWARE_FILE_SIZE);
    if (read.status == TFileRead::TStatus::TooLarge) {
        if (log) log(llError, "Не верный размер файла прошивки");
        return std::nullopt;
    }
    // Any other read status returns nullopt with no log line.
    if (read.status != TFileRead::TStatus::Read) return std::nullopt;
    return std::move(read.bytes);
}

std::optional<std::string> LoadImageFile(const std::string& path, TFirmwareVersion& version, TBlockList& blocks,
                                         const TLogCallback& log) {
    std::optional<std::vector<uint8_t>> image = ReadImageFile(path, log);
    if (!image) return std::nullopt;
    // Of the file as read: parsing works on the bytes in place.
    std::string sha256 = Sha256Hex(*image);
    if (!ParseFirmwareImage(*image, version, blocks, log)) return std::nullopt;
    return sha256;
}

}  // namespace zv
