/*
 * Checks both directions between Qt drawing values and the whiteboard's protobuf messages:
 * numbers, colours, pens, paths, pictures, fonts and item identity. Several writers are tested by
 * serializing what they return and parsing it again, so the presence of a field counts as well as
 * its value. Readers are given text, bytes or messages, malformed ones included, and the tests pin
 * what each bad value turns into. For strokes the outcome also depends on the pen and brush the
 * item had before.
 */
#include "abstractgraphicshapeitem.h"
#include "shapemessage.h"
#include "signalrecorder.h"

#include <QFont>
#include <QPainterPathStroker>
#include <QRandomGenerator>
#include <QtTest>

#include <memory>

using whiteboard::AbstractGraphicShapeItem;
using whiteboard::ShapeMessage;

namespace {

// A path as its element kinds and points, for readable comparisons.
struct PathShape
{
    // kinds and points run in parallel, one entry each per path element. A cubic curve fills three
    // entries, for its two control points and its end.
    QList<int> kinds;
    QList<QPointF> points;
    // QPointF compares approximately, so coordinates that differ only by rounding count as equal.
    bool operator==(const PathShape& other) const { return kinds == other.kinds && points == other.points; }
};

PathShape shapeOf(const QPainterPath& path)
{
    PathShape shape;
    for (int i = 0; i < path.elementCount(); ++i) {
        const QPainterPath::Element element = path.elementAt(i);
        shape.kinds.append(int(element.type));
        shape.points.append(QPointF(element.x, element.y));
    }
    return shape;
}

PathShape polyline(const QList<QPointF>& points)
{
    PathShape shape;
    for (qsizetype i = 0; i < points.size(); ++i) {
        shape.kinds.append(i == 0 ? QPainterPath::MoveToElement : QPainterPath::LineToElement);
        shape.points.append(points.at(i));
    }
    return shape;
}

// Sends a message through its wire form, so that a check sees what a receiver would, including
// which fields are present. QVERIFY cannot be used in a helper that returns a value, so a failed
// parse aborts the program.
template <typename Message>
Message reparsed(const Message& message)
{
    Message copy;
    const std::string bytes = message.SerializeAsString();
    if (!copy.ParseFromString(bytes))
        qFatal("a message written here did not parse");
    return copy;
}

parlo::whiteboard::StrokeStyle stroke(const char* color, int width, int cap, int join, const char* dash = "")
{
    parlo::whiteboard::StrokeStyle style;
    style.set_color(color);
    style.set_dash(dash);
    style.set_width(width);
    style.set_cap_style(cap);
    style.set_join_style(join);
    return style;
}

} // namespace

Q_DECLARE_METATYPE(PathShape)

namespace QTest {
// QCOMPARE prints a mismatch with this. Anything but a move shows as L, so a move to (1, 2) and a
// line to (3, 4) read M(1, 2) L(3, 4).
template <>
char* toString(const PathShape& shape)
{
    QString text;
    for (qsizetype i = 0; i < shape.points.size(); ++i)
        text += QStringLiteral("%1(%2, %3) ")
                    .arg(shape.kinds.at(i) == QPainterPath::MoveToElement ? "M" : "L")
                    .arg(shape.points.at(i).x())
                    .arg(shape.points.at(i).y());
    // Qt Test frees the text with delete[], which fits the array qstrdup allocates.
    return qstrdup(text.toUtf8().constData());
}
} // namespace QTest

class tst_ShapeMessage : public QObject
{
    Q_OBJECT

private slots:
    void numberText_data();
    void numberText();
    void colorText();
    void strokeStyle_data();
    void strokeStyle();
    void pointNarrowsToFloat();
    void pathText_data();
    void pathText();
    void parsePathText_data();
    void parsePathText();
    void pathNumbersReadAsQtReadsThem();
    void imageForm();
    void imageFormWithinBounds();
    void hitBand_data();
    void hitBand();
    void fontRoundTrip_data();
    void fontRoundTrip();
    void fontReaderRules();
    void styleWriters();
    void baseInfoReader();
    void strokeReader_data();
    void strokeReader();
    void brushReader();
};

