/*
 * Gives shape items their style, painting and hit tests, and reads received style into them. The
 * drawn path and the hit path are separate: paint uses the first, point tests in the shape modes
 * use the second, and setting one updates neither the other nor the boundary. The pen and brush
 * setters compare first and emit only on a real change, and received strokes and fills pass
 * through these same setters.
 */
#include "abstractgraphicshapeitem.h"
#include "graphicshapeedit_p.h"
#include "shapemessage.h"

#include <QPainter>

namespace whiteboard {

namespace {

// Only an exact zero is widened: an outline from (10, 20) to (50, 20) has bounds of 40 by 0, which
// become 40 by 1, while a side of 0.3 stays as it is.
QRectF atLeastOneUnit(QRectF rect)
{
    // A straight horizontal or vertical outline has no area and would
    // neither intersect nor lie inside any query rectangle.
    if (rect.width() == 0)
        rect.setWidth(1);
    if (rect.height() == 0)
        rect.setHeight(1);
    return rect;
}

// Only the caps and joins Qt knows; a peer's other numbers leave the pen as it is.
bool isCapStyle(int value)
{
    return value == Qt::FlatCap || value == Qt::SquareCap || value == Qt::RoundCap;
}

bool isJoinStyle(int value)
{
    return value == Qt::MiterJoin || value == Qt::BevelJoin || value == Qt::RoundJoin
        || value == Qt::SvgMiterJoin;
}

} // namespace

AbstractGraphicShapeItem::AbstractGraphicShapeItem(AbstractGraphicScene* scene, GraphicItem* parentItem)
    : GraphicItem(scene, parentItem)
{
}

AbstractGraphicShapeItem::AbstractGraphicShapeItem(AbstractGraphicShapeItem* other)
    : GraphicItem(other)
{
    // A null other is accepted and leaves the style and the paths at their defaults.
    if (!other)
        return;
    m_brush = other->m_brush;
    m_pen = other->m_pen;
    m_brushHovered = other->m_brushHovered;
    m_penHovered = other->m_penHovered;
    m_geometry = other->m_geometry;
    m_hitPath = other->m_hitPath;
    m_painterOffset = other->m_painterOffset;
}

AbstractGraphicShapeItem::~AbstractGraphicShapeItem() = default;

void AbstractGraphicShapeItem::paint(QPainter* painter, const QRectF&)
{
    if (!visible() || opacity() < detail::MinimumPaintOpacity)
        return;

    // Copies: painting a selected or translucent item never touches its style.
    QPen outline = m_pen;
    if (outline != noPen())
        outline.setColor(detail::paintColor(outline.color(), selected(), opacity()));
    QBrush fill = m_brush;
    if (fill != noBrush())
        fill.setColor(detail::paintColor(fill.color(), selected(), opacity()));
    // Set on the copy alone, so a join style taken from a message stays in the pen but does not
    // show here.
    outline.setJoinStyle(Qt::MiterJoin);
    painter->setPen(outline);
    painter->setBrush(fill);
    painter->drawPath(m_geometry);
    detail::paintSelectionOverlay(*painter, *this, m_geometry);
}

bool AbstractGraphicShapeItem::contains(const QPointF& point, Qt::ItemSelectionMode mode)
{
    switch (mode) {
    case Qt::ContainsItemShape:
    case Qt::IntersectsItemShape:
        // Containing and intersecting mean the same for a single point. With an empty hit path no
        // point hits, not even one on the drawn outline.
        return m_hitPath.contains(point);
    case Qt::ContainsItemBoundingRect:
    case Qt::IntersectsItemBoundingRect:
        return m_geometry.boundingRect().contains(point);
    }
    return false;
}

bool AbstractGraphicShapeItem::contains(const QRectF& rect, Qt::ItemSelectionMode mode)
{
    switch (mode) {
    case Qt::ContainsItemShape:
    case Qt::IntersectsItemShape: {
        const QPainterPath& outline = m_hitPath.isEmpty() ? m_geometry : m_hitPath;
        // Bounding rectangles are compared, not the curves. For a diagonal from (0, 0) to (100,
        // 100) without a hit path, a 10 by 10 query rectangle at (80, 0) counts as intersecting
        // although the line does not cross it.
        const QRectF bounds = atLeastOneUnit(outline.boundingRect());
        return mode == Qt::ContainsItemShape ? rect.contains(bounds) : rect.intersects(bounds);
    }
    case Qt::ContainsItemBoundingRect:
        return rect.contains(m_geometry.boundingRect());
    case Qt::IntersectsItemBoundingRect:
        return rect.intersects(m_geometry.boundingRect());
    }
    return false;
}

bool AbstractGraphicShapeItem::contains(const QPainterPath& path, Qt::ItemSelectionMode mode)
{
    switch (mode) {
    case Qt::ContainsItemShape:
    case Qt::IntersectsItemShape: {
        // An outline-only item is hit along its band, a filled one anywhere.
        const bool useBand = !m_hitPath.isEmpty() && m_brush.style() == Qt::NoBrush;
        const QPainterPath& target = useBand ? m_hitPath : m_geometry;
        return mode == Qt::ContainsItemShape ? path.contains(target) : path.intersects(target);
    }
    case Qt::ContainsItemBoundingRect:
        return path.contains(m_geometry.boundingRect());
    case Qt::IntersectsItemBoundingRect:
        return path.intersects(m_geometry.boundingRect());
    }
    return false;
}

QPainterPath& AbstractGraphicShapeItem::shape()
{
    // Edits through this reference emit no signal and leave the hit path and the boundary as they
    // were, so the caller has to bring those up to date.
    return m_geometry;
}

void AbstractGraphicShapeItem::setBrush(const QBrush& brush)
{
    if (m_brush == brush)
        return;
    m_brush = brush;
    emit brushChanged();
}

void AbstractGraphicShapeItem::setPen(const QPen& pen)
{
    if (m_pen == pen)
        return;
    m_pen = pen;
    emit penChanged();
}

void AbstractGraphicShapeItem::setBrushHovered(const QBrush& brush)
{
    if (m_brushHovered == brush)
        return;
    m_brushHovered = brush;
    emit brushHoveredChanged();
}

void AbstractGraphicShapeItem::setPenHovered(const QPen& pen)
{
    if (m_penHovered == pen)
        return;
    m_penHovered = pen;
    emit penHoveredChanged();
}

QColor AbstractGraphicShapeItem::color() const
{
    return m_brush.style() != Qt::NoBrush ? m_brush.color() : m_pen.color();
}

void AbstractGraphicShapeItem::setColor(QColor color)
{
    // Changes the same part that color() reads: a filled item gets a new fill colour and keeps its
    // outline colour, and only an unfilled one has its pen recoloured.
    if (m_brush.style() != Qt::NoBrush) {
        if (m_brush.color() == color)
            return;
        QBrush brush = m_brush;
        brush.setColor(color);
        setBrush(brush);
    } else {
        if (m_pen.color() == color)
            return;
        QPen pen = m_pen;
        pen.setColor(color);
        setPen(pen);
    }
    emit colorChanged();
}

double AbstractGraphicShapeItem::strokeWidth() const
{
    // The comparison covers width and colour too: a pen of style NoPen with width 5 reports 5, not
    // 1.
    return m_pen == noPen() ? 1.0 : m_pen.widthF();
}

void AbstractGraphicShapeItem::setStrokeWidth(double width)
{
    if (m_pen == noPen() || qFuzzyCompare(m_pen.widthF(), width))
        return;
    QPen pen = m_pen;
    pen.setWidthF(width);
    // QPen refuses negative widths; nothing changed, so nothing to announce.
    if (pen == m_pen)
        return;
    setPen(pen);
    emit strokeWidthChanged();
}

parlo::whiteboard::StrokeStyle* AbstractGraphicShapeItem::pbStrokeStyle() const
{
    return m_pen == noPen() ? nullptr : ShapeMessage::strokeStyle(m_pen);
}

parlo::whiteboard::FillStyle* AbstractGraphicShapeItem::pbFillStyle() const
{
    return m_brush == noBrush() ? nullptr : ShapeMessage::fillStyle(m_brush);
}

parlo::whiteboard::Transforms* AbstractGraphicShapeItem::pbTransforms() const
{
    return nullptr;
}

void AbstractGraphicShapeItem::deserializeBaseInfo(const parlo::whiteboard::GraphicBaseInfo& info)
{
    setTimestamp(info.timestamp());
    // The gid is the item's name for every later message: an element sent
    // without one must not rename the item to nothing.
    if (!info.gid().empty())
        setGid(QString::fromStdString(info.gid()));
    setUserId(info.user_id());
}

void AbstractGraphicShapeItem::deserializeStrokeInfo(const parlo::whiteboard::StrokeStyle& style)
{
    // On a filled item setColor colours the brush, and the pen takes color() further down, so a
    // received stroke colour reaches both fill and outline. A stroke without a colour gives the
    // outline of a filled item the present fill colour. Other fields that are absent leave the
    // pen's values alone.
    if (style.has_color())
        setColor(QColor(QString::fromStdString(style.color())));

    // The dash pattern is not applied: the pen keeps its own style.
    QPen pen = m_pen;
    if (style.has_width())
        pen.setWidth(style.width());
    // The message carries Qt's own enum numbers, so a cast is enough once the value is checked: 16
    // is SquareCap, while 1 names no cap and is ignored.
    if (style.has_cap_style() && isCapStyle(style.cap_style()))
        pen.setCapStyle(Qt::PenCapStyle(style.cap_style()));
    if (style.has_join_style() && isJoinStyle(style.join_style()))
        pen.setJoinStyle(Qt::PenJoinStyle(style.join_style()));
    pen.setColor(color());
    // The reader drops the fill after a stroke; an item without an outline
    // would then vanish, so a received stroke always draws.
    if (pen.style() == Qt::NoPen)
        pen.setStyle(Qt::SolidLine);
    setPen(pen);
}

void AbstractGraphicShapeItem::deserializeBrushInfo(const parlo::whiteboard::FillStyle& style)
{
    // Replaces the whole brush, pattern included. An item that had no fill counts as filled from
    // here on, so color() and setColor then act on the fill instead of the outline.
    setBrush(QBrush(QColor(QString::fromStdString(style.color())), Qt::SolidPattern));
}

QRectF AbstractGraphicShapeItem::hitBoundary() const
{
    // The three can differ, since setPath and setHitPath leave the boundary alone; the union
    // covers whichever reaches furthest. An empty path has a null rectangle and adds nothing.
    return boundary().united(m_hitPath.boundingRect()).united(m_geometry.boundingRect());
}

void AbstractGraphicShapeItem::setPath(const QPainterPath& path)
{
    m_geometry = path;
}

void AbstractGraphicShapeItem::setHitPath(const QPainterPath& path)
{
    m_hitPath = path;
}

void AbstractGraphicShapeItem::setPainterOffset(const QPointF& offset)
{
    m_painterOffset = offset;
}

} // namespace whiteboard
