#pragma once
// What a finished search changes: the devices that went leave the registry,
// the new ones join it with their panels and log lines, and, with automatic
// writing, every new device in its bootloader is written, unless another
// attached device reports its serial number: a record could not tell such
// twins apart, so both wait until the clash has ended. Main thread only.

#include <functional>

#include "core/LoaderLog.h"
#include "core/LoaderOptions.h"
#include "core/LoaderView.h"
#include "devices/Registry.h"

namespace zv {

class TArrivals {
public:
    // The write button of a panel, as the user presses it.
    using TPress = std::function<void(const TDevicePanel* panel)>;

    TArrivals(TDeviceRegistry& devices, TLoaderView& view, TLoaderLog& log, const TLoaderOptions& options,
              TPress press);

    // The search's new devices, in the order it found them; `found` is empty after.
    void Take(TDeviceList& found);
    // Whether this attached entry shares its serial number with another one.
    bool SharesSerial(const TDevEntry& entry) const;

private:
    void Join(TDeviceList& found, size_t index);
    // One warning line per serial number that attached devices share.
    void WarnAboutSharedSerials();

    TDeviceRegistry& FDevices;
    TLoaderView& FView;
    TLoaderLog& FLog;
    const TLoaderOptions& FOptions;
    TPress FPress;
};

}  // namespace zv
