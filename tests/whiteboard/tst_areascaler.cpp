// The stroke-keeping shrink: even areas keep their colour.
#include "areascaler.h"

#include <QPainter>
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

} // namespace

class TestAreaScaler : public QObject
{
    Q_OBJECT

private slots:
    void evenAreasKeepTheirColour();
};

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
