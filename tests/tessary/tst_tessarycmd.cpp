// The command sender on the wire: the six requests as the server receives
// them, and every kind of reply turned into its signals.
#include "tessarytestdrive.h"

#include "drivefile.pb.h"
#include "tidewellhandler.h"
#include "util.h"

#include <QTest>

#include <atomic>
#include <memory>

namespace {

// Receives the sender's signals on the test's thread, in emission order.
class Recorder final : public QObject
{
    Q_OBJECT

public:
    // Signals take one of two shapes, which the tests tell apart by argument count: "ids" and
    // "list" carry only the reply's bytes, while "create" and "result" carry command id, code and
    // text, with the code at index 1. Passing this as context ties the connections to the
    // recorder's lifetime and lets a signal emitted on another thread be queued until the test
    // runs its event loop.
    explicit Recorder(TessaryCmd* cmd)
    {
        connect(cmd, &TessaryCmd::createDriveIdResp, this,
                [this](const QByteArray& bytes) { record("ids", {bytes}); });
        connect(cmd, &TessaryCmd::driveListDriveNodesChanged, this,
                [this](const QByteArray& bytes) { record("list", {bytes}); });
        connect(cmd, &TessaryCmd::createDriveNodeReulst, this,
                [this](const QString& cmdId, int code, const QString& text) { record("create", {cmdId, code, text}); });
        connect(cmd, &TessaryCmd::cmdResultsOfEnforcement, this,
                [this](const QString& cmdId, int code, const QString& text) { record("result", {cmdId, code, text}); });
    }

    // Runs in step with arguments: entry i of one belongs to entry i of the other. Only record()
    // appends, always to both.
    QStringList names;
    QList<QVariantList> arguments;

private:
    void record(const QString& name, const QVariantList& args)
    {
        names.append(name);
        arguments.append(args);
    }
};

// The content is a serialized DriveFolder nested as bytes in the node, so it is compared as one
// opaque value. The two times differ by 500, so a swap of the fields would show in compareNodes().
parlo::DriveNode folderNode(const QString& id, const QString& parentId, const QString& name)
{
    parlo::DriveFolder folder;
    folder.set_name(name.toStdString());
    folder.set_starred(true);
    parlo::DriveNode node;
    node.set_node_id(id.toStdString());
    node.set_parent_id(parentId.toStdString());
    node.set_content(folder.SerializeAsString());
    node.set_create_time(1700000000000);
    node.set_update_time(1700000000500);
    node.set_node_type(1);
    return node;
}

// Both file ids appear twice, inside the serialized DriveFile and in the node's own file_ids,
// source first and thumb second. Unlike in folderNode(), the create and update times are equal
// here.
parlo::DriveNode fileNode(const QString& id, const QString& parentId)
{
    parlo::DriveFile file;
    file.set_name("report.pdf");
    file.mutable_source()->set_file_id("f-source");
    file.mutable_source()->set_aes_key("k1");
    file.mutable_source()->set_md5("m1");
    file.mutable_source()->set_size(4096);
    file.mutable_thumb()->set_thumb_data("png");
    file.mutable_thumb()->set_width(32);
    file.mutable_thumb()->set_height(24);
    file.mutable_thumb()->mutable_file()->set_file_id("f-thumb");
    parlo::DriveNode node;
    node.add_file_ids("f-source");
    node.add_file_ids("f-thumb");
    node.set_node_id(id.toStdString());
    node.set_parent_id(parentId.toStdString());
    node.set_content(file.SerializeAsString());
    node.set_create_time(1700000001000);
    node.set_update_time(1700000001000);
    node.set_node_type(2);
    return node;
}

// A failing QCOMPARE returns from this function only; the calling test is marked failed but runs
// on.
void compareNodes(const parlo::DriveNode& received, const parlo::DriveNode& sent)
{
    QCOMPARE(received.node_id(), sent.node_id());
    QCOMPARE(received.parent_id(), sent.parent_id());
    QCOMPARE(received.content(), sent.content());
    QCOMPARE(received.create_time(), sent.create_time());
    QCOMPARE(received.update_time(), sent.update_time());
    QCOMPARE(received.deleted(), sent.deleted());
    QCOMPARE(received.node_type(), sent.node_type());
    QCOMPARE(received.recycled_time(), sent.recycled_time());
    // Equal sizes are established first, which keeps file_ids(i) of the received node in range in
    // the loop below.
    QCOMPARE(received.file_ids_size(), sent.file_ids_size());
    for (int i = 0; i < sent.file_ids_size(); ++i)
        QCOMPARE(received.file_ids(i), sent.file_ids(i));
}

// Keeps order and duplicates, so comparing the result with a list also checks the order in which
// ids were sent.
QStringList toStrings(const google::protobuf::RepeatedPtrField<std::string>& ids)
{
    QStringList list;
    for (const std::string& id : ids)
        list.append(QString::fromStdString(id));
    return list;
}

} // namespace

