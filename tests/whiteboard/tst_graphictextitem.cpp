/*
 * Checks a text item from drawing to wire format: mouse drawing, hit testing, painting, copying
 * and reading a serialized item back. Mouse events enter through press, move and release, results
 * are read from path, boundary and hitPath, and FakeScene collects the repaint requests. Those
 * three must agree on one box, so box and band build the expected shapes without the item's help.
 * Painting is judged by rendering onto a transparent image and looking for ink. Tests share no
 * items, but within a test later steps build on earlier ones.
 */
#include "fakescene.h"
#include "graphiccontroller.h"
#include "graphicdefine.h"
#include "graphictextitem.h"
#include "itempointer.h"
#include "shapemessage.h"
#include "signalrecorder.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QtTest>

#include <google/protobuf/stubs/logging.h>

#include <memory>

using whiteboard::AbstractGraphicScene;
using whiteboard::GraphicTextItem;
using whiteboard::ShapeMessage;
using namespace itempointer;

namespace {

// The size is set in pixels because a font sized in points reports a pixelSize() of -1, and
// several tests compare pixel sizes.
QFont pixelFont(int size)
{
    QFont font;
    font.setPixelSize(size);
    return font;
}

// Paths compare element by element, so the expected box has to come from addRect as well; the same
// outline started at another corner would count as different.
QPainterPath box(const QRectF& rect)
{
    QPainterPath path;
    path.addRect(rect);
    return path;
}

// The expected hit path: the outline widened by half of HitBorderWidth to either side, with
// overlaps merged. Stroking and then simplifying must stay in this order, since the comparison
// looks at the resulting elements and not at the covered area.
QPainterPath band(const QPainterPath& path)
{
    QPainterPathStroker stroker;
    stroker.setWidth(whiteboard::HitBorderWidth);
    return stroker.createStroke(path).simplified();
}

// The text as painted on a transparent canvas.
QImage render(GraphicTextItem& item, const QSize& size = QSize(200, 120))
{
    // With nothing else on the canvas, the alpha of a pixel tells how much the item covered it.
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    item.paint(&painter, QRectF());
    return image;
}

// Whether anything was painted inside area.
bool inked(const QImage& image, const QRect& area)
{
    // QRect's bottom() and right() are the last row and column inside the rectangle, hence the
    // inclusive bounds. The area must lie within the image, because pixel() gives no defined
    // result outside it.
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (qAlpha(image.pixel(x, y)) > 0)
                return true;
    return false;
}

// A text placed as the board's text editor leaves it: its box sized to fit.
void place(GraphicTextItem& item, const QPointF& at)
{
    // Call this after the font and text are final: setText and setFont leave the box alone, so a
    // later change would leave it at the old size.
    const QRectF rect(at, GraphicTextItem::measure(item.font(), item.text()));
    item.setPath(box(rect));
    item.setBoundary(rect);
}

} // namespace

// Qt Test runs each private slot as a test of its own, except that a slot ending in _data supplies
// the rows for the slot of the same name.
class tst_GraphicTextItem : public QObject
{
    Q_OBJECT

private slots:
    void defaults();
    void setters();
    void drawing_data();
    void drawing();
    void containsAnywhereInBox();
    void boundaryAloneIsTheBox();
    void paint();
    void paintClipsAtBox();
    void copyStartsModeAfresh();
    void roundTrip_data();
    void roundTrip();
    void multiLineTextIsMeasuredWhole();
    void readerFontRules();
    void serializeToActionData();
    void malformed();
};

