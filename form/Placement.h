#pragma once
// Where a control goes when its parent changes size: by its anchors, from the
// rectangle it was given at the parent's design size. Both windows call it on
// every resize, so a control moves the same way in each.

#include "form/FormDescription.h"

namespace zv {

// `design` is the control's rectangle while its parent's client area was
// `designParent`; the result is its rectangle in a client area of `parent`.
// Anchored left and right it stretches, right only it moves; the same for top
// and bottom. A stretched size never goes below zero.
TRect PlaceControl(const TRect& design, uint8_t anchors, TSize designParent, TSize parent);

// A right-justified label that takes a new width keeps its right edge.
TRect KeepRightEdge(const TRect& current, int newWidth);

}  // namespace zv
