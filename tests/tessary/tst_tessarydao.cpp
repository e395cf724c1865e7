// The store object over a real SQLite store and the local drive server:
// start-up checks and special rows, local ids across accounts, the id pool,
// the list chain of command 315, server intake, reconnects, delete
// coordination and the store thread.
#include "tessarytestdrive.h"

#include "datainfomodel.h"
#include "drivefile.pb.h"
#include "drivenotif.pb.h"
#include "jsonutil.h"
#include "tessarydefine.h"
#include "tessarynode.h"

#include <QDeadlineTimer>
#include <QProcess>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTest>
#include <QThread>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

using namespace TessaryDefine;

namespace {

// Runs step(thread) rounds times on each of count threads at once, true once
// all are done. The limit is only a hang guard: past it the threads stop at
// their next round and are joined all the same, since their steps use the
// caller's locals.
bool onThreads(int count, int rounds, const std::function<void(int)>& step)
{
    std::atomic<bool> stop{false};
    std::vector<std::unique_ptr<QThread>> threads;
    for (int t = 0; t < count; ++t) {
        threads.emplace_back(QThread::create([&stop, &step, rounds, t] {
            for (int i = 0; i < rounds && !stop; ++i)
                step(t);
        }));
        threads.back()->start();
    }
    const QDeadlineTimer deadline(120000);
    bool done = true;
    for (const auto& thread : threads)
        done = thread->wait(deadline) && done;
    stop = true;
    for (const auto& thread : threads)
        thread->wait();
    return done;
}

storage::TessaryInfo childRow(qint64 localId, qint64 parentId = 1)
{
    storage::TessaryInfo row;
    row.localId = localId;
    row.localParentId = parentId;
    row.nodeId = QStringLiteral("s-%1").arg(localId);
    row.name = QStringLiteral("node %1").arg(localId);
    row.nodeType = Node_Folder;
    row.fileType = File_Folder;
    return row;
}

// Waits until every function posted to the store thread so far has run.
void flushStore(TessaryDao* dao)
{
    dao->invoke([] {}, Qt::BlockingQueuedConnection);
}

QList<qint64> listOffsets(const DriveServer& server)
{
    QList<qint64> offsets;
    for (const QByteArray& bytes : server.requestsOf(315))
        offsets.append(parsedMessage<parlo::file::ListDriveNodesReq>(bytes).offset());
    return offsets;
}

// The pool as the settings hold it once the writes queued so far are done.
QStringList storedPool(AccountBase* account)
{
    flushSharedWorker();
    return jsonToStringList(account->dataInfoModel()->tessaryPrefetchIds());
}

QByteArray idsReply(const QStringList& ids)
{
    parlo::file::CreateDriveIDResp response;
    for (const QString& id : ids)
        response.add_ids(id.toStdString());
    return messageBytes(response);
}

enum class Start { Fresh, Intact, RootWithoutId, MissingTemporary, TrashWithParent };

} // namespace

Q_DECLARE_METATYPE(Start)

class TestTessaryDao : public QObject
{
    Q_OBJECT

private slots:
    // First: the local-id counter is process-wide and starts here.
    void localIdsPassEveryDrivesRows();
    void startUp_data();
    void startUp();
    void idPoolFetchAndRefill();
    void idsStoredNodesHoldLeaveThePool();
    void idRepliesSkipKnownIds();
    void idsForABatch();
    void listChainFollowsHasMore();
    void listReplyWithTheSavedOffset();
    void pushIsMergedWithoutPaging();
    void unreadableServerBytesAreLogged();
    void reconnectResumesOnlyThatDrive();
    void deletedNodesDispatch_data();
    void deletedNodesDispatch();
    void deleteTimeoutReachesThreePages();
    void initParametersPersist();
    void storeThreadOrderAndDrain();
    void storeThreadStopsUnderLoad();
    void storeThreadStopsAfterTheApplication();
};

