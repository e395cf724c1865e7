// The stroke-keeping shrink: a part shrunk again after part of the picture
// changed gives exactly the whole picture shrunk anew, at any sizes; even
// areas keep their colour.
#include "areascaler.h"

#include <QPainter>
#include <QPainterPath>
#include <QRandomGenerator>
#include <QTest>

using whiteboard::AreaScaler;

namespace {

constexpr QImage::Format Format = QImage::Format_ARGB32_Premultiplied;

QImage shrunk(const QImage& picture, const QSize& size)
{
    QImage result(size, Format);
    result.fill(Qt::green); // none of it may stay
    AreaScaler::shrinkKeepingStrokes(picture, result, result.rect());
    return result;
}

// Outlines, lines and strokes of several widths and colours, some
// translucent, on a transparent board.
QImage board(const QSize& size, quint32 seed)
{
    QImage picture(size, Format);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    QRandomGenerator random(seed);
    for (int i = 0; i < 120; ++i) {
        QColor colour = QColor::fromHsv(random.bounded(360), 200, 200);
        if (i % 5 == 0)
            colour.setAlpha(90);
        painter.setPen(QPen(colour, 0.5 + random.bounded(4.0)));
        painter.setBrush(i % 7 == 0 ? QBrush(colour) : QBrush());
        const QRectF box(random.bounded(double(size.width())), random.bounded(double(size.height())),
                         2 + random.bounded(size.width() / 5.0), 2 + random.bounded(size.height() / 5.0));
        if (i % 2)
            painter.drawEllipse(box);
        else
            painter.drawLine(box.topLeft(), box.bottomRight());
    }
    return picture;
}

QString firstDifference(const QImage& a, const QImage& b)
{
    if (a.size() != b.size())
        return QStringLiteral("sizes differ");
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            if (a.pixel(x, y) != b.pixel(x, y))
                return QStringLiteral("pixel %1, %2: %3 against %4")
                    .arg(x)
                    .arg(y)
                    .arg(a.pixel(x, y), 8, 16)
                    .arg(b.pixel(x, y), 8, 16);
        }
    }
    return QString();
}

// The old picture's shrink brought up to date over what changed.
QImage followed(const QImage& before, const QImage& after, const QSize& size)
{
    QImage result = shrunk(before, size);
    AreaScaler::shrinkKeepingStrokes(after, result, AreaScaler::changedArea(before, after, size));
    return result;
}

} // namespace

class TestAreaScaler : public QObject
{
    Q_OBJECT

private slots:
    void followsAStroke_data();
    void followsAStroke();
    void followsEveryPixel_data();
    void followsEveryPixel();
    void changedAreaOfPicturesThatDoNotCompare();
    void evenAreasKeepTheirColour();
};

void TestAreaScaler::followsAStroke_data()
{
    QTest::addColumn<QSize>("size");
    QTest::newRow("a sixth") << QSize(180, 120);
    QTest::newRow("a fifth, not whole") << QSize(217, 145);
    QTest::newRow("the small thumbnail") << QSize(120, 90);
    QTest::newRow("a pixel less") << QSize(1079, 719);
    QTest::newRow("one line") << QSize(300, 1);
    QTest::newRow("same size") << QSize(1080, 720);
}

// A stroke committed on a board of the large thumbnail's size, and then a
// whole other board: the shrink brought up to date equals the new picture
// shrunk whole, and for the stroke only the pixels over it were made again.
void TestAreaScaler::followsAStroke()
{
    QFETCH(QSize, size);
    const QSize source(1080, 720);
    const QImage before = board(source, 5);
    QImage after = before.copy();
    QPainterPath stroke(QPointF(401.3, 207.8));
    stroke.cubicTo(QPointF(480, 150), QPointF(520, 330), QPointF(611.6, 297.2));
    {
        QPainter painter(&after);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(QColor(20, 30, 200), 1));
        painter.drawPath(stroke);
    }
    const QImage whole = shrunk(after, size);
    QCOMPARE(firstDifference(followed(before, after, size), whole), QString());
    const QRect reach = AreaScaler::targetArea(source, size, stroke.boundingRect().toAlignedRect().adjusted(-2, -2, 2, 2));
    const QRegion changed = AreaScaler::changedArea(before, after, size);
    QVERIFY(!changed.isEmpty());
    QVERIFY(reach.contains(changed.boundingRect()));

    const QImage other = board(source, 6);
    QCOMPARE(firstDifference(followed(after, other, size), shrunk(other, size)), QString());
}