void tst_ShapeMessage::numberText_data()
{
    // The rows follow the %g rule with six significant digits: plain notation while the decimal
    // exponent lies between -4 and 5, exponent notation outside it, and no trailing zeros.
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("expected");

    QTest::newRow("half") << 0.5 << "0.5";
    QTest::newRow("hundred") << 100.0 << "100";
    QTest::newRow("negative") << -3.25 << "-3.25";
    QTest::newRow("six digits") << 123.4567 << "123.457";
    QTest::newRow("large") << 1234567.0 << "1.23457e+06";
    QTest::newRow("small") << 0.00001 << "1e-05";
    QTest::newRow("smallest plain") << 0.0001 << "0.0001";
    // Rounding comes before the choice of notation: to six digits 999999.5 is 1000000, whose
    // exponent 6 is too large for the plain form.
    QTest::newRow("rounds up to exponent") << 999999.5 << "1e+06";
    QTest::newRow("zero") << 0.0 << "0";
    QTest::newRow("trailing zeros") << 2.50 << "2.5";
    QTest::newRow("float widened") << double(0.1f) << "0.1";
}

void tst_ShapeMessage::numberText()
{
    QFETCH(double, value);
    QFETCH(QString, expected);
    QCOMPARE(ShapeMessage::numberText(value), expected);
    // The two forms the wire has always used agree with it.
    QCOMPARE(QString::number(value, 'g', 6), expected);
    QCOMPARE(QStringLiteral("%1").arg(value, 0, 'g', -1), expected);
}

void tst_ShapeMessage::colorText()
{
    // Alpha is not written: a half transparent red goes out as plain red, and transparent, which
    // is black with alpha 0, as black.
    QCOMPARE(ShapeMessage::colorText(QColor(255, 0, 0, 128)), QStringLiteral("#ff0000"));
    QCOMPARE(ShapeMessage::colorText(QColor(QStringLiteral("#ABCDEF"))), QStringLiteral("#abcdef"));
    QCOMPARE(ShapeMessage::colorText(Qt::transparent), QStringLiteral("#000000"));
}

void tst_ShapeMessage::strokeStyle_data()
{
    QTest::addColumn<QPen>("pen");
    QTest::addColumn<QString>("color");
    QTest::addColumn<QString>("dash");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("cap");
    QTest::addColumn<int>("join");

    // Cap and join travel as the values of Qt's own enums, here 16 for SquareCap and 64 for
    // BevelJoin. The width is rounded to a whole number, so 2.6 becomes 3. A solid line has an
    // empty dash.
    QTest::newRow("red 2.6 square bevel") << QPen(QBrush(Qt::red), 2.6, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin)
                                          << "#ff0000" << "" << 3 << 16 << 64;
    QTest::newRow("dashed round") << QPen(QBrush(Qt::blue), 1, Qt::DashLine, Qt::RoundCap, Qt::RoundJoin)
                                  << "#0000ff" << "4,2" << 1 << 32 << 128;
    QTest::newRow("dash dot flat miter") << QPen(QBrush(Qt::green), 5, Qt::DashDotLine, Qt::FlatCap, Qt::MiterJoin)
                                         << "#00ff00" << "4,2,1,2" << 5 << 0 << 0;
    QPen custom(QBrush(QColor(1, 2, 3)), 2, Qt::SolidLine, Qt::SquareCap, Qt::SvgMiterJoin);
    // Setting a pattern turns the solid style into a custom dash. Its lengths get six digits, so
    // 1234567 loses its last ones.
    custom.setDashPattern({0.5, 3.25, 1234567, 2});
    QTest::newRow("custom pattern, svg miter") << custom << "#010203" << "0.5,3.25,1.23457e+06,2" << 2 << 16 << 256;
}

void tst_ShapeMessage::strokeStyle()
{
    QFETCH(QPen, pen);
    QFETCH(QString, color);
    QFETCH(QString, dash);
    QFETCH(int, width);
    QFETCH(int, cap);
    QFETCH(int, join);

    std::unique_ptr<parlo::whiteboard::StrokeStyle> written(ShapeMessage::strokeStyle(pen));
    const parlo::whiteboard::StrokeStyle style = reparsed(*written);
    // Zero and empty values must be present too, because the reader keeps its own setting where a
    // field is absent.
    QVERIFY(style.has_color() && style.has_dash() && style.has_width() && style.has_cap_style()
            && style.has_join_style());
    QCOMPARE(QString::fromStdString(style.color()), color);
    QCOMPARE(QString::fromStdString(style.dash()), dash);
    QCOMPARE(style.width(), width);
    QCOMPARE(style.cap_style(), cap);
    QCOMPARE(style.join_style(), join);
}