class TestTessaryCmd : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs init() and cleanup() around each test function and each data row, so every row
    // starts with a new server and a request count of zero.
    void init();
    void cleanup();

    void requestsParseBack();
    void preconditionsSendNothing_data();
    void preconditionsSendNothing();
    void repliesBecomeSignals_data();
    void repliesBecomeSignals();
    void lateReplyAfterSenderIsGone();

private:
    // Declared before m_drive because the drive is built on this account; members are destroyed in
    // reverse order, so the drive goes first there too.
    std::unique_ptr<ServedAccount> m_served;
    std::unique_ptr<TestDrive> m_drive;
};

void TestTessaryCmd::init()
{
    m_served = std::make_unique<ServedAccount>();
    m_drive = std::make_unique<TestDrive>(m_served->account());
}

void TestTessaryCmd::cleanup()
{
    // The drive has to go before the account it was constructed with.
    m_drive.reset();
    m_served.reset();
}

// The steps build on each other: the nodes created by 312 are the ones moved, updated and finally
// deleted, so reordering them changes what the server can accept.
void TestTessaryCmd::requestsParseBack()
{
    DriveServer& server = m_served->server;
    TessaryCmd* cmd = m_drive->cmd;
    Recorder recorder(cmd);

    QVERIFY(cmd->createDriveID(Util::uuid(), 100));
    const auto ids = parsedMessage<parlo::file::CreateDriveIDReq>(server.requestsOf(311).value(0));
    QCOMPARE(ids.count(), 100);

    // A folder with a file inside it, created in one batch as the create
    // worker sends it, keys wrapped for the account's devices.
    parlo::file::CreateDriveNodeReq create;
    *create.add_drive_nodes() = folderNode("n-folder", server.rootId(), "Projects");
    *create.add_drive_nodes() = fileNode("n-file", "n-folder");
    // The wrapped key is filed under the folder's node id; that id is what the test looks for
    // after opening the device message again.
    parlo::SecureKeys keys;
    parlo::SecureKey* key = keys.add_keys();
    key->set_key_id("n-folder");
    key->set_key_type(4);
    key->set_key(QByteArray(32, 'k').toStdString());
    // Fills the request's device messages in place, so it must come before messageBytes(create)
    // below takes the bytes to send.
    QVERIFY(m_served->account()->deviceMsgHandler()->createAccountDeviceMsgs(
        create.mutable_device_messages(), messageBytes(keys), 7, false, QString()));
    QVERIFY(cmd->createDriveNode("create-1", messageBytes(create)));
    const auto createdReq = parsedMessage<parlo::file::CreateDriveNodeReq>(server.requestsOf(312).value(0));
    QCOMPARE(createdReq.drive_nodes_size(), 2);
    compareNodes(createdReq.drive_nodes(0), create.drive_nodes(0));
    compareNodes(createdReq.drive_nodes(1), create.drive_nodes(1));
    QCOMPARE(createdReq.device_messages_size(), create.device_messages_size());
    QByteArray carried;
    // Opening the message with the same account shows that the sealed bytes survived the trip,
    // which the count of messages alone would not tell.
    QVERIFY(m_served->account()->deviceMsgHandler()->openDeviceMsg(createdReq.device_messages(0), &carried));
    QCOMPARE(parsedMessage<parlo::SecureKeys>(carried).keys(0).key_id(), "n-folder");

    QVERIFY(cmd->moveDriveNodes(Util::uuid(), {"n-file"}, server.rootId()));
    const auto moved = parsedMessage<parlo::file::MoveDriveNodesReq>(server.requestsOf(314).value(0));
    QCOMPARE(QString::fromStdString(moved.target_id()), server.rootId());
    QCOMPARE(toStrings(moved.node_ids()), QStringList{"n-file"});

    parlo::file::UpdateDriveNodeReq update;
    update.set_node_id("n-file");
    update.set_update_time(1700000009000);
    update.set_content("sealed again");
    QVERIFY(cmd->updateDriveNode(Util::uuid(), messageBytes(update)));
    const auto updated = parsedMessage<parlo::file::UpdateDriveNodeReq>(server.requestsOf(316).value(0));
    QCOMPARE(updated.node_id(), "n-file");
    QCOMPARE(updated.update_time(), 1700000009000);
    // field_case() gives the number of the oneof field that is set. Here that is content, so the
    // update carries a change of content and no other member of that oneof.
    QCOMPARE(int(updated.field_case()), 3);
    QCOMPARE(updated.content(), "sealed again");

    QVERIFY(cmd->deleteDriveNodes(Util::uuid(), {"n-folder", "n-file"}, true));
    const auto deleted = parsedMessage<parlo::file::DeleteDriveNodesReq>(server.requestsOf(313).value(0));
    QCOMPARE(toStrings(deleted.node_ids()), (QStringList{"n-folder", "n-file"}));
    QVERIFY(deleted.permanent());

    QVERIFY(cmd->listDriveNodes(Util::uuid(), 1234567890123));
    const auto listed = parsedMessage<parlo::file::ListDriveNodesReq>(server.requestsOf(315).value(0));
    QCOMPARE(listed.offset(), 1234567890123);

    // The server took every request as valid.
    QTRY_COMPARE(recorder.names.size(), 8);
    // The eight signals are two each for 311 and 315 (bytes, then result) and one each for 312,
    // 313, 314 and 316. The one-argument signals have no code, hence the size check.
    for (const QVariantList& args : std::as_const(recorder.arguments)) {
        if (args.size() == 3)
            QCOMPARE(args.at(1).toInt(), 0);
    }
    // After a permanent delete the server can still look the node up, now flagged as deleted.
    parlo::DriveNode gone;
    QVERIFY(server.node("n-file", &gone));
    QVERIFY(gone.deleted());
}

