#include "graphicshapeedit_p.h"

#include "abstractgraphicscene.h"
#include "abstractgraphicshapeitem.h"

#include <QPainterPathStroker>
#include <QPen>
#include <QRegion>

#include <algorithm>
#include <cmath>

namespace whiteboard {
namespace detail {

QPointF eventScenePoint(const GraphicItem& item, const QPointF& position, bool round)
{
    // std::round rounds as qRound does but cannot overflow an int.
    const QPointF view = round ? QPointF(std::round(position.x()), std::round(position.y())) : position;
    const AbstractGraphicScene* board = item.scene();
    return item.mapToScene(board ? board->transformToScene(view, 1.0) : view);
}

QRectF grown(const QRectF& rect, double margin)
{
    return rect.adjusted(-margin, -margin, margin, margin);
}

QRectF grownUnlessEmpty(const QRectF& rect, double margin)
{
    if (rect.width() == 0 && rect.height() == 0)
        return rect;
    return grown(rect, margin);
}

QRectF dragBox(const QPointF& from, const QPointF& to)
{
    return QRectF(std::min(from.x(), to.x()), std::min(from.y(), to.y()), std::abs(to.x() - from.x()),
                  std::abs(to.y() - from.y()));
}

float bandHalfWidth(const QPen& pen)
{
    return float(pen.width() + HitBorderWidth) * 0.5f;
}

QPainterPath strokedBand(const QPainterPathStroker& stroker, const QPainterPath& outline)
{
    return stroker.createStroke(outline).simplified();
}

void reshapeBox(AbstractGraphicShapeItem& item, const QPainterPath& outline, const QPainterPathStroker& stroker)
{
    QPainterPath both = item.path();
    item.setPath(outline);
    item.setBoundary(outline.boundingRect());
    both.addPath(outline);
    item.setHitPath(strokedBand(stroker, both));

    AbstractGraphicScene* board = item.scene();
    if (!board)
        return;
    // An outline-only box changes only along its outlines; a filled one
    // changes everywhere inside them.
    if (item.brush().style() == Qt::NoBrush)
        board->updateLayer(AbstractGraphicScene::LayerEditing, item.hitPath());
    else
        board->updateLayer(AbstractGraphicScene::LayerEditing,
                           QRegion(grown(both.boundingRect(), item.pen().width()).toRect()));
}

} // namespace detail
} // namespace whiteboard