void TestTessaryDao::localIdsPassEveryDrivesRows()
{
    ServedAccount empty;
    ServedAccount small;
    ServedAccount large;
    small.store().save(QList<storage::TessaryInfo>{childRow(10), childRow(57)});
    large.store().save(QList<storage::TessaryInfo>{childRow(30), childRow(120)});

    TestDrive emptyDrive(empty.account());
    QCOMPARE(emptyDrive.dao->getLocalId(), 4);
    QCOMPARE(emptyDrive.dao->getLocalId(), 5);
    TestDrive smallDrive(small.account());
    QCOMPARE(smallDrive.dao->getLocalId(), 58);
    // The second store's rows go further: its ids start past them, so its
    // own rows are never overwritten.
    TestDrive largeDrive(large.account());
    QCOMPARE(largeDrive.dao->getLocalId(), 121);
    QCOMPARE(smallDrive.dao->getLocalId(), 122);
    QCOMPARE(large.store().info(120).name, QStringLiteral("node 120"));

    // Four threads at once never receive the same id.
    QList<qint64> ids[4];
    QVERIFY(onThreads(4, 500, [&ids, &largeDrive](int t) { ids[t].append(largeDrive.dao->getLocalId()); }));
    QSet<qint64> all;
    for (const QList<qint64>& list : ids)
        all.unite(QSet<qint64>(list.cbegin(), list.cend()));
    QCOMPARE(all.size(), 2000);
    QVERIFY(*std::min_element(all.cbegin(), all.cend()) > 122);
}

void TestTessaryDao::startUp_data()
{
    QTest::addColumn<Start>("start");
    QTest::addColumn<qint64>("firstOffset");
    QTest::addColumn<bool>("wiped");
    QTest::addColumn<qint64>("secondOffset");
    // The saved offset counts lists that were merged.
    QTest::addColumn<bool>("merged");

    QTest::newRow("fresh store") << Start::Fresh << qint64(0) << true << qint64(0) << true;
    QTest::newRow("intact store") << Start::Intact << qint64(77) << false << qint64(77) << true;
    QTest::newRow("root without server id") << Start::RootWithoutId << qint64(0) << false << qint64(0) << true;
    QTest::newRow("temporary row missing") << Start::MissingTemporary << qint64(0) << true << qint64(77) << true;
    QTest::newRow("trash row with a parent") << Start::TrashWithParent << qint64(0) << true << qint64(77) << true;
    // Nodes listed before the merge existed were never merged: the list
    // starts over once, and the next start goes on from the saved offset.
    QTest::newRow("offset from before merging") << Start::Intact << qint64(0) << false << qint64(77) << false;
    QTest::newRow("fresh store before merging") << Start::Fresh << qint64(0) << true << qint64(0) << false;
}

void TestTessaryDao::startUp()
{
    QFETCH(Start, start);
    QFETCH(qint64, firstOffset);
    QFETCH(bool, wiped);
    QFETCH(qint64, secondOffset);
    QFETCH(bool, merged);

    ServedAccount served;
    // No list reply changes the saved offset during the test.
    served.server.holdReplies(315);
    served.account()->dataInfoModel()->saveTessaryOffset(77);
    if (merged)
        served.account()->dataInfoModel()->saveTessaryInitParameters(R"({"listMerged":"1"})");
    storage::TessaryStorage& store = served.store();
    if (start != Start::Fresh) {
        storage::TessaryInfo root = specialRow(1, start == Start::RootWithoutId ? QString() : "server-root");
        storage::TessaryInfo trash = specialRow(2, "server-trash");
        if (start == Start::TrashWithParent)
            trash.localParentId = 5;
        QList<storage::TessaryInfo> rows{root, trash, childRow(10)};
        if (start != Start::MissingTemporary)
            rows.append(specialRow(3, QString()));
        QVERIFY(store.save(rows));
    }

    auto drive = std::make_unique<TestDrive>(served.account());
    drive->dao->initData();
    QTRY_COMPARE(served.server.requestCount(315), 1);
    QCOMPARE(listOffsets(served.server), QList<qint64>{firstOffset});
    flushStore(drive->dao);

    QCOMPARE(store.info(10).localId, wiped ? 0 : 10);
    const QString rootId = start == Start::Fresh || start == Start::RootWithoutId ? QString() : "server-root";
    const QString trashId = start == Start::Fresh ? QString() : "server-trash";
    const storage::TessaryInfo expected[] = {specialRow(1, rootId), specialRow(2, trashId), specialRow(3, QString())};
    for (const storage::TessaryInfo& row : expected) {
        const storage::TessaryInfo stored = store.info(row.localId);
        QCOMPARE(stored.localId, row.localId);
        QCOMPARE(stored.localParentId, 0);
        QCOMPARE(stored.nodeType, row.nodeType);
        QCOMPARE(stored.fileType, row.fileType);
        if (wiped || start == Start::Fresh)
            QCOMPARE(stored.nodeId, row.nodeId);
    }

    // The next start finds an intact store: nothing is wiped again.
    drive.reset();
    served.account()->dataInfoModel()->saveTessaryOffset(77);
    QVERIFY(store.save(childRow(11)));
    drive = std::make_unique<TestDrive>(served.account());
    drive->dao->initData();
    QTRY_COMPARE(served.server.requestCount(315), 2);
    QCOMPARE(listOffsets(served.server).last(), secondOffset);
    flushStore(drive->dao);
    QCOMPARE(store.info(11).localId, 11);
}

