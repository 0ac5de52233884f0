#pragma once
// What binding the driver libraries has to tell the user, the same words in
// the window's message boxes and on the flasher's standard error.

#include <string>
#include <vector>

#include "transport/DriverLibraries.h"

namespace zv {

// The messages in this order, and whether the loader cannot run at all.
struct TDriverReport {
    std::vector<std::string> messages;
    bool quit = false;
};
TDriverReport ReportDrivers(const TBindingResult& bound);

}  // namespace zv
