#include "qr.h"

#include <QtTest>

#include <initializer_list>
#include <utility>

namespace {

constexpr int N = 21;
// An odd cell size, so that the halves (4 pixels) and the far halves'
// offset (5 pixels) differ.
constexpr int C = 9;
constexpr int H = C / 2;
constexpr int K = C - H;

Qr::Data matrix(std::initializer_list<std::pair<int, int>> darkCells, int level = Qr::Data::NoHole)
{
    Qr::Data data;
    data.size = N;
    data.level = level;
    data.bits.assign(N * N, false);
    for (const auto& [row, column] : darkCells)
        data.bits[row * N + column] = true;
    return data;
}

// The cell's pixels, with alpha only: the colour is black throughout.
QImage cell(const QImage& image, int row, int column)
{
    return image.copy(column * C, row * C, C, C).convertToFormat(QImage::Format_ARGB32);
}

QImage tile(const QColor& background, const QColor& foreground)
{
    return Qr::GenerateSingle(C, background, foreground).convertToFormat(QImage::Format_ARGB32);
}

// Whether the pixels of `image` in `area` equal those of `expected`, or all
// have the alpha `alpha` when no image is given.
bool areaIs(const QImage& image, const QRect& area, const QImage& expected)
{
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (image.pixel(x, y) != expected.pixel(x, y))
                return false;
    return true;
}

bool areaAlpha(const QImage& image, const QRect& area, int alpha)
{
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (qAlpha(image.pixel(x, y)) != alpha)
                return false;
    return true;
}

const QRect WholeCell(0, 0, C, C);

} // namespace

class tst_QrRenderer : public QObject
{
    Q_OBJECT

private slots:
    void tiles();
    void centreHole_data();
    void centreHole();
    void loneModuleIsOneDot();
    void neighboursMergeIntoCapsule();
    void moduleBetweenTwoIsFullSquare_data();
    void moduleBetweenTwoIsFullSquare();
    void concaveFilletAtInnerCorner();
    void lightModuleWithoutInnerCornerIsClear();
    void centreHoleIsTransparent();
    void finderPatterns();
    void invalidArguments();
};

void tst_QrRenderer::tiles()
{
    const QImage dot = Qr::GenerateSingle(C, Qt::transparent, Qt::black);
    QCOMPARE(dot.size(), QSize(C, C));
    QCOMPARE(dot.format(), QImage::Format_ARGB32_Premultiplied);
    QCOMPARE(qAlpha(dot.pixel(C / 2, C / 2)), 255);
    QVERIFY(qAlpha(dot.pixel(0, 0)) < 128); // rounded corner, radius C/3

    const QImage inverse = Qr::GenerateSingle(C, Qt::black, Qt::transparent);
    QCOMPARE(qAlpha(inverse.pixel(C / 2, C / 2)), 0);
    QCOMPARE(qAlpha(inverse.pixel(C / 2, 0)), 0);
    QVERIFY(qAlpha(inverse.pixel(0, 0)) > 128); // only the corners keep colour

    QCOMPARE(Qr::GenerateSingle(1, Qt::transparent, Qt::black).size(), QSize(1, 1));
}

void tst_QrRenderer::centreHole_data()
{
    QTest::addColumn<int>("size");
    QTest::addColumn<int>("level");
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("end");

    QTest::newRow("21, level 0") << 21 << 0 << 9 << 12;
    QTest::newRow("21, level 1") << 21 << 1 << 8 << 13;
    QTest::newRow("21, level 2") << 21 << 2 << 7 << 14;
    QTest::newRow("21, level 3") << 21 << 3 << 6 << 15;
    QTest::newRow("25, level 0") << 25 << 0 << 10 << 15;
    QTest::newRow("25, level 1") << 25 << 1 << 10 << 15;
    QTest::newRow("25, level 2") << 25 << 2 << 8 << 17;
    QTest::newRow("25, level 3") << 25 << 3 << 7 << 18;
    QTest::newRow("no hole") << 25 << int(Qr::Data::NoHole) << 0 << 0;
    QTest::newRow("undefined level") << 25 << 5 << 0 << 0;
}

void tst_QrRenderer::centreHole()
{
    QFETCH(int, size);
    QFETCH(int, level);
    QFETCH(int, start);
    QFETCH(int, end);
    Qr::Data data;
    data.size = size;
    data.level = level;
    QCOMPARE(Qr::centreHole(data), std::make_pair(start, end));
}

