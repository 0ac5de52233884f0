#include "form/LogQueue.h"

#include <algorithm>
#include <utility>

namespace zv {

bool TLogQueue::Push(LogLevel level, std::string line) {
    const bool first = lines_.empty();
    // A line that the bound would drop in the same batch is never laid out.
    if (lines_.size() == bound_) lines_.pop_front();
    lines_.push_back({level, std::move(line)});
    return first;
}

std::deque<TQueuedLine> TLogQueue::Take() { return std::exchange(lines_, {}); }

void TLogQueue::PutBack(std::deque<TQueuedLine> older) {
    for (auto line = lines_.begin(); line != lines_.end(); ++line) older.push_back(std::move(*line));
    // Over the bound the oldest go, as the pane would drop them once drawn.
    while (older.size() > bound_) older.pop_front();
    lines_ = std::move(older);
}

int ScrollAfterBatch(bool following, int top, int dropped, int maximum) {
    return following ? maximum : std::clamp(top - dropped, 0, std::max(maximum, 0));
}

}  // namespace zv