void TestAreaScaler::followsEveryPixel_data()
{
    QTest::addColumn<QSize>("size");
    // Block edges falling inside source pixels, between them, or both.
    QTest::newRow("uneven blocks") << QSize(11, 7);
    QTest::newRow("near the source's size") << QSize(36, 22);
    QTest::newRow("whole blocks in one axis") << QSize(37, 5);
    QTest::newRow("one pixel") << QSize(1, 1);
    QTest::newRow("same size") << QSize(37, 23);
}

// Every single source pixel changed in turn, in a picture so small that
// each one is tried: pixels straddling two target pixels, at the edges and
// in the corners.
void TestAreaScaler::followsEveryPixel()
{
    QFETCH(QSize, size);
    const QImage before = board(QSize(37, 23), 9);
    const QImage old = shrunk(before, size);
    for (int y = 0; y < before.height(); ++y) {
        for (int x = 0; x < before.width(); ++x) {
            QImage after = before.copy();
            after.setPixel(x, y, qPremultiply(qRgba(250, 10, 120, qAlpha(before.pixel(x, y)) ^ 0xc0)));
            QImage result = old.copy();
            AreaScaler::shrinkKeepingStrokes(after, result, AreaScaler::changedArea(before, after, size));
            const QString difference = firstDifference(result, shrunk(after, size));
            QVERIFY2(difference.isEmpty(), qPrintable(QStringLiteral("source pixel %1, %2 changed; %3")
                                                          .arg(x)
                                                          .arg(y)
                                                          .arg(difference)));
        }
    }
}

void TestAreaScaler::changedAreaOfPicturesThatDoNotCompare()
{
    const QSize size(30, 20);
    const QRegion whole(QRect(QPoint(0, 0), size));
    const QImage picture = board(QSize(90, 60), 1);
    QCOMPARE(AreaScaler::changedArea(picture, picture, size), QRegion());
    QCOMPARE(AreaScaler::changedArea(picture, picture.copy(), size), QRegion());
    QCOMPARE(AreaScaler::changedArea(QImage(), picture, size), whole);
    QCOMPARE(AreaScaler::changedArea(board(QSize(90, 61), 1), picture, size), whole);
    QCOMPARE(AreaScaler::changedArea(picture.convertToFormat(QImage::Format_ARGB32), picture, size), whole);
    QCOMPARE(AreaScaler::changedArea(picture, QImage(), size), QRegion());
    QCOMPARE(AreaScaler::changedArea(picture, board(QSize(90, 60), 2), QSize()), QRegion());
}

// Opaque above, translucent below, shrunk by an uneven ratio.
void TestAreaScaler::evenAreasKeepTheirColour()
{
    QImage picture(QSize(1080, 720), Format);
    picture.fill(QColor(200, 30, 90));
    {
        QPainter painter(&picture);
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.fillRect(QRect(0, 360, 1080, 360), QColor(10, 200, 40, 128));
    }
    const QImage result = shrunk(picture, QSize(217, 145));
    for (const QPoint& at : {QPoint(0, 0), QPoint(100, 10), QPoint(216, 71)})
        QCOMPARE(result.pixel(at), picture.pixel(0, 0));
    for (const QPoint& at : {QPoint(5, 74), QPoint(100, 100), QPoint(216, 144)})
        QCOMPARE(result.pixel(at), picture.pixel(0, 719));
}

QTEST_GUILESS_MAIN(TestAreaScaler)
#include "tst_areascaler.moc"
