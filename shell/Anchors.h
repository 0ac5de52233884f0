#pragma once
// Controls placed in pixels that keep their distances to the edges their
// anchors name when their parent is resized, placed by the form's rule.

#include <QObject>
#include <QRect>
#include <vector>

#include "form/Placement.h"

class QWidget;

namespace zv {

class TAnchors : public QObject {
public:
    // The parent's present size is the one the registered geometries go with.
    explicit TAnchors(QWidget* parent);

    void Add(QWidget* control, uint8_t anchors);
    // Re-applies after a control's own size changed (an auto-sized label).
    void Update(QWidget* control);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct TAnchored {
        QWidget* control;
        TRect design;  // at designParent
        TSize designParent;
        uint8_t anchors;
    };
    void Apply(const TAnchored& anchored) const;
    TSize ParentSize() const;

    QWidget* FParent;
    std::vector<TAnchored> FAnchored;
};

}  // namespace zv
