#pragma once
// The loader's log: every line of either front end passes here once and goes
// to the front end's pane, to the crash report's ring of last lines and, while
// the option asks for it, to the day's log file. Main thread only.

#include <cstdarg>
#include <cstdint>
#include <filesystem>
#include <string>

#include "core/LoaderOptions.h"
#include "core/LoaderView.h"
#include "platform/Format.h"
#include "threading/Log.h"

namespace zv {

class TLoaderLog {
public:
    TLoaderLog(TLoaderView& view, const TLoaderOptions& options, std::filesystem::path folder);

    // A line of the loader's own (serial number 0) or of one device.
    void Message(LogLevel level, const char* format, ...) __attribute__((format(ZV_PRINTF_FORMAT, 3, 4)));
    void DeviceMessage(LogLevel level, int32_t serialNumber, const char* format, ...)
        __attribute__((format(ZV_PRINTF_FORMAT, 4, 5)));
    void DeviceMessageV(LogLevel level, int32_t serialNumber, const char* format, va_list args)
        __attribute__((format(ZV_PRINTF_FORMAT, 4, 0)));
    void DeviceText(LogLevel level, int32_t serialNumber, const std::string& text);
    // A finished line, prefix and all.
    void AddLine(LogLevel level, const std::string& line);
    // Where what reads and parses an image reports: the loader's own lines.
    TLogCallback ImageLog();

    // Where the daily files go while writeLogToFile is set.
    void SetFolder(std::filesystem::path folder) { FFolder = std::move(folder); }
    const std::filesystem::path& Folder() const { return FFolder; }

private:
    TLoaderView& FView;
    const TLoaderOptions& FOptions;
    std::filesystem::path FFolder;
};

}  // namespace zv
