// The offline resume over a real store and the local drive server: rows left
// in every unfinished state are restarted, finished or dropped once at
// start, a reconnect starts one run, a reconnect during a run does nothing,
// a create still in flight or a change already answered is not sent twice
// (also when the pool is busy as the drive opens), and a move that never
// reached the server is sent again, after a restart too, while one the
// server refuses is taken back to where the server has the node then (a
// folder in the trash included). A change waiting for the resume goes out
// also when the server's news moves its node between my drive and the trash
// while the resume runs. An upload whose create the server took while its
// answer was lost leaves the upload page once the server's list has it.
#include "tessaryfaultytransport.h"
#include "tessarytesttree.h"
#include "tessarytreecheck.h"

#include "ferrel.h"

#include <QScopeGuard>
#include <QSemaphore>
#include <QSignalSpy>
#include <QThreadPool>
#include <QUrl>

#include <memory>

using namespace TessaryDefine;

namespace {

constexpr int g_timeout = 60000;

storage::TessaryInfo unfinishedRow(qint64 localId, qint64 parent, int type, const QString& nodeId, int state,
                                   const QString& parentNodeId)
{
    storage::TessaryInfo row;
    row.localId = localId;
    row.localParentId = parent;
    row.nodeId = nodeId;
    row.name = QStringLiteral("row %1").arg(localId);
    row.nodeType = type;
    row.fileType = type == Node_Folder ? File_Folder : File_Doc;
    row.syncState = SyncState_Syncing;
    row.createTime = row.updateTime = 1700000000000 + localId;
    row.extraJson = mapToJson({{QStringLiteral("detailedState"), state}, {QStringLiteral("pid"), parentNodeId}});
    return row;
}

// A folder the server has, whose key this account holds.
void serverFolder(ManagedDrive& drive, const QString& id)
{
    parlo::DriveNode node;
    node.set_node_id(id.toStdString());
    node.set_parent_id(drive.server().rootId().toStdString());
    node.set_node_type(Node_Folder);
    QByteArray cipher;
    drive.account()->encrypt(cipher, QByteArray("x"), id, 4);
    node.set_content(cipher.constData(), size_t(cipher.size()));
    drive.server().addNode(node);
}

QStringList createdIds(const DriveServer& server)
{
    QStringList ids;
    for (const parlo::file::CreateDriveNodeReq& request : createRequests(server)) {
        for (const parlo::DriveNode& node : request.drive_nodes())
            ids.append(QString::fromStdString(node.node_id()));
    }
    ids.sort();
    return ids;
}

// f.txt (20) in folder A (10), beside folders B (11) and C (12), as the
// server's first list left them.
void seedMoveTree(ManagedDrive& drive)
{
    seedTree(drive, {{10, 1, "A", Node_Folder},
                     {11, 1, "B", Node_Folder},
                     {12, 1, "C", Node_Folder},
                     {20, 10, "f.txt"}});
    startListed(drive);
}

// The node as the server holds it, in its folder on the my-drive page or,
// for the trash, on the trash page; its stored row agrees, nothing waits.
void verifyServerPlace(ManagedDrive& drive, TessaryNode* node)
{
    const QString nodeId = node->nodeId();
    const QString parentId = serverParent(drive, nodeId);
    const bool inTrash = parentId == drive.server().trashId();
    TessaryHandler* myCloud = drive.manager->getMyCloudHandler();
    TessaryHandler* trash = drive.manager->getTrashHandler();
    const qint64 id = node->localId();
    QCOMPARE(node->parentId(), parentId);
    QCOMPARE(node->pendingChanges(), qint64(0));
    QCOMPARE(node->syncState(), qint64(SyncState_Finished));
    QCOMPARE(node->detailedState(), qint64(DetailedState_Normal));
    const TessaryNode* parent = inTrash ? nullptr : myCloud->nodeByServerId(parentId);
    QVERIFY(inTrash || parent);
    const qint64 parentLocalId = inTrash ? TessaryDao::getTrashLocalId() : parent->localId();
    if (inTrash) {
        QCOMPARE(trash->getNode(id), node);
        QCOMPARE(childNamed(trash->model(), node->name()), node);
        QCOMPARE(myCloud->getNode(id), nullptr);
        QCOMPARE(drive.manager->getRecentHandler()->getNode(id), nullptr);
        QVERIFY(node->recycledTime() > 0);
        QCOMPARE(node->fullPath(), (QList<qint64>{parentLocalId, id}));
    } else {
        auto* folder = qobject_cast<TessaryFolder*>(myCloud->getNode(parentLocalId));
        QVERIFY(folder);
        QCOMPARE(myCloud->getNode(id), node);
        QCOMPARE(trash->getNode(id), nullptr);
        QCOMPARE(node->recycledTime(), qint64(0));
        QCOMPARE(node->fullPath(), folder->fullPath() + QList<qint64>{id});
        // Listed in that folder and in no other.
        for (qint64 other : {10, 11, 12})
            QCOMPARE(qobject_cast<TessaryFolder*>(myCloud->getNode(other))->getNode(id),
                     other == parentLocalId ? node : nullptr);
    }
    const TessaryNode stored(nullptr, drive.storedRow(id));
    QCOMPARE(stored.localParentId(), parentLocalId);
    QCOMPARE(stored.parentId(), parentId);
    QCOMPARE(stored.recycledTime() != 0, inTrash);
    QCOMPARE(stored.pendingChanges(), qint64(0));
    QCOMPARE(stored.syncState(), qint64(SyncState_Finished));
}

// The name and star the server holds for a file, opened with its key.
std::pair<QString, bool> serverFile(ManagedDrive& drive, const QString& nodeId)
{
    parlo::DriveNode node;
    QByteArray plain;
    if (!drive.server().node(nodeId, &node)
        || !drive.account()->decrypt(plain, QByteArray::fromStdString(node.content()), nodeId, 4))
        return {QStringLiteral("<unknown>"), false};
    const auto file = parsedMessage<parlo::DriveFile>(plain);
    return {QString::fromStdString(file.name()), file.starred()};
}

// Folder Projects (10) holding plan.txt (20), as the server's first list
// left them, with the resume at start done.
void seedProjects(ManagedDrive& drive)
{
    seedTree(drive, {{10, 1, "Projects", Node_Folder}, {20, 10, "plan.txt"}});
    startListed(drive);
    QVERIFY(drive.waitForResume());
}

// plan.txt lies in Projects in the trash, renamed and starred, everything
// answered: in memory, in its row and on the server.
void verifyPlanInTrashedProjects(ManagedDrive& drive, TessaryNode* plan)
{
    TessaryHandler* trash = drive.manager->getTrashHandler();
    auto* projects = qobject_cast<TessaryFolder*>(trash->getNode(10));
    QVERIFY(projects);
    QCOMPARE(projects->getNode(20), plan);
    QCOMPARE(trash->getNode(20), plan);
    QCOMPARE(drive.manager->getMyCloudHandler()->getNode(20), nullptr);
    QCOMPARE(drive.manager->getStarredHandler()->getNode(20), nullptr);
    QCOMPARE(drive.manager->getRecentHandler()->getNode(20), nullptr);
    QCOMPARE(plan->fullPath(), (QList<qint64>{2, 10, 20}));
    QCOMPARE(plan->parentId(), seededId(10));
    QCOMPARE(plan->name(), QStringLiteral("plan v2.txt"));
    QCOMPARE(plan->pendingChanges(), qint64(0));
    QCOMPARE(plan->syncState(), qint64(SyncState_Finished));
    const TessaryNode stored(nullptr, drive.storedRow(20));
    QCOMPARE(stored.localParentId(), qint64(10));
    QCOMPARE(stored.pendingChanges(), qint64(0));
    QCOMPARE(stored.syncState(), qint64(SyncState_Finished));
    QCOMPARE(serverParent(drive, seededId(10)), drive.server().trashId());
    QCOMPARE(serverParent(drive, seededId(20)), seededId(10));
    QCOMPARE(serverFile(drive, seededId(20)), std::make_pair(QStringLiteral("plan v2.txt"), true));
}

// Offline and back (the resume runs), then the server's list from the kept
// offset, which holds every change made since the drive started.
void reconnectAndList(ManagedDrive& drive)
{
    drive.account()->setState(3);
    drive.account()->setState(0);
    QVERIFY(drive.waitForResume());
    TessaryDao* dao = drive.manager->getTessaryDao();
    QVERIFY(dao->listNodeOffset() < drive.server().lastOffset());
    QVERIFY(dao->listNodesFromService(dao->listNodeOffset()));
    QTRY_COMPARE_WITH_TIMEOUT(dao->listNodeOffset(), drive.server().lastOffset(), g_timeout);
}

} // namespace

