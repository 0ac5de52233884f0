// usbfwflash list: one search, then a table of the devices or a JSON array.

#include <algorithm>
#include <nlohmann/json.hpp>

#include "cli/Flasher.h"
#include "platform/Format.h"
#include "transport/Channel.h"

namespace zv::cli {

int TFlasher::List() {
    // Nothing is searched for when the libraries cannot be bound or the outputs cannot be kept.
    if (!BindLibraries() || !PrepareOutputs()) return 1;
    // The table says all the block would.
    FView.Freeze();
    // Standard output holds the array alone; the log goes to standard error.
    if (FOptions.json) FView.Divert();
    FCore.StartDeviceSearch();
    // ServeUntil returns false as soon as a stop is requested before the search ends; the workers
    // are then shut down before the interrupt line is printed.
    if (!ServeUntil([this] { return !FCore.Searching(); })) {
        Shutdown();
        FView.PrintText("usbfwflash: interrupted during the search");
        return 1;
    }
    // Starting widths for the six padded columns: at least the header, and for MODE and PROCESSOR
    // the widest fixed text ("application", "0x" plus eight hex digits); STATUS is not padded.
    size_t widths[] = {6, 7, 11, 8, 10, 10};
    std::vector<std::vector<std::string>> rows;
    nlohmann::json devices = nlohmann::json::array();
    for (const TDevEntry* entry : FCore.Devices().Entries()) {
        rows.push_back({std::to_string(entry->serialNumber), LibraryName(entry->transport),
                        entry->inBootloader ? "bootloader" : "application", entry->firmwareVersion.formatVersion(),
                        entry->inBootloader ? entry->bootloaderVersion.formatVersion() : "-",
                        entry->inBootloader ? Format("0x%08X", entry->processorId) : "-",
                        AsksForReplug(*entry) ? STATUS_REPLUG : ""});
        // Widths are measured in characters rather than bytes, so UTF-8 text in a cell does not
        // push the columns apart.
        for (size_t i = 0; i < std::size(widths); ++i) widths[i] = std::max(widths[i], TextColumns(rows.back()[i]));
        // The JSON reuses the row's cells, so mode, firmware, bootloader and processor read the
        // same as in the table.
        nlohmann::json device = {{"serial", entry->serialNumber},   {"library", LibraryName(entry->transport)},
                                 {"mode", rows.back()[2]},          {"firmware", rows.back()[3]},
                                 {"replug", AsksForReplug(*entry)}, {"sharedSerial", FCore.SharesSerial(*entry)}};
        if (entry->inBootloader) {
            device["bootloader"] = rows.back()[4];
            device["processor"] = rows.back()[5];
        }
        devices.push_back(std::move(device));
    }
    if (FOptions.json) {
        for (const auto& [level, line] : FView.TakeDiverted()) FView.PrintTo(FErr, line);
        FView.PrintText(devices.dump(2, ' ', false, nlohmann::json::error_handler_t::replace));
        // The exit code is 1 if any error line was logged, even when devices were listed.
        return FView.ErrorLines() == 0 ? 0 : 1;
    }
    auto line = [&widths](const std::vector<std::string>& cells) {
        std::string text;
        // The seventh cell, the status, is appended unpadded and trailing spaces are trimmed, so a
        // row with an empty status ends at its processor text.
        for (size_t i = 0; i < std::size(widths); ++i) text += PadColumns(cells[i], widths[i] + 2);
        text += cells.back();
        while (!text.empty() && text.back() == ' ') text.pop_back();
        return text;
    };
    FView.PrintText(line({"SERIAL", "LIBRARY", "MODE", "FIRMWARE", "BOOTLOADER", "PROCESSOR", "STATUS"}));
    for (const auto& row : rows) FView.PrintText(line(row));
    // The header is printed even when the search found nothing.
    if (rows.empty()) FView.PrintText("(no devices found)");
    return FView.ErrorLines() == 0 ? 0 : 1;
}

}  // namespace zv::cli
