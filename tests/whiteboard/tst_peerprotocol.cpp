/*
 * Builds messages with PeerProtocol, decodes them again and compares the fields with what went in.
 * An outgoing message is a TransferData envelope with the board id, holding either a list of
 * entries or a join record. An entry carries a second, already serialized message in its data
 * field, so the tests unpack it with payload() before looking inside. The builders return raw
 * pointers, which the tests own through Transfer. Where exact stamps matter, ClockedProtocol
 * supplies the time, and a join shifts that time by the offset to the server's clock.
 */
#include "graphicpenitem.h"
#include "peerprotocol.h"
#include "shapemessage.h"

#include <QtTest>

#include <memory>

using whiteboard::GraphicItemPtr;
using whiteboard::GraphicPenItem;
using whiteboard::PeerProtocol;
using whiteboard::ShapeMessage;

namespace pb = parlo::whiteboard;

namespace {

using Transfer = std::unique_ptr<pb::TransferData>;

// A protocol on a clock the test sets.
struct ClockedProtocol
{
    // Declared before protocol, so it already holds 5000 when the protocol is constructed.
    qint64 now = 5000;
    // The lambda captures this, not the value, so assigning now between two calls changes the
    // stamp of the next message. A copy of the struct would still read the clock of the original.
    PeerProtocol protocol{[this] { return now; }};
};

// Needs at least one point, since first() must not be called on an empty list. The timestamp is
// the item's own and is separate from the stamp a message gets when it is built. The user id 7 is
// what singleAction expects after the round trip.
GraphicItemPtr stroke(const QList<QPointF>& points, qint64 timestamp = 0)
{
    auto* item = new GraphicPenItem;
    QPainterPath path(points.first());
    // Starts at 1 because point 0 is already the start of the path.
    for (qsizetype i = 1; i < points.size(); ++i)
        path.lineTo(points.at(i));
    item->setPath(path);
    item->setTimestamp(timestamp);
    item->setUserId(7);
    return GraphicItemPtr(item);
}

// Decodes the inner message of an entry. It stops the whole program on failure because QVERIFY
// returns without a value and so cannot be used in a function that returns one.
pb::WhiteboardData payload(const pb::SingleWhiteboardData& entry)
{
    pb::WhiteboardData data;
    if (!data.ParseFromString(entry.data()))
        qFatal("an entry's payload did not parse");
    return data;
}

} // namespace

class tst_PeerProtocol : public QObject
{
    Q_OBJECT

private slots:
    void envelope();
    void singleAction_data();
    void singleAction();
    void batchRemoval();
    void emptyAndNullBatch();
    void clearCommands_data();
    void clearCommands();
    void pointerMoves();
    void joinRecord_data();
    void joinRecord();
    void clockOffset();
    void actionTypesStayOpen();
};

