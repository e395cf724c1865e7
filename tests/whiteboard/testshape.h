#pragma once

#include "abstractgraphicshapeitem.h"
#include "graphiccontroller.h"

#include <QPainterPath>
#include <QSemaphore>
#include <QThread>

#include <atomic>

// A shape of fixed geometry and time for the scene tests: a filled box or
// ellipse without outline, hit anywhere inside its outline.
class TestShape : public whiteboard::AbstractGraphicShapeItem
{
public:
    enum Outline { Box, Round };

    TestShape(whiteboard::AbstractGraphicScene* scene, const QRectF& box, qint64 timestamp,
              const QColor& fill = Qt::red, Outline outline = Box)
        : AbstractGraphicShapeItem(scene)
        , m_outline(outline)
    {
        place(box);
        setTimestamp(timestamp);
        setPen(noPen());
        setBrush(QBrush(fill));
    }

    // Geometry, hit area and boundary, all at box.
    void place(const QRectF& box)
    {
        QPainterPath geometry;
        if (m_outline == Box)
            geometry.addRect(box);
        else
            geometry.addEllipse(box);
        setPath(geometry);
        setHitPath(geometry);
        setBoundary(box);
    }

private:
    Outline m_outline;
};

// Painting that takes a while on the render thread, announcing each start.
class SlowShape final : public TestShape
{
public:
    SlowShape(whiteboard::AbstractGraphicScene* scene, qint64 timestamp, QSemaphore* started)
        : TestShape(scene, QRectF(300 + timestamp % 50, 200, 20, 20), timestamp)
        , m_started(started)
    {
    }
    void paint(QPainter* painter, const QRectF& rect) override
    {
        m_started->release();
        QThread::msleep(10);
        TestShape::paint(painter, rect);
    }

private:
    QSemaphore* m_started;
};

// Handles that only count how often they are drawn (from the render thread).
class CountingController final : public whiteboard::GraphicController
{
public:
    using GraphicController::GraphicController;
    void paint(QPainter*) override { ++paints; }
    std::atomic<int> paints{0};
};

class HandledShape final : public TestShape
{
public:
    HandledShape(whiteboard::AbstractGraphicScene* scene, const QRectF& box, qint64 timestamp)
        : TestShape(scene, box, timestamp)
        , handles(new CountingController(scene, this))
    {
        setController(handles);
    }
    CountingController* handles;
};
