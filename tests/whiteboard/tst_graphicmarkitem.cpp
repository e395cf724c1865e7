/*
 * Draws marks both into images and onto a recording paint device, then checks the pixels, the
 * mark's state afterwards and the transforms in force. Painting is part of what is tested: the
 * owner's colour, the final font size and the boundary's size are settled while the mark paints,
 * so tests render first and read them afterwards. The last test paints two marks on two threads,
 * with semaphores forcing the drawings to overlap.
 */
#include "fakescene.h"
#include "graphicmarkitem.h"
#include "signalrecorder.h"

#include <QPaintEngine>
#include <QPainter>
#include <QSemaphore>
#include <QSvgRenderer>
#include <QThread>
#include <QtTest>

#include <functional>
#include <memory>

using whiteboard::GraphicMarkItem;

namespace {

// Besides giving the picture, this brings the mark's own state up to date, so some tests call it
// and drop the image.
QImage render(GraphicMarkItem& item, const QSize& size = QSize(220, 80))
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds uninitialised memory; the tests that count any pixel with alpha above 0
    // need this clear start.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    item.paint(&painter, QRectF());
    return image;
}

// Both edges count, as QRect's right() and bottom() are the last pixels inside: QRect(20, 10, 16,
// 20) scans x 20 to 35 and y 10 to 29, 320 pixels. An empty area gives 0. The area has to lie
// within the image.
int countPixels(const QImage& image, const QRect& area, const std::function<bool(const QColor&)>& match)
{
    int count = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            count += match(image.pixelColor(x, y)) ? 1 : 0;
    return count;
}

// A device that keeps the transform of every path drawn on it and can hold
// the drawing at its first path.
class PathDevice final : public QPaintDevice
{
public:
    // Runs on the painting thread, inside drawPath, so blocking here stops that drawing midway.
    // May be left empty.
    std::function<void()> atFirstPath;
    // Grows over successive paints. Clearing it between two paints separates their results and
    // makes the next path count as the first again.
    QList<QTransform> transforms;

    QPaintEngine* paintEngine() const override { return &m_engine; }

protected:
    // The size equals render()'s default image, and both resolutions are 96 dpi, so no scaling
    // comes from the device itself.
    int metric(PaintDeviceMetric metric) const override
    {
        switch (metric) {
        case PdmWidth:
            return 220;
        case PdmHeight:
            return 80;
        case PdmWidthMM:
        case PdmHeightMM:
            return 50;
        case PdmNumColors:
            return INT_MAX;
        case PdmDepth:
            return 32;
        case PdmDpiX:
        case PdmDpiY:
        case PdmPhysicalDpiX:
        case PdmPhysicalDpiY:
            return 96;
        default:
            return QPaintDevice::metric(metric);
        }
    }

private:
    class Engine final : public QPaintEngine
    {
    public:
        // Claiming every feature lets QPainter hand paths to drawPath() instead of emulating what
        // an engine lacks.
        explicit Engine(PathDevice* device)
            : QPaintEngine(AllFeatures)
            , m_device(device)
        {
        }
        bool begin(QPaintDevice*) override { return true; }
        bool end() override { return true; }
        // Nothing is tracked here because drawPath() asks the painter for its transform directly.
        void updateState(const QPaintEngineState&) override {}
        void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
        void drawPath(const QPainterPath&) override
        {
            m_device->transforms << painter()->worldTransform();
            if (m_device->transforms.size() == 1 && m_device->atFirstPath)
                m_device->atFirstPath();
        }
        void drawPolygon(const QPointF*, int, PolygonDrawMode) override {}
        Type type() const override { return User; }

    private:
        PathDevice* m_device;
    };
    // Mutable because paintEngine() is const yet has to return a pointer to a non-const engine.
    mutable Engine m_engine{this};
};

// Returns the device's whole list, earlier paints included unless it was cleared. The result is a
// value, so clearing the device later leaves it intact.
QList<QTransform> paintOn(PathDevice& device, GraphicMarkItem& mark)
{
    QPainter painter(&device);
    mark.paint(&painter, QRectF());
    painter.end();
    return device.transforms;
}

} // namespace