void TestTessaryDao::idPoolFetchAndRefill()
{
    ServedAccount served;
    served.account()->dataInfoModel()->saveTessaryPrefetchIds(stringListToJson({"a", "b", "a"}));
    TestDrive drive(served.account());
    drive.dao->initData();

    QCOMPARE(drive.dao->getNodeId(), QStringLiteral("a"));
    QCOMPARE(storedPool(served.account()), QStringList{"b"});
    QCOMPARE(drive.dao->getNodeId(), QStringLiteral("b"));
    QCOMPARE(served.server.requestCount(311), 0);

    // Every call on an empty pool asks for 100 more; all answers add up.
    for (int i = 0; i < 3; ++i)
        QCOMPARE(drive.dao->getNodeId(), QString());
    QCOMPARE(served.server.requestCount(311), 3);
    for (const QByteArray& bytes : served.server.requestsOf(311))
        QCOMPARE(parsedMessage<parlo::file::CreateDriveIDReq>(bytes).count(), 100);
    QTRY_COMPARE(storedPool(served.account()).size(), 300);

    const QStringList pool = storedPool(served.account());
    QCOMPARE(QSet<QString>(pool.cbegin(), pool.cend()).size(), 300);
    QCOMPARE(drive.dao->getNodeId(), pool.first());
    QCOMPARE(storedPool(served.account()), pool.mid(1));

    // Ids taken from pool threads are never handed out twice. Each take
    // writes the settings file: slow on a busy disk.
    QStringList taken[2];
    QVERIFY(onThreads(2, 100, [&taken, &drive](int t) { taken[t].append(drive.dao->getNodeId()); }));
    QStringList both = taken[0] + taken[1];
    both.removeAll(QString());
    QCOMPARE(both.size(), 200);
    QCOMPARE(QSet<QString>(both.cbegin(), both.cend()).size(), 200);
}

// An id handed out while the pool could not be saved is still in the
// stored pool: a node holding it keeps it to itself.
void TestTessaryDao::idsStoredNodesHoldLeaveThePool()
{
    ServedAccount served;
    served.account()->dataInfoModel()->saveTessaryPrefetchIds(stringListToJson({"s-10", "a", "s-11", "b"}));
    QVERIFY(served.store().save(QList<storage::TessaryInfo>{specialRow(1, "r"), specialRow(2, "t"), specialRow(3, ""),
                                                            childRow(10), childRow(11)}));
    TestDrive drive(served.account());
    drive.dao->initData();

    QCOMPARE(storedPool(served.account()), (QStringList{"a", "b"}));
    QCOMPARE(drive.dao->getNodeId(), QStringLiteral("a"));
    QCOMPARE(drive.dao->getNodeId(), QStringLiteral("b"));
}