void tst_GraphicTextItem::defaults()
{
    FakeScene scene;
    GraphicTextItem item(QStringLiteral("hi"), pixelFont(14), &scene);
    QCOMPARE(item.type(), int(whiteboard::GraphicItem::Text));
    QCOMPARE(item.text(), QStringLiteral("hi"));
    QCOMPARE(item.font(), pixelFont(14));
    // Several later tests lean on this starting value of 1: it tells a mode that was reset or left
    // alone from one that was carried over.
    QCOMPARE(item.mode(), 1);
    QCOMPARE(item.pen(), QPen());
    QCOMPARE(item.brush(), QBrush());
    QCOMPARE(item.penHovered(), QPen());
    QCOMPARE(item.cursorShape(), Qt::PointingHandCursor);
    QCOMPARE(item.stroker().width(), 6.0);
    QVERIFY(item.controller());
    // As a QObject child the controller is deleted together with its item.
    QCOMPARE(item.controller()->parent(), &item);
}

void tst_GraphicTextItem::setters()
{
    GraphicTextItem item(QStringLiteral("a"), pixelFont(12));
    // Set before the recorder is attached, so the recorded names can only stem from the text and
    // font calls.
    item.setBoundary(QRectF(1, 2, 3, 4));
    SignalRecorder recorder(&item);
    // Setting the value an item already has must stay silent, otherwise listeners would react to
    // changes that did not happen.
    item.setText(QStringLiteral("a"));
    item.setFont(pixelFont(12));
    QVERIFY(recorder.names.isEmpty());
    // Differs from the old text in case only, so the check for an unchanged text has to be
    // case-sensitive.
    item.setText(QStringLiteral("A"));
    item.setFont(pixelFont(13));
    QCOMPARE(recorder.names, (QStringList{"textChanged", "fontChanged"}));
    // The box is the editor's to set.
    QCOMPARE(item.boundary(), QRectF(1, 2, 3, 4));
}

// Both rows span the same corners, 60 - 10 = 50 wide and 35 - 10 = 25 high. Dragging up and left
// must give the same positive rectangle, not one with negative extents.
void tst_GraphicTextItem::drawing_data()
{
    QTest::addColumn<QPointF>("from");
    QTest::addColumn<QPointF>("to");
    QTest::addColumn<QRectF>("expected");
    QTest::newRow("down right") << QPointF(10, 10) << QPointF(60, 35) << QRectF(10, 10, 50, 25);
    QTest::newRow("up left") << QPointF(60, 35) << QPointF(10, 10) << QRectF(10, 10, 50, 25);
}

void tst_GraphicTextItem::drawing()
{
    QFETCH(QPointF, from);
    QFETCH(QPointF, to);
    QFETCH(QRectF, expected);

    FakeScene scene;
    GraphicTextItem item(QString(), pixelFont(12), &scene);
    // Edit mode makes the press start a new box; after the release the same kind of press only
    // selects.
    item.setIsEditMode(true);
    QVERIFY(press(item, from));
    QCOMPARE(item.pressPoint(), from);
    // An intermediate point, (35, 22.5) in both rows. The next move has to replace this smaller
    // box rather than add to it. The modifiers must not matter: despite Shift the result stays 50
    // by 25 instead of turning square.
    QVERIFY(move(item, (from + to) / 2, Qt::AltModifier));
    QVERIFY(move(item, to, Qt::ShiftModifier));
    QCOMPARE(item.path(), box(expected));
    QCOMPARE(item.boundary(), expected);
    // While the box is being drawn, repaints go to the editing layer.
    QCOMPARE(scene.repaints.last().first, AbstractGraphicScene::LayerEditing);

    // Attached only now, so the signals of the moves are left out and the release alone is
    // measured. It may report the end of edit mode and nothing else.
    SignalRecorder recorder(&item);
    QVERIFY(release(item, to));
    QCOMPARE(recorder.names, QStringList{"isEditModeChanged"});
    QCOMPARE(item.hitPath(), band(item.path()));
    QVERIFY(!item.pressed());

    // Committed: a press on the band takes the focus, a hover marks it.
    QVERIFY(press(item, expected.topLeft() + QPointF(1, 5)));
    QVERIFY(item.activeFocus());
    // Ends the press, so that the following move counts as a hover and not as part of a drag.
    release(item, expected.topLeft());
    item.setHoverEnabled(true);
    // The centre is 12.5 from the nearest edge, so this shows that a hover works inside the box
    // and not just along its outline.
    QVERIFY(move(item, expected.center()));
    QVERIFY(item.hovered());
}

