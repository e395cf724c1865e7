/*
 * Checks how a received GraphicAction becomes a ShapeList: an item type and one byte array per
 * element, ready for an item's deserialize(). Actions are built with the protobuf classes and
 * handed to forNewItems(), which drops elements without a gid, or to forUpdate(), which puts them
 * under the gid it is passed. The last test sends damaged bytes along the same path into a real
 * item, where returning without a crash is the whole result.
 */
#include "graphicitem.h"
#include "graphicpenitem.h"
#include "shapelist.h"
#include "shapemessage.h"

#include <QRandomGenerator>
#include <QtTest>

#include <google/protobuf/stubs/logging.h>

using whiteboard::GraphicItem;
using whiteboard::GraphicPenItem;
using whiteboard::ShapeList;
using whiteboard::ShapeMessage;

namespace pb = parlo::whiteboard;

namespace {

// A null gid leaves the base message absent, while an empty string sends a base with an empty gid.
// The two differ on the wire, and the tests use both.
pb::Path pathElement(const char* gid, const char* text)
{
    pb::Path element;
    if (gid)
        element.mutable_base()->set_gid(gid);
    element.set_path(text);
    return element;
}

QString gidOf(const QByteArray& bytes)
{
    pb::Path element;
    if (!ShapeMessage::parse(element, bytes))
        return QStringLiteral("<unparsable>");
    return QString::fromStdString(element.base().gid());
}

} // namespace

class tst_ShapeList : public QObject
{
    Q_OBJECT

private slots:
    void cases_data();
    void cases();
    void newItemsNeedAGid();
    void updateKeepsTheItemsGid();
    void unknownListIsNotKnown();
    void randomActions();
};

void tst_ShapeList::cases_data()
{
    QTest::addColumn<int>("dataCase");
    QTest::addColumn<int>("itemType");
    QTest::addColumn<int>("elements");

    // The first number is the field number of the list inside the action, which protobuf also uses
    // as the value of the oneof case. Renumbering a list in the schema therefore breaks its row.
    QTest::newRow("lines") << 5 << int(GraphicItem::Line) << 1;
    QTest::newRow("polylines") << 6 << int(GraphicItem::Segment) << 1;
    QTest::newRow("rects") << 7 << int(GraphicItem::Rectangle) << 1;
    QTest::newRow("texts") << 8 << int(GraphicItem::Text) << 1;
    QTest::newRow("ellipses") << 9 << int(GraphicItem::Ellipse) << 1;
    QTest::newRow("paths") << 10 << int(GraphicItem::Pen) << 1;
    QTest::newRow("images") << 11 << int(GraphicItem::Image) << 1;
    QTest::newRow("arrows") << 12 << int(GraphicItem::ArrowLine) << 1;
    // Accepted, and it touches no item.
    QTest::newRow("stickers") << 13 << -1 << 0;
}

void tst_ShapeList::cases()
{
    QFETCH(int, dataCase);
    QFETCH(int, itemType);
    QFETCH(int, elements);

    pb::GraphicAction action;
    // Without a gid forNewItems() would drop the element and leave none to count in the loop
    // below.
    auto base = [](auto* element) { element->mutable_base()->set_gid("g"); };
    switch (dataCase) {
    case 5: base(action.mutable_line_list()->add_lines()); break;
    case 6: base(action.mutable_poly_line_list()->add_polylines()); break;
    case 7: base(action.mutable_rect_list()->add_rects()); break;
    case 8: base(action.mutable_text_list()->add_texts()); break;
    case 9: base(action.mutable_ellipse_list()->add_ellipses()); break;
    case 10: base(action.mutable_path_list()->add_paths()); break;
    case 11: base(action.mutable_image_list()->add_images()); break;
    case 12: base(action.mutable_arrow_list()->add_arrows()); break;
    case 13: base(action.mutable_sticker_list()->add_images()); break;
    }
    pb::GraphicAction parsed;
    QVERIFY(parsed.ParseFromString(action.SerializeAsString()));
    QCOMPARE(int(parsed.action_data_case()), dataCase);

    // Creating and updating must agree on type and count. Stickers are a known list with type -1
    // and no elements, though one image was added above.
    for (const ShapeList& list : {ShapeList::forNewItems(parsed), ShapeList::forUpdate(parsed, "g")}) {
        QCOMPARE(int(list.dataCase()), dataCase);
        QVERIFY(list.isKnown());
        QCOMPARE(list.itemType(), itemType);
        QCOMPARE(list.elements().size(), elements);
    }
}

