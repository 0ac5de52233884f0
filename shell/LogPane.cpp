/*
 * Appends a batch of queued log lines to the pane as one undoable edit, one text block per line
 * and coloured by the line's level. It then sets the scroll bar from the position captured before
 * the edit and from how many old lines the pane's block bound dropped.
 */
#include "shell/LogPane.h"

#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>

#include "shell/Controls.h"

namespace zv {

TLogPane::TLogPane(QPlainTextEdit* pane, int maxLines) : QObject(pane), FPane(pane) {
    FPane->document()->setMaximumBlockCount(maxLines);
}

void TLogPane::Draw(const std::deque<TQueuedLine>& lines) {
    QTextDocument* document = FPane->document();
    QScrollBar* bar = FPane->verticalScrollBar();
    // Captured before inserting, since new blocks raise the maximum and would make a pane at the
    // bottom look scrolled up.
    const bool following = bar->value() >= bar->maximum();
    const int top = bar->value();
    // An empty document still holds one block: it counts as zero, and the first line goes into
    // that block instead of after a blank one.
    const bool empty = document->isEmpty();
    const int before = empty ? 0 : document->blockCount();

    QTextCharFormat formats[3];
    for (int level = 0; level < 3; ++level) {
        const QColor color = LevelColor(static_cast<LogLevel>(level));
        formats[level].setForeground(color.isValid() ? color : FPane->palette().color(QPalette::Text));
    }
    QTextCursor cursor(document);
    cursor.beginEditBlock();
    cursor.movePosition(QTextCursor::End);
    bool first = empty;
    for (const TQueuedLine& line : lines) {
        if (!first) cursor.insertBlock();
        first = false;
        const auto level = static_cast<unsigned>(line.level);
        // A level outside 0..2 is drawn with level 0's format.
        cursor.insertText(QString::fromUtf8(line.text.data(), static_cast<qsizetype>(line.text.size())),
                          formats[level < 3 ? level : 0]);
    }
    cursor.endEditBlock();
    // Example: a pane bounded to 1000 lines that held 1000 gets 5 more and still holds 1000, so 5
    // dropped.
    const int dropped = before + static_cast<int>(lines.size()) - document->blockCount();
    bar->setValue(ScrollAfterBatch(following, top, dropped, bar->maximum()));
}

}  // namespace zv
