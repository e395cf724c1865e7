#pragma once

#include "graphicpenitem.h"
#include "graphicrectitem.h"
#include "graphicscene.h"
#include "shapemessage.h"

#include <QGuiApplication>
#include <QList>
#include <QPainterPath>
#include <QRandomGenerator>
#include <QSizeF>

#include <benchmark/benchmark.h>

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

// count committed items of a peer (account 42) on the scene's board, three
// strokes to each rectangle, the same for the same count.
inline QList<whiteboard::GraphicItemPtr> fill(whiteboard::GraphicScene* scene, int count)
{
    const QSizeF board(scene->sceneSize());
    QRandomGenerator random(count);
    QList<whiteboard::GraphicItemPtr> items;
    for (int i = 0; i < count; ++i) {
        whiteboard::AbstractGraphicShapeItem* item;
        QPainterPath geometry;
        if (i % 4 == 0) {
            item = new whiteboard::GraphicRectItem(scene);
            const QSizeF size(10 + random.bounded(150.0), 10 + random.bounded(120.0));
            geometry.addRect(QRectF(
                QPointF(random.bounded(board.width() - size.width()), random.bounded(board.height() - size.height())),
                size));
        } else {
            item = new whiteboard::GraphicPenItem(scene);
            geometry = stroke(random, board);
        }
        item->setPen(QPen(QColor::fromHsv(random.bounded(360), 200, 200), 3));
        item->setPath(geometry);
        item->setHitPath(whiteboard::ShapeMessage::hitBand(geometry));
        item->setBoundary(geometry.boundingRect());
        item->setUserId(42);
        item->setTimestamp(1'700'000'000'000 + i);
        items << whiteboard::GraphicItemPtr(item);
    }
    scene->addItems(whiteboard::AbstractGraphicScene::LayerItems, items);
    return items;
}

// Runs the registered benchmarks in a GUI application, offscreen unless
// told otherwise.
inline int run(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

} // namespace benchboard
