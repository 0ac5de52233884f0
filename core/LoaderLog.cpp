/*
 * Every log entry ends in AddLine. Message and DeviceMessage pass their arguments to
 * DeviceMessageV, which formats them once. LogLine then adds the serial number prefix. DeviceText
 * takes the same path for text that is already formatted.
 */
#include "core/LoaderLog.h"

#include <utility>

#include "core/EventLog.h"
#include "platform/CrashReport.h"

namespace zv {

TLoaderLog::TLoaderLog(TLoaderView& view, const TLoaderOptions& options, std::filesystem::path folder)
    : FView(view), FOptions(options), FFolder(std::move(folder)) {}

// Serial number 0 marks the loader's own lines, so they share the prefix path with device lines.
void TLoaderLog::Message(LogLevel level, const char* format, ...) {
    va_list args;
    va_start(args, format);
    DeviceMessageV(level, 0, format, args);
    va_end(args);
}

void TLoaderLog::DeviceMessage(LogLevel level, int32_t serialNumber, const char* format, ...) {
    va_list args;
    va_start(args, format);
    DeviceMessageV(level, serialNumber, format, args);
    va_end(args);
}

void TLoaderLog::DeviceMessageV(LogLevel level, int32_t serialNumber, const char* format, va_list args) {
    AddLine(level, LogLine(serialNumber, FormatV(format, args)));
}

void TLoaderLog::DeviceText(LogLevel level, int32_t serialNumber, const std::string& text) {
    AddLine(level, LogLine(serialNumber, text));
}

void TLoaderLog::AddLine(LogLevel level, const std::string& line) {
    KeepCrashLogLine(line);
    FView.AppendLogLine(level, line);
    // The options are held by reference and read on each line, so a change to writeLogToFile
    // applies from the next line on.
    if (FOptions.writeLogToFile) WriteLogFile(FFolder, line);
}

TLogCallback TLoaderLog::ImageLog() {
    return [this](LogLevel level, const std::string& message) { DeviceText(level, 0, message); };
}

}  // namespace zv
