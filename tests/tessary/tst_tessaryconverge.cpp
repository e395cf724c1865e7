// Once everything has settled the drive shows what its server holds: a
// delete for good made offline reaches the server, a create resent after a
// restart keeps a folder the server has, a refused name or star goes back to
// the server's, a late answer does not undo what a newer list told, and a
// folder restored offline into a new folder comes out of the resume whole.
#include "tessaryconvergecheck.h"

#include <QSignalSpy>

using namespace TessaryDefine;

namespace {

constexpr int g_timeout = 15000;

// A (10) holding f.txt (20), folder D (11), folder C (12); T (30) holding
// t.txt (31) in the trash, as the server's first list left them.
void seedWithTrash(ManagedDrive& drive)
{
    drive.seedPool(20);
    seedTree(drive, {{10, 1, "A", Node_Folder},
                     {11, 1, "D", Node_Folder},
                     {12, 1, "C", Node_Folder},
                     {20, 10, "f.txt"},
                     {30, 2, "T", Node_Folder},
                     {31, 30, "t.txt"}});
    startListed(drive);
}

// Offline and back (the resume runs), then the server's list from the kept
// offset.
void reconnectAndList(ManagedDrive& drive)
{
    drive.served.reconnect();
    QVERIFY(drive.waitForResume());
    TessaryDao* dao = drive.manager->getTessaryDao();
    QVERIFY(dao->listNodesFromService(dao->listNodeOffset()));
    QTRY_COMPARE_WITH_TIMEOUT(dao->listNodeOffset(), drive.server().lastOffset(), g_timeout);
}

bool serverHolds(ManagedDrive& drive, const QString& nodeId)
{
    parlo::DriveNode node;
    return drive.server().node(nodeId, &node) && !node.deleted();
}

} // namespace

class TestTessaryConverge : public QObject
{
    Q_OBJECT

private slots:
    void offlineDeleteForGoodReachesServer_data();
    void offlineDeleteForGoodReachesServer();
    void resentCreateKeepsFolderServerHas();
    void refusedChangeGoesBackToServers_data();
    void refusedChangeGoesBackToServers();
    void lateAnswerKeepsNewerListsPlace();
    void restoreIntoFolderMadeOffline();
};

void TestTessaryConverge::offlineDeleteForGoodReachesServer_data()
{
    QTest::addColumn<bool>("emptyTrash");
    QTest::addColumn<bool>("restart");
    QTest::newRow("delete T") << false << false;
    QTest::newRow("empty the trash with a delete pending") << true << false;
    QTest::newRow("delete T, restart offline") << false << true;
}

// The user was told the nodes are gone for good: the server hears it once
// connected, also after a restart while offline.
void TestTessaryConverge::offlineDeleteForGoodReachesServer()
{
    QFETCH(bool, emptyTrash);
    QFETCH(bool, restart);
    ManagedDrive drive;
    seedWithTrash(drive);
    TessaryHandler* myCloud = drive.manager->getMyCloudHandler();
    TessaryHandler* trash = drive.manager->getTrashHandler();
    drive.served.disconnect();
    if (emptyTrash) {
        QVERIFY(myCloud->deleteNode(myCloud->getNode(10), false));
        QVERIFY(trash->deleteAll());
    } else {
        QVERIFY(trash->deleteNode(trash->getNode(30), true));
    }
    QCOMPARE(trash->getNode(30), nullptr);
    QCOMPARE(drive.storedRow(30).localId != 0 && !TessaryDao::isDeletedOfDbInfo(drive.storedRow(30)), false);
    if (restart) {
        drive.restart();
        QCOMPARE(drive.manager->getTrashHandler()->getNode(30), nullptr);
    }

    reconnectAndList(drive);
    QTRY_VERIFY_WITH_TIMEOUT(!serverHolds(drive, seededId(30)), g_timeout);
    QVERIFY(!serverHolds(drive, seededId(31)));
    QCOMPARE(serverHolds(drive, seededId(10)), !emptyTrash);
    QCOMPARE(ConvergeCheck::differences(drive), QStringList());
    TreeCheck::settle(drive);
    QCOMPARE(drive.storedRow(30).localId, qint64(0));
    QCOMPARE(drive.storedRow(31).localId, qint64(0));
}

// The create reached the server, the program ended before its answer: sent
// again, the server says the id exists. The folder is the server's.
void TestTessaryConverge::resentCreateKeepsFolderServerHas()
{
    ManagedDrive drive;
    seedWithTrash(drive);
    DriveServer& server = drive.server();
    server.holdReplies(312);
    QVERIFY(drive.manager->getMyCloudHandler()->addFolderNode(QStringLiteral("new")));
    QTRY_COMPARE_WITH_TIMEOUT(server.requestCount(312), 1, g_timeout);
    const int live = server.liveNodeCount();

    TessaryHandler* myCloud = drive.restart()->getMyCloudHandler();
    QVERIFY(drive.waitForResume());
    QTRY_COMPARE_WITH_TIMEOUT(server.requestCount(312), 2, g_timeout);
    QCOMPARE(server.releaseReplies(312), 2);
    TessaryNode* made = childNamed(myCloud->model(), QStringLiteral("new"));
    QVERIFY(made);
    QTRY_COMPARE_WITH_TIMEOUT(made->syncState(), qint64(SyncState_Finished), g_timeout);
    QCOMPARE(server.liveNodeCount(), live);
    QCOMPARE(ConvergeCheck::differences(drive), QStringList());
    QCOMPARE(drive.storedRow(made->localId()).syncState, qint64(SyncState_Finished));
}

