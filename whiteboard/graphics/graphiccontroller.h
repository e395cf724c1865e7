#pragma once

#include "abstractgraphicscene.h"
#include "whiteboard_export.h"

#include <QBrush>
#include <QMap>
#include <QObject>
#include <QPainterPath>
#include <QPen>
#include <QPointF>
#include <QRectF>

class QHoverEvent;
class QMouseEvent;
class QPainter;

namespace whiteboard {

class AbstractGraphicShapeItem;
class GraphicItem;

// One item's selection handles: keeps them on the item's geometry, draws
// them at a fixed size in view pixels, finds the handle under a point and
// runs a drag, either of a handle (the resize rules of the subclass) or of
// the item's body (a move of the whole geometry).
class WHITEBOARD_EXPORT GraphicController : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QRectF boundary READ boundary NOTIFY boundaryChanged)

public:
    // One handle. size is in view pixels; position is the centre in board
    // units. pen and brush are kept with the handle; drawing uses fixed ones.
    struct ControlPoint
    {
        ControlPoint() = default;
        // Also picks the cursor of a sizing or move key.
        ControlPoint(int type, const QPointF& position);

        int type = 0;
        int size = 6;
        int style = 0; // GraphicDefine::GraphicControlPointStyle
        Qt::CursorShape cursor = Qt::ArrowCursor;
        QPointF position;
        QPen pen;
        QBrush brush;
    };

    GraphicController(AbstractGraphicScene* scene, GraphicItem* item);
    ~GraphicController() override;

    virtual void paint(QPainter* painter);
    // The key of the first handle, in key order, under a board point; -1 for none.
    virtual int hitControlPointType(const QPointF& point);
    virtual bool contains(const QPointF& point);
    // The item's shape bounds grown by the largest handle.
    virtual QRectF boundary();
    virtual void mousePressEvent(QMouseEvent* event);
    virtual void mouseMoveEvent(QMouseEvent* event);
    virtual void mouseReleaseEvent(QMouseEvent* event);
    virtual void hoverEnterEvent(QHoverEvent* event);
    virtual void hoverMoveEvent(QHoverEvent* event);
    virtual void hoverLeaveEvent(QHoverEvent* event);
    virtual QPointF getControlPointPosition(int type);
    virtual void controlPointPressEvent(int type, QMouseEvent* event);
    virtual void controlPointMoveEvent(int type, QMouseEvent* event);
    virtual void controlPointReleaseEvent(int type, QMouseEvent* event);

    // The handle of that key, added when absent.
    ControlPoint& controlPoint(int type);
    const QMap<int, ControlPoint>& controlPoints() const { return m_controlPoints; }
    double maxPointSize();
    // One body-drag step to a board point, as the move command and the
    // arrow-key nudge replay it.
    void move(QPointF to);
    QPointF lastPosition() const { return m_lastPos; }
    // Shifts the item's geometry, hit band and boundary by delta and
    // repaints where it was and where it is; the drag state is left alone.
    void translate(const QPointF& delta);

    AbstractGraphicScene* scene() const { return m_scene; }
    GraphicItem* item() const { return m_item; }

signals:
    // After the subclass has handled the handle event.
    void controlPointPress(int type, QMouseEvent* event);
    void controlPointMove(int type, QMouseEvent* event);
    void controlPointRelease(int type, QMouseEvent* event);
    void boundaryChanged();

public slots:
    // Puts every handle back on the item's geometry.
    void update();

protected:
    void insertControlPoint(const ControlPoint& point);
    AbstractGraphicShapeItem* shapeItem() const;
    // The event position rounded to whole view pixels, in board units.
    QPointF scenePosition(const QMouseEvent* event) const;
    double sceneScale() const;
    // The geometry's bounds grown by the pen width, for repainting; bounds
    // of an empty geometry stay as they are when keepEmpty is set.
    QRectF paddedBounds(bool keepEmpty) const;
    void repaint(const QRectF& before, const QRectF& after);
    // The dashed grey frame some handles draw around their item, one view
    // pixel wide at any zoom.
    void paintFrame(QPainter* painter, const QRectF& rect) const;

private:
    void moveStep(const QPointF& to);
    void translateGeometry(const QPointF& delta);

    AbstractGraphicScene* m_scene = nullptr;
    GraphicItem* m_item = nullptr;
    QMap<int, ControlPoint> m_controlPoints;
    double m_maxSize = 0;
    int m_pressedType = -1;
    QPointF m_lastPos;
    QPointF m_startPos;
    bool m_pressed = false;
    bool m_moved = false;
};

} // namespace whiteboard
