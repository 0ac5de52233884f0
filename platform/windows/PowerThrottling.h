#pragma once
// What KeepTimerResolutionWhenHidden asked the system for, kept so that a test
// can check the request where the system (Wine) refuses it.

#include <windows.h>

namespace zv {

// The last request made; all zero before the first.
PROCESS_POWER_THROTTLING_STATE LastPowerThrottlingRequest();

}  // namespace zv
