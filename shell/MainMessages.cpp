// What reaches the window from outside: device-tree changes (udev and posted
// 537 messages) and the other window messages.

#include <QSocketNotifier>
#include <QTimer>

#include "shell/Main.h"

namespace zv {

void TMainForm::ListenForDeviceChanges() {
    if (FEnvironment.runtimeFolder.empty()) return;
    if (FEndpoint.Listen(FEnvironment.runtimeFolder / WINDOW_ENDPOINT_NAME)) {
        FEndpointNotifier = new QSocketNotifier(FEndpoint.WaitHandle(), QSocketNotifier::Read, this);
        connect(FEndpointNotifier, &QSocketNotifier::activated, this,
                [this] { FEndpoint.Serve([this](const TWindowMessage& message) { HandleWindowMessage(message); }); });
    }
    if (FDeviceMonitor.Open()) {
        FDeviceNotifier = new QSocketNotifier(FDeviceMonitor.WaitHandle(), QSocketNotifier::Read, this);
        connect(FDeviceNotifier, &QSocketNotifier::activated, this, [this] {
            if (FDeviceMonitor.Drain()) WMDeviceChange(DBT_DEVNODES_CHANGED);
        });
    }
}

void TMainForm::WMRestoreInstance() {
    if (!isMinimized()) return;
    setWindowState((windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    show();
    activateWindow();
}

void TMainForm::HandleWindowMessage(const TWindowMessage& message) {
    switch (message.msg) {
        case WM_DEVICECHANGE: WMDeviceChange(message.wParam); break;
        case WM_RESTORE_INSTANCE: WMRestoreInstance(); break;
        case WM_CLOSE: close(); break;
        // WM_SETFOCUS gives the focus back to the window's own control, which
        // Qt keeps anyway; it never raises the window.
        default: break;
    }
}

}  // namespace zv