void tst_GraphicTextItem::containsAnywhereInBox()
{
    GraphicTextItem item(QStringLiteral("x"), pixelFont(12));
    // Spans x from 10 to 50. The point at x = 30 is well inside, and x = 51 is one unit past the
    // right edge; every selection mode has to give the same answers.
    item.setBoundary(QRectF(10, 10, 40, 20));
    for (Qt::ItemSelectionMode mode : {Qt::ContainsItemShape, Qt::IntersectsItemShape, Qt::ContainsItemBoundingRect,
                                       Qt::IntersectsItemBoundingRect}) {
        QVERIFY(item.contains(QPointF(30, 20), mode));
        QVERIFY(!item.contains(QPointF(51, 20), mode));
    }
    // The box is not widened by the hit band, unlike what the stroked hit path might suggest.
    QCOMPARE(item.hitBoundary(), item.boundary());
}

void tst_GraphicTextItem::boundaryAloneIsTheBox()
{
    // A text built with a boundary and no geometry, as a caller of the
    // library may: it hits, shows its handles and moves as a placed one.
    GraphicTextItem item(QStringLiteral("plan"), pixelFont(20));
    const QRectF rect(40, 30, 60, 24);
    // No setPath comes before this: the path, the hit path and the handle positions checked below
    // all have to follow from the boundary alone.
    item.setBoundary(rect);
    QCOMPARE(item.path(), box(rect));
    QCOMPARE(item.hitPath(), band(box(rect)));
    QCOMPARE(item.controller()->controlPoints().value(GraphicDefine::GCP_SizeBottomRight).position,
             rect.bottomRight());
    QVERIFY(press(item, rect.topLeft() + QPointF(1, 1)));
    QVERIFY(item.activeFocus());
    release(item, rect.topLeft());

    // The centre of the box is (70, 42), away from the corner handles, so the controller takes the
    // press as the start of a move.
    QMouseEvent grab(QEvent::MouseButtonPress, rect.center(), rect.center(), Qt::LeftButton, Qt::LeftButton,
                     Qt::NoModifier);
    item.controller()->mousePressEvent(&grab);
    // Mouse events start out accepted, so this fails only if the controller ignores the press.
    QVERIFY(grab.isAccepted());
    // From (70, 42) to (85, 47), a shift of (15, 5). Path and boundary must both take it, or the
    // text would be painted and hit in different places.
    item.controller()->move(rect.center() + QPointF(15, 5));
    QCOMPARE(item.boundary(), rect.translated(15, 5));
    QCOMPARE(item.path().boundingRect(), item.boundary());

    // A geometry set with its boundary stays as it was set.
    const QRectF other(0, 0, 30, 10);
    item.setPath(box(other));
    item.setBoundary(other);
    QCOMPARE(item.path(), box(other));
    // copy() hands ownership to the caller. The copy starts with the source's 30 by 10 path, and a
    // different boundary has to replace that path too.
    std::unique_ptr<GraphicTextItem> copy(static_cast<GraphicTextItem*>(item.copy()));
    copy->setBoundary(rect);
    QCOMPARE(copy->path(), box(rect));
}