class TestTessaryOffline : public QObject
{
    Q_OBJECT

private slots:
    void resumesEveryState();
    void finishedUploadSettledByTheList();
    void reconnects();
    void createLostAcrossResume();
    void trashedRowSendsItsPermanentFlag_data();
    void trashedRowSendsItsPermanentFlag();
    void otherPagesDoNothing();
    void folderMadeInsideAnUnsentOne();
    void oneUpdatePerChangeWithBusyPool();
    void failedMoveRetriedAfterRestart();
    void moveLostAcrossReconnect();
    void refusedMoveTakenBack();
    void refusedChangeAfterConfirmedMove_data();
    void refusedChangeAfterConfirmedMove();
    void refusedRestoreAfterConfirmedDelete_data();
    void refusedRestoreAfterConfirmedDelete();
    void refusedMoveAfterMoveElsewhere();
    void lostMoveAfterConfirmedOne();
    void changeFollowsFolderTrashedElsewhere_data();
    void changeFollowsFolderTrashedElsewhere();
    void refusedMoveReturnsIntoTrashedFolder_data();
    void refusedMoveReturnsIntoTrashedFolder();
};

void TestTessaryOffline::resumesEveryState()
{
    ManagedDrive drive;
    drive.seedSpecialRows();
    drive.seedPool(10);
    DriveServer& server = drive.server();

    // An upload that an earlier session left half done.
    drive.start();
    drive.manager->setCapacity(1 << 20, 0);
    drive.ferrel()->setUploadOutcome(Ferrel::Outcome::Hold);
    const QString path = writeFile(drive.served.test.dir.filePath(QStringLiteral("notes.txt")), "some notes");
    QVERIFY(drive.manager->getMyCloudHandler()->addFileNodes({QUrl::fromLocalFile(path).toString()}));
    TessaryNode* uploading = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((uploading = childNamed(drive.manager->getMyCloudHandler()->model(), "notes.txt")),
                             g_timeout);
    const qint64 uploadId = uploading->localId();
    const QString uploadNodeId = uploading->nodeId();
    QTRY_VERIFY_WITH_TIMEOUT(TessaryDao::getDetailedStateOfDbInfo(drive.storedRow(uploadId)) == DetailedState_Uploading
                && !drive.storedRow(uploadId).content.isEmpty(), g_timeout);
    delete drive.manager;
    drive.manager = nullptr;
    drive.ferrel()->setUploadOutcome(Ferrel::Outcome::Complete);
    server.clearRequests();

    const QString root = server.rootId();
    const QString trash = server.trashId();
    serverFolder(drive, "up-id");
    QList<storage::TessaryInfo> rows{
        unfinishedRow(200, 1, Node_Folder, "c-id", DetailedState_Creat_Fail, root),
        unfinishedRow(201, 1, Node_Folder, "up-id", DetailedState_Updating, root),
        unfinishedRow(202, 2, Node_File, "t-id", DetailedState_Update_Fail, trash),
        unfinishedRow(203, 2, Node_File, QString(), DetailedState_Updating, trash),
        unfinishedRow(204, 1, Node_Folder, "d-id", DetailedState_Duplicate, root),
        unfinishedRow(205, 1, Node_File, "u-id", DetailedState_Uploading, root),
        unfinishedRow(206, 1, Node_File, "n-id", DetailedState_Normal, root),
        // An upload that finished, its create left unanswered.
        unfinishedRow(207, 1, Node_File, "f-id", DetailedState_Creating, root),
    };
    rows.last().fileState = FileState_Upload;
    QVERIFY(drive.store().save(rows));
    // The server's list would settle the rows it knows before the resume
    // reads them.
    server.holdReplies(315);

    drive.start();
    drive.setBatchDelay(0);
    TessaryHandler* myCloud = drive.manager->getMyCloudHandler();
    TessaryHandler* trashPage = drive.manager->getTrashHandler();

    // The create and the finished upload's create, the update, the delete
    // of the trash file with a server id.
    QStringList expectedCreates{uploadNodeId, "c-id", "f-id"};
    expectedCreates.sort();
    QTRY_COMPARE_WITH_TIMEOUT(createdIds(server), expectedCreates, g_timeout);
    QTRY_COMPARE_WITH_TIMEOUT(server.requestCount(316), 1, g_timeout);
    QTRY_COMPARE_WITH_TIMEOUT(server.requestCount(313), 1, g_timeout);
    const auto deleted = parsedMessage<parlo::file::DeleteDriveNodesReq>(server.requestsOf(313).first());
    QCOMPARE(deleted.node_ids_size(), 1);
    QCOMPARE(deleted.node_ids(0), "t-id");
    QVERIFY(!deleted.permanent());
    QCOMPARE(parsedMessage<parlo::file::UpdateDriveNodeReq>(server.requestsOf(316).first()).node_id(), "up-id");

    // The trash files left the trash page; what could not resume is gone.
    QCOMPARE(trashPage->getNode(202), nullptr);
    QCOMPARE(trashPage->getNode(203), nullptr);
    QCOMPARE(trashPage->model()->count(), 0);
    for (qint64 id : {204, 205})
        QCOMPARE(myCloud->getNode(id), nullptr);
    QTRY_VERIFY_WITH_TIMEOUT(myCloud->getNode(200)->syncState() == SyncState_Finished, g_timeout);
    QTRY_VERIFY_WITH_TIMEOUT(myCloud->getNode(uploadId)->syncState() == SyncState_Finished, g_timeout);
    QTRY_VERIFY_WITH_TIMEOUT(myCloud->getNode(207)->syncState() == SyncState_Finished, g_timeout);
    // Uploads no more.
    QCOMPARE(drive.manager->getUploadHandler()->model()->count(), 0);
    for (qint64 id : {203, 204, 205})
        QCOMPARE(drive.storedRow(id).localId, 0);
    // The normal row is untouched.
    const storage::TessaryInfo normal = drive.storedRow(206);
    QCOMPARE(normal.syncState, qint64(SyncState_Syncing));
    QCOMPARE(normal.updateTime, rows.at(6).updateTime);
    QVERIFY(myCloud->getNode(206));

    // Exactly once.
    QCOMPARE(createdIds(server).size(), 3);
    QCOMPARE(server.requestCount(316), 1);
    QCOMPARE(server.requestCount(313), 1);
}