void tst_QrRenderer::loneModuleIsOneDot()
{
    const QImage image = Qr::Generate(matrix({{10, 14}}), C, Qt::black);
    QCOMPARE(image.size(), QSize(N * C, N * C));
    QCOMPARE(image.format(), QImage::Format_ARGB32);
    QVERIFY(areaIs(cell(image, 10, 14), WholeCell, tile(Qt::transparent, Qt::black)));
    for (const auto& [row, column] : {std::pair{9, 14}, {11, 14}, {10, 13}, {10, 15}, {9, 13}})
        QVERIFY(areaAlpha(cell(image, row, column), WholeCell, 0));
}

void tst_QrRenderer::neighboursMergeIntoCapsule()
{
    const QImage image = Qr::Generate(matrix({{10, 13}, {10, 14}}), C, Qt::black);
    const QImage dot = tile(Qt::transparent, Qt::black);

    // Each is a dot with its half toward the other filled.
    const QImage left = cell(image, 10, 13);
    QVERIFY(areaAlpha(left, QRect(K, 0, H, C), 255));
    QVERIFY(areaIs(left, QRect(0, 0, K, C), dot));
    const QImage right = cell(image, 10, 14);
    QVERIFY(areaAlpha(right, QRect(0, 0, H, C), 255));
    QVERIFY(areaIs(right, QRect(H, 0, C - H, C), dot));
    // The outer ends stay round.
    QVERIFY(qAlpha(left.pixel(0, 0)) < 128);
    QVERIFY(qAlpha(right.pixel(C - 1, C - 1)) < 128);
}

void tst_QrRenderer::moduleBetweenTwoIsFullSquare_data()
{
    QTest::addColumn<bool>("vertical");
    QTest::newRow("left and right") << false;
    QTest::newRow("up and down") << true;
}

void tst_QrRenderer::moduleBetweenTwoIsFullSquare()
{
    QFETCH(bool, vertical);
    const Qr::Data data = vertical ? matrix({{9, 14}, {10, 14}, {11, 14}})
                                   : matrix({{10, 13}, {10, 14}, {10, 15}});
    const QImage image = Qr::Generate(data, C, Qt::black);
    QVERIFY(areaAlpha(cell(image, 10, 14), WholeCell, 255));
}

void tst_QrRenderer::concaveFilletAtInnerCorner()
{
    // The light cell (11, 14) has dark cells above, to its left and diagonally
    // above-left: only its top-left quarter keeps the inverse tile's colour.
    const QImage image = Qr::Generate(matrix({{10, 13}, {10, 14}, {11, 13}}), C, Qt::black);
    const QImage light = cell(image, 11, 14);
    QVERIFY(areaIs(light, QRect(0, 0, H, H), tile(Qt::black, Qt::transparent)));
    QVERIFY(qAlpha(light.pixel(0, 0)) > 128);
    QVERIFY(areaAlpha(light, QRect(H, 0, C - H, C), 0));
    QVERIFY(areaAlpha(light, QRect(0, H, H, C - H), 0));

    // Inner corners at top-left and bottom-right: no half is cleared, only
    // the two other quarters.
    const QImage twoCorners = cell(
        Qr::Generate(matrix({{10, 13}, {10, 14}, {11, 13}, {12, 14}, {11, 15}, {12, 15}}), C, Qt::black), 11, 14);
    const QImage inverse = tile(Qt::black, Qt::transparent);
    QVERIFY(areaIs(twoCorners, QRect(0, 0, H, H), inverse));
    QVERIFY(areaIs(twoCorners, QRect(K, K, H, H), inverse));
    QVERIFY(areaAlpha(twoCorners, QRect(K, 0, H, H), 0));
    QVERIFY(areaAlpha(twoCorners, QRect(0, K, H, H), 0));
}

void tst_QrRenderer::lightModuleWithoutInnerCornerIsClear()
{
    // Dark above and to the left, but not diagonally: no inner corner.
    const QImage image = Qr::Generate(matrix({{10, 14}, {11, 13}}), C, Qt::black);
    QVERIFY(areaAlpha(cell(image, 11, 14), WholeCell, 0));
}

