#include "boardscript.h"

#include "addgraphiccommand.h"
#include "graphicarrowlineitem.h"
#include "graphicellipseitem.h"
#include "graphicpenitem.h"
#include "graphicrectitem.h"
#include "graphicscene.h"
#include "graphictextitem.h"

#include <QMouseEvent>

#include <cmath>

using whiteboard::GraphicItem;
using whiteboard::GraphicScene;

namespace {

// A finished item joins the board as one undo step and goes out to the
// others.
void commit(GraphicScene* scene, GraphicItem* item, qint64 owner)
{
    item->setUserId(owner);
    item->setTimestamp(qint64(scene->serverTimestamp()));

    // The command's redo puts the item on the board and sends it; undo
    // takes it off both boards again.
    scene->addUndoCommand(new whiteboard::AddGraphicCommand(whiteboard::GraphicItemPtr(item), scene));
}

// Draws one item the way a participant's drag draws it: the item takes the
// gesture in view pixels, then joins the board.
void draw(GraphicScene* scene, GraphicItem* item, const QList<QPointF>& boardPoints, qint64 owner)
{
    QList<QPointF> points;
    for (const QPointF& p : boardPoints)
        points.append(scene->transformToView(p));
    item->setIsEditMode(true);
    auto send = [item](QEvent::Type type, const QPointF& at, Qt::MouseButton button, Qt::MouseButtons buttons) {
        QMouseEvent event(type, at, at, button, buttons, Qt::NoModifier);
        if (type == QEvent::MouseButtonPress)
            item->mousePressEvent(&event);
        else if (type == QEvent::MouseMove)
            item->mouseMoveEvent(&event);
        else
            item->mouseReleaseEvent(&event);
    };
    send(QEvent::MouseButtonPress, points.first(), Qt::LeftButton, Qt::LeftButton);
    for (const QPointF& p : points.mid(1))
        send(QEvent::MouseMove, p, Qt::NoButton, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, points.last(), Qt::LeftButton, Qt::NoButton);
    item->setIsEditMode(false);
    commit(scene, item, owner);
}

QPen outline(const QColor& color, int width)
{
    return QPen(QBrush(color), width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
}

template <typename Item>
Item* styled(GraphicScene* scene, const QColor& stroke, int width, const QBrush& fill = Qt::NoBrush)
{
    auto* item = new Item(scene);
    item->setPen(stroke.alpha() == 0 ? QPen(Qt::NoPen) : outline(stroke, width));
    item->setBrush(fill);
    return item;
}

QList<QPointF> wave(const QPointF& from, double length, double height, int steps)
{
    QList<QPointF> points;
    for (int i = 0; i <= steps; ++i) {
        const double t = double(i) / steps;
        points.append(from + QPointF(t * length, height * std::sin(t * 2 * M_PI * 1.5)));
    }
    return points;
}

} // namespace

void BoardScript::drawAda(GraphicScene* scene)
{
    // Filled shapes have no outline, as the board's fill switch draws them.
    draw(scene, styled<whiteboard::GraphicRectItem>(scene, Qt::transparent, 0, QColor("#a8dadc")),
         {QPointF(80, 90), QPointF(300, 200), QPointF(420, 300)}, Ada);
    draw(scene, styled<whiteboard::GraphicEllipseItem>(scene, QColor("#d62828"), 5),
         {QPointF(560, 80), QPointF(700, 180), QPointF(820, 270)}, Ada);
    draw(scene, styled<whiteboard::GraphicArrowLineItem>(scene, QColor("#1d2633"), 4),
         {QPointF(430, 200), QPointF(500, 190), QPointF(555, 175)}, Ada);
    draw(scene, styled<whiteboard::GraphicPenItem>(scene, QColor("#2a6fdb"), 6),
         wave(QPointF(100, 450), 500, 60, 40), Ada);
    // Sized in pixels: the board's messages carry a text's pixel size.
    QFont font(QStringLiteral("Sans"));
    font.setPixelSize(34);
    whiteboard::GraphicTextItem* text = scene->createText(adaText(), font);
    text->setPen(outline(QColor("#1d2633"), 1));
    // As a typed text lands: its box is what every board measures for it.
    text->setBoundary(QRectF(QPointF(80, 20), whiteboard::GraphicTextItem::measure(font, text->text())));
    commit(scene, text, Ada);
}

void BoardScript::drawBen(GraphicScene* scene)
{
    draw(scene, styled<whiteboard::GraphicPenItem>(scene, QColor("#2a9d8f"), 8),
         wave(QPointF(640, 560), 340, -40, 30), Ben);
    draw(scene, styled<whiteboard::GraphicRectItem>(scene, QColor("#f4a261"), 6),
         {QPointF(700, 380), QPointF(900, 470), QPointF(1000, 520)}, Ben);
}
