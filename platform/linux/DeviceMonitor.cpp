/*
 * Watches udev's netlink feed for whole USB devices: Open sets up the context and the monitor,
 * WaitHandle gives the monitor's descriptor for the caller's wait, and Drain empties what waits,
 * reporting whether any device was added or removed.
 */
#include "platform/DeviceMonitor.h"

#include <libudev.h>

#include <cstring>

namespace zv {

struct TDeviceMonitor::TState {
    udev* context = nullptr;
    udev_monitor* monitor = nullptr;

    void Close() {
        if (monitor) udev_monitor_unref(monitor);
        if (context) udev_unref(context);
        monitor = nullptr;
        context = nullptr;
    }
};

TDeviceMonitor::TDeviceMonitor() : FState(std::make_unique<TState>()) {}

TDeviceMonitor::~TDeviceMonitor() { FState->Close(); }

bool TDeviceMonitor::Open() {
    TState& s = *FState;
    // Opening again while open keeps the monitor that already exists.
    if (s.monitor) return true;
    s.context = udev_new();
    if (!s.context) return false;
    s.monitor = udev_monitor_new_from_netlink(s.context, "udev");
    // Only the usb_device devtype passes, so a device's interfaces are not counted as devices of
    // their own; a failure at any step frees whatever was made and leaves the state closed, so
    // Open may be tried again.
    if (!s.monitor || udev_monitor_filter_add_match_subsystem_devtype(s.monitor, "usb", "usb_device") < 0 ||
        udev_monitor_enable_receiving(s.monitor) < 0) {
        s.Close();
        return false;
    }
    return true;
}

TWaitHandle TDeviceMonitor::WaitHandle() const {
    return FState->monitor ? udev_monitor_get_fd(FState->monitor) : NO_WAIT_HANDLE;
}

bool TDeviceMonitor::Drain() {
    if (!FState->monitor) return false;
    bool changed = false;
    // The monitor's socket is non-blocking: this ends when nothing waits.
    while (udev_device* device = udev_monitor_receive_device(FState->monitor)) {
        const char* action = udev_device_get_action(device);
        // Other actions, such as a change or a bind, are taken off the queue but do not count.
        if (action && (std::strcmp(action, "add") == 0 || std::strcmp(action, "remove") == 0)) changed = true;
        udev_device_unref(device);
    }
    return changed;
}

}  // namespace zv
