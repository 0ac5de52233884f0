/*
 * Keeps registered child widgets at their anchored distances when the parent is resized. Add
 * records each control's geometry with the parent's size at that moment. The filter installed on
 * the parent catches every Resize and places each control through PlaceControl, from its design
 * rect and design parent size to the present size.
 */
#include "shell/Anchors.h"

#include <QEvent>
#include <QWidget>

namespace zv {
namespace {

TRect FromQt(const QRect& r) { return {r.x(), r.y(), r.width(), r.height()}; }

}  // namespace

TAnchors::TAnchors(QWidget* parent) : QObject(parent), FParent(parent) { parent->installEventFilter(this); }

TSize TAnchors::ParentSize() const { return {FParent->width(), FParent->height()}; }

void TAnchors::Add(QWidget* control, uint8_t anchors) {
    FAnchored.push_back({control, FromQt(control->geometry()), ParentSize(), anchors});
}

void TAnchors::Update(QWidget* control) {
    for (TAnchored& a : FAnchored) {
        if (a.control != control) continue;
        // The control's present place, taken back to the design size.
        const TSize now = ParentSize();
        // PlaceControl is run backwards, from the present parent size to the design size, so later
        // resizes start from the control's new geometry.
        a.design = PlaceControl(FromQt(control->geometry()), a.anchors, now, a.designParent);
    }
}

void TAnchors::Apply(const TAnchored& a) const {
    const TRect placed = PlaceControl(a.design, a.anchors, a.designParent, ParentSize());
    a.control->setGeometry(placed.left, placed.top, placed.width, placed.height);
}

bool TAnchors::eventFilter(QObject* watched, QEvent* event) {
    if (watched == FParent && event->type() == QEvent::Resize)
        for (const TAnchored& a : FAnchored)
            if (a.control) Apply(a);
    // The resize is not consumed, so the parent still handles it.
    return QObject::eventFilter(watched, event);
}

}  // namespace zv