// A batch takes what the pool holds and asks once for what is missing.
void TestTessaryDao::idsForABatch()
{
    ServedAccount served;
    served.account()->dataInfoModel()->saveTessaryPrefetchIds(stringListToJson({"a", "b", "c"}));
    TestDrive drive(served.account());
    drive.dao->initData();

    QCOMPARE(drive.dao->getNodeIds(0), QStringList());
    QCOMPARE(drive.dao->getNodeIds(2), (QStringList{"a", "b"}));
    QCOMPARE(served.server.requestCount(311), 0);
    QCOMPARE(drive.dao->getNodeIds(250), QStringList{"c"});
    QCOMPARE(storedPool(served.account()), QStringList());
    QCOMPARE(served.server.requestCount(311), 1);
    QCOMPARE(parsedMessage<parlo::file::CreateDriveIDReq>(served.server.requestsOf(311).first()).count(), 249);
    QTRY_COMPARE(storedPool(served.account()).size(), 249);
}

void TestTessaryDao::idRepliesSkipKnownIds()
{
    ServedAccount served;
    TestDrive drive(served.account());
    drive.dao->initData();

    drive.dao->onCreateDriveIdResp(idsReply({"x", "x", "y"}));
    QCOMPARE(storedPool(served.account()), (QStringList{"x", "y"}));
    drive.dao->onCreateDriveIdResp(idsReply({"y", "z"}));
    QCOMPARE(storedPool(served.account()), (QStringList{"x", "y", "z"}));
    QCOMPARE(drive.dao->getNodeId(), QStringLiteral("x"));
    QCOMPARE(drive.dao->getNodeId(), QStringLiteral("y"));
    QCOMPARE(drive.dao->getNodeId(), QStringLiteral("z"));
}

void TestTessaryDao::listChainFollowsHasMore()
{
    ServedAccount served;
    DriveServer& server = served.server;
    server.setPageSize(2);
    server.setQuota(5000, 1200);
    QStringList ids{server.rootId(), server.trashId()};
    for (int i = 0; i < 5; ++i) {
        parlo::DriveNode node;
        node.set_node_id(QStringLiteral("n%1").arg(i).toStdString());
        node.set_parent_id(server.rootId().toStdString());
        node.set_node_type(Node_Folder);
        QVERIFY(server.addNode(node));
        ids.append(QString::fromStdString(node.node_id()));
    }

    auto drive = std::make_unique<TestDrive>(served.account());
    QSignalSpy quota(drive->dao, &TessaryDao::driveQuotaChanged);
    drive->dao->initData();
    QTRY_COMPARE(drive->myCloud.merged.size(), 4);
    // The last page asks for no more.
    QCOMPARE(server.requestCount(315), 4);
    QCOMPARE(listOffsets(server), (QList<qint64>{0, 2, 4, 6}));
    QStringList merged;
    for (const QStringList& page : std::as_const(drive->myCloud.merged))
        merged += page;
    QCOMPARE(merged, ids);
    QCOMPARE(drive->dao->listNodeOffset(), server.lastOffset());
    QCOMPARE(quota.count(), 4);
    QCOMPARE(quota.last(), (QVariantList{qint64(5000), qint64(1200)}));

    // Once the merge has stored the root and trash ids, the next start lists
    // only what changed since.
    flushStore(drive->dao);
    drive.reset();
    QVERIFY(served.store().save(
        QList<storage::TessaryInfo>{specialRow(1, server.rootId()), specialRow(2, server.trashId())}));
    drive = std::make_unique<TestDrive>(served.account());
    drive->dao->initData();
    QTRY_COMPARE(drive->myCloud.merged.size(), 1);
    QVERIFY(drive->myCloud.merged.first().isEmpty());
    QCOMPARE(listOffsets(server).last(), server.lastOffset());
}