void TestTessaryOffline::finishedUploadSettledByTheList()
{
    ManagedDrive drive;
    seedTree(drive, {{20, 1, "f.txt"}});
    // Its upload finished and its create reached the server, whose answer
    // an earlier session never saw.
    storage::TessaryInfo row = drive.store().info(20);
    row.syncState = SyncState_Syncing;
    row.fileState = FileState_Upload;
    row.extraJson = mapToJson({{QStringLiteral("detailedState"), DetailedState_Creating},
                               {QStringLiteral("pid"), drive.server().rootId()}});
    QVERIFY(drive.store().save(row));
    // Only the server's list tells it so.
    drive.server().holdReplies(312);
    startListed(drive);

    const TessaryNode* file = drive.manager->getMyCloudHandler()->getNode(20);
    QVERIFY(file);
    QCOMPARE(file->syncState(), SyncState_Finished);
    QCOMPARE(file->fileState(), FileState_Normal);
    QCOMPARE(drive.manager->getUploadHandler()->model()->count(), 0);
    QTRY_COMPARE_WITH_TIMEOUT(drive.storedRow(20).fileState, qint64(FileState_Normal), g_timeout);
}

void TestTessaryOffline::reconnects()
{
    ManagedDrive drive;
    drive.seedSpecialRows();
    DriveServer& server = drive.server();
    serverFolder(drive, "up-id");
    QVERIFY(drive.store().save(QList<storage::TessaryInfo>{
        unfinishedRow(200, 1, Node_Folder, "c-id", DetailedState_Creating, server.rootId()),
        unfinishedRow(201, 1, Node_Folder, "up-id", DetailedState_Updating, server.rootId()),
    }));
    server.holdReplies(312);
    // The server's list would settle the folder it knows.
    server.holdReplies(315);
    QSignalSpy answered(drive.start(false)->getTessaryCmd(), &TessaryCmd::cmdResultsOfEnforcement);
    drive.setBatchDelay(0);
    drive.init();
    // The run at start: the create is in flight, the update answered.
    QTRY_COMPARE_WITH_TIMEOUT(server.requestCount(312), 1, g_timeout);
    QTRY_COMPARE_WITH_TIMEOUT(server.requestCount(316), 1, g_timeout);
    QTRY_COMPARE_WITH_TIMEOUT(answered.count(), 1, g_timeout);

    // Offline and back, twice: neither the answered update nor the create
    // in flight goes again.
    QTRY_COMPARE_WITH_TIMEOUT(drive.manager->getMyCloudHandler()->getNode(201)->syncState(), SyncState_Finished, g_timeout);
    for (int state : {3, 0, 3, 0})
        drive.account()->setState(state);
    QVERIFY(drive.waitForResume());
    QCOMPARE(server.requestCount(316), 1);
    QCOMPARE(server.requestCount(312), 1);

    // Answered at last: the folder is created, once.
    QCOMPARE(server.releaseReplies(312), 1);
    QTRY_VERIFY_WITH_TIMEOUT(drive.manager->getMyCloudHandler()->getNode(200)->syncState() == SyncState_Finished, g_timeout);
    QCOMPARE(server.requestCount(312), 1);
}

// A folder's create is lost on the way, and the failure is told only after
// a reconnect's resume ran (which left the create on its way alone): the
// create goes again then, once.
void TestTessaryOffline::createLostAcrossResume()
{
    ManagedDrive drive;
    seedProjects(drive);
    drive.setBatchDelay(0);
    DriveServer& server = drive.server();
    FaultyTransport net(&server, drive.account());
    TessaryHandler* myCloud = drive.manager->getMyCloudHandler();
    net.arm(312, FaultyTransport::LoseRequestLate);
    QVERIFY(myCloud->addFolderNode(QStringLiteral("new"), myCloud->getCurrentFolder()));
    QTRY_COMPARE_WITH_TIMEOUT(net.heldCount(), 1, g_timeout);
    TessaryNode* made = childNamed(myCloud->model(), "new");
    QVERIFY(made);

    for (int state : {3, 0})
        drive.account()->setState(state);
    QVERIFY(drive.waitForResume());
    QCOMPARE(server.requestCount(312), 0);
    net.release();
    QTRY_COMPARE_WITH_TIMEOUT(made->syncState(), qint64(SyncState_Finished), g_timeout);
    QCOMPARE(server.requestCount(312), 1);
    parlo::DriveNode onServer;
    QVERIFY(server.node(made->nodeId(), &onServer));
    QVERIFY(drive.waitForResume());
    QCOMPARE(server.requestCount(312), 1);
}

