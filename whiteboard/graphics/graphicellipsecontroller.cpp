/*
 * Resizes an ellipse by its four edge handles, using the base class's drag and replacing only how
 * the new box becomes geometry.
 */
#include "graphicellipsecontroller.h"

#include "graphicellipseitem.h"

#include "graphicshapeedit_p.h"

namespace whiteboard {

GraphicEllipseController::GraphicEllipseController(AbstractGraphicScene* scene, GraphicItem* item)
    : GraphicBoxController(scene, item, Handles::Edges)
{
}

GraphicEllipseController::~GraphicEllipseController() = default;

AbstractGraphicShapeItem* GraphicEllipseController::boxItem() const
{
    return qobject_cast<GraphicEllipseItem*>(item());
}

const QPainterPathStroker& GraphicEllipseController::itemStroker() const
{
    // The cast is unchecked, so call this only when boxItem() is not null; the base class's move
    // handler tests that first.
    return static_cast<GraphicEllipseItem*>(item())->stroker();
}

QPainterPath GraphicEllipseController::reshape(AbstractGraphicShapeItem& item, const QRectF& box)
{
    QPainterPath& geometry = item.shape();
    // A real copy is needed: geometry refers to the item's own path, which the next line empties.
    const QPainterPath before = geometry;
    geometry.clear();
    geometry.addEllipse(box);
    item.setBoundary(geometry.boundingRect());
    item.setHitPath(detail::strokedBand(itemStroker(), geometry));
    QPainterPath dirty = itemStroker().createStroke(before);
    dirty.addPath(geometry);
    return dirty.simplified();
}

} // namespace whiteboard