void TestTessaryDao::listReplyWithTheSavedOffset()
{
    ServedAccount served;
    served.server.holdReplies(315);
    served.account()->dataInfoModel()->saveTessaryOffset(40);
    TestDrive drive(served.account());

    parlo::file::ListDriveNodesResp response;
    response.set_offset(40);
    response.set_has_more(true);
    drive.dao->onDriveListDriveNodesChanged(messageBytes(response));
    QCOMPARE(drive.myCloud.merged.size(), 1);
    QCOMPARE(listOffsets(served.server), QList<qint64>{40});
    QCOMPARE(drive.dao->listNodeOffset(), 40);

    response.set_offset(55);
    response.set_has_more(false);
    drive.dao->onDriveListDriveNodesChanged(messageBytes(response));
    QCOMPARE(drive.dao->listNodeOffset(), 55);
    QCOMPARE(served.server.requestCount(315), 1);
}

void TestTessaryDao::pushIsMergedWithoutPaging()
{
    ServedAccount served;
    served.server.setQuota(900, 100);
    served.account()->dataInfoModel()->saveTessaryOffset(12);
    TestDrive drive(served.account());
    QSignalSpy quota(drive.dao, &TessaryDao::driveQuotaChanged);
    // The host emits pushes from its own threads.
    connect(&served.server, &DriveServer::nodesPushed, drive.dao, &TessaryDao::onDriveNodesChangeds,
            Qt::QueuedConnection);
    QVERIFY(onThreads(1, 1, [&served](int) { served.server.push({served.server.rootId()}); }));

    QTRY_COMPARE(drive.myCloud.merged.size(), 1);
    QCOMPARE(drive.myCloud.merged.first(), QStringList{served.server.rootId()});
    QCOMPARE(quota.count(), 1);
    QCOMPARE(drive.dao->listNodeOffset(), 12);
    QCOMPARE(served.server.requestCount(), 0);
}

void TestTessaryDao::unreadableServerBytesAreLogged()
{
    ServedAccount served;
    TestDrive drive(served.account());
    drive.dao->initData();
    QTRY_COMPARE(drive.myCloud.merged.size(), 1);
    // Announced after the store object has taken the reply.
    int replies = 0;
    QObject context;
    connect(drive.cmd, &TessaryCmd::cmdResultsOfEnforcement, &context, [&replies] { ++replies; });
    const qint64 offset = drive.dao->listNodeOffset();
    const QByteArray garbage("\xff\xff\xff", 3);

    // Garbage in a successful reply reaches the store object, which logs it.
    served.server.overrideNextReply(315, 0, garbage);
    QTest::ignoreMessage(QtCriticalMsg, "Deserialize cloud drive node failed when list nodes resp");
    QVERIFY(drive.dao->listNodesFromService(0));
    served.server.overrideNextReply(311, 0, garbage);
    QTest::ignoreMessage(QtCriticalMsg, "Deserialize create drive id resp failed");
    QCOMPARE(drive.dao->getNodeId(), QString());
    QTest::ignoreMessage(QtCriticalMsg, "Deserialize cloud drive node failed when node updated notif");
    drive.dao->onDriveNodesChangeds(garbage);
    // A server error changes nothing either.
    served.server.overrideNextReply(315, 5, "busy");
    QVERIFY(drive.dao->listNodesFromService(0));
    QTRY_COMPARE(replies, 3);

    QCOMPARE(drive.myCloud.merged.size(), 1);
    QCOMPARE(drive.dao->listNodeOffset(), offset);
    QCOMPARE(served.server.requestCount(315), 3);
    QVERIFY(storedPool(served.account()).isEmpty());
}

void TestTessaryDao::reconnectResumesOnlyThatDrive()
{
    ServedAccount first;
    ServedAccount second;
    TestDrive one(first.account());
    TestDrive two(second.account());
    one.dao->initData();
    two.dao->initData();
    QTRY_COMPARE(one.myCloud.merged.size() + two.myCloud.merged.size(), 2);
    one.pageCalls.clear();
    two.pageCalls.clear();

    const QStringList resumed{"myCloud offline", "trash offline"};
    first.account()->setState(0);
    QCOMPARE(one.pageCalls, resumed);
    QVERIFY(two.pageCalls.isEmpty());
    // The other account's first connection is its own to resume.
    second.account()->setState(0);
    QCOMPARE(two.pageCalls, resumed);
    QCOMPARE(one.pageCalls, resumed);
    one.dao->onNetworkStateChanged(0);
    QCOMPARE(one.pageCalls, resumed);
    first.account()->setState(3);
    first.account()->setState(0);
    QCOMPARE(one.pageCalls, resumed + resumed);
    QCOMPARE(two.pageCalls, resumed);
}

