#pragma once
// The firmware image the writes take: the built-in one or a file, the file
// box's history, and the version and SHA-256 of what was loaded last. Every
// write loads it afresh, so a file changed on disk is what the next device
// gets. Main thread only.

#include <string>
#include <vector>

#include "core/LoaderLog.h"
#include "core/LoaderView.h"
#include "firmware/FirmwareImage.h"

namespace zv {

class TFirmwareSource {
public:
    TFirmwareSource(TLoaderLog& log, TLoaderView& view);

    void SetExtern(bool on) { FExtern = on; }
    bool Extern() const { return FExtern; }
    void SetFile(std::string path) { FFile = std::move(path); }
    const std::string& File() const { return FFile; }
    // The file box's drop-down items, most recent first.
    void SetHistory(std::vector<std::string> history) { FHistory = std::move(history); }
    const std::vector<std::string>& History() const { return FHistory; }

    // The load button: loads the chosen image to show it, and puts a file
    // that loaded first in the history. May raise TFirmwareError for an
    // oversized payload, which the caller reports.
    void LoadClicked();
    // What the load button loaded last.
    const TFirmwareVersion& ShownVersion() const { return FShownVersion; }
    // Loads the chosen image and shows its version, date and SHA-256.
    bool Load(TBlockList& blocks, TFirmwareVersion& version);
    bool LoadFromFile(TBlockList& blocks, TFirmwareVersion& version);
    bool LoadFromResource(TBlockList& blocks, TFirmwareVersion& version);
    // The image Load loaded last, and its SHA-256 (empty before).
    const TFirmwareVersion& LoadedVersion() const { return FLoadedVersion; }
    const std::string& LoadedSha256() const { return FLoadedSha256; }
    bool EmbeddedLoaded() const { return FEmbeddedLoaded; }

private:
    TLoaderLog& FLog;
    TLoaderView& FView;
    bool FExtern = false;
    std::string FFile;
    std::vector<std::string> FHistory;
    TFirmwareVersion FShownVersion;
    TFirmwareVersion FLoadedVersion;
    std::string FLoadedSha256;
    std::string FResourceSha256;
    bool FEmbeddedLoaded = false;
};

}  // namespace zv