void tst_PeerProtocol::envelope()
{
    PeerProtocol protocol;
    Transfer transfer(protocol.pbTransferData(QStringLiteral("board-ü")));
    QVERIFY(transfer->has_id());
    QCOMPARE(QString::fromStdString(transfer->id()), QStringLiteral("board-ü"));
    QCOMPARE(transfer->data_case(), pb::TransferData::DATA_NOT_SET);
    // Transfer deletes the message, which is only allowed when no protobuf arena owns it.
    QVERIFY(transfer->GetArena() == nullptr);
    QCOMPARE(protocol.serverClockOffset(), qint64(0));
    // With a zero offset, server time is local time. The minute of slack covers the time that
    // passes between the two clock readings.
    QVERIFY(qAbs(protocol.serverTimestamp() - QDateTime::currentMSecsSinceEpoch()) < 60'000);
}

void tst_PeerProtocol::singleAction_data()
{
    QTest::addColumn<int>("type");
    QTest::newRow("add") << int(pb::GRAPHIC_ACTION_ADD);
    QTest::newRow("update") << int(pb::GRAPHIC_ACTION_UPDATE);
    QTest::newRow("remove") << int(pb::GRAPHIC_ACTION_REMOVE);
}

void tst_PeerProtocol::singleAction()
{
    QFETCH(int, type);
    ClockedProtocol clocked;
    // The item is stamped 4000 while the clock shows 5000, so the checks below can tell which of
    // the two stamps ended up where.
    const GraphicItemPtr item = stroke({{10, 20}, {15.5, 22.25}, {30, 40}}, 4000);
    Transfer transfer(clocked.protocol.pbGraphicActionTransferData(
        QStringLiteral("b"), pb::GraphicActionType(type), item));

    QCOMPARE(QString::fromStdString(transfer->id()), QStringLiteral("b"));
    QCOMPARE(transfer->data_case(), pb::TransferData::kMultiWhiteboardData);
    QCOMPARE(transfer->multi_whiteboard_data().entries_size(), 1);
    const pb::SingleWhiteboardData& entry = transfer->multi_whiteboard_data().entries(0);
    QVERIFY(entry.has_gid() && entry.has_timestamp() && entry.has_type());
    QCOMPARE(QString::fromStdString(entry.gid()), item->gid());
    // The time of sending, not the item's own 4000.
    QCOMPARE(entry.timestamp(), qint64(5000));
    QCOMPARE(int(entry.type()), type);

    // The gid, stamp and type are repeated inside the payload, so both layers have to agree.
    const pb::WhiteboardData data = payload(entry);
    // The kind goes with the filled data case: 0 for a graphic action here, 1 for a user action in
    // pointerMoves, 2 for a user operation in clearCommands.
    QCOMPARE(data.kind(), 0);
    QCOMPARE(data.data_case(), pb::WhiteboardData::kGraphicAction);
    const pb::GraphicAction& action = data.graphic_action();
    QCOMPARE(QString::fromStdString(action.gid()), item->gid());
    QCOMPARE(action.timestamp(), qint64(5000));
    QCOMPARE(int(action.type()), type);
    QCOMPARE(action.action_data_case(), pb::GraphicAction::kPathList);
    QCOMPARE(action.path_list().paths_size(), 1);

    // The element is the item itself: read into a fresh item it is the same stroke.
    GraphicPenItem received;
    received.deserialize(ShapeMessage::toBytes(action.path_list().paths(0)));
    QCOMPARE(received.gid(), item->gid());
    QCOMPARE(received.userId(), qint64(7));
    // The item's own stamp survives inside the path, although the action around it says 5000.
    QCOMPARE(received.timestamp(), qint64(4000));
    QCOMPARE(received.path(), qobject_cast<GraphicPenItem*>(item.get())->path());
}

// A batch gives one entry per item, in the order of the list, and the entries share one stamp.
void tst_PeerProtocol::batchRemoval()
{
    ClockedProtocol clocked;
    const QList<GraphicItemPtr> items{stroke({{0, 0}, {1, 1}}), stroke({{2, 2}, {3, 3}}), stroke({{4, 4}, {5, 5}})};
    Transfer transfer(clocked.protocol.pbBatchOperationGraphicData(QStringLiteral("b"), pb::GRAPHIC_ACTION_REMOVE,
                                                                   items));
    // A reference into the transfer, valid only as long as transfer lives.
    const auto& entries = transfer->multi_whiteboard_data().entries();
    QCOMPARE(entries.size(), 3);
    for (int i = 0; i < entries.size(); ++i) {
        const pb::SingleWhiteboardData& entry = entries.Get(i);
        QCOMPARE(entry.timestamp(), entries.Get(0).timestamp());
        QCOMPARE(QString::fromStdString(entry.gid()), items.at(i)->gid());
        const pb::WhiteboardData data = payload(entry);
        QCOMPARE(data.kind(), 0);
        QCOMPARE(QString::fromStdString(data.graphic_action().gid()), items.at(i)->gid());
        QCOMPARE(data.graphic_action().type(), pb::GRAPHIC_ACTION_REMOVE);
        QCOMPARE(data.graphic_action().timestamp(), entry.timestamp());
        // A removal still carries the item's path, not just its gid.
        QCOMPARE(data.graphic_action().path_list().paths_size(), 1);
    }
}

void tst_PeerProtocol::emptyAndNullBatch()
{
    PeerProtocol protocol;
    Transfer empty(protocol.pbBatchOperationGraphicData(QStringLiteral("b"), pb::GRAPHIC_ACTION_ADD, {}));
    // An empty batch still selects the list case, so a receiver sees a list without entries rather
    // than an envelope with nothing set.
    QCOMPARE(empty->data_case(), pb::TransferData::kMultiWhiteboardData);
    QCOMPARE(empty->multi_whiteboard_data().entries_size(), 0);

    // Has to come before the call that warns. The text must match exactly, and the test fails if
    // the warning never appears.
    QTest::ignoreMessage(QtWarningMsg, "skipping a null item in a graphic action");
    const GraphicItemPtr item = stroke({{0, 0}, {1, 1}});
    // Three handles give two entries: the null one is dropped, while the item listed twice is sent
    // twice.
    Transfer skipped(protocol.pbBatchOperationGraphicData(QStringLiteral("b"), pb::GRAPHIC_ACTION_ADD,
                                                          {item, GraphicItemPtr(), item}));
    QCOMPARE(skipped->multi_whiteboard_data().entries_size(), 2);
}

void tst_PeerProtocol::clearCommands_data()
{
    QTest::addColumn<int>("type");
    QTest::newRow("clear all") << int(pb::UserOperation::CLEAR_ALL);
    QTest::newRow("clear by user") << int(pb::UserOperation::CLEAR_USER);
}

// Clear commands concern a scene or a user, not an item, so the entry around them has neither gid
// nor type.
void tst_PeerProtocol::clearCommands()
{
    QFETCH(int, type);
    ClockedProtocol clocked;
    Transfer transfer(clocked.protocol.pbClearSceneData(QStringLiteral("b"), pb::UserOperation_Type(type), 7));
    QCOMPARE(transfer->multi_whiteboard_data().entries_size(), 1);
    const pb::SingleWhiteboardData& entry = transfer->multi_whiteboard_data().entries(0);
    // Presence is asked for directly, because the getter of an unset field returns a default that
    // looks like a real value.
    QVERIFY(!entry.has_gid());
    QVERIFY(!entry.has_type());
    QVERIFY(entry.has_timestamp());
    QCOMPARE(entry.timestamp(), qint64(5000));

    const pb::WhiteboardData data = payload(entry);
    QCOMPARE(data.kind(), 2);
    QCOMPARE(data.data_case(), pb::WhiteboardData::kUserOperation);
    QCOMPARE(int(data.user_operation().type()), type);
    // The account id is sent with both commands, also with the one that clears everything.
    QCOMPARE(data.user_operation().account_id(), qint64(7));
    QCOMPARE(data.user_operation().timestamp(), qint64(5000));
}

void tst_PeerProtocol::pointerMoves()
{
    ClockedProtocol clocked;
    // Holds decoded copies, so they outlive the transfer that is deleted at the end of each pass.
    QList<pb::WhiteboardData> received;
    for (int i = 0; i < 10; ++i) {
        // Moves the clock on by one, so the ten messages are stamped 5000 to 5009 and a reused
        // stamp would show.
        clocked.now = 5000 + i;
        Transfer transfer(clocked.protocol.pbUserMouseInfoData(QStringLiteral("b"), 42, QStringLiteral("Zoë"),
                                                               QPointF(i * 10.25, -0.1)));
        QCOMPARE(transfer->multi_whiteboard_data().entries_size(), 1);
        const pb::SingleWhiteboardData& entry = transfer->multi_whiteboard_data().entries(0);
        QVERIFY(!entry.has_gid() && !entry.has_type());
        QCOMPARE(entry.timestamp(), qint64(5000 + i));
        received.append(payload(entry));
    }
    QCOMPARE(received.size(), 10);
    for (int i = 0; i < 10; ++i) {
        const pb::WhiteboardData& data = received.at(i);
        QCOMPARE(data.kind(), 1);
        QCOMPARE(data.data_case(), pb::WhiteboardData::kUserAction);
        const pb::UserAction& action = data.user_action();
        QCOMPARE(action.account_id(), qint64(42));
        QCOMPARE(action.action(), 2);
        QCOMPARE(action.timestamp(), qint64(5000 + i));
        QCOMPARE(QString::fromStdString(action.mouse_info().user_name()), QStringLiteral("Zoë"));
        // Positions are floats in the message. The steps are exact, for example 9 * 10.25 = 92.25,
        // but -0.1 is rounded and must be compared with the float value.
        QCOMPARE(action.mouse_info().position().x(), float(i * 10.25));
        QCOMPARE(action.mouse_info().position().y(), -0.1f);
    }
}

void tst_PeerProtocol::joinRecord_data()
{
    QTest::addColumn<QList<qint64>>("timestamps");
    QTest::addColumn<qint64>("expected");

    // Without items there is no smallest stamp, and 1 is sent instead.
    QTest::newRow("empty board") << QList<qint64>{} << qint64(1);
    QTest::newRow("one item") << QList<qint64>{1234} << qint64(1234);
    // Stamps beyond 32 bits travel whole, whatever order the items come in.
    QTest::newRow("64-bit stamps") << QList<qint64>{5'000'000'000'123, 4'294'967'297, 5'000'000'000'000}
                                   << qint64(4'294'967'297);
}

// The join record carries the smallest timestamp among the items. In the last row that is
// 4294967297, or 2^32 + 1, placed in the middle of the list; cut to 32 bits it would become 1 and
// look like an empty board.
void tst_PeerProtocol::joinRecord()
{
    QFETCH(QList<qint64>, timestamps);
    QFETCH(qint64, expected);

    QList<GraphicItemPtr> items;
    for (qint64 timestamp : timestamps)
        items.append(stroke({{0, 0}, {1, 1}}, timestamp));
    ClockedProtocol clocked;
    Transfer transfer(clocked.protocol.pbUserJoinData(QStringLiteral("b"), 1000, items));
    QCOMPARE(QString::fromStdString(transfer->id()), QStringLiteral("b"));
    QCOMPARE(transfer->data_case(), pb::TransferData::kUserJoinData);
    QCOMPARE(transfer->user_join_data().timestamp(), expected);

    // Goes through the serialized bytes as well, so the field is shown to keep 64 bits in transit
    // and not just in memory.
    pb::TransferData parsed;
    QVERIFY(parsed.ParseFromString(transfer->SerializeAsString()));
    QCOMPARE(parsed.user_join_data().timestamp(), expected);
}

// A join passes in the server's time, and the protocol keeps local minus server time as its
// offset: 5000 - 1000 = 4000. Later stamps are the local time minus that offset.
void tst_PeerProtocol::clockOffset()
{
    ClockedProtocol clocked;
    Transfer join(clocked.protocol.pbUserJoinData(QStringLiteral("b"), 1000, {}));
    QCOMPARE(clocked.protocol.serverClockOffset(), qint64(4000));

    // One second later on the local clock, server time is 6000 - 4000 = 2000. The action, clear
    // and pointer messages below must all carry it.
    clocked.now = 6000;
    QCOMPARE(clocked.protocol.serverTimestamp(), qint64(2000));
    const GraphicItemPtr item = stroke({{0, 0}, {1, 1}});
    Transfer action(clocked.protocol.pbGraphicActionTransferData(QStringLiteral("b"), pb::GRAPHIC_ACTION_ADD, item));
    QCOMPARE(action->multi_whiteboard_data().entries(0).timestamp(), qint64(2000));
    QCOMPARE(payload(action->multi_whiteboard_data().entries(0)).graphic_action().timestamp(), qint64(2000));
    Transfer clear(clocked.protocol.pbClearSceneData(QStringLiteral("b"), pb::UserOperation::CLEAR_ALL, 7));
    QCOMPARE(payload(clear->multi_whiteboard_data().entries(0)).user_operation().timestamp(), qint64(2000));
    Transfer pointer(clocked.protocol.pbUserMouseInfoData(QStringLiteral("b"), 7, QString(), QPointF()));
    QCOMPARE(payload(pointer->multi_whiteboard_data().entries(0)).user_action().timestamp(), qint64(2000));

    // A later join takes the new server time as reference; a server ahead
    // of the local clock gives a negative offset.
    Transfer again(clocked.protocol.pbUserJoinData(QStringLiteral("b"), 9000, {}));
    // 6000 - 9000 = -3000, and subtracting it again gives 6000 + 3000 = 9000. The new offset
    // replaces the old one and is not added to it.
    QCOMPARE(clocked.protocol.serverClockOffset(), qint64(-3000));
    QCOMPARE(clocked.protocol.serverTimestamp(), qint64(9000));
}

void tst_PeerProtocol::actionTypesStayOpen()
{
    // An action type this client does not know stays what it is on
    // arrival; it never reads as an add.
    pb::GraphicAction action;
    action.set_type(pb::GraphicActionType(7));
    pb::GraphicAction parsed;
    QVERIFY(parsed.ParseFromString(action.SerializeAsString()));
    // Compared as a number, since 7 has no named value to compare with.
    QCOMPARE(int(parsed.type()), 7);
    QVERIFY(parsed.type() != pb::GRAPHIC_ACTION_ADD);
}

// The class is declared in a .cpp file, so the moc output has to be included below it for Q_OBJECT
// to link.
QTEST_MAIN(tst_PeerProtocol)
#include "tst_peerprotocol.moc"
