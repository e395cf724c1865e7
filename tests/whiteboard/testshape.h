#pragma once

#include "abstractgraphicshapeitem.h"
#include "graphiccontroller.h"

#include <QPainterPath>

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
