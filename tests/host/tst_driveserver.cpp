// The local drive server: its answers to commands 311 to 316 from its own
// node table, and the seams tests steer it with.
#include "driveserver.h"

#include "drive.pb.h"
#include "drivefile.pb.h"
#include "drivenotif.pb.h"
#include "smalldisk.h"

#include <QSignalSpy>
#include <QTest>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <memory>
#include <thread>

namespace {

// Holds what one request's reply callback delivered. A code of 0 is both the starting value and
// the server's success, so only calls tells whether a reply has come: 0 while it is held, 1 once
// it is answered, more if the server answered twice.
struct Answer
{
    int calls = 0;
    int code = 0;
    QByteArray data;
};

// Protobuf serializes into a std::string, which may hold zero bytes. fromStdString copies by
// length, so they survive.
template<typename Message>
QByteArray bytesOf(const Message& message)
{
    return QByteArray::fromStdString(message.SerializeAsString());
}

// A reply that fails to parse only prints a warning, and the message is returned with whatever it
// holds by then. The test then fails at its next comparison, not here.
template<typename Message>
Message parsed(const QByteArray& bytes)
{
    Message message;
    if (!message.ParseFromArray(bytes.constData(), int(bytes.size())))
        qWarning("reply does not parse");
    return message;
}

// Sends one command and returns what the callback has recorded by the time request() returns. A
// reply given at once shows calls as 1, and a held one shows 0.
Answer ask(DriveServer& server, int command, const QByteArray& data)
{
    Answer answer;
    server.request(command, data, [&answer](int code, const QByteArray& bytes) {
        ++answer.calls;
        answer.code = code;
        answer.data = bytes;
    });
    return answer;
}

// Builds a node as a client would send it. The tests use type 1 for a folder and 2 for a file. The
// fixed content and times matter: later checks look for "sealed" or for an update time that has
// moved away from 1000.
parlo::DriveNode driveNode(const QString& id, const QString& parentId, int type)
{
    parlo::DriveNode node;
    node.set_node_id(id.toStdString());
    node.set_parent_id(parentId.toStdString());
    node.set_node_type(type);
    node.set_content("sealed");
    node.set_create_time(1000);
    node.set_update_time(1000);
    return node;
}

// Asks for ids with command 311. The reply's code is not looked at here; newIdsAreUnique is the
// test that compares the number of ids with the count asked for.
QStringList newIds(DriveServer& server, int count)
{
    parlo::file::CreateDriveIDReq request;
    request.set_count(count);
    const Answer answer = ask(server, 311, bytesOf(request));
    const auto response = parsed<parlo::file::CreateDriveIDResp>(answer.data);
    QStringList ids;
    for (const std::string& id : response.ids())
        ids.append(QString::fromStdString(id));
    return ids;
}

// Sends all nodes as one batch with command 312, in the order given. Callers list a folder ahead
// of its children, as a parent may be created by the same request. Passing withKeys as false
// leaves out the message the server insists on.
Answer create(DriveServer& server, const QList<parlo::DriveNode>& nodes, bool withKeys = true)
{
    parlo::file::CreateDriveNodeReq request;
    for (const parlo::DriveNode& node : nodes)
        *request.add_drive_nodes() = node;
    // The server cannot open the keys' message; it only wants one there.
    if (withKeys)
        request.add_device_messages()->set_payload("sealed keys");
    return ask(server, 312, bytesOf(request));
}

// Command 313 serves both kinds of delete. With permanent false the nodes go to the trash, and
// with true they are marked deleted together with what lies below them.
Answer remove(DriveServer& server, const QStringList& ids, bool permanent)
{
    parlo::file::DeleteDriveNodesReq request;
    for (const QString& id : ids)
        request.add_node_ids(id.toStdString());
    request.set_permanent(permanent);
    return ask(server, 313, bytesOf(request));
}

// Moves every id to the same target with command 314. Taking a node out of the trash is also done
// this way, as there is no separate restore request in these tests.
Answer move(DriveServer& server, const QStringList& ids, const QString& target)
{
    parlo::file::MoveDriveNodesReq request;
    request.set_target_id(target.toStdString());
    for (const QString& id : ids)
        request.add_node_ids(id.toStdString());
    return ask(server, 314, bytesOf(request));
}

// Asks with command 315 for the nodes changed after offset; 0 starts from the beginning. Only the
// parsed page is returned, so tests that care about the reply's code or timing use ask() directly.
parlo::file::ListDriveNodesResp list(DriveServer& server, qint64 offset)
{
    parlo::file::ListDriveNodesReq request;
    request.set_offset(offset);
    return parsed<parlo::file::ListDriveNodesResp>(ask(server, 315, bytesOf(request)).data);
}

// Reads the server's own table without sending a request, so it adds nothing to the request log.
// The result of node() is dropped here; tests that must know whether an id exists call node()
// themselves.
parlo::DriveNode stored(const DriveServer& server, const QString& id)
{
    parlo::DriveNode node;
    server.node(id, &node);
    return node;
}

} // namespace