void tst_ShapeMessage::pointNarrowsToFloat()
{
    // Coordinates are floats on the wire. 0.1 comes back as 0.1f widened to double, about 1.5e-9
    // off, and that is what the last check expects.
    std::unique_ptr<parlo::whiteboard::Point> point(whiteboard::GraphicItem::pbPoint(QPointF(0.1, -1e10)));
    QCOMPARE(point->x(), 0.1f);
    QCOMPARE(point->y(), -1e10f);
    QCOMPARE(ShapeMessage::toPointF(reparsed(*point)), QPointF(double(0.1f), double(-1e10f)));
}

void tst_ShapeMessage::pathText_data()
{
    QTest::addColumn<QPainterPath>("path");
    QTest::addColumn<QString>("expected");

    QTest::newRow("empty") << QPainterPath() << "";
    QTest::newRow("single move") << QPainterPath(QPointF(10, 20)) << "M 10 20 z";
    QPainterPath stroke(QPointF(10, 20));
    stroke.lineTo(15.5, 22.25);
    stroke.lineTo(30, 40);
    QTest::newRow("stroke") << stroke << "M 10 20 L 15.5 22.25 L 30 40 z";
    QPainterPath extreme(QPointF(-1e6, 0.00001));
    extreme.lineTo(1234567, -0.5);
    QTest::newRow("extreme") << extreme << "M -1e+06 1e-05 L 1.23457e+06 -0.5 z";
    // Every element after the first is a line, whatever its kind.
    QPainterPath mixed(QPointF(0, 0));
    mixed.lineTo(1, 1);
    mixed.moveTo(5, 5);
    // A cubic is stored as three elements, so both control points are written as vertices: L 1 2,
    // L 3 4 and then the end, L 6 7.
    mixed.cubicTo(1, 2, 3, 4, 6, 7);
    QTest::newRow("mixed kinds") << mixed << "M 0 0 L 1 1 L 5 5 L 1 2 L 3 4 L 6 7 z";
}

void tst_ShapeMessage::pathText()
{
    QFETCH(QPainterPath, path);
    QFETCH(QString, expected);
    QCOMPARE(QString::fromStdString(ShapeMessage::pathText(path)), expected);
}