void tst_GraphicTextItem::paint()
{
    FakeScene scene;
    GraphicTextItem item(QStringLiteral("HHHH"), pixelFont(30), &scene);
    item.setPen(QPen(QColor(0, 0, 200)));
    place(item, QPointF(10, 10));
    const QImage plain = render(item);
    QVERIFY(inked(plain, item.boundary().toRect()));
    QVERIFY(!inked(plain, QRect(0, 60, 200, 60)));
    // Glyph edges are blended, so the pen colour is looked for in a fully covered pixel, where
    // premultiplied and plain values coincide. If there is none, solid stays 0, which reads as
    // black and fails the comparison.
    QRgb solid = 0;
    for (int x = 10; x < 80 && !solid; ++x)
        for (int y = 10; y < 40 && !solid; ++y)
            if (qAlpha(plain.pixel(x, y)) == 255)
                solid = plain.pixel(x, y);
    QCOMPARE(QColor::fromRgba(solid).rgb(), QColor(0, 0, 200).rgb());

    // Selected at half opacity: darker, at most half alpha. No cut-off for
    // a faint text, but a hidden one draws nothing.
    item.setSelected(true);
    item.setOpacity(0.5);
    const QImage faint = render(item);
    int maxAlpha = 0;
    int fullPixels = 0;
    for (int y = 10; y < 40; ++y) {
        for (int x = 10; x < 80; ++x) {
            const QColor c = faint.pixelColor(x, y);
            maxAlpha = std::max(maxAlpha, c.alpha());
            // Half of 255 is 127.5, rounded to 128: the pixels that the glyphs cover completely.
            // Selection darkens the pen's blue from 200 to about 182, and the tolerance of 2
            // absorbs what is lost when a premultiplied colour is converted back.
            if (c.alpha() == 128) {
                ++fullPixels;
                QVERIFY2(qAbs(c.blue() - QColor(0, 0, 200).darker(110).blue()) <= 2, qPrintable(c.name(QColor::HexArgb)));
            }
        }
    }
    // Painting the glyphs twice, once plain and once for the selection, would push the alpha above
    // 128.
    QCOMPARE(maxAlpha, 128);
    QVERIFY(fullPixels > 0);

    item.setVisible(false);
    QVERIFY(!inked(render(item), QRect(0, 0, 200, 120)));
}

void tst_GraphicTextItem::paintClipsAtBox()
{
    GraphicTextItem item(QStringLiteral("MMMMMMMMMMMMMMMMMMMM"), pixelFont(20));
    item.setPen(QPen(Qt::black));
    // Far too narrow for twenty capital Ms at 20 pixels. The box ends at x = 70 and y = 40; the
    // empty areas checked below start at 71 and 41, which leaves one pixel of room for blending at
    // the edge.
    item.setBoundary(QRectF(10, 10, 60, 30));
    const QImage image = render(item);
    QVERIFY(inked(image, QRect(10, 10, 60, 30)));
    // Not wrapped onto a second line, not drawn past the right edge.
    QVERIFY(!inked(image, QRect(71, 0, 129, 120)));
    QVERIFY(!inked(image, QRect(0, 41, 200, 79)));
}

void tst_GraphicTextItem::copyStartsModeAfresh()
{
    FakeScene scene;
    GraphicTextItem item(QStringLiteral("note"), pixelFont(18), &scene);
    // Mode and user id get values other than the defaults, so that a copy carrying them over by
    // mistake would show.
    item.setMode(5);
    item.setUserId(8);
    item.setPen(QPen(Qt::darkGreen));
    place(item, QPointF(3, 4));

    std::unique_ptr<whiteboard::GraphicItem> copied(item.copy());
    auto* copy = qobject_cast<GraphicTextItem*>(copied.get());
    QVERIFY(copy);
    QCOMPARE(copy->mode(), 1);
    QCOMPARE(copy->text(), item.text());
    QCOMPARE(copy->font(), item.font());
    QCOMPARE(copy->pen(), item.pen());
    QCOMPARE(copy->path(), item.path());
    QCOMPARE(copy->boundary(), item.boundary());
    // A copy is an item in its own right: it gets a new id and no user, so the board can tell it
    // from its source.
    QVERIFY(copy->gid() != item.gid());
    QCOMPARE(copy->userId(), qint64(0));
    QVERIFY(copy->controller() && copy->controller() != item.controller());
}

