#pragma once

#include "whiteboard_export.h"

#include <QImage>
#include <QRect>

namespace whiteboard {

// Shrinks an image by averaging the source area under each target pixel
// (a box filter with fractional edges). Every target pixel depends only on
// its own source area, so rescaling part of the target after part of the
// source changed gives exactly what rescaling everything would: a small
// thumbnail can follow its large one piece by piece.
class WHITEBOARD_EXPORT AreaScaler final
{
public:
    // Writes the pixels of target within targetRect from source. Both
    // images are Format_ARGB32_Premultiplied; the target must not be
    // larger than the source on either axis.
    static void scale(const QImage& source, QImage& target, const QRect& targetRect);
    // As scale(), but each target pixel is as opaque as the most opaque
    // source pixel under it, in the average colour of what lies there. An
    // average thins a stroke much narrower than a target pixel to a trace
    // of its colour; this keeps it as strong as it is on the board, one
    // target pixel wide. Areas painted evenly come out as scale() gives
    // them.
    static void shrinkKeepingStrokes(const QImage& source, QImage& target, const QRect& targetRect);
    // The target pixels whose source areas meet sourceRect.
    static QRect targetArea(const QSize& source, const QSize& target, const QRect& sourceRect);
};

} // namespace whiteboard