void tst_ShapeMessage::parsePathText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<PathShape>("expected");
    // Whether every piece is a number.
    QTest::addColumn<bool>("wellFormed");

    QTest::newRow("single move") << "M 10 20 z" << polyline({{10, 20}}) << true;
    QTest::newRow("one segment") << "M 10 20 L 15.5 22.25 z" << polyline({{10, 20}, {15.5, 22.25}}) << true;
    QTest::newRow("stroke") << "M 10 20 L 15.5 22.25 L 30 40 z" << polyline({{10, 20}, {15.5, 22.25}, {30, 40}})
                            << true;
    // Numbers are read as float and then widened, hence the float literals in the expected points.
    QTest::newRow("exponents") << "M -1e+06 1e-05 L 1.23457e+06 -0.5 z"
                               << polyline({{-1e6, double(1e-05f)}, {double(1.23457e+06f), -0.5}}) << true;
    QTest::newRow("no closing z") << "M 1 2 L 3 4" << polyline({{1, 2}, {3, 4}}) << true;
    // A piece that is no number reads as 0 and spoils only its own coordinate: c becomes 0, the 5
    // beside it stays.
    QTest::newRow("not numbers") << "M a b L c 5 z" << polyline({{0, 0}, {0, 5}}) << false;
    // x is the first piece of a part and y the last, so a lone 5 is both.
    QTest::newRow("one number per part") << "M 5 L 7 z" << polyline({{5, 5}, {7, 7}}) << true;
    QTest::newRow("first and last piece") << "M 1 9 2 L 3 4 z" << polyline({{1, 2}, {3, 4}}) << true;
    // Two spaces enclose an empty piece. It does not move the point, as 3 and 4 are still first
    // and last, but it is not a number.
    QTest::newRow("an empty piece") << "M 1 9 2 L 3  4 z" << polyline({{1, 2}, {3, 4}}) << false;
    QTest::newRow("empty text") << "" << polyline({{0, 0}}) << false;
    // A part without content is not skipped: it adds a point at (0, 0), so the path keeps one
    // point per part.
    QTest::newRow("empty parts kept") << "M 1 1 L  L 2 2" << polyline({{1, 1}, {0, 0}, {2, 2}}) << false;
    // 1e39 is a finite double but too large for a float, so it is treated like nan and inf.
    QTest::newRow("non-finite as none") << "M nan inf L 1e39 7 z" << polyline({{0, 0}, {0, 7}}) << false;
    QTest::newRow("other spellings") << "M +5 1E1 L .5 5. L \t3 0x10 z" << polyline({{5, 10}, {0.5, 5}, {3, 0}})
                                     << false;
    QTest::newRow("spellings of numbers") << "M +5 1E1 L .5 5. z" << polyline({{5, 10}, {0.5, 5}}) << true;
    // 1e-50 is too small for a float and 3.5e38 lies above the largest, about 3.4028e38; both read
    // as 0.
    QTest::newRow("float range") << "M 1e-50 3.5e38 L -1e-45 2 z" << polyline({{0, 0}, {double(-1e-45f), 2}})
                                 << false;
    // A no-break space does not separate pieces, so what surrounds it stays one piece, which is no
    // number and gives 0 for both coordinates.
    QTest::newRow("not ASCII") << "M 5 \u00fc L 1\u00a02 z" << polyline({{5, 0}, {0, 0}}) << false;
}

void tst_ShapeMessage::parsePathText()
{
    QFETCH(QString, text);
    QFETCH(PathShape, expected);
    QFETCH(bool, wellFormed);
    // Starts as the opposite of the expected answer, so the test fails if the parser leaves the
    // flag untouched.
    bool numbers = !wellFormed;
    QCOMPARE(shapeOf(ShapeMessage::parsePathText(text.toStdString(), &numbers)), expected);
    QCOMPARE(numbers, wellFormed);
}

void tst_ShapeMessage::pathNumbersReadAsQtReadsThem()
{
    // The reader takes a shortcut for plain numbers; it must agree with
    // QString::toFloat on every piece, the odd ones included.
    QRandomGenerator random(11);
    const QStringList odd{"+1", "-0", "1e", "e5", "--1", "1.2.3", ".", "5e-324", "1e308", "-3.4028235e38",
                          "3.4028236e38", "INF", "-Infinity", "NaN", "0x1p4", "007", "1_000", "\u0661"};
    QStringList pieces = odd;
    for (int i = 0; i < 3000; ++i) {
        // The powers run from -45 to 45, which reaches beyond the largest float and down to the
        // very smallest ones.
        const double magnitude = std::pow(10.0, random.bounded(90.0) - 45);
        const double value = (random.bounded(2) ? -1 : 1) * random.bounded(10.0) * magnitude;
        const char format = "gef"[random.bounded(3)];
        pieces.append(QString::number(value, format, random.bounded(18)));
    }
    for (const QString& piece : pieces) {
        const float qt = piece.toFloat();
        const double expected = qIsFinite(qt) ? double(qt) : 0.0;
        const QPainterPath path = ShapeMessage::parsePathText(QStringLiteral("M %1 0 z").arg(piece).toStdString());
        // Compares the plain doubles exactly, not through the approximate QPointF comparison, so a
        // float that is off by its last bit is caught.
        QVERIFY2(path.elementAt(0).x == expected || (path.elementAt(0).x == 0 && expected == 0),
                 qPrintable(piece));
    }
}