void TestTessaryDao::deletedNodesDispatch_data()
{
    QTest::addColumn<int>("page");
    QTest::addColumn<QStringList>("calls");

    QTest::newRow("recent") << int(Page_Recent)
                            << QStringList{"myCloud remove 2 0", "starred remove 2 0", "trash append 2"};
    QTest::newRow("my drive") << int(Page_MyCloud)
                              << QStringList{"recent remove 2 0", "starred remove 2 0", "trash append 2"};
    QTest::newRow("starred") << int(Page_Starred)
                             << QStringList{"myCloud remove 2 0", "recent remove 2 0", "trash append 2"};
    QTest::newRow("trash") << int(Page_Trash)
                           << QStringList{"recent drop pending 2", "myCloud drop pending 2",
                                          "starred drop pending 2"};
    QTest::newRow("download") << int(Page_Download) << QStringList();
    QTest::newRow("search") << int(Page_Search) << QStringList();
}

void TestTessaryDao::deletedNodesDispatch()
{
    QFETCH(int, page);
    QFETCH(QStringList, calls);

    ServedAccount served;
    TestDrive drive(served.account());
    TessaryNode a(served.account());
    TessaryNode b(served.account());
    drive.dao->deletedNodes({&a, &b}, short(page));
    QCOMPARE(drive.pageCalls, calls);
}

void TestTessaryDao::deleteTimeoutReachesThreePages()
{
    ServedAccount served;
    TestDrive drive(served.account());
    drive.dao->deleteTimeout({7, 8}, true);
    QCOMPARE(drive.pageCalls, (QStringList{"myCloud timeout 2 1", "recent timeout 2 1", "starred timeout 2 1"}));
}

void TestTessaryDao::initParametersPersist()
{
    ServedAccount served;
    {
        TestDrive drive(served.account());
        drive.dao->initData();
        QCOMPARE(drive.dao->getInitParameters("rootNodeId"), QString());
        drive.dao->setInitParameters("rootNodeId", "r-1");
        drive.dao->setInitParameters("trashNodeId", "t-1");
        drive.dao->setInitParameters("rootNodeId", "r-2");
    }
    TestDrive drive(served.account());
    drive.dao->initData();
    QCOMPARE(drive.dao->getInitParameters("rootNodeId"), QStringLiteral("r-2"));
    QCOMPARE(drive.dao->getInitParameters("trashNodeId"), QStringLiteral("t-1"));
}