// Each test makes its own DriveServer, so no nodes, holds or overrides carry over from one to the
// next. A slot ending in _data fills the table of rows that the slot of the same name is run with,
// once per row.
class TestDriveServer : public QObject
{
    Q_OBJECT

private slots:
    void newIdsAreUnique();
    void createChecksTheWholeBatch_data();
    void createChecksTheWholeBatch();
    void deleteToTrashAndForGood();
    void moveChecksTargetAndCycles();
    void refusesWhatTheRealServerRefuses();
    void listPagesThroughChanges();
    void updateReplacesContent();
    void malformedRequestsAreRefused();
    void heldRepliesWaitForRelease();
    void overriddenReplyChangesNothing();
    void pushFromAnotherThread();
    void closingAnswersHeldReplies();
    void stateKeptAcrossRestarts();
    void stateFileRefusals_data();
    void stateFileRefusals();
    void stateThatCannotBeWritten_data();
    void stateThatCannotBeWritten();
};

void TestDriveServer::newIdsAreUnique()
{
    DriveServer server;
    const QStringList first = newIds(server, 100);
    const QStringList second = newIds(server, 3);
    QCOMPARE(first.size(), 100);
    QCOMPARE(second.size(), 3);
    // The two fixed folders join the comparison, so a new id may not clash with them either: 100 +
    // 3 + 2 = 105 ids must remain once duplicates are dropped.
    QStringList all = first + second + QStringList{server.rootId(), server.trashId()};
    all.removeDuplicates();
    QCOMPARE(all.size(), 105);

    parlo::file::CreateDriveIDReq none;
    // A request for no ids is refused with 400, not answered with an empty list.
    none.set_count(0);
    const Answer refused = ask(server, 311, bytesOf(none));
    QCOMPARE(refused.calls, 1);
    QCOMPARE(refused.code, 400);
}

// The parents are given as words because the real ids exist only once the test has its server; the
// test looks them up in its own map.
void TestDriveServer::createChecksTheWholeBatch_data()
{
    QTest::addColumn<QString>("secondParent");
    QTest::addColumn<int>("secondType");
    QTest::addColumn<bool>("duplicateId");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("text");

    // The first node is always a new folder under the root.
    QTest::newRow("file inside the new folder") << "first" << 2 << false << 0 << "";
    QTest::newRow("folder under the root") << "root" << 1 << false << 0 << "";
    QTest::newRow("unknown parent") << "nowhere" << 2 << false << 400 << "parent not found";
    QTest::newRow("parent is the trash") << "trash" << 2 << false << 400 << "parent not found";
    // The clash is inside the batch itself: the second node carries the first one's id, which the
    // server has not stored before this request.
    QTest::newRow("id used twice") << "root" << 2 << true << 400 << "node id exists";
    // The parent is valid here, so the refusal comes from the type alone.
    QTest::newRow("root type") << "root" << 0 << false << 400 << "bad node type";
}