void TestTessaryOffline::trashedRowSendsItsPermanentFlag_data()
{
    QTest::addColumn<bool>("deleted");
    QTest::newRow("in the trash") << false;
    QTest::newRow("marked deleted") << true;
}

void TestTessaryOffline::trashedRowSendsItsPermanentFlag()
{
    QFETCH(bool, deleted);
    ManagedDrive drive;
    drive.seedSpecialRows();
    DriveServer& server = drive.server();
    // A trash file at rest when the drive loads it, and on each page a
    // duplication that cannot resume, whose removal shows the page's run at
    // start is over (a reconnect during a run would be ignored).
    storage::TessaryInfo file = unfinishedRow(210, 2, Node_File, "t-id", DetailedState_Normal, server.trashId());
    file.syncState = SyncState_Finished;
    QVERIFY(drive.store().save(QList<storage::TessaryInfo>{
        file, unfinishedRow(300, 1, Node_Folder, QString(), DetailedState_Duplicate, QString()),
        unfinishedRow(301, 2, Node_Folder, QString(), DetailedState_Duplicate, QString())}));
    server.holdReplies(315);
    drive.start();
    TessaryHandler* trashPage = drive.manager->getTrashHandler();
    QTRY_COMPARE_WITH_TIMEOUT(drive.manager->getMyCloudHandler()->getNode(300), nullptr, g_timeout);
    QTRY_COMPARE_WITH_TIMEOUT(trashPage->getNode(301), nullptr, g_timeout);
    QVERIFY(trashPage->getNode(210));

    // Offline, its delete from the trash was left unsent, for good or not.
    TessaryNode* node = trashPage->getNode(210);
    node->setSyncState(SyncState_Syncing);
    node->setDetailedState(DetailedState_Update_Fail);
    node->setDeleted(deleted);
    node->saveToDB();
    drive.account()->setState(3);
    drive.account()->setState(0);

    QTRY_COMPARE_WITH_TIMEOUT(server.requestCount(313), 1, g_timeout);
    const auto request = parsedMessage<parlo::file::DeleteDriveNodesReq>(server.requestsOf(313).first());
    QCOMPARE(request.node_ids_size(), 1);
    QCOMPARE(request.node_ids(0), "t-id");
    QCOMPARE(request.permanent(), deleted);
    QTRY_COMPARE_WITH_TIMEOUT(trashPage->getNode(210), nullptr, g_timeout);
}

void TestTessaryOffline::otherPagesDoNothing()
{
    ManagedDrive drive;
    drive.seedSpecialRows();
    QVERIFY(drive.store().save(QList<storage::TessaryInfo>{
        unfinishedRow(200, 1, Node_Folder, "c-id", DetailedState_Creating, drive.server().rootId())}));
    drive.start(false);
    drive.setBatchDelay(0);
    // The pages are loaded without starting any resume.
    drive.manager->getMyCloudHandler()->initHandler(false);
    for (TessaryHandler* page : drive.pages()) {
        if (page != drive.manager->getMyCloudHandler())
            page->initHandler(false);
    }
    for (TessaryHandler* page : drive.pages()) {
        if (page != drive.manager->getMyCloudHandler() && page != drive.manager->getTrashHandler())
            page->startOfflineProcess();
    }
    QVERIFY(!drive.manager->createLedger()->pending(200));
    QVERIFY(drive.server().requestsOf(312).isEmpty());
    // The my-drive page does resume it.
    QCOMPARE(drive.server().requestCount(312), 0);
    drive.manager->getMyCloudHandler()->startOfflineProcess();
    QTRY_COMPARE_WITH_TIMEOUT(drive.server().requestCount(312), 1, g_timeout);
}

// Offline, a folder is made, and a folder inside it once the first one's
// create has come back undelivered. Connected again, both go out, the
// outer one first; nothing waits for a folder queued behind what it holds.
void TestTessaryOffline::folderMadeInsideAnUnsentOne()
{
    ManagedDrive drive;
    drive.seedSpecialRows();
    drive.seedPool(10);
    drive.start();
    drive.setBatchDelay(0);
    TessaryHandler* myCloud = drive.manager->getMyCloudHandler();
    QSignalSpy errors(myCloud, &TessaryHandler::operationError);
    QSignalSpy answers(drive.manager->getTessaryCmd(), &TessaryCmd::createDriveNodeReulst);
    drive.served.disconnect();
    QVERIFY(myCloud->addFolderNode(QStringLiteral("outer")));
    auto* outer = qobject_cast<TessaryFolder*>(childNamed(myCloud->model(), QStringLiteral("outer")));
    QVERIFY(outer);
    QTRY_VERIFY_WITH_TIMEOUT(!drive.manager->createLedger()->pending(outer->localId()), g_timeout);
    QVERIFY(myCloud->addFolderNode(QStringLiteral("inner"), outer));
    TessaryNode* inner = outer->getNodebyIndex(0);
    QVERIFY(inner);
    // The inner one went at once, the outer one with it.
    QTRY_COMPARE_WITH_TIMEOUT(answers.count(), 2, g_timeout);
    QTRY_VERIFY_WITH_TIMEOUT(!drive.manager->createLedger()->pending(inner->localId()), g_timeout);
    QCOMPARE(drive.server().requestCount(312), 0);

    drive.served.reconnect();
    QVERIFY(drive.waitForResume());
    QTRY_VERIFY_WITH_TIMEOUT(inner->syncState() == SyncState_Finished && outer->syncState() == SyncState_Finished,
                             g_timeout);
    // Each goes once, the outer one first: in one request, or in two when
    // the resume took the outer one before the inner one was queued.
    QStringList sent;
    for (const parlo::file::CreateDriveNodeReq& request : createRequests(drive.server())) {
        for (const parlo::DriveNode& node : request.drive_nodes()) {
            sent.append(QString::fromStdString(node.node_id()));
            if (node.node_id() == inner->nodeId().toStdString())
                QCOMPARE(node.parent_id(), outer->nodeId().toStdString());
        }
    }
    QCOMPARE(sent, (QStringList{outer->nodeId(), inner->nodeId()}));
    QCOMPARE(errors.count(), 0);
}

