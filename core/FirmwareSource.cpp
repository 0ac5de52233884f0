/*
 * Loads the firmware image either from the chosen file or from the resource built into the
 * program, returns its blocks and version, and shows version, date and SHA-256 in the view. Load
 * clears the last loaded version and hash before it reads, so after a failed load both stay empty.
 * LoadClicked loads only to display the image and frees the blocks afterwards.
 */
#include "core/FirmwareSource.h"

#include <algorithm>
#include <optional>

#include "firmware/ImageFile.h"
#include "platform/Resources.h"
#include "platform/Sha256.h"

namespace zv {

TFirmwareSource::TFirmwareSource(TLoaderLog& log, TLoaderView& view) : FLog(log), FView(view) {}

void TFirmwareSource::LoadClicked() {
    TBlockList blocks;
    const bool loaded = Load(blocks, FShownVersion);
    // A file already in the history keeps its place; only a new one goes to the front.
    if (loaded && !FEmbeddedLoaded && std::find(FHistory.begin(), FHistory.end(), FFile) == FHistory.end()) {
        FHistory.insert(FHistory.begin(), FFile);
        FView.FileHistoryChanged();
    }
    ClearBlocks(blocks);
}

bool TFirmwareSource::Load(TBlockList& blocks, TFirmwareVersion& version) {
    if (!blocks.empty()) ClearBlocks(blocks);
    // Reset first, so a failed load leaves no earlier version or hash behind.
    FLoadedVersion = {};
    FLoadedSha256.clear();
    // Each branch refuses the other source, so LoadFromFile or LoadFromResource called directly
    // against the current setting returns false.
    const bool loaded = FExtern ? LoadFromFile(blocks, version) : LoadFromResource(blocks, version);
    if (!loaded) {
        FLog.Message(llError, "Ошибка загрузки прошивки");
        return false;
    }
    FLoadedVersion = version;
    const std::string versionText = version.formatVersion();
    const std::string dateText = version.formatDate();
    FView.ShowFirmwareInfo(versionText, dateText, FLoadedSha256);
    const std::string source = FExtern ? "файла \"" + FFile + "\"" : std::string("ресурсов");
    FLog.Message(llNormal, "Загружена прошивка из %s", source.c_str());
    FLog.Message(llNormal, "Версия прошивки \"%s\"", versionText.c_str());
    FLog.Message(llNormal, "Дата компиляции \"%s\"", dateText.c_str());
    return true;
}

bool TFirmwareSource::LoadFromFile(TBlockList& blocks, TFirmwareVersion& version) {
    if (!FExtern) return false;
    std::optional<std::string> sha256 = LoadImageFile(FFile, version, blocks, FLog.ImageLog());
    if (!sha256) return false;
    FLoadedSha256 = std::move(*sha256);
    return true;
}

bool TFirmwareSource::LoadFromResource(TBlockList& blocks, TFirmwareVersion& version) {
    if (FExtern) return false;
    bool loaded = false;
    // A missing or empty resource counts as a failed load.
    if (const auto resource = FindResource("FRMV", "RC_DATA"); resource && !resource->empty()) {
        std::vector<uint8_t> image(resource->begin(), resource->end());
        loaded = ParseFirmwareImage(image, version, blocks, FLog.ImageLog());
        // The resource never changes: hashed once, not for every write.
        if (loaded && FResourceSha256.empty()) FResourceSha256 = Sha256Hex(*resource);
        if (loaded) FLoadedSha256 = FResourceSha256;
    }
    FEmbeddedLoaded = loaded;
    return loaded;
}

}  // namespace zv