void tst_ShapeMessage::imageForm()
{
    QImage picture(7, 5, QImage::Format_ARGB32);
    picture.fill(QColor(10, 200, 30, 128));
    picture.setPixelColor(3, 2, Qt::blue);
    const std::string bytes = ShapeMessage::imageBytes(picture);
    // A four byte big-endian marker, 1 for a picture, stands before the PNG data. The PNG
    // signature has one byte ahead of its letters, which puts them at offset 5.
    QCOMPARE(bytes.substr(0, 4), std::string("\0\0\0\1", 4));
    QCOMPARE(bytes.substr(5, 3), std::string("PNG"));
    const QImage received = ShapeMessage::imageFromBytes(bytes);
    QCOMPARE(received.size(), picture.size());
    QCOMPARE(received.pixelColor(3, 2), QColor(Qt::blue));
    QCOMPARE(received.pixelColor(0, 0), QColor(10, 200, 30, 128));

    // A null picture is the marker 0 with nothing after it, and reads back as a null picture.
    QCOMPARE(ShapeMessage::imageBytes(QImage()), std::string("\0\0\0\0", 4));
    QVERIFY(ShapeMessage::imageFromBytes(std::string("\0\0\0\0", 4)).isNull());
    QVERIFY(ShapeMessage::imageFromBytes(bytes.substr(0, bytes.size() / 2)).isNull());
    QVERIFY(ShapeMessage::imageFromBytes(std::string("\0\0\0\1garbage")).isNull());
    QVERIFY(ShapeMessage::imageFromBytes(std::string()).isNull());
}