// The resume reads the store while a rename made as the drive opened is
// queued, in flight or answered (every pool thread was taken until then):
// the rename goes out once.
void TestTessaryOffline::oneUpdatePerChangeWithBusyPool()
{
    ManagedDrive drive;
    seedTree(drive, {{10, 1, "A", Node_Folder}});
    QThreadPool* pool = QThreadPool::globalInstance();
    const int threads = pool->maxThreadCount();
    // Shared with the tasks, which may still be returning when the test
    // ends.
    const auto started = std::make_shared<QSemaphore>();
    const auto freed = std::make_shared<QSemaphore>();
    // Freed however the test ends: a task left waiting would hold its
    // thread, and the pool would keep the process from ending.
    auto freePool = qScopeGuard([freed, threads] { freed->release(threads); });
    for (int i = 0; i < threads; ++i) {
        pool->start([started, freed] {
            started->release();
            freed->acquire();
        });
    }
    QVERIFY(started->tryAcquire(threads, g_timeout));

    // A tree of folders loads without the pool; the resume runs wait for it.
    drive.start();
    TessaryHandler* myCloud = drive.manager->getMyCloudHandler();
    QVERIFY(myCloud->resumeRunning());
    QVERIFY(myCloud->renameNode(10, QStringLiteral("B")));
    // The change is in the store before the pool frees.
    QVERIFY(flushSharedWorker());
    freePool.dismiss();
    freed->release(threads);

    QVERIFY(drive.waitForResume());
    TessaryNode* folder = myCloud->getNode(10);
    QCOMPARE(drive.server().requestCount(316), 1);
    QTRY_COMPARE_WITH_TIMEOUT(folder->syncState(), SyncState_Finished, g_timeout);
    QCOMPARE(serverName(drive, seededId(10)), QStringLiteral("B"));
    // Answered, it is not sent again.
    drive.account()->setState(3);
    drive.account()->setState(0);
    QVERIFY(drive.waitForResume());
    QCOMPARE(drive.server().requestCount(316), 1);
}

// A move that never reached the server waits in the node's row: a push of
// the node from another device changes what the user did not (its name)
// but not its place, and the move goes once connected, after a restart too.
void TestTessaryOffline::failedMoveRetriedAfterRestart()
{
    ManagedDrive drive;
    seedTree(drive, {{10, 1, "A", Node_Folder}, {11, 1, "B", Node_Folder}, {20, 10, "f.txt"}});
    startListed(drive);
    DriveServer& server = drive.server();
    QObject::connect(&server, &DriveServer::nodesPushed, drive.manager, &TessaryManager::driveNodesChangeds);
    TessaryHandler* myCloud = drive.manager->getMyCloudHandler();
    auto* b = qobject_cast<TessaryFolder*>(myCloud->getNode(11));
    TessaryNode* f = myCloud->getNode(20);

    drive.served.disconnect();
    QSignalSpy answered(drive.manager->getTessaryCmd(), &TessaryCmd::cmdResultsOfEnforcement);
    QVERIFY(myCloud->moveNode(f, b));
    QTRY_COMPARE_WITH_TIMEOUT(answered.count(), 1, g_timeout);
    QVERIFY(answered.first().at(1).toInt() < 0);
    QCOMPARE(server.requestCount(314), 0);

    parlo::DriveNode renamed;
    QVERIFY(server.node(seededId(20), &renamed));
    parlo::DriveFile content;
    content.set_name("g.txt");
    QByteArray cipher;
    drive.account()->encrypt(cipher, messageBytes(content), seededId(20), 4);
    renamed.set_content(cipher.toStdString());
    renamed.set_update_time(renamed.update_time() + 1000);
    QVERIFY(server.addNode(renamed));
    server.push({seededId(20)});
    QTRY_COMPARE_WITH_TIMEOUT(f->name(), QStringLiteral("g.txt"), g_timeout);
    QCOMPARE(b->getNode(20), f);
    QCOMPARE(f->fullPath(), (QList<qint64>{1, 11, 20}));
    QCOMPARE(f->syncState(), SyncState_Syncing);
    QCOMPARE(drive.storedRow(20).localParentId, qint64(11));

    // Started again while still offline: the move is still pending.
    myCloud = drive.restart()->getMyCloudHandler();
    f = myCloud->getNode(20);
    QVERIFY(f);
    QCOMPARE(f->fullPath(), (QList<qint64>{1, 11, 20}));
    QCOMPARE(f->syncState(), SyncState_Syncing);
    QCOMPARE(serverParent(drive, seededId(20)), seededId(10));

    drive.served.reconnect();
    QTRY_COMPARE_WITH_TIMEOUT(serverParent(drive, seededId(20)), seededId(11), g_timeout);
    QTRY_COMPARE_WITH_TIMEOUT(f->syncState(), SyncState_Finished, g_timeout);
    QCOMPARE(f->detailedState(), DetailedState_Normal);
    QCOMPARE(server.requestCount(314), 1);
    QCOMPARE(serverName(drive, seededId(20)), QStringLiteral("g.txt"));
    const storage::TessaryInfo row = drive.storedRow(20);
    QCOMPARE(row.syncState, qint64(SyncState_Finished));
    QCOMPARE(row.localParentId, qint64(11));
}