void TestTessaryDao::storeThreadOrderAndDrain()
{
    ServedAccount served;
    storage::TessaryStorage& store = served.store();
    QVERIFY(store.save(QList<storage::TessaryInfo>{specialRow(1, "r"), specialRow(2, "t"), specialRow(3, "")}));
    auto drive = std::make_unique<TestDrive>(served.account());
    TessaryDao* dao = drive->dao;

    QString threadName;
    bool nested = false;
    dao->invoke(
        [&] {
            threadName = QThread::currentThread()->objectName();
            // A blocking call from the store thread itself runs at once.
            dao->invoke([&nested] { nested = true; }, Qt::BlockingQueuedConnection);
        },
        Qt::BlockingQueuedConnection);
    QCOMPARE(threadName, QStringLiteral("tessary_thread"));
    QVERIFY(nested);

    // A node save queued on the shared worker is seen by the next read.
    TessaryNode node(served.account(), childRow(40));
    node.saveToDB();
    storage::TessaryInfo read;
    dao->invoke([&] { read = store.infoWithNodeId("s-40"); }, Qt::BlockingQueuedConnection);
    QCOMPARE(read.localId, 40);
    // So is one that a save batch, still open, holds.
    {
        TessaryNode::SaveBatch batch(served.account());
        TessaryNode other(served.account(), childRow(41));
        other.saveToDB();
        dao->invoke([&] { read = store.info(41); }, Qt::BlockingQueuedConnection);
        QCOMPARE(read.localId, 41);
    }
    // A bulk removal lands after a save queued before it.
    node.setName("renamed");
    node.saveToDB();
    dao->invoke([&store] { store.removeWithIds({40, 41}); }, Qt::QueuedConnection);

    // Writes queued right before the drive goes still reach the store.
    for (qint64 id = 100; id < 150; ++id)
        dao->invoke([&store, id] { store.save(childRow(id)); }, Qt::QueuedConnection);
    drive.reset();
    QVERIFY(flushSharedWorker());
    QCOMPARE(store.info(149).localId, 149);
    QCOMPARE(store.info(100).localId, 100);
    QCOMPARE(store.info(40).localId, 0);
    QCOMPARE(store.info(41).localId, 0);
}

// Many drives in a row, each store thread started first from other threads
// (several at once), fed from them and from this thread, and stopped while
// it is busy: every function accepted before the stop runs, none after.
void TestTessaryDao::storeThreadStopsUnderLoad()
{
    ServedAccount served;
    for (int round = 0; round < 200; ++round) {
        auto drive = std::make_unique<TestDrive>(served.account());
        TessaryDao* dao = drive->dao;
        std::atomic<int> accepted{0};
        std::atomic<int> ran{0};
        QVERIFY(onThreads(4, 20, [dao, &accepted, &ran](int thread) {
            const auto type = thread % 2 ? Qt::QueuedConnection : Qt::BlockingQueuedConnection;
            if (dao->invoke([&ran] { ++ran; }, type))
                ++accepted;
        }));
        // Enough that the stop finds the thread at work on them.
        for (int i = 0; i < 200; ++i) {
            if (dao->invoke([&ran] { ++ran; }, Qt::QueuedConnection))
                ++accepted;
        }
        drive.reset();
        QCOMPARE(ran.load(), accepted.load());
        QCOMPARE(accepted.load(), 280);
    }
}

namespace {

// The drive of a static object, or of one the host destroys late: it stops
// after the application object has gone, with writes still queued.
int stopAfterTheApplication(char* program)
{
    ServedAccount served;
    std::unique_ptr<TestDrive> drive;
    {
        int argc = 1;
        char* argv[] = {program, nullptr};
        QCoreApplication app(argc, argv);
        drive = std::make_unique<TestDrive>(served.account());
        flushStore(drive->dao);
    }
    TessaryDao* dao = drive->dao;
    storage::TessaryStorage& store = served.store();
    store.save(specialRow(1, "r"));
    bool read = false;
    dao->invoke([&read] { read = true; }, Qt::BlockingQueuedConnection);
    for (qint64 id = 10; id < 60; ++id)
        dao->invoke([&store, id] { store.save(childRow(id)); }, Qt::QueuedConnection);
    drive.reset();
    return read && store.info(10).localId == 10 && store.info(59).localId == 59 ? 0 : 1;
}

} // namespace

void TestTessaryDao::storeThreadStopsAfterTheApplication()
{
    QProcess child;
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--stop-after-the-application")});
    QVERIFY(child.waitForStarted());
    // A stop that waits for an event loop never ends.
    const bool finished = child.waitForFinished(60000);
    if (!finished)
        child.kill();
    QVERIFY2(finished, "the drive did not stop");
    QCOMPARE(child.exitStatus(), QProcess::NormalExit);
    QCOMPARE(child.exitCode(), 0);
}

int main(int argc, char** argv)
{
    if (argc > 1 && qstrcmp(argv[1], "--stop-after-the-application") == 0)
        return stopAfterTheApplication(argv[0]);
    QCoreApplication app(argc, argv);
    TestTessaryDao test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_tessarydao.moc"
