#pragma once

#include "whiteboard_export.h"

#include <QImage>
#include <QRect>
#include <QRegion>

namespace whiteboard {

// Shrinks an image so that thin strokes survive: each target pixel takes
// the average colour of the source area under it (a box filter with
// fractional edges), as opaque as the most opaque source pixel there. An
// average alone thins a stroke much narrower than a target pixel to a trace
// of its colour; this keeps it as strong as it is on the board, one target
// pixel wide. Areas painted evenly come out as they are.
//
// Every target pixel depends only on its own source area, so shrinking
// part of the target after part of the source changed gives exactly what
// shrinking everything would: a thumbnail can follow a picture piece by
// piece.
class WHITEBOARD_EXPORT AreaScaler final
{
public:
    // Writes the pixels of target within area from source. Both
    // images are Format_ARGB32_Premultiplied; the target must not be
    // larger than the source on either axis.
    static void shrinkKeepingStrokes(const QImage& source, QImage& target, const QRegion& area);
    // The target pixels whose source areas meet sourceRect.
    static QRect targetArea(const QSize& source, const QSize& target, const QRect& sourceRect);
    // The target pixels whose source areas differ between two pictures:
    // all of them when the two differ in size or format.
    static QRegion changedArea(const QImage& before, const QImage& after, const QSize& target);
};

} // namespace whiteboard