// The connection drops with the move on its way and is back before the loss
// is known: the resume leaves the move to its answer, which sends it again.
void TestTessaryOffline::moveLostAcrossReconnect()
{
    ManagedDrive drive;
    seedTree(drive, {{10, 1, "A", Node_Folder}, {11, 1, "B", Node_Folder}, {20, 10, "f.txt"}});
    startListed(drive);
    DriveServer& server = drive.server();
    TessaryHandler* myCloud = drive.manager->getMyCloudHandler();
    TessaryNode* f = myCloud->getNode(20);
    server.overrideNextReply(314, -1, "connection closed");
    server.holdReplies(314);
    QVERIFY(myCloud->moveNode(f, qobject_cast<TessaryFolder*>(myCloud->getNode(11))));
    QCOMPARE(server.heldReplyCount(), 1);

    drive.account()->setState(3);
    drive.account()->setState(0);
    QVERIFY(drive.waitForResume());
    QCOMPARE(server.requestCount(314), 1);
    QCOMPARE(server.releaseReplies(314), 1);
    QTRY_COMPARE_WITH_TIMEOUT(serverParent(drive, seededId(20)), seededId(11), g_timeout);
    QTRY_COMPARE_WITH_TIMEOUT(f->syncState(), SyncState_Finished, g_timeout);
    QCOMPARE(server.requestCount(314), 2);
}

// Into a folder another device deleted: the server refuses, the node goes
// back where it was and the user hears why.
void TestTessaryOffline::refusedMoveTakenBack()
{
    ManagedDrive drive;
    seedTree(drive, {{10, 1, "A", Node_Folder}, {11, 1, "B", Node_Folder}, {20, 10, "f.txt"}});
    startListed(drive);
    DriveServer& server = drive.server();
    parlo::DriveNode gone;
    QVERIFY(server.node(seededId(11), &gone));
    gone.set_deleted(true);
    QVERIFY(server.addNode(gone));
    TessaryHandler* myCloud = drive.manager->getMyCloudHandler();
    auto* a = qobject_cast<TessaryFolder*>(myCloud->getNode(10));
    auto* b = qobject_cast<TessaryFolder*>(myCloud->getNode(11));
    TessaryNode* f = myCloud->getNode(20);
    QSignalSpy errors(myCloud, &TessaryHandler::operationError);

    QVERIFY(myCloud->moveNode(f, b));
    QCOMPARE(b->getNode(20), f);
    QTRY_COMPARE_WITH_TIMEOUT(errors.count(), 1, g_timeout);
    QCOMPARE(errors.first().first().toLongLong(), qint64(ErrorCode_ServerError));
    QCOMPARE(a->getNode(20), f);
    QCOMPARE(b->getNode(20), nullptr);
    QCOMPARE(f->fullPath(), (QList<qint64>{1, 10, 20}));
    QCOMPARE(f->parentId(), seededId(10));
    QCOMPARE(f->syncState(), SyncState_Finished);
    const storage::TessaryInfo row = drive.storedRow(20);
    QCOMPARE(row.localParentId, qint64(10));
    QCOMPARE(row.syncState, qint64(SyncState_Finished));
    QCOMPARE(serverParent(drive, seededId(20)), seededId(10));
}

void TestTessaryOffline::refusedChangeAfterConfirmedMove_data()
{
    QTest::addColumn<bool>("thenDeleted");
    QTest::addColumn<bool>("refusalFirst");
    QTest::newRow("then moved to C") << false << false;
    QTest::newRow("then deleted") << true << false;
    QTest::newRow("then deleted, refusal before the move's answer") << true << true;
}

// Moved to B, then moved on to C or deleted, before the server answered: it
// takes B and refuses the second change. The node goes to B, where the
// server has it, not back to A.
void TestTessaryOffline::refusedChangeAfterConfirmedMove()
{
    QFETCH(bool, thenDeleted);
    QFETCH(bool, refusalFirst);
    ManagedDrive drive;
    seedMoveTree(drive);
    DriveServer& server = drive.server();
    TessaryHandler* myCloud = drive.manager->getMyCloudHandler();
    TessaryNode* f = myCloud->getNode(20);
    QSignalSpy errors(myCloud, &TessaryHandler::operationError);
    server.holdReplies(313);
    server.holdReplies(314);
    QVERIFY(myCloud->moveNode(f, qobject_cast<TessaryFolder*>(myCloud->getNode(11))));
    if (thenDeleted) {
        server.overrideNextReply(313, 400, "node is locked");
        myCloud->setCurrentLocalId(11);
        QVERIFY(myCloud->deleteNode(f, false));
        drive.manager->getTessaryDao()->deleteTimeout({}, false);
        QCOMPARE(drive.manager->getTrashHandler()->getNode(20), f);
    } else {
        server.overrideNextReply(314, 400, "target not found");
        QVERIFY(myCloud->moveNode(f, qobject_cast<TessaryFolder*>(myCloud->getNode(12))));
    }
    QTRY_COMPARE_WITH_TIMEOUT(server.heldReplyCount(), 2, g_timeout);
    if (refusalFirst) {
        QCOMPARE(server.releaseReplies(313), 1);
        QTRY_COMPARE_WITH_TIMEOUT(errors.count(), 1, g_timeout);
    }
    QCOMPARE(server.releaseReplies(), refusalFirst ? 1 : 2);

    QTRY_COMPARE_WITH_TIMEOUT(errors.count(), 1, g_timeout);
    QTRY_COMPARE_WITH_TIMEOUT(f->parentId(), seededId(11), g_timeout);
    QCOMPARE(serverParent(drive, seededId(20)), seededId(11));
    verifyServerPlace(drive, f);
    if (QTest::currentTestFailed())
        return;
    reconnectAndList(drive);
    verifyServerPlace(drive, f);
    QCOMPARE(server.requestCount(313) + server.requestCount(314), 2);
}

void TestTessaryOffline::refusedRestoreAfterConfirmedDelete_data()
{
    QTest::addColumn<bool>("refusalFirst");
    QTest::newRow("answers in order") << false;
    QTest::newRow("refusal before the delete's answer") << true;
}