class tst_GraphicMarkItem : public QObject
{
    Q_OBJECT

private slots:
    void colorById_data();
    void colorById();
    void defaults();
    void setters();
    void paintArrowAndLabel();
    void labelWidth_data();
    void labelWidth();
    void keepsViewSizeWhenZoomed();
    void copyTakesColourAgain();
    void arrowsOnTwoThreadsAtOnce();
};

void tst_GraphicMarkItem::colorById_data()
{
    QTest::addColumn<int>("id");
    QTest::addColumn<QString>("color");
    const QStringList table{"#ED4E4E", "#6C9DD9", "#EEC74E", "#8576F2", "#7BCD59", "#BE6CD9", "#63C9BF", "#EE6293"};
    // The entry is half the id, rounded up, modulo 8: id 3 gives 2, id 14 gives 7, and id 15 gives
    // 8, which wraps to 0.
    const QList<int> indices{0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 0, 0};
    for (int id = 0; id < indices.size(); ++id)
        QTest::addRow("id %d", id) << id << table.at(indices.at(id));
    QTest::newRow("large") << 2'000'000'001 << table.at((1'000'000'000 + 1) % 8);
    // A negative index has no entry: every account still gets a colour.
    QTest::newRow("negative") << -3 << table.at(2);
    // The lowest int has no positive counterpart in int, so simply negating it would overflow. Its
    // half, 1073741824, is a multiple of 8, hence entry 0.
    QTest::newRow("lowest") << int(0x80000000) << table.at(0);
}

void tst_GraphicMarkItem::colorById()
{
    QFETCH(int, id);
    QFETCH(QString, color);
    QCOMPARE(GraphicMarkItem::colorById(id), QColor(color));
}

void tst_GraphicMarkItem::defaults()
{
    FakeScene scene;
    QFont font(QStringLiteral("Sans"), 30);
    GraphicMarkItem mark(QStringLiteral("Ada"), font, &scene);
    QCOMPARE(mark.type(), int(whiteboard::GraphicItem::Mark));
    QCOMPARE(mark.text(), QStringLiteral("Ada"));
    // The constructor keeps the family but replaces the size of 30 that was passed in.
    QCOMPARE(mark.font().pixelSize(), 12);
    QCOMPARE(mark.font().family(), font.family());
    QVERIFY(!mark.color().isValid());
    QCOMPARE(mark.cursorShape(), Qt::PointingHandCursor);
    QVERIFY(!mark.controller());
    mark.setBoundary(QRectF(0, 0, 50, 50));
    // The point lies well inside the boundary just set, so a mark is never hit here because of
    // what it is, not where it is.
    QVERIFY(!mark.contains(QPointF(10, 10), Qt::IntersectsItemShape));
    QVERIFY(!mark.contains(QPointF(10, 10), Qt::IntersectsItemBoundingRect));
    QVERIFY(mark.serialize().isEmpty());
    QVERIFY(GraphicMarkItem::s_arrowRender.isValid());
    QCOMPARE(GraphicMarkItem::s_arrowRender.defaultSize(), QSize(17, 23));
}

void tst_GraphicMarkItem::setters()
{
    GraphicMarkItem mark(QStringLiteral("a"), QFont());
    SignalRecorder recorder(&mark);
    mark.setText(QStringLiteral("a"));
    mark.setFont(mark.font());
    QVERIFY(recorder.names.isEmpty());
    mark.setText(QStringLiteral("b"));
    // Starts from the mark's own font so that only the weight differs when it is set again.
    QFont other = mark.font();
    other.setBold(true);
    mark.setFont(other);
    QCOMPARE(recorder.names, (QStringList{"textChanged", "fontChanged"}));
}

