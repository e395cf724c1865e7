// The offline resume over a real store and the local drive server: rows left
// in every unfinished state are restarted, finished or dropped once at
// start, a reconnect starts one run, a reconnect during a run does nothing,
// and a create still in flight is not sent twice.
#include "tessarytestmanager.h"

#include "ferrel.h"

#include <QSignalSpy>
#include <QUrl>

using namespace TessaryDefine;

namespace {

constexpr int g_timeout = 15000;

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

} // namespace

class TestTessaryOffline : public QObject
{
    Q_OBJECT

private slots:
    void resumesEveryState();
    void reconnects();
    void trashedRowSendsItsPermanentFlag_data();
    void trashedRowSendsItsPermanentFlag();
    void otherPagesDoNothing();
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
    QTRY_VERIFY(TessaryDao::getDetailedStateOfDbInfo(drive.storedRow(uploadId)) == DetailedState_Uploading
                && !drive.storedRow(uploadId).content.isEmpty());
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
    };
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
    QStringList expectedCreates{uploadNodeId, "c-id"};
    expectedCreates.sort();
    QTRY_COMPARE_WITH_TIMEOUT(createdIds(server), expectedCreates, g_timeout);
    QTRY_COMPARE(server.requestCount(316), 1);
    QTRY_COMPARE(server.requestCount(313), 1);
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
    QTRY_VERIFY(myCloud->getNode(200)->syncState() == SyncState_Finished);
    QTRY_VERIFY(myCloud->getNode(uploadId)->syncState() == SyncState_Finished);
    for (qint64 id : {203, 204, 205})
        QCOMPARE(drive.storedRow(id).localId, 0);
    // The normal row is untouched.
    const storage::TessaryInfo normal = drive.storedRow(206);
    QCOMPARE(normal.syncState, qint64(SyncState_Syncing));
    QCOMPARE(normal.updateTime, rows.last().updateTime);
    QVERIFY(myCloud->getNode(206));

    // Exactly once.
    QCOMPARE(createdIds(server).size(), 2);
    QCOMPARE(server.requestCount(316), 1);
    QCOMPARE(server.requestCount(313), 1);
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
    QTRY_COMPARE(server.requestCount(316), 1);
    QTRY_COMPARE(answered.count(), 1);

    // Offline and back, twice, before the first run got anywhere: one run.
    // Each run updates the folder again; the create in flight is not sent
    // again.
    answered.clear();
    for (int state : {3, 0, 3, 0})
        drive.account()->setState(state);
    QTRY_COMPARE(server.requestCount(316), 2);
    QTRY_COMPARE(answered.count(), 1);
    QCOMPARE(server.requestCount(316), 2);
    QCOMPARE(server.requestCount(312), 1);

    // Answered at last: the folder is created, once.
    QCOMPARE(server.releaseReplies(312), 1);
    QTRY_VERIFY(drive.manager->getMyCloudHandler()->getNode(200)->syncState() == SyncState_Finished);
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
    file.syncState = SyncState_Syncing;
    QVariantMap extra = jsonToMap(file.extraJson);
    extra.insert(QStringLiteral("detailedState"), int(DetailedState_Update_Fail));
    extra.insert(QStringLiteral("deleted"), deleted);
    file.extraJson = mapToJson(extra);
    QVERIFY(drive.store().save(file));
    drive.account()->setState(3);
    drive.account()->setState(0);

    QTRY_COMPARE_WITH_TIMEOUT(server.requestCount(313), 1, g_timeout);
    const auto request = parsedMessage<parlo::file::DeleteDriveNodesReq>(server.requestsOf(313).first());
    QCOMPARE(request.node_ids_size(), 1);
    QCOMPARE(request.node_ids(0), "t-id");
    QCOMPARE(request.permanent(), deleted);
    QTRY_COMPARE(trashPage->getNode(210), nullptr);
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
    QTRY_COMPARE(drive.server().requestCount(312), 1);
}

QTEST_GUILESS_MAIN(TestTessaryOffline)
#include "tst_tessaryoffline.moc"
