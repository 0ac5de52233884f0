#include <windows.h>
// After windows.h, whose types it uses.
#include <timeapi.h>

#include <atomic>
#include <chrono>
#include <mutex>

#include "platform/Tick.h"
#include "platform/windows/PowerThrottling.h"

// Older MinGW headers lack the power throttling names; the values are the
// documented ones.
#ifndef PROCESS_POWER_THROTTLING_CURRENT_VERSION
#define PROCESS_POWER_THROTTLING_CURRENT_VERSION 1
#endif
#ifndef PROCESS_POWER_THROTTLING_IGNORE_TIMER_RESOLUTION
#define PROCESS_POWER_THROTTLING_IGNORE_TIMER_RESOLUTION 0x4
#endif

namespace zv {
namespace {

std::atomic<bool> finestPeriod{false};

std::mutex requestGuard;
PROCESS_POWER_THROTTLING_STATE lastRequest{};
std::atomic<bool> keepAsked{false};

}  // namespace

uint32_t GetTickCount() { return ::GetTickCount(); }

// The timer period belongs to the whole process and is asked for once, for
// its whole life: every pause of a write is a single millisecond, which the
// default period of 15.6 ms would stretch to a tick each. Wine keeps a fine
// timer anyway, so only a check of the request shows this works there.
void UseFinestTimer() {
    static std::once_flag once;
    std::call_once(once, [] { finestPeriod = timeBeginPeriod(1) == TIMERR_NOERROR; });
}

bool FinestTimerInUse() { return finestPeriod; }

// The flag in ControlMask says the process decides this policy itself; leaving
// it clear in StateMask turns the ignoring of timer requests off, so a hidden
// or minimized loader keeps its 1 ms period.
bool KeepTimerResolutionWhenHidden() {
    PROCESS_POWER_THROTTLING_STATE state{};
    state.Version = PROCESS_POWER_THROTTLING_CURRENT_VERSION;
    state.ControlMask = PROCESS_POWER_THROTTLING_IGNORE_TIMER_RESOLUTION;
    state.StateMask = 0;
    {
        std::lock_guard lock(requestGuard);
        lastRequest = state;
    }
    keepAsked = true;
    return SetProcessInformation(GetCurrentProcess(), ProcessPowerThrottling, &state, sizeof(state)) != 0;
}

bool TimerResolutionKeepAsked() { return keepAsked; }

PROCESS_POWER_THROTTLING_STATE LastPowerThrottlingRequest() {
    std::lock_guard lock(requestGuard);
    return lastRequest;
}

// Sleep itself, for the whole pause at the 1 ms period. The runtime's
// sleep_until keeps the thread busy for a wait of a millisecond here (a
// core per device, measured), which with many devices starves the writes.
void SleepMostOf(std::chrono::steady_clock::time_point, std::chrono::nanoseconds pause) {
    ::Sleep(static_cast<DWORD>(std::chrono::duration_cast<std::chrono::milliseconds>(pause).count()));
}

}  // namespace zv