void TestDriveServer::createChecksTheWholeBatch()
{
    QFETCH(QString, secondParent);
    QFETCH(int, secondType);
    QFETCH(bool, duplicateId);
    QFETCH(int, code);
    QFETCH(QString, text);

    DriveServer server;
    const QStringList ids = newIds(server, 2);
    // Turns the words of the rows into ids. "nowhere" becomes an id the server never gave out, and
    // "first" is the folder that the same batch creates.
    const QHash<QString, QString> parents{
        {"first", ids[0]}, {"root", server.rootId()}, {"trash", server.trashId()}, {"nowhere", "x"}};
    const parlo::DriveNode first = driveNode(ids[0], server.rootId(), 1);
    const parlo::DriveNode second = driveNode(duplicateId ? ids[0] : ids[1], parents.value(secondParent), secondType);
    const int before = server.liveNodeCount();

    const Answer answer = create(server, {first, second});
    QCOMPARE(answer.code, code);
    QCOMPARE(QString::fromUtf8(answer.data), text);
    // The batch is taken whole or not at all. The first node is valid in every row, yet when the
    // second is refused the count must not grow by one: it rises by 2 or by 0.
    QCOMPARE(server.liveNodeCount(), before + (code == 0 ? 2 : 0));
    if (code == 0) {
        QCOMPARE(stored(server, ids[1]).parent_id(), second.parent_id());
        QCOMPARE(stored(server, ids[1]).content(), "sealed");
    }
    // A refused batch leaves its ids free.
    QCOMPARE(create(server, {first}).code, code == 0 ? 400 : 0);
}

// The tree is a folder holding one file, and a second file beside the folder. The second file goes
// to the trash, then the folder is deleted for good to show that its child goes with it.
void TestDriveServer::deleteToTrashAndForGood()
{
    DriveServer server;
    const QStringList ids = newIds(server, 3);
    QCOMPARE(create(server, {driveNode(ids[0], server.rootId(), 1), driveNode(ids[1], ids[0], 2),
                             driveNode(ids[2], server.rootId(), 2)})
                 .code,
             0);

    // An empty id refuses the whole request, as the real server does.
    QCOMPARE(remove(server, {ids[2], ""}, false).code, 400);
    // The valid id stood ahead of the empty one in the list, so this shows that nothing was moved
    // before the request was refused.
    QCOMPARE(stored(server, ids[2]).parent_id(), server.rootId().toStdString());
    // Unlike an empty id, an unknown one and the root are passed over: the request succeeds and
    // the remaining file is still trashed.
    QCOMPARE(remove(server, {ids[2], "unknown", server.rootId()}, false).code, 0);
    const parlo::DriveNode trashed = stored(server, ids[2]);
    QCOMPARE(QString::fromStdString(trashed.parent_id()), server.trashId());
    // The recycle time, with the trash as parent, marks a trashed node. It is not deleted, so it
    // still counts as live.
    QVERIFY(trashed.recycled_time() > 0);
    QVERIFY(!trashed.deleted());
    QVERIFY(!stored(server, server.rootId()).deleted());

    QCOMPARE(remove(server, {ids[0]}, true).code, 0);
    // Nodes deleted for good stay in the table with their deleted mark, so they can still be read
    // here although they no longer count as live.
    QVERIFY(stored(server, ids[0]).deleted());
    QVERIFY(stored(server, ids[1]).deleted());
    QCOMPARE(server.liveNodeCount(), 3); // root, trash and the trashed file
    // A deleted folder takes no children.
    QCOMPARE(create(server, {driveNode("late", ids[0], 2)}).code, 400);
    // A request that names no nodes is an error, not an empty success.
    QCOMPARE(remove(server, {}, true).code, 400);
}

// The tree has folder 0 with folder 1 inside it, and file 2 under the root. That gives a target
// below the moved node, the node itself as target, and a target that is no folder.
void TestDriveServer::moveChecksTargetAndCycles()
{
    DriveServer server;
    const QStringList ids = newIds(server, 3);
    QCOMPARE(create(server, {driveNode(ids[0], server.rootId(), 1), driveNode(ids[1], ids[0], 1),
                             driveNode(ids[2], server.rootId(), 2)})
                 .code,
             0);

    // Folder 1 lies inside folder 0, so this move would cut both off from the root in a ring. The
    // next line tries the shortest such ring, a folder moved into itself.
    QCOMPARE(move(server, {ids[0]}, ids[1]).code, 400);
    QCOMPARE(move(server, {ids[0]}, ids[0]).code, 400);
    // A file is refused as a target with the same text as a target that does not exist.
    QCOMPARE(move(server, {ids[0]}, ids[2]).data, QByteArray("target not found"));
    // One unknown id stops the whole move, where a delete would pass over it. The file is named
    // first and must still be under the root afterwards.
    QCOMPARE(move(server, {ids[2], "unknown"}, ids[1]).data, QByteArray("node not found"));
    QCOMPARE(stored(server, ids[2]).parent_id(), server.rootId().toStdString());

    QCOMPARE(remove(server, {ids[2]}, false).code, 0);
    QCOMPARE(move(server, {ids[2]}, ids[1]).code, 0);
    const parlo::DriveNode restored = stored(server, ids[2]);
    QCOMPARE(restored.parent_id(), ids[1].toStdString());
    // Moving out of the trash must also clear the recycle time, or the node would still look
    // trashed in its new folder.
    QCOMPARE(restored.recycled_time(), 0);
}

