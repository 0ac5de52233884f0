/*
 * Applies a finished search in a fixed order: gone entries are logged and destroyed, then each
 * found device joins the registry and gets its panel, then the device count is shown, shared
 * serial numbers are warned about, and held entries whose clash has ended are released. Every
 * write, automatic or from a panel button, goes through the FPress callback. Join looks ahead in
 * the found list so that a twin still waiting to join already holds the one before it.
 */
#include "core/Arrivals.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "core/DeviceWrites.h"
#include "platform/Format.h"
#include "transport/Channel.h"

namespace zv {

TArrivals::TArrivals(TDeviceRegistry& devices, TLoaderView& view, TLoaderLog& log, const TLoaderOptions& options,
                     TPress press)
    : FDevices(devices), FView(view), FLog(log), FOptions(options), FPress(std::move(press)) {}

void TArrivals::Take(TDeviceList& found) {
    // Gone entries go first, so the panel numbers given by Join count only the devices still
    // attached.
    for (auto& gone : FDevices.TakeGone()) {
        FLog.DeviceMessage(llNormal, gone->serialNumber, "Прибор отключен");
        gone.reset();
    }
    // Join gets the index, not the device, because it looks at the devices after it.
    for (size_t i = 0; i < found.size(); ++i) Join(found, i);
    // The joined pointers were moved out, so only empty slots remain.
    found.clear();
    FView.ShowDeviceCount(static_cast<int>(FDevices.Count()));
    WarnAboutSharedSerials();
    for (TDevEntry* entry : FDevices.Entries()) {
        if (!entry->autoWriteHeld || SharesSerial(*entry)) continue;
        // The clash has ended: written as if it had just been found.
        entry->autoWriteHeld = false;
        // A released entry is written only if it is still in its bootloader and automatic writing
        // is on; otherwise it is just unheld.
        if (entry->inBootloader && FOptions.autoWrite) FPress(entry->panel.get());
    }
}

void TArrivals::Join(TDeviceList& found, size_t index) {
    FLog.DeviceMessage(llNormal, found[index]->serialNumber, "Прибор подключен");
    // The registry owns the device from here; `entry` refers to its stored copy.
    TDevEntry& entry = FDevices.Add(std::move(found[index]));
    const std::string firmware = entry.firmwareVersion.formatVersion();
    const std::string bootloader = entry.inBootloader ? entry.bootloaderVersion.formatVersion() : std::string();
    // The panel number is the registry count after this add.
    entry.panel = FView.CreateDevicePanel(static_cast<int>(FDevices.Count()), std::to_string(entry.serialNumber),
                                          firmware, bootloader);
    entry.panel->SetWriteEnabled(entry.inBootloader);
    // The button captures its panel, so a press and an automatic write take the same route.
    entry.panel->SetWriteHandler([this, panel = entry.panel.get()] { FPress(panel); });
    FLog.DeviceMessage(llNormal, entry.serialNumber, "Версия прошивки %s", firmware.c_str());
    if (entry.inBootloader) FLog.Message(llNormal, "Версия загрузчика %s", bootloader.c_str());
    FLog.DeviceMessage(llNormal, entry.serialNumber, "Идентификатор процессора 0x%08X", entry.processorId);
    FLog.DeviceMessage(llNormal, entry.serialNumber, "Режим работы - %s",
                       entry.inBootloader ? "Загрузчик" : "Прошивка");
    // Only an entry in application mode whose replugRequired flag is set asks for a replug.
    if (AsksForReplug(entry) && entry.panel) entry.panel->SetStatus(STATUS_REPLUG, llSuccess);
    if (!entry.inBootloader || !FOptions.autoWrite) return;
    // The rest of this search's devices are not in yet: a twin among them
    // holds this one too, once it is.
    const bool twinFollows =
        std::any_of(found.begin() + static_cast<std::ptrdiff_t>(index) + 1, found.end(),
                    [&entry](const auto& next) { return next->serialNumber == entry.serialNumber; });
    // Held entries are released by Take once SharesSerial turns false.
    if (SharesSerial(entry) || twinFollows)
        entry.autoWriteHeld = true;
    else
        FPress(entry.panel.get());
}

bool TArrivals::SharesSerial(const TDevEntry& entry) const {
    // A disconnected entry never counts as sharing, whatever the registry still holds.
    return !entry.disconnected && FDevices.WithSerial(entry.serialNumber).size() > 1;
}

void TArrivals::WarnAboutSharedSerials() {
    const std::vector<TDevEntry*> entries = FDevices.Entries();
    std::vector<int32_t> warned;
    for (const TDevEntry* entry : entries) {
        // Each serial number is warned about once, at its first entry in registry order.
        if (std::find(warned.begin(), warned.end(), entry->serialNumber) != warned.end()) continue;
        const std::vector<TDevEntry*> twins = FDevices.WithSerial(entry->serialNumber);
        if (twins.size() < 2) continue;
        warned.push_back(entry->serialNumber);
        // Named by library and panel, the only things that tell them apart.
        std::string names;
        for (const TDevEntry* twin : twins) {
            // The entry's 1-based place in the registry list is printed as its panel number.
            const auto position = std::find(entries.begin(), entries.end(), twin) - entries.begin() + 1;
            // Names are joined by commas, with the last one joined by a conjunction instead.
            if (!names.empty()) names += twin == twins.back() ? " и " : ", ";
            names +=
                Format("%s (панель %d)", twin->transport == TRANSPORT_OM ? "OM" : "FTDI", static_cast<int>(position));
        }
        FLog.DeviceMessage(llError, entry->serialNumber,
                           "Одинаковый серийный номер у приборов %s; автоматически они не прошиваются", names.c_str());
    }
}

}  // namespace zv
