#pragma once
// What a production line's flasher does on its own where the window leaves
// the choice to its user: a failed write is tried again when trying again may
// mend it, after a pause and once the device is back if it went away; and a
// search that a silent device failed is made again without it, so that it
// holds back no other device. Time comes from the clock it is given, so that
// the rules can be followed without waiting. Main thread only.

#include <chrono>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "core/LoaderLog.h"
#include "core/LoaderOptions.h"
#include "core/WriteRecord.h"
#include "devices/Registry.h"

namespace zv {

// A retry waits this long, and a search again after a silent device comes at
// least this long after the search before.
inline constexpr std::chrono::seconds RETRY_PAUSE{1};
// How long a device that went away after a failed try may take to come back.
inline constexpr std::chrono::seconds RETRY_GIVE_UP{15};

class TProductionRules {
public:
    using TClock = std::chrono::steady_clock;
    using TNow = std::function<TClock::time_point()>;
    // What the rules do through the loader.
    struct TActions {
        std::function<bool()> searching;
        std::function<void()> search;  // starts one, through SearchStarted
        std::function<void(TDevEntry& entry)> write;
        std::function<void()> gaveUp;  // a retried device did not come back
    };

    TProductionRules(const TDeviceRegistry& devices, TLoaderLog& log, const TLoaderOptions& options, TNow now);
    void SetActions(TActions actions) { FActions = std::move(actions); }

    // A finished attempt: true when a failure will be tried again, which is
    // then logged. A success or a final failure ends the device's retries.
    bool Retry(const TWriteRecord& record, bool stopping);
    // Any search makes a search again unneeded: it leaves the silent alone too.
    void SearchStarted() {
        FLastSearch = FNow();
        FSearchAgain.reset();
    }
    // The silent devices of the search that ended: left alone by the
    // searches that follow, the next of which is due a pause after this one
    // started.
    void SearchEnded(const std::vector<TDeviceKey>& silent, std::vector<TDeviceKey>& leftAlone);

    // When something is due, if anything is.
    std::optional<TClock::time_point> NextDue() const;
    // Does what is due: writes the devices whose retry has come, searches for
    // the ones that went away, gives up on those that stayed away.
    void Serve();
    size_t RetriesWaiting() const { return FRetries.size(); }
    // At shutdown: the retries that never came to run; their failures stand.
    size_t DropRetries() { return std::exchange(FRetries, {}).size(); }

private:
    struct TRetry {
        TDeviceKey device;
        TClock::time_point due;
        TClock::time_point giveUp;
    };

    const TDeviceRegistry& FDevices;
    TLoaderLog& FLog;
    const TLoaderOptions& FOptions;
    TNow FNow;
    TActions FActions;
    std::vector<TRetry> FRetries;
    std::vector<std::pair<TDeviceKey, int>> FRetriesUsed;
    std::optional<TClock::time_point> FLastSearch;
    std::optional<TClock::time_point> FSearchAgain;
};

}  // namespace zv
