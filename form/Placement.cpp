#include "form/Placement.h"

#include <algorithm>

namespace zv {
namespace {

// One axis: the control's start and extent for the parent's new extent.
void PlaceAxis(int designStart, int designExtent, bool nearAnchored, bool farAnchored, int growth, int& start,
               int& extent) {
    start = designStart;
    extent = designExtent;
    if (nearAnchored && farAnchored)
        extent = std::max(0, designExtent + growth);
    else if (farAnchored)
        start = designStart + growth;
    // Anchored to neither edge: the control keeps its place relative to the
    // parent's middle.
    else if (!nearAnchored)
        start = designStart + growth / 2;
}

}  // namespace

TRect PlaceControl(const TRect& design, uint8_t anchors, TSize designParent, TSize parent) {
    TRect placed;
    PlaceAxis(design.left, design.width, anchors & akLeft, anchors & akRight, parent.width - designParent.width,
              placed.left, placed.width);
    PlaceAxis(design.top, design.height, anchors & akTop, anchors & akBottom, parent.height - designParent.height,
              placed.top, placed.height);
    return placed;
}

TRect KeepRightEdge(const TRect& current, int newWidth) {
    return {current.Right() - newWidth, current.top, newWidth, current.height};
}

}  // namespace zv