void tst_GraphicMarkItem::paintArrowAndLabel()
{
    FakeScene scene;
    GraphicMarkItem mark(QStringLiteral("Grace"), QFont(), &scene);
    // Has to come before the first paint, which picks the colour: id 5 gives (5 + 1) / 2 = entry
    // 3, the colour expected below.
    mark.setUserId(5);
    mark.setBoundary(QRectF(20, 10, 10, 10));
    const QImage image = render(mark);

    const QColor label(QStringLiteral("#8576F2"));
    QCOMPARE(mark.color(), label);
    QCOMPARE(mark.font().pixelSize(), 16);
    // The arrow: dark pixels near its tip, inside 16 x 20 at the position.
    QVERIFY(countPixels(image, QRect(20, 10, 16, 20), [](const QColor& c) {
                return c.alpha() > 200 && c.lightness() < 60;
            }) > 20);
    // The label: from (34, 28), 18 high, in the owner's colour, with the
    // name written in white.
    const QRect labelArea(34, 28, int(mark.boundary().width()) - 14, 18);
    QCOMPARE(image.pixelColor(labelArea.left() + 2, labelArea.center().y()), label);
    // Exact matches leave out blended pixels at edges and letters, so the limits are set low and
    // hold for different fonts.
    QVERIFY(countPixels(image, labelArea, [&](const QColor& c) { return c == label; }) > 100);
    QVERIFY(countPixels(image, labelArea, [](const QColor& c) { return c == QColor(Qt::white); }) > 10);
    // Nothing beyond the boundary.
    const QRectF bounds = mark.boundary();
    QCOMPARE(bounds.topLeft(), QPointF(20, 10));
    QCOMPARE(bounds.height(), 36.0);
    // The right edge may be fractional, so the count starts at the first whole column beyond it.
    QCOMPARE(countPixels(image, QRect(int(bounds.right()) + 1, 0, 220 - int(bounds.right()) - 1, 80),
                         [](const QColor& c) { return c.alpha() > 0; }),
             0);

    // Hidden: nothing.
    mark.setVisible(false);
    QCOMPARE(countPixels(render(mark), QRect(0, 0, 220, 80), [](const QColor& c) { return c.alpha() > 0; }), 0);
}

void tst_GraphicMarkItem::labelWidth_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("empty") << QString();
    QTest::newRow("short") << QStringLiteral("Lin");
    QTest::newRow("long") << QStringLiteral("A participant with a remarkably long display name indeed");
}

void tst_GraphicMarkItem::labelWidth()
{
    QFETCH(QString, name);
    GraphicMarkItem mark(name, QFont());
    mark.setBoundary(QRectF(3, 4, 10, 10));
    render(mark);
    // Taken after rendering, because the paint changes the font size and the width must be
    // measured with the size drawn.
    QFont font = mark.font();
    const QFontMetricsF metrics(font);
    const double w = metrics.horizontalAdvance(metrics.elidedText(name, Qt::ElideRight, 120));
    QCOMPARE(mark.boundary(), QRectF(3, 4, w + 26, 36));
    // The label is at most 120 + 12 wide, the mark at most 158.
    QVERIFY(mark.boundary().width() <= 158);
    // The expected width above comes from font metrics; the empty name pins the fixed part, 14
    // before the label and 12 within it, without them.
    if (name.isEmpty())
        QCOMPARE(mark.boundary().width(), 26.0);
}

void tst_GraphicMarkItem::keepsViewSizeWhenZoomed()
{
    FakeScene scene;
    // Has to agree with the painter's scale below: the mark learns the zoom from the scene.
    scene.setScale(2);
    GraphicMarkItem mark(QStringLiteral("Zoe"), QFont(), &scene);
    mark.setBoundary(QRectF(20, 10, 10, 10));

    // The painter works in board units, as the frame does at zoom 2.
    QImage image(220, 120, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        // The inner block ends the painter before the image is read.
        QPainter painter(&image);
        painter.scale(2, 2);
        mark.paint(&painter, QRectF());
    }
    // Anchored at the mark's place on screen, (40, 20), and as large in
    // pixels as at zoom 1.
    const QRect drawn(40, 20, int(mark.boundary().width()), 36);
    const auto ink = [](const QColor& c) { return c.alpha() > 0; };
    QVERIFY(countPixels(image, QRect(40, 20, 16, 20), ink) > 20);
    // The last row of the mark is 55 and row 56 is left for smoothing, so rows 57 to 119 must be
    // clear. A mark that grew with the zoom would reach down to about 92.
    QCOMPARE(countPixels(image, QRect(0, drawn.bottom() + 2, 220, 120 - drawn.bottom() - 2), ink), 0);
    QCOMPARE(countPixels(image, QRect(0, 0, 220, 19), ink), 0);
}

