#pragma once

#include <QPainterPath>
#include <QRandomGenerator>
#include <QSizeF>

// Boards a user would have, for the whiteboard benchmarks.
namespace benchboard {

// A hand-drawn stroke of 8 to 40 short segments wandering from a random
// point of a board of that size.
inline QPainterPath stroke(QRandomGenerator& random, const QSizeF& board)
{
    QPointF at(random.bounded(board.width()), random.bounded(board.height()));
    QPainterPath path(at);
    QPointF heading(random.bounded(6.0) - 3, random.bounded(6.0) - 3);
    for (int i = 8 + random.bounded(33); i > 0; --i) {
        heading += QPointF(random.bounded(2.0) - 1, random.bounded(2.0) - 1);
        at += heading;
        path.lineTo(at);
    }
    return path;
}

} // namespace benchboard
