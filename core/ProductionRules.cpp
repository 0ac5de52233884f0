/*
 * After each write attempt, decides whether a failure is tried again, then drives the retries and
 * repeat searches on a clock. Retry queues a due time and a give-up deadline per device.
 * SearchStarted and SearchEnded set when a repeat search is owed. NextDue tells the caller when to
 * wake. Serve acts on what has come due through the actions given to SetActions, which must be set
 * before Serve runs.
 */
#include "core/ProductionRules.h"

#include <algorithm>

#include "core/RecordBook.h"
#include "flashing/WriteOutcome.h"
#include "transport/Channel.h"

namespace zv {

TProductionRules::TProductionRules(const TDeviceRegistry& devices, TLoaderLog& log, const TLoaderOptions& options,
                                   TNow now)
    : FDevices(devices), FLog(log), FOptions(options), FNow(std::move(now)) {}

bool TProductionRules::Retry(const TWriteRecord& record, bool stopping) {
    const TDeviceKey key = RecordKey(record);
    auto used =
        std::find_if(FRetriesUsed.begin(), FRetriesUsed.end(), [&key](const auto& u) { return u.first == key; });
    const int usedSoFar = used == FRetriesUsed.end() ? 0 : used->second;
    const bool failed = record.outcome == OUTCOME_FAILED || record.outcome == OUTCOME_INTERRUPTED;
    // Reasons to refuse are a success, stopping, a code that retrying cannot mend, or a used count
    // that has reached options.retries. The count is then dropped, so later failures start from
    // zero. Example with retries 2: the first and second failures queue retries (counts 1 and 2),
    // and the third returns false.
    if (!failed || stopping || !RetryMayMend(record.code, record.lastReplyCode) || usedSoFar >= FOptions.retries) {
        if (used != FRetriesUsed.end()) FRetriesUsed.erase(used);
        return false;
    }
    if (used == FRetriesUsed.end()) used = FRetriesUsed.insert(used, {key, 0});
    ++used->second;
    const auto now = FNow();
    FRetries.push_back({key, now + RETRY_PAUSE, now + RETRY_GIVE_UP});
    FLog.DeviceMessage(llNormal, record.serial, "Повторная попытка %d из %d через %lld с", used->second,
                       FOptions.retries, static_cast<long long>(RETRY_PAUSE.count()));
    return true;
}

void TProductionRules::SearchEnded(const std::vector<TDeviceKey>& silent, std::vector<TDeviceKey>& leftAlone) {
    if (!FOptions.searchPastSilent || silent.empty()) return;
    for (const TDeviceKey& device : silent) {
        FLog.DeviceMessage(llError, device.serialNumber, "Прибор (%s) не отвечает; поиск повторяется без него",
                           LibraryName(device.transport));
        if (std::find(leftAlone.begin(), leftAlone.end(), device) == leftAlone.end()) leftAlone.push_back(device);
    }
    // The repeat search is due a pause after the last search began, or after now if none has
    // begun. SearchStarted clears it.
    FSearchAgain = FLastSearch.value_or(FNow()) + RETRY_PAUSE;
}

std::optional<TProductionRules::TClock::time_point> TProductionRules::NextDue() const {
    std::optional<TClock::time_point> due = FSearchAgain;
    for (const TRetry& retry : FRetries)
        if (!due || retry.due < *due) due = retry.due;
    return due;
}

void TProductionRules::Serve() {
    const auto now = FNow();
    // A repeat search waits while a search is running, and starting one clears FSearchAgain.
    if (FSearchAgain && now >= *FSearchAgain && !FActions.searching()) FActions.search();
    for (auto retry = FRetries.begin(); retry != FRetries.end();) {
        if (now < retry->due) {
            ++retry;
            continue;
        }
        TDevEntry* entry = nullptr;
        for (TDevEntry* e : FDevices.Entries())
            if (e->Key() == retry->device && !e->disconnected) entry = e;
        if (entry && entry->writeThread) {
            // Replugged and written automatically meanwhile: that write decides.
            retry = FRetries.erase(retry);
            continue;
        }
        if (entry && entry->inBootloader) {
            retry = FRetries.erase(retry);
            FActions.write(*entry);
            continue;
        }
        if (now >= retry->giveUp) {
            FLog.DeviceMessage(llError, retry->device.serialNumber,
                               "Прибор не вернулся для повторной попытки за %lld с",
                               static_cast<long long>(RETRY_GIVE_UP.count()));
            retry = FRetries.erase(retry);
            FActions.gaveUp();
            continue;
        }
        // Unplugged after its failure: searched for again, once a pause.
        if (!FActions.searching() && (!FLastSearch || now - *FLastSearch >= RETRY_PAUSE)) FActions.search();
        retry->due = std::max(now, FLastSearch.value_or(now)) + RETRY_PAUSE;
        ++retry;
    }
}

}  // namespace zv
