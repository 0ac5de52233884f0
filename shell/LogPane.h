#pragma once
// The log pane's drawing: a batch of queued lines in one edit, coloured by
// level, the oldest dropped beyond the pane's bound.

#include <QObject>

#include <deque>

#include "form/LogQueue.h"

class QPlainTextEdit;

namespace zv {

class TLogPane : public QObject {
public:
    // Draws into `pane` and bounds it to `maxLines` lines: it drops the oldest.
    TLogPane(QPlainTextEdit* pane, int maxLines);

    void Draw(const std::deque<TQueuedLine>& lines);

private:
    QPlainTextEdit* FPane;
};

}  // namespace zv
