/*
 * Paints, edits and serialises a stroke that is stored as one path. In edit mode each pointer move
 * after a press appends a line to the path, updates the boundary and, with caching on, brings
 * m_cacheImage up to date; the release builds the hit band and ends edit mode. Painting blits the
 * raster, or draws the path when caching is off or the raster would be too large. The raster's
 * size follows from path bounds, pen width, scene zoom and pixel ratio, and a size mismatch is
 * what triggers a full redraw.
 */
#include "graphicpenitem.h"

#include "abstractgraphicscene.h"
#include "graphicpencontroller.h"
#include "graphicshapeedit_p.h"
#include "shapemessage.h"

#include <QMouseEvent>
#include <QMutexLocker>
#include <QPainter>

#include <cmath>

namespace whiteboard {

namespace {

// qRound's rounding (half away from zero) without its int overflow.
double roundHalfAway(double value)
{
    // For example 2.5 gives floor(3.0) = 3, and -2.5 gives ceil(-3.0) = -3.
    return value >= 0 ? std::floor(value + 0.5) : std::ceil(value - 0.5);
}

// The largest raster a stroke may keep, in pixels: 64 MiB of ARGB. A larger
// stroke (a peer's absurd path or pen, or a deep zoom) is painted from its
// path instead.
constexpr double MaxCachePixels = 4096.0 * 4096.0;

int rasterSide(double pixels)
{
    // Zero, negative and NaN sizes fail the test and give 0; the cap keeps the cast to int defined
    // for huge or infinite values.
    return pixels > 0 ? int(std::min(pixels, 32767.0)) : 0;
}

// What one new segment touches, with the pen's width and a pixel around it.
QRect segmentArea(const QPointF& from, const QPointF& to, int penWidth)
{
    // With a pen of 2 the margin is 3, so a segment from (10, 20) to (4, 25) gives x 1, y 17,
    // width 6 + 6 = 12 and height 5 + 6 = 11.
    const double margin = penWidth + 1;
    return QRectF(std::min(from.x(), to.x()) - margin, std::min(from.y(), to.y()) - margin,
                  std::abs(to.x() - from.x()) + 2 * margin, std::abs(to.y() - from.y()) + 2 * margin)
        .toRect();
}

} // namespace

GraphicPenItem::GraphicPenItem(AbstractGraphicScene* scene, GraphicItem* parentItem)
    : AbstractGraphicShapeItem(scene, parentItem)
{
    setType(Pen);
    detail::applyToolStyle(*this);
    setController(new GraphicPenController(scene, this));
}

GraphicPenItem::GraphicPenItem(GraphicPenItem* other)
    : AbstractGraphicShapeItem(other)
{
    if (other) {
        m_pressPoint = other->m_pressPoint;
        m_lastPoint = other->m_lastPoint;
        m_started = other->m_started;
        m_pressed = other->m_pressed;
        // Read through cacheImage() so that the other stroke's lock is held while its raster is
        // copied.
        m_cacheImage = other->cacheImage();
    }
    setController(new GraphicPenController(scene(), this));
}

GraphicPenItem::~GraphicPenItem() = default;

void GraphicPenItem::paint(QPainter* painter, const QRectF& rect)
{
    if (!cache())
        return AbstractGraphicShapeItem::paint(painter, rect);
    if (!cacheFits()) {
        // Drawn where a cached stroke being dragged would be.
        painter->save();
        painter->translate(painterOffset());
        AbstractGraphicShapeItem::paint(painter, rect);
        painter->restore();
        return;
    }

    QMutexLocker locker(&m_cacheLock);
    // The points passed do not matter: a size mismatch makes the raster fresh, and a fresh raster
    // gets the whole path.
    if (m_cacheImage.size() != calcGraphicSize())
        paintCacheImage(QPointF(0, 0), QPointF(0, 0));
    const int half = pen().width() / 2;
    const QRectF bounds = path().boundingRect();
    const QPointF offset = painterOffset();
    const QRectF target(bounds.x() - half + offset.x(), bounds.y() - half + offset.y(),
                        bounds.width() + 2 * half, bounds.height() + 2 * half);
    painter->drawImage(target, m_cacheImage, QRectF(0, 0, m_cacheImage.width(), m_cacheImage.height()));
}

QByteArray GraphicPenItem::serialize()
{
    return ShapeMessage::serializeTo<parlo::whiteboard::Path>(*this);
}

void GraphicPenItem::deserialize(QByteArray data)
{
    parlo::whiteboard::Path message;
    // Text that cannot be parsed leaves the stroke as it was; a message without a path still
    // updates base data, style and opacity but keeps the geometry.
    if (!ShapeMessage::parseOrWarn(message, data))
        return;
    ShapeMessage::readBaseStyleAndOpacity(*this, message);
    if (!message.has_path())
        return;

    // The raster is left alone: the next cached paint renders the stroke
    // again when its size no longer fits, and a moved stroke reuses it.
    const QPainterPath geometry = ShapeMessage::parsePathText(message.path());
    setPath(geometry);
    setHitPath(ShapeMessage::hitBand(geometry));
    setBoundary(geometry.boundingRect());
}

void GraphicPenItem::serializeToActionData(parlo::whiteboard::GraphicAction* action)
{
    if (!action)
        return;
    // Selecting the path list clears whatever list the action held.
    pbData(action->mutable_path_list()->add_paths());
}

GraphicItem* GraphicPenItem::copy()
{
    return new GraphicPenItem(this);
}

// Edit mode is tested first because the hit band does not exist until the release builds it.
bool GraphicPenItem::contains(const QPointF& point, Qt::ItemSelectionMode mode)
{
    return isEditMode() || AbstractGraphicShapeItem::contains(point, mode);
}

bool GraphicPenItem::contains(const QRectF& rect, Qt::ItemSelectionMode mode)
{
    return isEditMode() || AbstractGraphicShapeItem::contains(rect, mode);
}

bool GraphicPenItem::contains(const QPainterPath& path, Qt::ItemSelectionMode mode)
{
    return isEditMode() || AbstractGraphicShapeItem::contains(path, mode);
}

void GraphicPenItem::mousePressEvent(QMouseEvent* event)
{
    event->setAccepted(false);
    const QPointF point = detail::eventScenePoint(*this, event->position());
    // The check for an empty path comes first, since contains() is true everywhere in edit mode
    // and a stroke without geometry would otherwise take the focus here.
    if (!path().isEmpty() && contains(point, Qt::IntersectsItemShape)) {
        event->setAccepted(true);
        m_pressed = true;
        if (focusable())
            setActiveFocus(true);
    }
    if (isEditMode()) {
        event->setAccepted(true);
        m_pressed = true;
    }
    // Makes the next move in edit mode open a subpath at the press point. A press without a move
    // therefore adds nothing to the path.
    m_started = false;
    m_pressPoint = point;
    m_lastPoint = point;
}

void GraphicPenItem::mouseMoveEvent(QMouseEvent* event)
{
    event->setAccepted(false);
    const QPointF point = detail::eventScenePoint(*this, event->position());
    if (!m_pressed) {
        if (contains(point, Qt::IntersectsItemShape) && hoverEnabled()) {
            event->setAccepted(true);
            setHovered(true);
        }
        return;
    }

    event->setAccepted(true);
    if (isEditMode()) {
        QPainterPath& geometry = shape();
        if (!m_started) {
            m_started = true;
            geometry.moveTo(m_pressPoint);
        }
        // The point has to be in the path before the raster is updated: the raster's size comes
        // from the path's bounds, and a raster made anew is drawn from the path alone.
        geometry.lineTo(point);
        setBoundary(geometry.boundingRect());
        if (cache())
            paintCacheImage(m_lastPoint, point);
        if (AbstractGraphicScene* board = scene())
            board->updateLayer(AbstractGraphicScene::LayerEditing,
                               QRegion(segmentArea(m_lastPoint, point, pen().width())));
    }
    // Advanced last, because the raster and the repaint area above both need the previous point as
    // the start of the segment.
    m_lastPoint = point;
}

void GraphicPenItem::mouseReleaseEvent(QMouseEvent* event)
{
    event->setAccepted(false);
    // The hit band is built once here, as moves do not touch it, and before edit mode ends,
    // because from then on contains() leaves the answer to the base class. A press without a move
    // has no path to build from but still ends edit mode.
    if (m_pressed) {
        event->setAccepted(true);
        if (!path().isEmpty())
            setHitPath(ShapeMessage::hitBand(path()));
        if (isEditMode())
            setIsEditMode(false);
    }
    m_pressed = false;
}

parlo::whiteboard::Path* GraphicPenItem::pbData() const
{
    return ShapeMessage::newMessage<parlo::whiteboard::Path>(*this);
}

void GraphicPenItem::pbData(parlo::whiteboard::Path* message) const
{
    const QPainterPath geometry = path();
    // Counting elements keeps a path of a single moveTo, which isEmpty() would report as empty.
    // With no elements the field stays unset, and deserialize() then keeps the receiver's
    // geometry.
    if (geometry.elementCount() > 0)
        message->set_path(ShapeMessage::pathText(geometry));
    ShapeMessage::writeBaseAndStroke(*this, message);
    ShapeMessage::writeFill(*this, message);
    ShapeMessage::writeOpacity(*this, message);
}

QSize GraphicPenItem::calcGraphicSize() const
{
    const QSizeF extent = rasterExtent();
    return QSize(rasterSide(extent.width()), rasterSide(extent.height()));
}

bool GraphicPenItem::cacheFits() const
{
    const QSizeF extent = rasterExtent();
    // Compares the extent before its sides are cut to 32767. A NaN extent fails the comparison
    // too, so such a stroke is drawn from its path.
    return extent.width() * extent.height() <= MaxCachePixels;
}

// For bounds 100.4 wide, a pen of 3, zoom 1.5 and pixel ratio 2: 100.4 rounds to 100, (100 + 3) *
// 1.5 = 154.5 rounds to 155, and 155 * 2 gives 310 pixels.
QSizeF GraphicPenItem::rasterExtent() const
{
    const QRectF bounds = path().boundingRect();
    const double penWidth = pen().width();
    const AbstractGraphicScene* board = scene();
    const double zoom = board ? board->scale() : 1.0;
    const double ratio = board ? board->devicePixelRatio() : 1.0;
    // Rounded at each step: board units, zoomed pixels, device pixels.
    const double width = roundHalfAway((roundHalfAway(bounds.width()) + penWidth) * zoom);
    const double height = roundHalfAway((roundHalfAway(bounds.height()) + penWidth) * zoom);
    return QSizeF(roundHalfAway(width * ratio), roundHalfAway(height * ratio));
}

void GraphicPenItem::paintCacheImage(const QPointF& from, const QPointF& to)
{
    const QSize size = calcGraphicSize();
    const bool fits = cacheFits();
    QMutexLocker locker(&m_cacheLock);
    // Dropping the raster frees its memory; paint() makes the same size test and does not use it.
    if (!fits) {
        m_cacheImage = QImage();
        return;
    }

    const AbstractGraphicScene* board = scene();
    const double zoom = board ? board->scale() : 1.0;
    bool fresh = false;
    if (m_cacheImage.size() != size) {
        m_cacheImage = QImage(size, QImage::Format_ARGB32);
        m_cacheImage.setDevicePixelRatio(board ? board->devicePixelRatio() : 1.0);
        m_cacheImage.fill(Qt::transparent);
        fresh = true;
    }
    // The image is null when a side is zero or its memory could not be had, and no painter can
    // work on it. An existing raster of the right size needs nothing for a segment without length.
    if (m_cacheImage.isNull() || (!fresh && from == to))
        return;

    const QPainterPath geometry = path();
    const QRectF bounds = geometry.boundingRect();
    const double penWidth = pen().width();
    QPainter painter(&m_cacheImage);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::LosslessImageRendering);
    // The image's device pixel ratio already scales the painter, so only the zoom is added. The
    // translation is in board units and puts the path's top left corner half a pen inside the
    // raster, which keeps the outer half of the line from being cut off.
    painter.scale(zoom, zoom);
    painter.translate(penWidth / 2 - bounds.x(), penWidth / 2 - bounds.y());
    painter.setPen(pen());
    painter.setBrush(brush());
    if (fresh)
        painter.drawPath(geometry);
    else
        painter.drawLine(from, to);
}

QImage GraphicPenItem::cacheImage() const
{
    QMutexLocker locker(&m_cacheLock);
    return m_cacheImage;
}

} // namespace whiteboard