void tst_GraphicTextItem::roundTrip_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QFont>("font");
    QTest::addColumn<int>("mode");
    QTest::addColumn<double>("opacity");

    QFont styled = pixelFont(22);
    // The styled row sets many font attributes at once, because one that is not written would make
    // the received font differ from the source.
    styled.setFamilies({QStringLiteral("DejaVu Sans"), QStringLiteral("Noto Sans")});
    styled.setWeight(QFont::Bold);
    styled.setItalic(true);
    styled.setUnderline(true);
    styled.setOverline(true);
    styled.setStrikeOut(true);
    styled.setWordSpacing(2.5);
    styled.setStretch(120);
    QTest::newRow("plain") << QStringLiteral("hello") << pixelFont(16) << 1 << 1.0;
    QTest::newRow("styled unicode") << QStringLiteral("h\u00e9llo \u2713 \U0001F600") << styled << 5 << 0.5;
    // Zeros have to travel as real values. A reader that took mode 0 for a missing field would
    // leave the receiver at its initial 1.
    QTest::newRow("empty") << QString() << pixelFont(10) << 0 << 0.0;
}

void tst_GraphicTextItem::roundTrip()
{
    QFETCH(QString, text);
    QFETCH(QFont, font);
    QFETCH(int, mode);
    QFETCH(double, opacity);

    FakeScene scene;
    GraphicTextItem source(text, font, &scene);
    source.setPen(QPen(QBrush(QColor(QStringLiteral("#884422"))), 1));
    source.setMode(mode);
    source.setOpacity(opacity);
    // Larger than 32 bits can hold, so a narrowing anywhere on the way would change it.
    source.setUserId(123456789012);
    source.setTimestamp(99);
    place(source, QPointF(40, 25));

    // Starts with a different text and font, so a field the reader skips cannot match by accident.
    GraphicTextItem received(QStringLiteral("old"), pixelFont(9), &scene);
    SignalRecorder recorder(&received);
    received.deserialize(source.serialize());
    QCOMPARE(received.gid(), source.gid());
    QCOMPARE(received.userId(), source.userId());
    QCOMPARE(received.timestamp(), source.timestamp());
    QCOMPARE(received.text(), source.text());
    QCOMPARE(received.font(), source.font());
    QCOMPARE(received.mode(), mode);
    QCOMPARE(received.opacity(), opacity);
    QCOMPARE(received.pen(), source.pen());
    QCOMPARE(received.path(), source.path());
    // The size matches because place used the same measure that the reader applies to the received
    // font and text.
    QCOMPARE(received.boundary(), source.boundary());
    QCOMPARE(received.hitPath(), band(source.path()));
    // A text that arrives from outside is taken over without these two signals; code that listens
    // for them learns nothing of it.
    QVERIFY(!recorder.names.contains(QStringLiteral("textChanged")));
    QVERIFY(!recorder.names.contains(QStringLiteral("fontChanged")));
}

void tst_GraphicTextItem::multiLineTextIsMeasuredWhole()
{
    const QFont font = pixelFont(16);
    const QFontMetricsF metrics(font);
    const QString text = QStringLiteral("short\na much longer line\nend");

    // A single line keeps the plain advance and line height.
    QCOMPARE(GraphicTextItem::measure(font, QStringLiteral("short")),
             QSizeF(metrics.horizontalAdvance(QStringLiteral("short")), metrics.height()));

    FakeScene scene;
    GraphicTextItem source(text, font, &scene);
    source.setPen(QPen(Qt::black));
    // Deliberately too small. The receiver must work out the size from the text and font instead
    // of taking over this box.
    source.setBoundary(QRectF(0, 0, 10, 10));
    GraphicTextItem received(QString(), font, &scene);
    received.deserialize(source.serialize());
    // Every line fits: as wide as the widest, three lines high.
    const QSizeF size = received.boundary().size();
    QCOMPARE(size.width(), metrics.horizontalAdvance(QStringLiteral("a much longer line")));
    // A range instead of an exact value, because the font's leading may add space between the
    // lines.
    QVERIFY(size.height() >= 3 * metrics.height());
    QVERIFY(size.height() < 4 * metrics.height());

    // So the receiving board shows the last line too.
    received.setPen(QPen(Qt::black));
    const QImage image = render(received);
    // Rounded up, so that no pixel row of the second line is mistaken for the third.
    const int lastLineTop = qCeil(2 * metrics.height());
    QVERIFY(inked(image, QRect(0, lastLineTop, 40, qFloor(metrics.height()))));
}

