/*
 * Builds shell controls: a log level's colour, the parent's font at a pixel size, and a label
 * sized to its text.
 */
#include "shell/Controls.h"

#include <QLabel>

#include "form/FormDescription.h"

namespace zv {

QColor LevelColor(LogLevel level) {
    // Without a colour for the level the QColor is invalid, letting callers keep their palette's
    // colour.
    const auto colour = LevelColour(level);
    return colour ? QColor(colour->red, colour->green, colour->blue) : QColor();
}

QFont PixelFont(const QWidget* parent, int pixels, bool bold) {
    QFont font = parent->font();
    font.setPixelSize(pixels);
    font.setBold(bold);
    return font;
}

QLabel* MakeLabel(QWidget* parent, const QString& text, int left, int top, int pixels, bool bold) {
    auto* label = new QLabel(text, parent);
    label->setFont(PixelFont(parent, pixels, bold));
    // Sized after the font is set, so the label fits its text.
    label->adjustSize();
    label->move(left, top);
    return label;
}

}  // namespace zv
