// The item being drawn on a board repainted only where it changed: every
// step of a drawing shows in the frame that follows it as a whole repaint
// of the board shows it.
#include "framecheck.h"
#include "graphicscene.h"
#include "inputsteps.h"

#include <QTest>

using whiteboard::GraphicScene;

class TestDrawingFrames : public QObject
{
    Q_OBJECT

private slots:
    void polylineClicks();
};

void TestDrawingFrames::polylineClicks()
{
    Board board;
    GraphicScene* scene = board.scene;
    framecheck::Checker checker(scene, &board.view);
    const auto check = [&](const QString& where) { return checker.composeAndCheck(where).join(u'\n'); };
    QCOMPARE(check(QStringLiteral("the board")), QString());

    scene->setToolType(GraphicDefine::Segment);
    inputsteps::click(*scene, QPointF(10, 70));
    inputsteps::hover(*scene, QPointF(0, 220));
    QCOMPARE(check(QStringLiteral("the rubber segment")), QString());
    // A click takes the segment as it stood at the last hover, wherever the
    // click lands: drawn as geometry under the rubber segment, it darkens.
    inputsteps::click(*scene, QPointF(300, 200));
    QCOMPARE(check(QStringLiteral("a click away from the hover")), QString());
    inputsteps::hover(*scene, QPointF(400, 120));
    QCOMPARE(check(QStringLiteral("the next rubber segment")), QString());
    inputsteps::click(*scene, QPointF(400, 120));
    QCOMPARE(check(QStringLiteral("a click where the hover ended")), QString());
    inputsteps::click(*scene, QPointF(420, 300), Qt::RightButton);
    QCOMPARE(scene->itemCount(GraphicScene::LayerItems), 1);
    QCOMPARE(check(QStringLiteral("the polyline ended")), QString());
}

QTEST_MAIN(TestDrawingFrames)
#include "tst_drawingframes.moc"
