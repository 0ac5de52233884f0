#pragma once
// One device's panel in the device area, built from the panel's description:
// serial number, firmware and bootloader versions, a status line, the write
// button and a progress bar. Panels stack from the top of the device area in
// the order devices joined.

#include <string>

#include "devices/DevicePanel.h"
#include "form/FormDescription.h"

class QGroupBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QWidget;

namespace zv {

class TFWLoaderDevGroup : public TDevicePanel {
public:
    // Appends the panel to `devPanel`'s stack; `top` is the registry's
    // position for it, which the stack order already gives.
    TFWLoaderDevGroup(QWidget* devPanel, int top, const std::string& serialText, const std::string& firmwareText,
                      const std::string& bootloaderText);
    ~TFWLoaderDevGroup() override;
    TFWLoaderDevGroup(const TFWLoaderDevGroup&) = delete;
    TFWLoaderDevGroup& operator=(const TFWLoaderDevGroup&) = delete;

    void SetStatus(const std::string& text, LogLevel style) override;
    void SetWriteEnabled(bool enabled) override;
    void SetProgress(int percent) override;
    void SetWriteHandler(std::function<void()> handler) override;

    int top;
    QGroupBox* groupBox;
    QLabel* lblSerialCaption;
    QLabel* lblSerial;
    QLabel* lblDevVerCaption;
    QLabel* lblDevVer;
    QLabel* lblBootVerCaption;
    QLabel* lblBootVer;
    QLabel* lblMessage;
    QPushButton* btnWrite;
    QProgressBar* progressBar;

private:
    std::function<void()> FWriteHandler;
};

}  // namespace zv