void tst_ShapeList::newItemsNeedAGid()
{
    pb::GraphicAction action;
    auto* paths = action.mutable_path_list();
    *paths->add_paths() = pathElement("a", "M 1 1 L 2 2 z");
    *paths->add_paths() = pathElement("", "M 3 3 L 4 4 z");
    *paths->add_paths() = pathElement(nullptr, "M 5 5 L 6 6 z");
    *paths->add_paths() = pathElement("b", "M 7 7 L 8 8 z");

    // Each call accounts for one warning, and an expected warning that never comes fails the test.
    // Two are needed: one for the empty gid, one for the absent one.
    QTest::ignoreMessage(QtWarningMsg, "dropping a new graphic element without gid");
    QTest::ignoreMessage(QtWarningMsg, "dropping a new graphic element without gid");
    const ShapeList list = ShapeList::forNewItems(action);
    QCOMPARE(list.elements().size(), 2);
    QCOMPARE(gidOf(list.elements().at(0)), QStringLiteral("a"));
    QCOMPARE(gidOf(list.elements().at(1)), QStringLiteral("b"));
    // The bytes are the element as sent.
    QCOMPARE(list.elements().at(0), ShapeMessage::toBytes(paths->paths(0)));
}

void tst_ShapeList::updateKeepsTheItemsGid()
{
    GraphicPenItem item;
    const QString gid = item.gid();

    pb::GraphicAction action;
    action.set_gid(gid.toStdString());
    auto* paths = action.mutable_path_list();
    *paths->add_paths() = pathElement(nullptr, "M 1 1 L 2 2 z");
    *paths->add_paths() = pathElement("someone else", "M 3 3 L 4 4 z");
    *paths->add_paths() = pathElement(gid.toUtf8().constData(), "M 5 5 L 9 9 z");

    const ShapeList list = ShapeList::forUpdate(action, gid);
    QCOMPARE(list.elements().size(), 3);
    for (const QByteArray& element : list.elements()) {
        QCOMPARE(gidOf(element), gid);
        // The three are applied in turn to one item, so the check after the loop sees the geometry
        // of the last, ending at (9, 9).
        item.deserialize(element);
        QCOMPARE(item.gid(), gid);
    }
    // The geometry and the rest of each element still apply.
    QCOMPARE(item.path().elementAt(1), QPointF(9, 9));
    // An element that already names the item keeps its bytes exactly.
    QCOMPARE(list.elements().at(2), ShapeMessage::toBytes(paths->paths(2)));
}

void tst_ShapeList::unknownListIsNotKnown()
{
    // With no list set the type is -1 and there are no elements, just as for stickers; isKnown()
    // alone tells the two apart.
    const ShapeList none = ShapeList::forNewItems(pb::GraphicAction());
    QVERIFY(!none.isKnown());
    QCOMPARE(none.itemType(), -1);
    QVERIFY(none.elements().isEmpty());

    // A list this client does not know arrives as an unknown field.
    const QByteArray future("\x72\x02\x0a\x00", 4); // field 14, a message holding one empty element
    pb::GraphicAction action;
    QVERIFY(ShapeMessage::parse(action, future));
    QCOMPARE(action.action_data_case(), pb::GraphicAction::ACTION_DATA_NOT_SET);
    QVERIFY(!ShapeList::forUpdate(action, QStringLiteral("g")).isKnown());
}

void tst_ShapeList::randomActions()
{
    // Arbitrary bytes on the reader side: whatever parses as an action goes
    // through the list and into an item's reader without harm.
    QRandomGenerator random(7);
    pb::GraphicAction valid;
    *valid.mutable_path_list()->add_paths() = pathElement("a", "M 1 1 L 2 2 z");
    const std::string validBytes = valid.SerializeAsString();
    // Random actions can make the reader warn about missing gids over and over; the output is
    // muted until the guard below runs.
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    const auto restore = qScopeGuard([] { qInstallMessageHandler(nullptr); });
    const google::protobuf::LogSilencer quiet;
    for (int round = 0; round < 2000; ++round) {
        std::string bytes = validBytes;
        // Odd rounds use 0 to 47 random bytes, even rounds overwrite one byte of a valid action.
        // The fixed seed repeats the same rounds on every run.
        if (round % 2) {
            bytes.resize(random.bounded(48));
            for (char& byte : bytes)
                byte = char(random.bounded(256));
        } else {
            bytes[random.bounded(int(bytes.size()))] = char(random.bounded(256));
        }
        pb::GraphicAction action;
        if (!action.ParseFromString(bytes))
            continue;
        // A new item per round keeps one round's input from affecting the next. Nothing is
        // compared: the test passes when every reader returns.
        GraphicPenItem item;
        for (const ShapeList& list : {ShapeList::forNewItems(action), ShapeList::forUpdate(action, item.gid())}) {
            for (const QByteArray& element : list.elements())
                item.deserialize(element);
        }
    }
}

QTEST_MAIN(tst_ShapeList)
#include "tst_shapelist.moc"