void tst_GraphicTextItem::readerFontRules()
{
    // No font: the new text is measured with the item's own font.
    QFont light = pixelFont(15);
    light.setWeight(QFont::Light);
    GraphicTextItem item(QStringLiteral("x"), light);
    parlo::whiteboard::Text noFont;
    noFont.set_text("wider text");
    // The message takes ownership of the point and frees it.
    noFont.set_allocated_point(ShapeMessage::point(QPointF(5, 6)));
    item.deserialize(ShapeMessage::toBytes(noFont));
    QCOMPARE(item.text(), QStringLiteral("wider text"));
    QCOMPARE(item.boundary(), QRectF(QPointF(5, 6), GraphicTextItem::measure(light, QStringLiteral("wider text"))));
    QCOMPARE(item.mode(), 1);

    // Bold false is the normal weight, even for a light font; a size in
    // points (-1) leaves the size; the families are always replaced.
    parlo::whiteboard::Text message;
    // Writes false explicitly, which differs from leaving the field out. This message is applied
    // on top of the first one, so the text and the size of 15 checked below come from that earlier
    // state.
    message.mutable_font()->set_bold(false);
    message.mutable_font()->set_pixel_size(-1);
    message.set_mode(7);
    item.deserialize(ShapeMessage::toBytes(message));
    QCOMPARE(item.font().weight(), QFont::Normal);
    QCOMPARE(item.font().pixelSize(), 15);
    QVERIFY(item.font().families().isEmpty());
    QCOMPARE(item.mode(), 7);
    // No text field: the text stays, measured anew at the origin.
    QCOMPARE(item.text(), QStringLiteral("wider text"));
    // A missing point does not keep the old position: the item moves from (5, 6) to the origin.
    QCOMPARE(item.boundary().topLeft(), QPointF(0, 0));
}

void tst_GraphicTextItem::serializeToActionData()
{
    GraphicTextItem item(QStringLiteral("t"), pixelFont(12));
    parlo::whiteboard::GraphicAction action;
    item.serializeToActionData(&action);
    QCOMPARE(action.action_data_case(), parlo::whiteboard::GraphicAction::kTextList);
    // The entry in the list holds the same bytes as a single serialized item, so one reader can
    // serve both.
    QCOMPARE(ShapeMessage::toBytes(action.text_list().texts(0)), item.serialize());

    // pbData() passes the message to the caller, who has to delete it.
    std::unique_ptr<parlo::whiteboard::Text> written(item.pbData());
    QVERIFY(written->has_text() && written->has_point() && written->has_font() && written->has_mode());
    QVERIFY(written->has_stroke() && !written->has_fill() && written->has_opacity());
    QVERIFY(!written->has_transforms());
    QCOMPARE(written->base().type(), int(whiteboard::GraphicItem::Text));
}

void tst_GraphicTextItem::malformed()
{
    GraphicTextItem item(QStringLiteral("keep"), pixelFont(12));
    item.setBoundary(QRectF(1, 1, 2, 2));
    // Keeps protobuf's parse error out of the test log until the end of this function.
    const google::protobuf::LogSilencer quiet;
    // Text that is not UTF-8 does not parse.
    item.deserialize(QByteArray("\x0a\x02\xff\xfe", 4));
    // A message that fails to parse must change nothing, so parsing has to succeed before the
    // first field is applied.
    QCOMPARE(item.text(), QStringLiteral("keep"));
    QCOMPARE(item.boundary(), QRectF(1, 1, 2, 2));
}

// Provides main() with the application object that fonts need. The test class is declared in a
// .cpp file, so its moc output has to be included below.
QTEST_MAIN(tst_GraphicTextItem)
#include "tst_graphictextitem.moc"