// Keys, depth and quota: the refusals a client meets from the real server.
void TestDriveServer::refusesWhatTheRealServerRefuses()
{
    DriveServer server;
    const QStringList ids = newIds(server, 12);
    QCOMPARE(create(server, {driveNode(ids[0], server.rootId(), 1)}, false).data, QByteArray("node keys missing"));

    // Folders nine deep (the root and eight more) take no sub-folder.
    QList<parlo::DriveNode> chain;
    // Each folder becomes the parent of the next. With the root as level 1, ids[0] is at level 2
    // and ids[7] at level 9, the deepest allowed.
    QString parent = server.rootId();
    for (int i = 0; i < 8; ++i) {
        chain.append(driveNode(ids[i], parent, 1));
        parent = ids[i];
    }
    // Each node's parent is created by the same request, so the server has to accept parents found
    // earlier in the batch. ids[0] is free to use because the request without keys stored nothing.
    QCOMPARE(create(server, chain).code, 0);
    const Answer tooDeep = create(server, {driveNode(ids[8], ids[7], 1)});
    // The new folder would be at level 10. This refusal has a code of its own, not the usual 400.
    QCOMPARE(tooDeep.code, 22001);
    // The limit is on folders: a file with the same id and parent is accepted.
    QCOMPARE(create(server, {driveNode(ids[8], ids[7], 2)}).code, 0);
    QCOMPARE(create(server, {driveNode(ids[9], ids[6], 1)}).code, 0);
    // Into the deepest folder nothing moves; a folder with a sub-folder
    // does not fit where a single one would.
    QCOMPARE(move(server, {ids[9]}, ids[7]).code, 22001);
    // A folder with one sub-folder, two levels tall, to be moved under ids[6] at level 8. Whole,
    // it would reach levels 9 and 10 and is refused; the inner folder alone lands at level 9 and
    // fits.
    QCOMPARE(create(server, {driveNode(ids[10], server.rootId(), 1), driveNode(ids[11], ids[10], 1)}).code, 0);
    QCOMPARE(move(server, {ids[10]}, ids[6]).code, 22001);
    QCOMPARE(move(server, {ids[11]}, ids[6]).code, 0);

    // Stored files count against the quota.
    QTemporaryDir store;
    // The file's name in the store is the id the node lists in its file ids. That is how the
    // server learns that the node takes up 600 bytes.
    QFile file(QDir(store.path()).filePath("f1"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(600, 'x'));
    file.close();
    server.setFileStore(store.path());
    // The first number is the total and the second what is already used: 500 + 600 = 1100 is over
    // 1000. With 100 used, the same node brings the use to 700 and is accepted.
    server.setQuota(1000, 500);
    parlo::DriveNode big = driveNode(newIds(server, 1).first(), server.rootId(), 2);
    big.add_file_ids("f1");
    const Answer full = create(server, {big});
    QCOMPARE(full.code, 400);
    QVERIFY(full.data.contains("no enough space"));
    server.setQuota(1000, 100);
    QCOMPARE(create(server, {big}).code, 0);
    QCOMPARE(list(server, 0).quota().used(), 700);
}

void TestDriveServer::listPagesThroughChanges()
{
    DriveServer server;
    // The table holds five nodes, the root, the trash and three new ones, so pages of two come as
    // 2, 2 and 1.
    server.setPageSize(2);
    const QStringList ids = newIds(server, 3);
    QCOMPARE(create(server, {driveNode(ids[0], server.rootId(), 1), driveNode(ids[1], ids[0], 2),
                             driveNode(ids[2], ids[0], 2)})
                 .code,
             0);

    QStringList seen;
    qint64 offset = 0;
    int pages = 0;
    for (bool more = true; more; ++pages) {
        const parlo::file::ListDriveNodesResp page = list(server, offset);
        QVERIFY(page.drive_nodes_size() <= 2);
        // No quota has been set on this server yet, so the pages carry none; after setQuota below
        // they do.
        QVERIFY(!page.has_quota());
        for (const parlo::DriveNode& node : page.drive_nodes())
            seen.append(QString::fromStdString(node.node_id()));
        // The offset must grow with each page. If it stood still, a client following has_more
        // would ask for the same page forever.
        QVERIFY(page.offset() > offset);
        offset = page.offset();
        more = page.has_more();
    }
    QCOMPARE(pages, 3);
    // Nodes come in the order they last changed, each once, beginning with the two folders the
    // server starts with.
    QCOMPARE(seen, (QStringList{server.rootId(), server.trashId()} + ids));
    QCOMPARE(offset, server.lastOffset());

    // Only what changed after the offset comes again, once.
    QCOMPARE(remove(server, {ids[1]}, false).code, 0);
    server.setQuota(1000, 10);
    const parlo::file::ListDriveNodesResp changed = list(server, offset);
    QCOMPARE(changed.drive_nodes_size(), 1);
    QCOMPARE(changed.drive_nodes(0).node_id(), ids[1].toStdString());
    QVERIFY(!changed.has_more());
    QCOMPARE(changed.quota().total(), 1000);
    QCOMPARE(changed.quota().used(), 10);
    // With nothing new the offset stays where it was, so a client can save it and ask again from
    // the same place.
    const parlo::file::ListDriveNodesResp nothing = list(server, changed.offset());
    QCOMPARE(nothing.drive_nodes_size(), 0);
    QCOMPARE(nothing.offset(), changed.offset());
}

void TestDriveServer::updateReplacesContent()
{
    DriveServer server;
    const QString id = newIds(server, 1).first();
    QCOMPARE(create(server, {driveNode(id, server.rootId(), 2)}).code, 0);

    parlo::file::UpdateDriveNodeReq request;
    request.set_node_id(id.toStdString());
    request.set_update_time(5000);
    request.set_content("resealed");
    QCOMPARE(ask(server, 316, bytesOf(request)).code, 0);
    QCOMPARE(stored(server, id).content(), "resealed");
    QCOMPARE(stored(server, id).update_time(), 5000);

    // The node id and the time are still set, so this shows that a new time alone does not count
    // as an update.
    request.clear_content();
    QCOMPARE(ask(server, 316, bytesOf(request)).data, QByteArray("nothing to update"));
    request.set_node_id("unknown");
    // Content is put back so that the unknown id is the only thing left to refuse.
    request.set_content("x");
    QCOMPARE(ask(server, 316, bytesOf(request)).data, QByteArray("node not found"));
}

void TestDriveServer::malformedRequestsAreRefused()
{
    DriveServer server;
    // Three bytes that do not parse are sent to each known command. Each must still answer, and
    // exactly once, or a client would wait for ever.
    for (int command : {311, 312, 313, 314, 315, 316}) {
        const Answer answer = ask(server, command, QByteArray("\xff\xff\xff", 3));
        QCOMPARE(answer.calls, 1);
        QCOMPARE(answer.code, 400);
    }
    QCOMPARE(ask(server, 399, QByteArray()).code, 404);
    // Refused requests are logged too: six malformed ones and the unknown command make 7. The log
    // keeps the raw bytes, as the next line checks.
    QCOMPARE(server.requestCount(), 7);
    QCOMPARE(server.requestsOf(313), QList<QByteArray>{QByteArray("\xff\xff\xff", 3)});
}

void TestDriveServer::heldRepliesWaitForRelease()
{
    DriveServer server;
    // Only command 315 is held; the request for an id sent after it is answered at once. An empty
    // request body is a valid protobuf message with default values, so it lists from offset 0.
    server.holdReplies(315);
    const Answer held = ask(server, 315, QByteArray());
    const Answer passed = ask(server, 311, QByteArray("\x08\x01", 2));
    QCOMPARE(held.calls, 0);
    QCOMPARE(passed.calls, 1);
    QCOMPARE(server.heldReplyCount(), 1);

    // Written out instead of going through ask(), so that the answer can be read after the
    // release.
    Answer late;
    server.request(315, QByteArray(), [&late](int code, const QByteArray& data) {
        ++late.calls;
        late.code = code;
        late.data = data;
    });
    // Both waiting replies go out in one call, and the hold ends with it: the last line of this
    // test gets its answer at once.
    QCOMPARE(server.releaseReplies(315), 2);
    QCOMPARE(late.calls, 1);
    QCOMPARE(late.code, 0);
    QCOMPARE(parsed<parlo::file::ListDriveNodesResp>(late.data).drive_nodes_size(), 2);
    QCOMPARE(ask(server, 315, QByteArray()).calls, 1);
}

void TestDriveServer::overriddenReplyChangesNothing()
{
    DriveServer server;
    const QString id = newIds(server, 1).first();
    // The override replaces one reply to 312 and skips the work behind it. The same create sent
    // later reaches the table and succeeds, which shows that the override is used up.
    server.overrideNextReply(312, 400, "no enough space");
    const Answer refused = create(server, {driveNode(id, server.rootId(), 2)});
    QCOMPARE(refused.code, 400);
    QCOMPARE(refused.data, QByteArray("no enough space"));
    // A null pointer is allowed when only the existence of the node is asked for.
    QVERIFY(!server.node(id, nullptr));

    server.overrideNextReply(315, 0, "garbage");
    QCOMPARE(ask(server, 315, QByteArray()).data, QByteArray("garbage"));
    QCOMPARE(create(server, {driveNode(id, server.rootId(), 2)}).code, 0);
    QCOMPARE(server.requestCount(312), 2);

    // A refusal is an answer: logged, changing nothing, held with the
    // others.
    parlo::file::DeleteDriveNodesReq trash;
    trash.add_node_ids(id.toStdString());
    server.holdReplies(313);
    Answer held;
    // refuse() takes the request together with the answer it is to get. It goes through the same
    // log and the same hold as a request from outside, so the callback waits for releaseReplies.
    server.refuse(313, bytesOf(trash), 400, "node is locked", [&held](int code, const QByteArray& data) {
        ++held.calls;
        held.code = code;
        held.data = data;
    });
    QCOMPARE(held.calls, 0);
    QCOMPARE(server.requestsOf(313), QList<QByteArray>{bytesOf(trash)});
    QCOMPARE(server.releaseReplies(313), 1);
    QCOMPARE(held.calls, 1);
    QCOMPARE(held.code, 400);
    QCOMPARE(held.data, QByteArray("node is locked"));
    parlo::DriveNode kept;
    // The refused delete would have put the file in the trash, so finding it under the root proves
    // that the request was not carried out.
    QVERIFY(server.node(id, &kept));
    QCOMPARE(QString::fromStdString(kept.parent_id()), server.rootId());
}

void TestDriveServer::pushFromAnotherThread()
{
    DriveServer server;
    server.setQuota(50, 5);
    QSignalSpy pushed(&server, &DriveServer::nodesPushed);
    QByteArray returned;
    // Joined, not waited for: a QThread's wait returns before the thread
    // has let go of its Qt data, which the leak check at exit then reports.
    std::thread thread([&] { returned = server.push({server.rootId(), "unknown"}); });
    // The thread writes returned, so nothing may read it before the join.
    thread.join();

    QCOMPARE(pushed.count(), 1);
    // The signal carries the very bytes push() returns, so a test can compare what a client
    // receives with either of them.
    QCOMPARE(pushed.at(0).at(0).toByteArray(), returned);
    const auto notif = parsed<parlo::notif::DriveNodeUpdatedNotif>(returned);
    // The unknown id is left out of the notice without an error; only the root is in it. The quota
    // goes along with the nodes.
    QCOMPARE(notif.drive_nodes_size(), 1);
    QCOMPARE(notif.drive_nodes(0).node_id(), server.rootId().toStdString());
    QCOMPARE(notif.quota().total(), 50);
}

// The answer is declared outside the inner block because the callback runs while the server is
// being destroyed and writes into it.
void TestDriveServer::closingAnswersHeldReplies()
{
    Answer answer;
    {
        DriveServer server;
        // Without a command number the hold covers 315 as well.
        server.holdReplies();
        server.request(315, QByteArray(), [&answer](int code, const QByteArray& data) {
            ++answer.calls;
            answer.code = code;
            answer.data = data;
        });
        QCOMPARE(answer.calls, 0);
    }
    QCOMPARE(answer.calls, 1);
    // The closing server gives -1, which none of its ordinary replies in these tests use, so a
    // caller can tell a lost server from a refusal.
    QCOMPARE(answer.code, -1);
}

void TestDriveServer::stateKeptAcrossRestarts()
{
    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    const QString stateFile = tmp.filePath(QStringLiteral("server.state"));
    QString rootId, trashId;
    QStringList ids;
    qint64 offset = 0;
    {
        DriveServer server;
        // The quota is set before the state is kept and must be in the file: the next server never
        // calls setQuota, yet it reports 10 used.
        server.setQuota(1000, 10);
        QString error;
        QVERIFY2(server.keepStateIn(stateFile, &error), qPrintable(error));
        QVERIFY(QFileInfo::exists(stateFile)); // written at once
        rootId = server.rootId();
        trashId = server.trashId();
        ids = newIds(server, 2);
        QCOMPARE(create(server, {driveNode(ids[0], rootId, 1), driveNode(ids[1], ids[0], 2)}).code, 0);
        QCOMPARE(remove(server, {ids[1]}, false).code, 0);
        offset = server.lastOffset();
    }

    // The new server starts with its own root and trash. Taking up the file replaces them, and the
    // ids compared below must be the old ones.
    DriveServer server;
    QString error;
    QVERIFY2(server.keepStateIn(stateFile, &error), qPrintable(error));
    QCOMPARE(server.rootId(), rootId);
    QCOMPARE(server.trashId(), trashId);
    // The root, the trash, the folder and the trashed file: being in the trash does not make a
    // node any less live.
    QCOMPARE(server.liveNodeCount(), 4);
    QCOMPARE(server.lastOffset(), offset);
    QCOMPARE(stored(server, ids[1]).parent_id(), trashId.toStdString());
    // A client's saved offset still means the same place, and new ids
    // never repeat those handed out before the restart.
    QCOMPARE(list(server, offset).drive_nodes_size(), 0);
    QCOMPARE(list(server, 0).quota().used(), 10);
    const QStringList more = newIds(server, 5);
    for (const QString& id : more)
        QVERIFY(!ids.contains(id));
    QCOMPARE(move(server, {ids[1]}, ids[0]).code, 0);

    // The second server is still open at this point, so its move must have reached the file during
    // the request and not when the server closes.
    DriveServer third;
    QVERIFY2(third.keepStateIn(stateFile, &error), qPrintable(error));
    QCOMPARE(stored(third, ids[1]).parent_id(), ids[0].toStdString());
}

void TestDriveServer::stateFileRefusals_data()
{
    QTest::addColumn<QByteArray>("content"); // what the file holds; null: a folder is in the way
    QTest::addColumn<QString>("reason");

    // A real state file is made first and then spoiled, so the damaged rows differ from a good
    // file only in their length.
    DriveServer source;
    QTemporaryDir tmp;
    const QString good = tmp.filePath(QStringLiteral("good"));
    QVERIFY(source.keepStateIn(good));
    QFile file(good);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray whole = file.readAll();

    QTest::newRow("not a state file") << QByteArray("SQLite format 3") << "not a drive server state file";
    QTest::newRow("cut short") << whole.left(whole.size() - 3) << "damaged";
    QTest::newRow("bytes to spare") << whole + "x" << "damaged";
    QTest::newRow("a folder") << QByteArray() << "";
}

void TestDriveServer::stateFileRefusals()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, reason);
    QTemporaryDir tmp;
    const QString stateFile = tmp.filePath(QStringLiteral("server.state"));
    // Null and empty are different here: a null content puts a folder where the state file should
    // be, which no server can open as a file.
    if (content.isNull()) {
        QVERIFY(QDir().mkpath(stateFile));
    } else {
        QFile file(stateFile);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
    }
    DriveServer server;
    const QString rootId = server.rootId();
    QString error;
    QVERIFY(!server.keepStateIn(stateFile, &error));
    QVERIFY2(!error.isEmpty() && error.contains(reason), qPrintable(error));
    // A failed keepStateIn leaves the server as it was, with its own root and trash and nothing
    // half loaded from the bad file.
    QCOMPARE(server.rootId(), rootId);
    QCOMPARE(server.liveNodeCount(), 2);
    // Nothing was written over what was there.
    if (!content.isNull()) {
        QFile file(stateFile);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), content);
    }
}