// The count matters only to 311, ids and target only to the others. The two move rows each leave
// out one thing: the first has a target but no ids, the second an id but no target.
void TestTessaryCmd::preconditionsSendNothing_data()
{
    QTest::addColumn<int>("command");
    QTest::addColumn<int>("count");
    QTest::addColumn<QStringList>("ids");
    QTest::addColumn<QString>("target");

    QTest::newRow("ids for 0") << 311 << 0 << QStringList() << QString();
    QTest::newRow("ids for -1") << 311 << -1 << QStringList() << QString();
    QTest::newRow("delete nothing") << 313 << 0 << QStringList() << QString();
    QTest::newRow("move nothing") << 314 << 0 << QStringList() << "target";
    QTest::newRow("move nowhere") << 314 << 0 << QStringList{"a"} << QString();
}

void TestTessaryCmd::preconditionsSendNothing()
{
    QFETCH(int, command);
    QFETCH(int, count);
    QFETCH(QStringList, ids);
    QFETCH(QString, target);

    TessaryCmd* cmd = m_drive->cmd;
    Recorder recorder(cmd);
    // Starts as true, the value the test rejects, so only a command that returns false passes.
    bool sent = true;
    switch (command) {
    case 311:
        sent = cmd->createDriveID("c", count);
        break;
    case 313:
        sent = cmd->deleteDriveNodes("c", ids, false);
        break;
    default:
        sent = cmd->moveDriveNodes("c", ids, target);
        break;
    }
    QVERIFY(!sent);
    // A refused call leaves no trace: no request and no signal, so the return value is the
    // caller's only notice.
    QCOMPARE(m_served->server.requestCount(), 0);
    QVERIFY(recorder.names.isEmpty());
}

