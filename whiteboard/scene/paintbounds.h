#pragma once

#include "whiteboard_export.h"

#include <QRectF>

namespace whiteboard {

class GraphicItem;

// Where an item's painting can reach on the board. An item indexes and
// announces its boundary, but its outline strokes past it (half the pen
// for a round join, up to the miter limit for a sharp one), a dragged
// stroke draws at its paint offset and glyphs overhang their text box.
// Repainting part of the board must repaint every item that reaches it, so
// it needs these bounds rather than the boundary.
//
// Antialiasing adds up to one more device pixel on every side, which the
// callers add in pixels, at the zoom they paint with.
class WHITEBOARD_EXPORT PaintBounds final
{
public:
    // The board area the item may paint, in board units: its outline and
    // fill, its text, and its look while selected.
    static QRectF of(const GraphicItem& item);
    // What the board may show of the item at a zoom (view pixels per board
    // unit): of() and, for an item with handles, its handles and the frame
    // they draw. A repaint of an item's look covers this: handles come and
    // go with the selection and the focus, and the look of an item whose
    // box has no height (a horizontal line) still has its pen's width.
    static QRectF shown(const GraphicItem& item, double scale);
    // How far of() reaches past the item's hit boundary on any side.
    static double margin(const GraphicItem& item);

};

} // namespace whiteboard
