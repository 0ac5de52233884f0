/*
 * TRecordingView stands in for the loader's window: each TLoaderView call only stores its
 * arguments in public fields that a test reads afterwards. CreateDevicePanel makes one
 * TPanelRecord, shares it between the view's panels list and the TRecordingPanel it returns, and
 * the core then owns that panel. The record outlives the panel, so what the core did to a panel
 * stays readable after the core destroys it. The panel's destructor marks its record destroyed,
 * which is how Shown tells current panels from gone ones. Click lets a test press a panel's write
 * button through livePanels.
 */
#pragma once
// A window that only remembers what the core drew on it, for tests.

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/LoaderView.h"

namespace zv::testing_support {

// Written only by the panel that shares it and read by tests; the view's copy of the pointer keeps
// it alive after its panel is gone.
struct TPanelRecord {
    int position = 0;
    std::string serial, firmware, bootloader;
    std::string status = "Прибор подключен";
    LogLevel statusStyle = llNormal;
    bool writeEnabled = false;
    // Every percent in the order the core sent it, so a test can check the whole run and not just
    // the last value.
    std::vector<int> progress;
    bool destroyed = false;
};

class TRecordingPanel : public TDevicePanel {
public:
    explicit TRecordingPanel(std::shared_ptr<TPanelRecord> record) : FRecord(std::move(record)) {}
    // Marks the record rather than dropping it, so Shown can leave it out while its history stays
    // readable.
    ~TRecordingPanel() override { FRecord->destroyed = true; }
    void SetStatus(const std::string& text, LogLevel style) override {
        FRecord->status = text;
        FRecord->statusStyle = style;
    }
    void SetWriteEnabled(bool enabled) override { FRecord->writeEnabled = enabled; }
    void SetProgress(int percent) override { FRecord->progress.push_back(percent); }
    void SetWriteHandler(std::function<void()> handler) override { FHandler = std::move(handler); }
    // A press of the write button, as the user would make it.
    void Click() {
        // A panel the core never gave a handler ignores the click.
        if (FHandler) FHandler();
    }

private:
    std::shared_ptr<TPanelRecord> FRecord;
    std::function<void()> FHandler;
};

class TRecordingView : public TLoaderView {
public:
    std::unique_ptr<TDevicePanel> CreateDevicePanel(int position, const std::string& serial,
                                                    const std::string& firmware,
                                                    const std::string& bootloader) override {
        auto record = std::make_shared<TPanelRecord>();
        record->position = position;
        record->serial = serial;
        record->firmware = firmware;
        record->bootloader = bootloader;
        panels.push_back(record);
        auto panel = std::make_unique<TRecordingPanel>(record);
        livePanels.push_back(panel.get());
        return panel;
    }
    void AppendLogLine(LogLevel level, const std::string& line) override {
        lines.push_back(line);
        levels.push_back(level);
    }
    void ShowDeviceCount(int count) override { deviceCount = count; }
    void ShowFirmwareInfo(const std::string& version, const std::string& date, const std::string& sha256) override {
        firmwareVersion = version;
        firmwareDate = date;
        firmwareSha256 = sha256;
    }
    void ShowWriteCounters(int written, int failed) override { counters = {written, failed}; }
    void FileHistoryChanged() override { ++historyChanges; }

    // Panels whose devices are still shown, in creation order.
    std::vector<std::shared_ptr<TPanelRecord>> Shown() const {
        std::vector<std::shared_ptr<TPanelRecord>> shown;
        // Filtering on destroyed keeps creation order, even after panels in between are gone.
        for (const auto& p : panels)
            if (!p->destroyed) shown.push_back(p);
        return shown;
    }

    std::vector<std::shared_ptr<TPanelRecord>> panels;
    std::vector<TRecordingPanel*> livePanels;  // not owned; valid while shown
    std::vector<std::string> lines;
    std::vector<LogLevel> levels;
    int deviceCount = -1;  // -1: never shown
    std::string firmwareVersion = "Неизвестна", firmwareDate = "Неизвестна", firmwareSha256;
    std::pair<int, int> counters{-1, -1};  // {-1, -1}: never shown
    int historyChanges = 0;
};

}  // namespace zv::testing_support