void tst_ShapeMessage::imageFormWithinBounds()
{
    // Beyond the pixel bound a picture is scaled down as it is decoded,
    // keeping its proportions, and a stroke a pixel wide keeps its pixel.
    QImage picture(40, 30, QImage::Format_ARGB32);
    picture.fill(Qt::red);
    // The bound counts pixels, not a side length: 40 x 30 is 1200, four times 300, so each side is
    // halved to 20 x 15.
    const QImage smaller = ShapeMessage::imageFromBytes(ShapeMessage::imageBytes(picture), 300);
    QCOMPARE(smaller.size(), QSize(20, 15));
    QCOMPARE(smaller.pixelColor(10, 7), QColor(Qt::red));
    QImage thin(1, 500, QImage::Format_ARGB32);
    thin.fill(Qt::blue);
    // Scaling both sides alike would take the width below one pixel. It stays at 1, and the height
    // alone is reduced to meet 300.
    QCOMPARE(ShapeMessage::imageFromBytes(ShapeMessage::imageBytes(thin), 300).size(), QSize(1, 300));
    QCOMPARE(ShapeMessage::imageFromBytes(ShapeMessage::imageBytes(picture), 1200).size(), QSize(40, 30));

    // Far beyond it the picture is refused from its header, however small
    // its file: 81 megapixels in a few kilobytes.
    QImage huge(9000, 9000, QImage::Format_Mono);
    huge.fill(0);
    const std::string bytes = ShapeMessage::imageBytes(huge);
    QVERIFY(bytes.size() < 100'000);
    // A null result alone could also mean a failed decode; the expected warning shows that the
    // size was the reason.
    QTest::ignoreMessage(QtWarningMsg, "refusing a picture of 9000 x 9000 pixels");
    QVERIFY(ShapeMessage::imageFromBytes(bytes).isNull());
}

void tst_ShapeMessage::hitBand_data()
{
    QTest::addColumn<QPainterPath>("geometry");

    QPainterPath line(QPointF(10, 10));
    line.lineTo(50, 30);
    QTest::newRow("line") << line;
    QPainterPath loops(QPointF(5, 50));
    for (int i = 1; i < 120; ++i)
        loops.lineTo(5 + i * 0.7 + 15 * std::cos(i * 0.2), 50 + 15 * std::sin(i * 0.2));
    QTest::newRow("loops") << loops;
    // Crossing itself everywhere.
    QRandomGenerator random(3);
    QPointF point(50, 50);
    QPainterPath scribble(point);
    for (int i = 0; i < 150; ++i) {
        // Steps are whole numbers from -10 to 10 on each axis, and the clamp below keeps the
        // points within 0 to 100, inside the area hitBand() samples.
        point += QPointF(random.bounded(21) - 10, random.bounded(21) - 10);
        point = QPointF(qBound(0.0, point.x(), 100.0), qBound(0.0, point.y(), 100.0));
        scribble.lineTo(point);
    }
    QTest::newRow("scribble") << scribble;
}

void tst_ShapeMessage::hitBand()
{
    QFETCH(QPainterPath, geometry);

    // The band covers what the simplified stroke covers.
    QPainterPathStroker stroker;
    stroker.setWidth(whiteboard::HitBorderWidth);
    // This is the reference: simplified() merges the stroker's overlapping outlines into one
    // shape. The band may be built otherwise but has to cover the same area.
    const QPainterPath simplified = stroker.createStroke(geometry).simplified();
    const QPainterPath band = ShapeMessage::hitBand(geometry);
    QCOMPARE(band.boundingRect(), simplified.boundingRect());
    int inside = 0;
    for (double y = -5; y <= 105; y += 0.9) {
        for (double x = -5; x <= 105; x += 0.9) {
            const bool expected = simplified.contains(QPointF(x, y));
            QVERIFY2(band.contains(QPointF(x, y)) == expected, qPrintable(QStringLiteral("%1, %2").arg(x).arg(y)));
            inside += expected;
        }
    }
    // Two empty paths would agree at every sample; this makes sure the geometry was really hit.
    QVERIFY(inside > 50);
}

void tst_ShapeMessage::fontRoundTrip_data()
{
    QTest::addColumn<QFont>("font");

    QFont plain;
    plain.setFamilies({QStringLiteral("Sans")});
    plain.setPixelSize(14);
    QTest::newRow("plain") << plain;

    QFont styled;
    styled.setFamilies({QStringLiteral("Noto Sans"), QStringLiteral("DejaVu Sans"), QStringLiteral("Emoji")});
    styled.setPixelSize(31);
    styled.setWeight(QFont::Bold);
    styled.setStyle(QFont::StyleItalic);
    styled.setUnderline(true);
    styled.setOverline(true);
    styled.setStrikeOut(true);
    styled.setWordSpacing(2.5);
    styled.setStretch(QFont::Expanded);
    QTest::newRow("every field, three families") << styled;

    QFont noFamilies;
    noFamilies.setFamilies({});
    noFamilies.setPixelSize(9);
    QTest::newRow("no families") << noFamilies;
}

void tst_ShapeMessage::fontRoundTrip()
{
    QFETCH(QFont, font);

    std::unique_ptr<parlo::whiteboard::FontStyle> written(ShapeMessage::fontStyle(font));
    const parlo::whiteboard::FontStyle style = reparsed(*written);
    QVERIFY(style.has_pixel_size() && style.has_bold() && style.has_italic() && style.has_underline()
            && style.has_overline() && style.has_strike_out() && style.has_word_spacing() && style.has_stretch());

    QFont received;
    // The receiver starts with a family no row uses, so even the row without families passes only
    // if the reader replaces the list.
    received.setFamilies({QStringLiteral("Something Else")});
    ShapeMessage::applyFontStyle(style, received);
    QCOMPARE(received.families(), font.families());
    QCOMPARE(received.pixelSize(), font.pixelSize());
    QCOMPARE(received.bold(), font.bold());
    QCOMPARE(received.italic(), font.italic());
    QCOMPARE(received.underline(), font.underline());
    QCOMPARE(received.overline(), font.overline());
    QCOMPARE(received.strikeOut(), font.strikeOut());
    QCOMPARE(received.wordSpacing(), font.wordSpacing());
    QCOMPARE(received.stretch(), font.stretch());
}

void tst_ShapeMessage::fontReaderRules()
{
    // A point-sized font goes out as -1 and leaves the receiver's size.
    QFont points;
    points.setPointSize(12);
    std::unique_ptr<parlo::whiteboard::FontStyle> style(ShapeMessage::fontStyle(points));
    // QFont reports a pixel size of -1 when it was sized in points.
    QCOMPARE(style->pixel_size(), -1);
    QFont received;
    received.setPixelSize(20);
    ShapeMessage::applyFontStyle(*style, received);
    QCOMPARE(received.pixelSize(), 20);

    // bold false means 400 even for a light font.
    parlo::whiteboard::FontStyle notBold;
    notBold.set_bold(false);
    QFont light;
    light.setFamilies({QStringLiteral("Kept?")});
    light.setWeight(QFont::Light);
    ShapeMessage::applyFontStyle(notBold, light);
    QCOMPARE(light.weight(), QFont::Normal);
    // Families are always replaced, here by none.
    QVERIFY(light.families().isEmpty());

    // Absent fields leave the font alone.
    QFont kept;
    kept.setUnderline(true);
    kept.setStyle(QFont::StyleOblique);
    ShapeMessage::applyFontStyle(parlo::whiteboard::FontStyle(), kept);
    QVERIFY(kept.underline());
    QCOMPARE(kept.style(), QFont::StyleOblique);
    // Oblique counts as italic on the way out.
    QVERIFY(std::unique_ptr<parlo::whiteboard::FontStyle>(ShapeMessage::fontStyle(kept))->italic());
}

void tst_ShapeMessage::styleWriters()
{
    AbstractGraphicShapeItem item;
    // With no pen and no brush there is nothing to describe, and the writers return null instead
    // of an empty message. Transforms are null too on an item that was given none.
    item.setPen(AbstractGraphicShapeItem::noPen());
    item.setBrush(AbstractGraphicShapeItem::noBrush());
    QVERIFY(!item.pbStrokeStyle());
    QVERIFY(!item.pbFillStyle());
    QVERIFY(!item.pbTransforms());

    // Only the exact no-pen counts as none.
    item.setPen(QPen(QBrush(Qt::red), 3, Qt::NoPen));
    // The text is in #AARRGGBB order: 80 is the alpha, which the writer drops, leaving #123456.
    item.setBrush(QBrush(QColor(QStringLiteral("#80123456"))));
    std::unique_ptr<parlo::whiteboard::StrokeStyle> stroke(item.pbStrokeStyle());
    std::unique_ptr<parlo::whiteboard::FillStyle> fill(item.pbFillStyle());
    QVERIFY(stroke && fill);
    QCOMPARE(stroke->width(), 3);
    QCOMPARE(QString::fromStdString(fill->color()), QStringLiteral("#123456"));

    item.setTimestamp(5'000'000'000'123);
    item.setUserId(-42);
    std::unique_ptr<parlo::whiteboard::GraphicBaseInfo> base(item.pbBaseInfo());
    QCOMPARE(QString::fromStdString(base->gid()), item.gid());
    QCOMPARE(base->user_id(), qint64(-42));
    QCOMPARE(base->timestamp(), qint64(5'000'000'000'123));
    QCOMPARE(base->type(), item.type());
}

void tst_ShapeMessage::baseInfoReader()
{
    AbstractGraphicShapeItem item;
    SignalRecorder recorder(&item);
    parlo::whiteboard::GraphicBaseInfo base;
    base.set_gid("-8123");
    base.set_user_id(7);
    base.set_timestamp(5'000'000'000'123);
    item.deserializeBaseInfo(reparsed(base));
    // The order is checked along with the names, so setting the fields in another order fails
    // here.
    QCOMPARE(recorder.names, (QStringList{"timestampChanged", "gidChanged", "userIdChanged"}));
    QCOMPARE(item.gid(), QStringLiteral("-8123"));
    QCOMPARE(item.userId(), qint64(7));
    QCOMPARE(item.timestamp(), qint64(5'000'000'000'123));

    // An absent identity reads as user 0 at time 0, but never takes the
    // item's gid away.
    item.deserializeBaseInfo(parlo::whiteboard::GraphicBaseInfo());
    QCOMPARE(item.gid(), QStringLiteral("-8123"));
    QCOMPARE(item.userId(), qint64(0));
    QCOMPARE(item.timestamp(), qint64(0));
}

void tst_ShapeMessage::strokeReader_data()
{
    QTest::addColumn<QPen>("pen");
    QTest::addColumn<QBrush>("brush");
    QTest::addColumn<QByteArray>("style"); // a serialized StrokeStyle
    QTest::addColumn<QPen>("expectedPen");
    QTest::addColumn<QBrush>("expectedBrush");

    // Starting pen of the rows that name no other: 1 wide, SquareCap (16) and BevelJoin (64). A
    // row that sends these same numbers changes only the rest.
    const QPen solid(QBrush(Qt::black), 1, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin);
    auto bytes = [](const parlo::whiteboard::StrokeStyle& style) {
        return QByteArray::fromStdString(style.SerializeAsString());
    };

    QTest::newRow("applied") << solid << QBrush() << bytes(stroke("#ff0000", 4, 32, 128))
                             << QPen(QBrush(Qt::red), 4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin) << QBrush();
    // The dash text arrives with the message, but the pen stays solid while its colour changes.
    QTest::newRow("dash ignored") << solid << QBrush() << bytes(stroke("#ff0000", 1, 16, 64, "4,2"))
                                  << QPen(QBrush(Qt::red), 1, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin)
                                  << QBrush();
    QPen dashed = solid;
    dashed.setStyle(Qt::DotLine);
    QPen dashedRed = dashed;
    dashedRed.setColor(Qt::red);
    QTest::newRow("own dashes kept") << dashed << QBrush() << bytes(stroke("#ff0000", 1, 16, 64)) << dashedRed
                                     << QBrush();
    // Without an outline the stroke would be invisible once the reader
    // drops the fill: it draws as a solid line.
    QTest::newRow("no-pen becomes solid")
        << AbstractGraphicShapeItem::noPen() << QBrush() << bytes(stroke("#00ff00", 3, 32, 128))
        << QPen(QBrush(Qt::green), 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin) << QBrush();
    // A filled item takes the colour into its fill; the pen follows it.
    QTest::newRow("filled") << solid << QBrush(Qt::blue) << bytes(stroke("#ff0000", 2, 16, 64))
                            << QPen(QBrush(Qt::red), 2, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin)
                            << QBrush(Qt::red);
    // An empty byte array is a valid message without fields, so pen and brush both stay as they
    // were.
    QTest::newRow("absent fields kept") << solid << QBrush() << QByteArray() << solid << QBrush();
    // 5 and 1000 match no cap or join style, so the pen keeps its own.
    QTest::newRow("unknown cap and join") << solid << QBrush() << bytes(stroke("#000000", 1, 5, 1000)) << solid
                                          << QBrush();
    // A bad colour is treated differently from a bad cap: the old colour is not kept, and the pen
    // ends with an invalid one.
    QPen invalid = solid;
    invalid.setColor(QColor());
    QTest::newRow("unknown colour") << solid << QBrush() << bytes(stroke("no such colour", 1, 16, 64)) << invalid
                                    << QBrush();
    QTest::newRow("negative width refused")
        << solid << QBrush() << bytes(stroke("#000000", -3, 16, 64)) << solid << QBrush();
}

void tst_ShapeMessage::strokeReader()
{
    QFETCH(QPen, pen);
    QFETCH(QBrush, brush);
    QFETCH(QByteArray, style);
    QFETCH(QPen, expectedPen);
    QFETCH(QBrush, expectedBrush);

    parlo::whiteboard::StrokeStyle message;
    QVERIFY(ShapeMessage::parse(message, style));
    AbstractGraphicShapeItem item;
    // Pen and brush must be set before the reader runs, because the result depends on them: a fill
    // takes the colour too, and a missing outline becomes solid.
    item.setPen(pen);
    item.setBrush(brush);
    // The warning comes only with a negative width. Announcing it for the other rows would fail
    // them, as it would never arrive.
    if (message.width() < 0)
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^QPen::setWidth"));
    item.deserializeStrokeInfo(message);
    QCOMPARE(item.pen(), expectedPen);
    QCOMPARE(item.brush(), expectedBrush);
}

void tst_ShapeMessage::brushReader()
{
    AbstractGraphicShapeItem item;
    item.setBrush(QBrush(Qt::red, Qt::Dense3Pattern));
    SignalRecorder recorder(&item);
    parlo::whiteboard::FillStyle fill;
    fill.set_color("#00FF00");
    item.deserializeBrushInfo(fill);
    // The reader sets a solid fill: the dense pattern goes along with the old colour, and upper
    // case hex digits are accepted.
    QCOMPARE(item.brush(), QBrush(Qt::green, Qt::SolidPattern));
    QCOMPARE(recorder.names, QStringList{"brushChanged"});
    recorder.clear();
    // Applying an equal fill again must not emit, so listeners see no change where there is none.
    item.deserializeBrushInfo(fill);
    QVERIFY(recorder.names.isEmpty());
}

QTEST_MAIN(tst_ShapeMessage)
#include "tst_shapemessage.moc"
