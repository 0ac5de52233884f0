#pragma once
// The log pane's feed. A worker waits in its hand-over until its line is
// taken, so taking a line only queues it; the pane draws the queued lines in
// one edit at most every LOG_PANE_BATCH_INTERVAL, in the order they came, and
// keeps at most LOG_PANE_MAX_LINES of them.

#include <deque>
#include <string>

#include "threading/Log.h"

namespace zv {

struct TQueuedLine {
    LogLevel level;
    std::string text;
};

class TLogQueue {
public:
    explicit TLogQueue(size_t bound) : FBound(bound) {}

    // True when the line starts a batch: the window arms its batch timer then.
    bool Push(LogLevel level, std::string line);
    std::deque<TQueuedLine> Take();
    // Lines taken but not drawn go back before any that came since, within the bound.
    void PutBack(std::deque<TQueuedLine> older);
    bool Empty() const { return FLines.empty(); }

private:
    size_t FBound;
    std::deque<TQueuedLine> FLines;
};

// Where a pane's view goes after a batch: to the end while the reader was at
// the end, else with the lines the reader was reading, of which `dropped` at
// the top went for the bound.
int ScrollAfterBatch(bool following, int top, int dropped, int maximum);

}  // namespace zv
