/*
 * Turns a driver binding result into the user's messages, one per missing driver; only when both
 * are missing does it add the setup hint and set quit.
 */
#include "core/DriverReport.h"

namespace zv {

TDriverReport ReportDrivers(const TBindingResult& bound) {
    TDriverReport report;
    if (!bound.ftdiBound) report.messages.emplace_back("Драйвер устройств FTDI не установлен.");
    if (!bound.omBound) report.messages.emplace_back("Драйвер устройств OM не установлен.");
    if (!bound.ftdiBound && !bound.omBound) {
        report.messages.emplace_back(
            "Перед первым запуском программы подключите устройство к USB и установите драйвер.");
        report.quit = true;
    }
    return report;
}

}  // namespace zv