// Deleted, then restored to A while the delete was on its way: the server
// takes the delete and refuses the restore. The node is in the trash, as on
// the server, not shown alive in A, whichever answer comes first.
void TestTessaryOffline::refusedRestoreAfterConfirmedDelete()
{
    QFETCH(bool, refusalFirst);
    ManagedDrive drive;
    seedMoveTree(drive);
    DriveServer& server = drive.server();
    TessaryHandler* myCloud = drive.manager->getMyCloudHandler();
    TessaryHandler* trash = drive.manager->getTrashHandler();
    TessaryNode* f = myCloud->getNode(20);
    QSignalSpy errors(trash, &TessaryHandler::operationError);
    server.holdReplies(313);
    server.holdReplies(314);
    myCloud->setCurrentLocalId(10);
    QVERIFY(myCloud->deleteNode(f, false));
    drive.manager->getTessaryDao()->deleteTimeout({}, false);
    QTRY_COMPARE_WITH_TIMEOUT(server.requestCount(313), 1, g_timeout);
    server.overrideNextReply(314, 400, "node is locked");
    QVERIFY(trash->moveNode(f, qobject_cast<TessaryFolder*>(myCloud->getNode(10))));
    QCOMPARE(myCloud->getNode(20), f);
    QCOMPARE(f->recycledTime(), qint64(0));
    QTRY_COMPARE_WITH_TIMEOUT(server.heldReplyCount(), 2, g_timeout);
    if (refusalFirst) {
        QCOMPARE(server.releaseReplies(314), 1);
        QTRY_COMPARE_WITH_TIMEOUT(errors.count(), 1, g_timeout);
    }
    QCOMPARE(server.releaseReplies(), refusalFirst ? 1 : 2);

    QTRY_COMPARE_WITH_TIMEOUT(errors.count(), 1, g_timeout);
    QTRY_COMPARE_WITH_TIMEOUT(trash->getNode(20), f, g_timeout);
    QCOMPARE(serverParent(drive, seededId(20)), server.trashId());
    verifyServerPlace(drive, f);
    if (QTest::currentTestFailed())
        return;
    reconnectAndList(drive);
    verifyServerPlace(drive, f);
    QCOMPARE(server.requestCount(313), 1);
    QCOMPARE(server.requestCount(314), 1);
}

// Another device moves the node to C while the user's move to B is on its
// way; the server refuses the move to B. The node goes to C.
void TestTessaryOffline::refusedMoveAfterMoveElsewhere()
{
    ManagedDrive drive;
    seedMoveTree(drive);
    DriveServer& server = drive.server();
    QObject::connect(&server, &DriveServer::nodesPushed, drive.manager, &TessaryManager::driveNodesChangeds);
    TessaryHandler* myCloud = drive.manager->getMyCloudHandler();
    auto* b = qobject_cast<TessaryFolder*>(myCloud->getNode(11));
    TessaryNode* f = myCloud->getNode(20);
    QSignalSpy errors(myCloud, &TessaryHandler::operationError);
    server.holdReplies(314);
    server.overrideNextReply(314, 400, "node is locked");
    QVERIFY(myCloud->moveNode(f, b));

    parlo::DriveNode moved;
    QVERIFY(server.node(seededId(20), &moved));
    moved.set_parent_id(seededId(12).toStdString());
    moved.set_update_time(std::max<qint64>(moved.update_time(), f->updateTime()) + 1000);
    QVERIFY(server.addNode(moved));
    server.push({seededId(20)});
    // Merged; the user's move still decides where it is shown.
    QTRY_COMPARE_WITH_TIMEOUT(f->updateTime(), qint64(moved.update_time()), g_timeout);
    QCOMPARE(b->getNode(20), f);
    QCOMPARE(f->pendingChanges(), qint64(TessaryNode::PendingMove));

    QCOMPARE(server.releaseReplies(314), 1);
    QTRY_COMPARE_WITH_TIMEOUT(errors.count(), 1, g_timeout);
    QCOMPARE(serverParent(drive, seededId(20)), seededId(12));
    verifyServerPlace(drive, f);
    if (QTest::currentTestFailed())
        return;
    reconnectAndList(drive);
    verifyServerPlace(drive, f);
    QCOMPARE(server.requestCount(314), 1);
}

// Moved on to B, then C: the server takes B, the move to C never reaches it.
// The answer to B settles nothing of C, which the resume sends.
void TestTessaryOffline::lostMoveAfterConfirmedOne()
{
    ManagedDrive drive;
    seedMoveTree(drive);
    DriveServer& server = drive.server();
    TessaryHandler* myCloud = drive.manager->getMyCloudHandler();
    TessaryNode* f = myCloud->getNode(20);
    QSignalSpy answered(drive.manager->getTessaryCmd(), &TessaryCmd::cmdResultsOfEnforcement);
    server.holdReplies(314);
    QVERIFY(myCloud->moveNode(f, qobject_cast<TessaryFolder*>(myCloud->getNode(11))));
    server.overrideNextReply(314, -1, "connection closed");
    QVERIFY(myCloud->moveNode(f, qobject_cast<TessaryFolder*>(myCloud->getNode(12))));
    QCOMPARE(server.releaseReplies(314), 2);
    QTRY_COMPARE_WITH_TIMEOUT(answered.count(), 2, g_timeout);
    QCOMPARE(serverParent(drive, seededId(20)), seededId(11));
    QCOMPARE(f->fullPath(), (QList<qint64>{1, 12, 20}));
    QCOMPARE(f->syncState(), qint64(SyncState_Syncing));

    drive.account()->setState(3);
    drive.account()->setState(0);
    QVERIFY(drive.waitForResume());
    QTRY_COMPARE_WITH_TIMEOUT(serverParent(drive, seededId(20)), seededId(12), g_timeout);
    QCOMPARE(server.requestCount(314), 3);
    QTRY_COMPARE_WITH_TIMEOUT(f->syncState(), qint64(SyncState_Finished), g_timeout);
    verifyServerPlace(drive, f);
}

void TestTessaryOffline::changeFollowsFolderTrashedElsewhere_data()
{
    QTest::addColumn<bool>("betweenRuns");
    QTest::newRow("moved while the runs read") << false;
    QTest::newRow("moved between the two runs") << true;
}