void TestTessaryCmd::repliesBecomeSignals_data()
{
    QTest::addColumn<int>("command");
    QTest::addColumn<int>("code");
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QStringList>("signalNames");

    // Expected back byte for byte in the first signal of the 311 and 315 rows, which shows that
    // the sender passes the reply on without needing to parse it.
    const QByteArray garbage("\xff\x01\x80", 3);
    QTest::newRow("311 ok") << 311 << 0 << garbage << QStringList{"ids", "result"};
    QTest::newRow("311 refused") << 311 << 400 << QByteArray("bad id count") << QStringList{"result"};
    // A null reply, while the "313 ok" row has an empty but non-null one. The pair exercises the
    // null check at the end of repliesBecomeSignals().
    QTest::newRow("312 ok") << 312 << 0 << QByteArray() << QStringList{"create"};
    QTest::newRow("312 no space") << 312 << 400 << QByteArray("no enough space") << QStringList{"create"};
    QTest::newRow("312 too deep") << 312 << 22001 << QByteArray("level") << QStringList{"create"};
    QTest::newRow("313 ok") << 313 << 0 << QByteArray("") << QStringList{"result"};
    QTest::newRow("314 refused") << 314 << 400 << QByteArray("target not found") << QStringList{"result"};
    QTest::newRow("315 ok") << 315 << 0 << garbage << QStringList{"list", "result"};
    QTest::newRow("315 code 5") << 315 << 5 << QByteArray("server busy") << QStringList{"result"};
    QTest::newRow("316 transport") << 316 << -1 << QByteArray("not connected") << QStringList{"result"};
    QTest::newRow("316 utf-8 text") << 316 << 7 << QByteArray("\xc3\xa9tat") << QStringList{"result"};
}

void TestTessaryCmd::repliesBecomeSignals()
{
    QFETCH(int, command);
    QFETCH(int, code);
    QFETCH(QByteArray, reply);
    QFETCH(QStringList, signalNames);

    TessaryCmd* cmd = m_drive->cmd;
    Recorder recorder(cmd);
    // Must be set before the command is sent, since it applies to the next reply for that command.
    m_served->server.overrideNextReply(command, code, reply);
    const QString cmdId = Util::uuid();
    switch (command) {
    case 311:
        QVERIFY(cmd->createDriveID(cmdId, 100));
        break;
    case 312:
        QVERIFY(cmd->createDriveNode(cmdId, QByteArray()));
        break;
    case 313:
        QVERIFY(cmd->deleteDriveNodes(cmdId, {"a"}, false));
        break;
    case 314:
        QVERIFY(cmd->moveDriveNodes(cmdId, {"a"}, "b"));
        break;
    case 315:
        QVERIFY(cmd->listDriveNodes(cmdId, 0));
        break;
    default:
        QVERIFY(cmd->updateDriveNode(cmdId, QByteArray("x")));
        break;
    }
    QTRY_COMPARE(recorder.names.size(), signalNames.size());
    // QTRY_COMPARE stops as soon as the expected count is reached, so a surplus signal could still
    // be on its way. The wait keeps events running before the whole list, order included, is
    // compared.
    QTest::qWait(20); // nothing more may follow
    QCOMPARE(recorder.names, signalNames);

    // In every row the last signal is "result" or "create", and both have the same three
    // arguments, so one set of checks serves all commands.
    const QVariantList last = recorder.arguments.constLast();
    QCOMPARE(last.at(0).toString(), cmdId);
    QCOMPARE(last.at(1).toInt(), code);
    const QString text = last.at(2).toString();
    // QCOMPARE treats a null and an empty QString as equal, which is why nullness needs its own
    // comparison below.
    QCOMPARE(text, QString::fromUtf8(reply));
    // Null reply bytes give a null text.
    QCOMPARE(text.isNull(), reply.isNull());
    if (signalNames.size() == 2)
        QCOMPARE(recorder.arguments.constFirst().at(0).toByteArray(), reply);
}

void TestTessaryCmd::lateReplyAfterSenderIsGone()
{
    DriveServer& server = m_served->server;
    server.holdReplies();
    Recorder recorder(m_drive->cmd);
    QVERIFY(m_drive->cmd->listDriveNodes("late", 0));
    QVERIFY(m_drive->cmd->createDriveNode("late-create", QByteArray()));
    // Both requests must be waiting at the server before the sender is deleted, or the test would
    // not cover late replies.
    QCOMPARE(server.heldReplyCount(), 2);

    delete m_drive->cmd.data();
    QCOMPARE(server.releaseReplies(), 2);
    // Replies run in order: once a later one has come, both late ones ran.
    std::atomic_bool flushed{false};
    // Goes through the account directly because the sender no longer exists. The flag is atomic so
    // that the callback may set it from another thread.
    m_served->account()->sendRequest(
        315, QByteArray(), [&flushed](int, const QByteArray&) { flushed = true; }, 0, {});
    QTRY_VERIFY(flushed.load());
    // Delivers anything still queued for the recorder, so an empty list means that no signal was
    // emitted rather than that one is pending.
    QCoreApplication::processEvents();
    QVERIFY(recorder.names.isEmpty());
}

QTEST_GUILESS_MAIN(TestTessaryCmd)
#include "tst_tessarycmd.moc"
