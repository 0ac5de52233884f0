#include "form/LogQueue.h"

#include <algorithm>
#include <utility>

namespace zv {

bool TLogQueue::Push(LogLevel level, std::string line) {
    const bool first = FLines.empty();
    // A line that the bound would drop in the same batch is never laid out.
    if (FLines.size() == FBound) FLines.pop_front();
    FLines.push_back({level, std::move(line)});
    return first;
}

std::deque<TQueuedLine> TLogQueue::Take() { return std::exchange(FLines, {}); }

void TLogQueue::PutBack(std::deque<TQueuedLine> older) {
    for (auto line = FLines.begin(); line != FLines.end(); ++line) older.push_back(std::move(*line));
    // Over the bound the oldest go, as the pane would drop them once drawn.
    while (older.size() > FBound) older.pop_front();
    FLines = std::move(older);
}

int ScrollAfterBatch(bool following, int top, int dropped, int maximum) {
    return following ? maximum : std::clamp(top - dropped, 0, std::max(maximum, 0));
}

}  // namespace zv