// A file renamed and starred offline lies in a folder another device puts in
// the trash. The server's news takes it from my drive to the trash page
// after a resume run read the store: my drive's run no longer holds it, the
// trash's read did not list it. Its change still goes out, once.
void TestTessaryOffline::changeFollowsFolderTrashedElsewhere()
{
    QFETCH(bool, betweenRuns);
    ManagedDrive drive;
    seedProjects(drive);
    DriveServer& server = drive.server();
    TessaryHandler* myCloud = drive.manager->getMyCloudHandler();
    TessaryHandler* trash = drive.manager->getTrashHandler();
    TessaryNode* plan = myCloud->getNode(20);

    drive.served.disconnect();
    QVERIFY(myCloud->renameNode(20, QStringLiteral("plan v2.txt")));
    QVERIFY(myCloud->setStarred(plan, true));
    // Never delivered: the change waits for the resume.
    QTRY_COMPARE_WITH_TIMEOUT(drive.manager->changeLedger()->carried(20), 0, g_timeout);
    QCOMPARE(plan->pendingChanges(), qint64(TessaryNode::PendingContent));
    QCOMPARE(server.requestCount(316), 0);

    parlo::DriveNode projects;
    QVERIFY(server.node(seededId(10), &projects));
    projects.set_parent_id(server.trashId().toStdString());
    projects.set_recycled_time(1800000000000);
    projects.set_update_time(1800000000000);
    QVERIFY(server.addNode(projects));
    const QByteArray news = server.push({seededId(10)});

    if (betweenRuns) {
        // Back online: the trash's run is over before the news, my drive's
        // starts after it.
        drive.served.test.account.setRequestTransport(&server);
        trash->startOfflineProcess();
        QTRY_VERIFY_WITH_TIMEOUT(!trash->resumeRunning(), g_timeout);
        QSignalSpy merged(myCloud, &TessaryHandler::nodeCountChanged);
        emit drive.manager->driveNodesChangeds(news);
        QVERIFY(merged.wait(g_timeout));
        QCOMPARE(trash->getNode(20), plan);
        myCloud->startOfflineProcess();
    } else {
        // The news is queued first; both runs read the store before this
        // thread takes it in, and act after it.
        emit drive.manager->driveNodesChangeds(news);
        drive.served.reconnect();
        QVERIFY(QThreadPool::globalInstance()->waitForDone(g_timeout));
    }
    QVERIFY(drive.waitForResume());
    QTRY_COMPARE_WITH_TIMEOUT(plan->syncState(), qint64(SyncState_Finished), g_timeout);
    QCOMPARE(server.requestCount(316), 1);
    verifyPlanInTrashedProjects(drive, plan);
    if (QTest::currentTestFailed())
        return;
    const QStringList broken = TreeCheck::violationsAcrossRestart(drive);
    QVERIFY2(broken.isEmpty(), qPrintable(broken.join(QLatin1Char('\n'))));
    QCOMPARE(server.requestCount(316), 1);
}

void TestTessaryOffline::refusedMoveReturnsIntoTrashedFolder_data()
{
    QTest::addColumn<QString>("then");
    QTest::newRow("refused within the delete's window") << "window";
    QTest::newRow("refused after the delete went out") << "sent";
    QTest::newRow("delete undone after the refusal") << "undone";
}

// Renamed, starred and moved out of Projects, which the user then deletes;
// the server refuses the move. The file goes back into Projects, in the
// trash, where the server has it, and an undo of the delete brings it back
// with the folder. Its name and star reach the server either way.
void TestTessaryOffline::refusedMoveReturnsIntoTrashedFolder()
{
    QFETCH(QString, then);
    ManagedDrive drive;
    seedProjects(drive);
    DriveServer& server = drive.server();
    TessaryHandler* myCloud = drive.manager->getMyCloudHandler();
    TessaryHandler* trash = drive.manager->getTrashHandler();
    TessaryDao* dao = drive.manager->getTessaryDao();
    TessaryNode* plan = myCloud->getNode(20);
    auto* projects = qobject_cast<TessaryFolder*>(myCloud->getNode(10));
    QSignalSpy errors(myCloud, &TessaryHandler::operationError);
    server.holdReplies(314);
    server.overrideNextReply(314, 400, "node is locked");

    QVERIFY(myCloud->renameNode(20, QStringLiteral("plan v2.txt")));
    QVERIFY(myCloud->setStarred(plan, true));
    QVERIFY(myCloud->moveNode(plan, myCloud->getCurrentFolder()));
    QVERIFY(myCloud->deleteNode(projects, false));
    QCOMPARE(myCloud->getNode(20), plan);
    if (then == QLatin1String("sent")) {
        dao->deleteTimeout({}, false);
        QTRY_COMPARE_WITH_TIMEOUT(serverParent(drive, seededId(10)), server.trashId(), g_timeout);
    }
    QCOMPARE(server.releaseReplies(314), 1);
    QTRY_COMPARE_WITH_TIMEOUT(errors.count(), 1, g_timeout);
    QCOMPARE(errors.first().first().toLongLong(), qint64(ErrorCode_ServerError));
    QCOMPARE(trash->getNode(20), plan);
    QCOMPARE(projects->getNode(20), plan);
    QCOMPARE(myCloud->getNode(20), nullptr);
    QCOMPARE(drive.storedRow(20).localParentId, qint64(10));

    if (then == QLatin1String("undone")) {
        myCloud->undoDelete();
        QTRY_COMPARE_WITH_TIMEOUT(plan->syncState(), qint64(SyncState_Finished), g_timeout);
        QCOMPARE(myCloud->getNode(20), plan);
        QCOMPARE(projects->getNode(20), plan);
        QCOMPARE(trash->getNode(20), nullptr);
        QCOMPARE(plan->fullPath(), (QList<qint64>{1, 10, 20}));
        QCOMPARE(plan->recycledTime(), qint64(0));
        QCOMPARE(drive.manager->getStarredHandler()->getNode(20), plan);
        QCOMPARE(drive.storedRow(20).localParentId, qint64(10));
        QCOMPARE(serverParent(drive, seededId(10)), server.rootId());
        QCOMPARE(serverParent(drive, seededId(20)), seededId(10));
        QCOMPARE(serverFile(drive, seededId(20)), std::make_pair(QStringLiteral("plan v2.txt"), true));
    } else {
        dao->deleteTimeout({}, false);
        QTRY_COMPARE_WITH_TIMEOUT(projects->syncState(), qint64(SyncState_Finished), g_timeout);
        QTRY_COMPARE_WITH_TIMEOUT(plan->syncState(), qint64(SyncState_Finished), g_timeout);
        verifyPlanInTrashedProjects(drive, plan);
        if (QTest::currentTestFailed())
            return;
    }
    const QStringList broken = TreeCheck::violationsAcrossRestart(drive);
    QVERIFY2(broken.isEmpty(), qPrintable(broken.join(QLatin1Char('\n'))));
    QCOMPARE(server.requestCount(314), 1);
}

QTEST_GUILESS_MAIN(TestTessaryOffline)
#include "tst_tessaryoffline.moc"