void tst_QrRenderer::centreHoleIsTransparent()
{
    // Level 0 on 21 modules: rows and columns 9 to 11, whatever the bits.
    Qr::Data full = matrix({}, 0);
    full.bits.assign(N * N, true);
    const QImage solid = Qr::Generate(full, C, Qt::black);
    QVERIFY(areaAlpha(cell(solid, 10, 10), WholeCell, 0));
    QVERIFY(areaAlpha(cell(solid, 9, 10), WholeCell, 0));
    // A hole's corner cell is a light cell with dark all around outside: its
    // outer corner becomes a concave fillet, its centre stays clear.
    const QImage corner = cell(solid, 9, 9);
    QVERIFY(qAlpha(corner.pixel(0, 0)) > 128);
    QCOMPARE(qAlpha(corner.pixel(C / 2, C / 2)), 0);
    QVERIFY(areaAlpha(cell(solid, 8, 10), WholeCell, 255));

    // A column of dark modules through the hole: the modules next to it draw
    // no half toward it, so their ends by the hole stay round.
    const QImage column = Qr::Generate(
        matrix({{7, 10}, {8, 10}, {9, 10}, {10, 10}, {11, 10}, {12, 10}, {13, 10}}, 0), C, Qt::black);
    const QImage dot = tile(Qt::transparent, Qt::black);
    const QImage above = cell(column, 8, 10);
    QVERIFY(areaAlpha(above, QRect(0, 0, C, H), 255));
    QVERIFY(areaIs(above, QRect(0, H, C, C - H), dot));
    const QImage below = cell(column, 12, 10);
    QVERIFY(areaAlpha(below, QRect(0, K, C, H), 255));
    QVERIFY(areaIs(below, QRect(0, 0, C, K), dot));
    for (int row = 9; row <= 11; ++row)
        QVERIFY(areaAlpha(cell(column, row, 10), WholeCell, 0));
}

void tst_QrRenderer::finderPatterns()
{
    // Nested rounded squares at the three corners.
    const QImage image = Qr::Generate(matrix({}), C, Qt::black);
    for (const QPoint& origin : {QPoint(0, 0), QPoint((N - 7) * C, 0), QPoint(0, (N - 7) * C)}) {
        QVERIFY(qAlpha(image.pixel(origin)) < 64);                  // outer corner, radius 2c
        QCOMPARE(qAlpha(image.pixel(origin + QPoint(3 * C, C / 2))), 255);    // outer ring
        QCOMPARE(qAlpha(image.pixel(origin + QPoint(3 * C, C + C / 2))), 0);  // light ring
        QCOMPARE(qAlpha(image.pixel(origin + QPoint(7 * C / 2, 7 * C / 2))), 255); // centre
    }
    QCOMPARE(qAlpha(image.pixel(N * C - 1, N * C - 1)), 0);

    // With one-pixel cells, and above version 30, the finder patterns are
    // square: rounded ones defeat the reader there.
    QCOMPARE(qAlpha(Qr::Generate(matrix({}), 1, Qt::black).pixel(0, 0)), 255);
    Qr::Data large;
    large.size = 141;
    large.bits.assign(141 * 141, false);
    const QImage square = Qr::Generate(large, 2, Qt::black);
    QCOMPARE(qAlpha(square.pixel(0, 0)), 255);
    QCOMPARE(qAlpha(square.pixel(square.width() - 1, 0)), 255);
    QCOMPARE(qAlpha(square.pixel(0, square.height() - 1)), 255);
    QCOMPARE(qAlpha(square.pixel(3, 3)), 0);
}

void tst_QrRenderer::invalidArguments()
{
    QVERIFY(Qr::Generate(matrix({}), 0, Qt::black).isNull());
    QVERIFY(Qr::Generate(matrix({}), -3, Qt::black).isNull());
    QVERIFY(Qr::Generate(Qr::Data(), 4, Qt::black).isNull());
    QVERIFY(Qr::Generate(matrix({}), 1 << 28, Qt::black).isNull());
    // Fewer bits than n·n: the missing ones are light.
    Qr::Data shortBits = matrix({});
    shortBits.bits.resize(10);
    QCOMPARE(Qr::Generate(shortBits, 2, Qt::black).size(), QSize(2 * N, 2 * N));
}

QTEST_MAIN(tst_QrRenderer)
#include "tst_qrrenderer.moc"