void TestTessaryConverge::refusedChangeGoesBackToServers_data()
{
    QTest::addColumn<bool>("rename");
    QTest::newRow("rename") << true;
    QTest::newRow("star") << false;
}

// Like a refused move, a refused name or star goes back to the server's:
// no list names the node again. The user hears of it.
void TestTessaryConverge::refusedChangeGoesBackToServers()
{
    QFETCH(bool, rename);
    ManagedDrive drive;
    seedWithTrash(drive);
    DriveServer& server = drive.server();
    TessaryHandler* myCloud = drive.manager->getMyCloudHandler();
    QSignalSpy errors(myCloud, &TessaryHandler::operationError);
    server.overrideNextReply(316, 400, "node is locked");
    TessaryNode* node = myCloud->getNode(rename ? 11 : 20);
    if (rename)
        QVERIFY(myCloud->renameNode(11, QStringLiteral("new")));
    else
        QVERIFY(myCloud->setStarred(node, true));
    QTRY_COMPARE_WITH_TIMEOUT(errors.count(), 1, g_timeout);
    QCOMPARE(node->name(), rename ? QStringLiteral("D") : QStringLiteral("f.txt"));
    QVERIFY(!node->starred());
    QCOMPARE(drive.manager->getStarredHandler()->getNode(20), nullptr);
    if (rename)
        QCOMPARE(drive.manager->getSelectPathHandler()->getNode(11)->name(), QStringLiteral("D"));
    QCOMPARE(ConvergeCheck::differences(drive), QStringList());
    drive.restart();
    QVERIFY(drive.waitForResume());
    QCOMPARE(ConvergeCheck::differences(drive), QStringList());
}

// The user's move is answered late; another device moved the node
// elsewhere and a list from the kept offset told so first. The answer does
// not take the node back to the user's target.
void TestTessaryConverge::lateAnswerKeepsNewerListsPlace()
{
    ManagedDrive drive;
    seedWithTrash(drive);
    DriveServer& server = drive.server();
    TessaryHandler* myCloud = drive.manager->getMyCloudHandler();
    TessaryNode* f = myCloud->getNode(20);
    server.holdReplies(314);
    QVERIFY(myCloud->moveNode(f, qobject_cast<TessaryFolder*>(myCloud->getNode(11))));
    QTRY_COMPARE(server.heldReplyCount(), 1);

    parlo::DriveNode moved;
    QVERIFY(server.node(seededId(20), &moved));
    moved.set_parent_id(seededId(12).toStdString());
    moved.set_update_time(moved.update_time() + 1000);
    QVERIFY(server.addNode(moved));
    TessaryDao* dao = drive.manager->getTessaryDao();
    QVERIFY(dao->listNodesFromService(dao->listNodeOffset()));
    QTRY_COMPARE_WITH_TIMEOUT(dao->listNodeOffset(), server.lastOffset(), g_timeout);
    QCOMPARE(f->serverParentId(), seededId(12));

    QCOMPARE(server.releaseReplies(314), 1);
    QTRY_COMPARE_WITH_TIMEOUT(f->syncState(), qint64(SyncState_Finished), g_timeout);
    QCOMPARE(f->fullPath(), (QList<qint64>{1, 12, 20}));
    QCOMPARE(ConvergeCheck::differences(drive), QStringList());
    drive.restart();
    QVERIFY(drive.waitForResume());
    QCOMPARE(ConvergeCheck::differences(drive), QStringList());
}

// Offline, a new folder in D and T restored into it: once connected the
// folder is created and T (with t.txt) moved into it, nothing lost.
void TestTessaryConverge::restoreIntoFolderMadeOffline()
{
    ManagedDrive drive;
    seedWithTrash(drive);
    drive.setBatchDelay(0);
    TessaryHandler* myCloud = drive.manager->getMyCloudHandler();
    TessaryHandler* trash = drive.manager->getTrashHandler();
    drive.served.disconnect();
    auto* d = qobject_cast<TessaryFolder*>(myCloud->getNode(11));
    QVERIFY(myCloud->addFolderNode(QStringLiteral("A"), d));
    auto* made = qobject_cast<TessaryFolder*>(d->getNodebyIndex(0));
    QVERIFY(made);
    QVERIFY(trash->moveNode(trash->getNode(30), made));

    reconnectAndList(drive);
    QTRY_VERIFY_WITH_TIMEOUT(serverParent(drive, seededId(30)) == made->nodeId() && !made->nodeId().isEmpty(),
                             g_timeout);
    QTRY_COMPARE_WITH_TIMEOUT(myCloud->getNode(30) ? myCloud->getNode(30)->syncState() : -1,
                              qint64(SyncState_Finished), g_timeout);
    QCOMPARE(ConvergeCheck::differences(drive), QStringList());
    drive.restart();
    QVERIFY(drive.waitForResume());
    QCOMPARE(ConvergeCheck::differences(drive), QStringList());
}

QTEST_GUILESS_MAIN(TestTessaryConverge)
#include "tst_tessaryconverge.moc"