void TestDriveServer::stateThatCannotBeWritten_data()
{
    QTest::addColumn<bool>("fullDisk"); // else past a file-size limit
    QTest::addColumn<QString>("reason");

    // The reasons are the system's own texts for the two write errors, so the server has to pass
    // on the cause and not only say that it failed.
    QTest::newRow("full disk") << true << "No space left on device";
    QTest::newRow("file-size limit") << false << "File too large";
}

void TestDriveServer::stateThatCannotBeWritten()
{
    QFETCH(bool, fullDisk);
    QFETCH(QString, reason);

    // Declared ahead of the servers, so it is destroyed after them and the disk is still there
    // while they close.
    std::unique_ptr<SmallDisk> disk;
    QTemporaryDir tmp;
    QString folder = tmp.path();
    if (fullDisk) {
        disk = std::make_unique<SmallDisk>(256);
        if (!disk->isMounted())
            QSKIP(qPrintable(disk->why()));
        folder = disk->path();
    }
    const QString stateFile = QDir(folder).filePath(QStringLiteral("server.state"));
    // Reads the file from disk each time, past any server's memory. A file that cannot be opened
    // gives empty bytes, which would not match what was kept.
    const auto contents = [&stateFile] {
        QFile file(stateFile);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    DriveServer server;
    QString error;
    QVERIFY2(server.keepStateIn(stateFile, &error), qPrintable(error));
    const QStringList ids = newIds(server, 3);
    QCOMPARE(create(server, {driveNode(ids[0], server.rootId(), 1)}).code, 0);
    const QByteArray kept = contents();
    const qint64 offset = server.lastOffset();

    {
        // Lives only as long as this block, so writing works again below it. The limit is the
        // exact size of the current file: the old state fits, and a state with one more node does
        // not.
        std::unique_ptr<FileSizeLimit> limit;
        if (fullDisk)
            QVERIFY(disk->fill());
        else
            limit = std::make_unique<FileSizeLimit>(rlim_t(kept.size()));
        // Each request that would change the state is refused and taken
        // back; a list changes nothing and is answered.
        const Answer created = create(server, {driveNode(ids[1], ids[0], 2)});
        QCOMPARE(created.code, 500);
        QVERIFY2(created.data.contains("the server cannot keep its state") && created.data.contains(reason.toUtf8()),
                 created.data.constData());
        QCOMPARE(remove(server, {ids[0]}, false).code, 500);
        // The root, the trash and the one folder. The count, the offset and the folder's parent
        // all show that the refused changes were undone in memory too, not only kept out of the
        // file.
        QCOMPARE(server.liveNodeCount(), 3);
        QCOMPARE(server.lastOffset(), offset);
        QCOMPARE(stored(server, ids[0]).parent_id(), server.rootId().toStdString());
        QCOMPARE(list(server, 0).drive_nodes_size(), 3);
        // A new state that cannot be written is not begun.
        const std::unique_ptr<FileSizeLimit> tighter = fullDisk ? nullptr : std::make_unique<FileSizeLimit>(16);
        // A new server's state is smaller than the one kept above and might fit under the first
        // limit, hence the tighter one of 16 bytes. On the full disk no second limit is needed.
        DriveServer fresh;
        const QString freshFile = QDir(folder).filePath(QStringLiteral("fresh.state"));
        QVERIFY(!fresh.keepStateIn(freshFile, &error));
        QVERIFY2(error.contains(reason), qPrintable(error));
        // No empty or partial file may stay behind, as a later start would take it for a damaged
        // state.
        QVERIFY(!QFileInfo::exists(freshFile));
    }
    // The failed writes left the old file byte for byte as it was, so a restart at that moment
    // would have lost nothing already accepted.
    QCOMPARE(contents(), kept);

    // Once it can be written, the server goes on from what it kept.
    if (fullDisk)
        QVERIFY(disk->free());
    // The node is the one refused before. Its id is still free, and the restarted server finds it
    // in the file next to the root, the trash and the folder, 4 in all.
    QCOMPARE(create(server, {driveNode(ids[1], ids[0], 2)}).code, 0);
    DriveServer restarted;
    QVERIFY2(restarted.keepStateIn(stateFile, &error), qPrintable(error));
    QCOMPARE(restarted.liveNodeCount(), 4);
    QCOMPARE(stored(restarted, ids[1]).parent_id(), ids[0].toStdString());
}

// Runs the slots under a QCoreApplication, so no display is needed. The moc include below is
// required because the Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(TestDriveServer)
#include "tst_driveserver.moc"