void tst_GraphicMarkItem::copyTakesColourAgain()
{
    FakeScene scene;
    GraphicMarkItem mark(QStringLiteral("Ann"), QFont(), &scene);
    mark.setUserId(2);
    // Gives the original a colour first; otherwise an invalid colour in the copy would prove
    // nothing.
    render(mark);
    QVERIFY(mark.color().isValid());

    // The caller owns what copy() returns.
    std::unique_ptr<whiteboard::GraphicItem> copied(mark.copy());
    auto* copy = qobject_cast<GraphicMarkItem*>(copied.get());
    QVERIFY(copy);
    QCOMPARE(copy->text(), mark.text());
    QCOMPARE(copy->font(), mark.font());
    QVERIFY(copy->gid() != mark.gid());
    QCOMPARE(copy->userId(), qint64(0));
    QVERIFY(!copy->color().isValid());
    QVERIFY(!copy->controller());
    render(*copy);
    // The copy has user id 0 and so takes entry 0, while the original's id 2 gave it entry 1.
    QCOMPARE(copy->color(), GraphicMarkItem::colorById(0));
}

void tst_GraphicMarkItem::arrowsOnTwoThreadsAtOnce()
{
    // Two boards' render threads each draw a mark, the second starting
    // while the first is in the middle of its arrow.
    GraphicMarkItem first(QStringLiteral("Ada"), QFont());
    first.setBoundary(QRectF(10, 10, 10, 10));
    GraphicMarkItem second(QStringLiteral("Ben"), QFont());
    second.setBoundary(QRectF(150, 40, 10, 10));
    // Reference run: each mark painted with no other drawing going on, to compare the threaded
    // runs with.
    PathDevice alone;
    const QList<QTransform> firstAlone = paintOn(alone, first);
    alone.transforms.clear();
    const QList<QTransform> secondAlone = paintOn(alone, second);
    // With a single path there would be nothing left to draw after the pause, and a mix-up could
    // go unseen.
    QVERIFY(firstAlone.size() >= 2);

    QSemaphore firstInside;
    QSemaphore secondInside;
    QSemaphore firstDone;
    bool secondEntered = false;
    bool firstDoneInTime = false;
    PathDevice firstDevice;
    // The first drawing stops at its first path until the second has reached its own; the second
    // then stops until the first is finished. So the first draws its remaining paths while the
    // second is inside its arrow, and the second draws its rest afterwards.
    firstDevice.atFirstPath = [&] {
        firstInside.release();
        // The time limit turns drawings that exclude each other into a failed check instead of a
        // deadlock: the second could then never enter while the first waits.
        secondEntered = secondInside.tryAcquire(1, 10000);
    };
    PathDevice secondDevice;
    secondDevice.atFirstPath = [&] {
        secondInside.release();
        firstDoneInTime = firstDone.tryAcquire(1, 10000);
    };
    std::unique_ptr<QThread> firstThread(QThread::create([&] {
        paintOn(firstDevice, first);
        firstDone.release();
    }));
    std::unique_ptr<QThread> secondThread(QThread::create([&] {
        // Holds the second mark back until the first is at its first path, whichever thread starts
        // sooner.
        firstInside.acquire();
        paintOn(secondDevice, second);
    }));
    firstThread->start();
    secondThread->start();
    // The flags and the devices' lists are written on the threads and may be read here only once
    // both have ended.
    QVERIFY(firstThread->wait(30000));
    QVERIFY(secondThread->wait(30000));
    QVERIFY(secondEntered);
    QVERIFY(firstDoneInTime);

    // Each arrow where its own mark is, not where the other one is.
    QCOMPARE(firstDevice.transforms, firstAlone);
    QCOMPARE(secondDevice.transforms, secondAlone);
}

QTEST_MAIN(tst_GraphicMarkItem)
#include "tst_graphicmarkitem.moc"
