// The opt-out of Windows 11's timer throttling: the request must say "this
// process decides, and timer requests are not to be ignored"; the opposite
// masks would ask for exactly the throttling the loader cannot bear. Wine
// refuses the call, so the request itself is what is checked.

#include <gtest/gtest.h>

#include "platform/Tick.h"
#include "platform/windows/PowerThrottling.h"

namespace zv {
namespace {

TEST(PowerThrottling, AsksToKeepHonouringTheTimerPeriod) {
    KeepTimerResolutionWhenHidden();
    EXPECT_TRUE(TimerResolutionKeepAsked());
    const PROCESS_POWER_THROTTLING_STATE request = LastPowerThrottlingRequest();
    EXPECT_EQ(request.Version, 1u);
    EXPECT_EQ(request.ControlMask, 0x4u);  // PROCESS_POWER_THROTTLING_IGNORE_TIMER_RESOLUTION
    EXPECT_EQ(request.StateMask, 0u);      // clear: not ignored
}

}  // namespace
}  // namespace zv
