// Once everything has settled the drive shows what its server holds: a
// delete for good made offline reaches the server, a create resent after a
// restart keeps a folder the server has, a refused name or star goes back to
// the server's, a late answer does not undo what a newer list told, a
// folder restored offline into a new folder comes out of the resume whole,
// what the user moved into a folder another device then deleted for good
// stays where the server has it, a refused delete for good brings the
// nodes back where the server keeps them, a list answered late does not
// bring back states a newer list replaced, and a delete the program quit
// within its undo window, sent again and refused, brings the node back;
// a restore into a new folder whose create lost its answer reaches the
// server once a list or a push names the folder; a refused delete of a node
// another device put into the trash leaves it there; a node a push places
// out of a folder kept out of sight is shown where the push puts it.
#include "tessaryconvergecheck.h"
#include "tessaryfaultytransport.h"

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

// The server's list from the kept offset, once answered.
void listFromOffset(ManagedDrive& drive)
{
    TessaryDao* dao = drive.manager->getTessaryDao();
    QVERIFY(dao->listNodesFromService(dao->listNodeOffset()));
    QTRY_COMPARE_WITH_TIMEOUT(dao->listNodeOffset(), drive.server().lastOffset(), g_timeout);
}

// Offline and back (the resume runs), then the server's list from the kept
// offset.
void reconnectAndList(ManagedDrive& drive)
{
    drive.served.reconnect();
    QVERIFY(drive.waitForResume());
    listFromOffset(drive);
}

// The drive shows what the server holds; the differences when not.
#define VERIFY_CONVERGED(drive)                                                                                    \
    do {                                                                                                               \
        const QStringList differences = ConvergeCheck::differences(drive);                                             \
        QVERIFY2(differences.isEmpty(), qPrintable(differences.join(QLatin1Char('\n'))));                            \
    } while (false)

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
    void resentCreateKeepsFolderServerHas_data();
    void resentCreateKeepsFolderServerHas();
    void refusedChangeGoesBackToServers_data();
    void refusedChangeGoesBackToServers();
    void lateAnswerKeepsNewerListsPlace();
    void restoreIntoFolderMadeOffline();
    void movedIntoFolderDeletedElsewhere_data();
    void movedIntoFolderDeletedElsewhere();
    void refusedDeleteForGoodBringsNodesBack_data();
    void refusedDeleteForGoodBringsNodesBack();
    void lateListAnswerKeepsNewerStates();
    void refusedDeleteResentAfterRestart();
    void olderListKeepsNewerChange_data();
    void olderListKeepsNewerChange();
    void refusedUpdateWhoseNameALaterOneCarries();
    void restoreIntoFolderWhoseAnswerIsLost_data();
    void restoreIntoFolderWhoseAnswerIsLost();
    void refusedDeleteOfNodeTrashedElsewhere();
    void movedOutOfFolderNamedWithoutIt_data();
    void refusedMoveIntoFolderTrashedSince_data();
    void refusedMoveIntoFolderTrashedSince();
    void movedOutOfFolderNamedWithoutIt();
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
    VERIFY_CONVERGED(drive);
    TreeCheck::settle(drive);
    QCOMPARE(drive.storedRow(30).localId, qint64(0));
    QCOMPARE(drive.storedRow(31).localId, qint64(0));
}

void TestTessaryConverge::resentCreateKeepsFolderServerHas_data()
{
    // What the user does to the folder after the restart, before the
    // answers come: before the resume sends the create again, or after.
    QTest::addColumn<QString>("change");
    QTest::addColumn<bool>("beforeResent");
    QTest::newRow("nothing") << "" << false;
    QTest::newRow("renamed before the restart") << "rename first" << false;
    QTest::newRow("renamed before it is sent again") << "rename" << true;
    QTest::newRow("renamed after it is sent again") << "rename" << false;
    QTest::newRow("moved into D before it is sent again") << "move" << true;
    QTest::newRow("moved into D after it is sent again") << "move" << false;
}

// The create reached the server, the program ended before its answer: sent
// again, the server says the id exists. The folder is the server's, and
// what the user changed since reaches the server.
void TestTessaryConverge::resentCreateKeepsFolderServerHas()
{
    QFETCH(QString, change);
    QFETCH(bool, beforeResent);
    ManagedDrive drive;
    seedWithTrash(drive);
    DriveServer& server = drive.server();
    server.holdReplies(312);
    QVERIFY(drive.manager->getMyCloudHandler()->addFolderNode(QStringLiteral("new")));
    QTRY_COMPARE_WITH_TIMEOUT(server.requestCount(312), 1, g_timeout);
    const int live = server.liveNodeCount();
    if (change == "rename first") {
        TessaryHandler* before = drive.manager->getMyCloudHandler();
        QVERIFY(before->renameNode(childNamed(before->model(), QStringLiteral("new"))->localId(),
                                   QStringLiteral("renamed")));
        TreeCheck::settle(drive);
    }

    // The start's list waits too: a list naming the folder first would
    // settle it before the resume looks.
    server.holdReplies(315);
    delete drive.manager;
    drive.start(false);
    TessaryHandler* myCloud = drive.manager->getMyCloudHandler();
    myCloud->setResumeHeld(true);
    drive.init();
    QTRY_VERIFY_WITH_TIMEOUT(myCloud->resumeWaiting(), g_timeout);
    TessaryNode* made =
        childNamed(myCloud->model(), change == "rename first" ? QStringLiteral("renamed") : QStringLiteral("new"));
    QVERIFY(made);
    const auto changeIt = [&] {
        if (change == "rename") {
            QVERIFY(myCloud->renameNode(made->localId(), QStringLiteral("renamed")));
        } else if (change == "move") {
            myCloud->moveNode(made, qobject_cast<TessaryFolder*>(myCloud->getNode(11)));
            QCOMPARE(made->fullPath(), (QList<qint64>{1, 11, made->localId()}));
        }
    };
    if (beforeResent)
        changeIt();
    myCloud->setResumeHeld(false);
    QVERIFY(drive.waitForResume());
    QTRY_COMPARE_WITH_TIMEOUT(server.requestCount(312), 2, g_timeout);
    if (!beforeResent)
        changeIt();
    QCOMPARE(server.releaseReplies(312), 2);
    server.releaseReplies(315);
    QTRY_COMPARE_WITH_TIMEOUT(made->syncState(), qint64(SyncState_Finished), g_timeout);
    QVERIFY(drive.waitForResume());
    listFromOffset(drive);
    QCOMPARE(server.liveNodeCount(), live);
    QCOMPARE(serverName(drive, made->nodeId()), change.startsWith("rename") ? QStringLiteral("renamed") : QStringLiteral("new"));
    QCOMPARE(serverParent(drive, made->nodeId()), change == "move" ? seededId(11) : server.rootId());
    VERIFY_CONVERGED(drive);
    QCOMPARE(drive.storedRow(made->localId()).syncState, qint64(SyncState_Finished));
    drive.restart();
    QVERIFY(drive.waitForResume());
    VERIFY_CONVERGED(drive);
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
    VERIFY_CONVERGED(drive);
    drive.restart();
    QVERIFY(drive.waitForResume());
    VERIFY_CONVERGED(drive);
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
    VERIFY_CONVERGED(drive);
    drive.restart();
    QVERIFY(drive.waitForResume());
    VERIFY_CONVERGED(drive);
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
    const qint64 madeId = made->localId();
    QVERIFY(trash->moveNode(trash->getNode(30), made));
    // Its create went out while offline and came back undelivered: the
    // folder waits for the resume, with T inside.
    QVERIFY(QThreadPool::globalInstance()->waitForDone(g_timeout));
    TreeCheck::settle(drive);
    QVERIFY(myCloud->getNode(madeId) == made);
    QVERIFY(myCloud->getNode(30));
    QCOMPARE(myCloud->getNode(30)->fullPath(), (QList<qint64>{1, 11, madeId, 30}));

    // The move follows the folder's create, once that is answered.
    drive.served.reconnect();
    QVERIFY(drive.waitForResume());
    QTRY_VERIFY_WITH_TIMEOUT(serverParent(drive, seededId(30)) == made->nodeId() && !made->nodeId().isEmpty(),
                             g_timeout);
    QTRY_COMPARE_WITH_TIMEOUT(myCloud->getNode(30) ? myCloud->getNode(30)->syncState() : -1,
                              qint64(SyncState_Finished), g_timeout);
    listFromOffset(drive);
    VERIFY_CONVERGED(drive);
    drive.restart();
    QVERIFY(drive.waitForResume());
    VERIFY_CONVERGED(drive);
}

void TestTessaryConverge::movedIntoFolderDeletedElsewhere_data()
{
    QTest::addColumn<bool>("fromTrash");
    QTest::addColumn<qint64>("node");
    QTest::addColumn<QList<qint64>>("serverPath");
    QTest::newRow("T restored into C") << true << qint64(30) << QList<qint64>{2, 30};
    QTest::newRow("f.txt moved into C") << false << qint64(20) << QList<qint64>{1, 10, 20};
}

// Offline, the user moves a node into C; another device deletes C for good
// and its push arrives. The server still has the node where it was: the
// drive keeps it there, with its row and what lies inside.
void TestTessaryConverge::movedIntoFolderDeletedElsewhere()
{
    QFETCH(bool, fromTrash);
    QFETCH(qint64, node);
    QFETCH(QList<qint64>, serverPath);
    ManagedDrive drive;
    seedWithTrash(drive);
    TessaryHandler* myCloud = drive.manager->getMyCloudHandler();
    TessaryHandler* trash = drive.manager->getTrashHandler();
    auto* c = qobject_cast<TessaryFolder*>(myCloud->getNode(12));
    drive.served.disconnect();
    QVERIFY((fromTrash ? trash : myCloud)->moveNode((fromTrash ? trash : myCloud)->getNode(node), c));
    QCOMPARE(myCloud->getNode(node)->fullPath(), (QList<qint64>{1, 12, node}));

    DriveServer& server = drive.server();
    parlo::file::DeleteDriveNodesReq request;
    request.add_node_ids(seededId(12).toStdString());
    request.set_permanent(true);
    int code = -1;
    server.request(313, messageBytes(request), [&code](int answer, const QByteArray&) { code = answer; });
    QCOMPARE(code, 0);
    emit drive.manager->driveNodesChangeds(server.push({seededId(12)}));
    TreeCheck::settle(drive);
    QCOMPARE(myCloud->getNode(12), nullptr);
    TessaryNode* kept = (fromTrash ? trash : myCloud)->getNode(node);
    QVERIFY(kept);
    QCOMPARE(kept->fullPath(), serverPath);
    QCOMPARE(drive.storedRow(node).localParentId, serverPath.at(serverPath.size() - 2));
    if (fromTrash)
        QCOMPARE(drive.storedRow(31).localParentId, qint64(30));

    reconnectAndList(drive);
    VERIFY_CONVERGED(drive);
    drive.restart();
    QVERIFY(drive.waitForResume());
    VERIFY_CONVERGED(drive);
}

void TestTessaryConverge::refusedDeleteForGoodBringsNodesBack_data()
{
    QTest::addColumn<bool>("emptyTrash");
    QTest::addColumn<bool>("listLost");
    QTest::newRow("delete T for good") << false << false;
    QTest::newRow("empty the trash with a delete of A pending") << true << false;
    QTest::newRow("delete T for good, the list that brings it back lost") << false << true;
}

// The server refuses every delete for good: the user hears of it, and the
// nodes come back where the server keeps them, not deleted again by a
// later resume.
void TestTessaryConverge::refusedDeleteForGoodBringsNodesBack()
{
    QFETCH(bool, emptyTrash);
    QFETCH(bool, listLost);
    ManagedDrive drive;
    seedWithTrash(drive);
    DriveServer& server = drive.server();
    FaultyTransport net(&server, drive.account());
    for (int i = 0; i < 4; ++i)
        net.arm(313, FaultyTransport::Refuse);
    // Each folder level's refusal asks for a list; all of them get lost.
    for (int i = 0; listLost && i < 2; ++i)
        net.arm(315, FaultyTransport::LoseRequest);
    TessaryHandler* myCloud = drive.manager->getMyCloudHandler();
    TessaryHandler* trash = drive.manager->getTrashHandler();
    QSignalSpy errors(trash, &TessaryHandler::operationError);
    if (emptyTrash) {
        QVERIFY(myCloud->deleteNode(myCloud->getNode(10), false));
        QVERIFY(trash->deleteAll());
    } else {
        QVERIFY(trash->deleteNode(trash->getNode(30), true));
    }
    QCOMPARE(trash->getNode(30), nullptr);
    QTRY_VERIFY_WITH_TIMEOUT(!errors.isEmpty(), g_timeout);
    net.disarm();
    if (listLost) {
        // The list asked for them never arrived; the drive's next list asks
        // from where that one would have.
        TreeCheck::settle(drive);
        QCOMPARE(trash->getNode(30), nullptr);
        listFromOffset(drive);
    }
    QTRY_VERIFY_WITH_TIMEOUT(trash->getNode(30) && trash->getNode(31), g_timeout);
    QCOMPARE(trash->getNode(31)->fullPath(), (QList<qint64>{2, 30, 31}));
    if (emptyTrash) {
        QTRY_VERIFY_WITH_TIMEOUT(myCloud->getNode(10) && myCloud->getNode(20), g_timeout);
        QCOMPARE(myCloud->getNode(20)->fullPath(), (QList<qint64>{1, 10, 20}));
    }
    TessaryDao* dao = drive.manager->getTessaryDao();
    QTRY_COMPARE_WITH_TIMEOUT(dao->listNodeOffset(), server.lastOffset(), g_timeout);
    VERIFY_CONVERGED(drive);
    QVERIFY(!TessaryDao::isDeletedOfDbInfo(drive.storedRow(30)));

    const int deletes = server.requestCount(313);
    drive.restart();
    QVERIFY(drive.waitForResume());
    drive.served.reconnect();
    QVERIFY(drive.waitForResume());
    QCOMPARE(server.requestCount(313), deletes);
    VERIFY_CONVERGED(drive);
}

// Another device trashes A and restores it; the drive's list made in
// between is answered only after a newer list: A stays where the newer one
// put it.
void TestTessaryConverge::lateListAnswerKeepsNewerStates()
{
    ManagedDrive drive;
    seedWithTrash(drive);
    DriveServer& server = drive.server();
    FaultyTransport net(&server, drive.account());
    auto otherDevice = [&server](int command, const QByteArray& request) {
        int code = -1;
        server.request(command, request, [&code](int answer, const QByteArray&) { code = answer; });
        return code;
    };
    parlo::file::DeleteDriveNodesReq trashA;
    trashA.add_node_ids(seededId(10).toStdString());
    QCOMPARE(otherDevice(313, messageBytes(trashA)), 0);
    net.arm(315, FaultyTransport::Hold);
    TessaryDao* dao = drive.manager->getTessaryDao();
    QVERIFY(dao->listNodesFromService(dao->listNodeOffset()));
    QTRY_COMPARE(net.heldCount(), 1);

    parlo::file::MoveDriveNodesReq restoreA;
    restoreA.set_target_id(server.rootId().toStdString());
    restoreA.add_node_ids(seededId(10).toStdString());
    QCOMPARE(otherDevice(314, messageBytes(restoreA)), 0);
    listFromOffset(drive);
    TessaryHandler* myCloud = drive.manager->getMyCloudHandler();
    QVERIFY(myCloud->getNode(10));

    net.release();
    TreeCheck::settle(drive);
    QVERIFY(myCloud->getNode(10));
    QCOMPARE(drive.manager->getTrashHandler()->getNode(10), nullptr);
    QCOMPARE(dao->listNodeOffset(), server.lastOffset());
    VERIFY_CONVERGED(drive);
}

// The program quits within a delete's undo window. Started again it shows
// the node in the trash, as before, and sends the delete; the server's
// refusal waits with its other answers and leaves the drive as it was until
// it comes. Then the node is back where the server keeps it, the user hears
// of it, and the delete is not sent again.
void TestTessaryConverge::refusedDeleteResentAfterRestart()
{
    ManagedDrive drive;
    seedWithTrash(drive);
    DriveServer& server = drive.server();
    FaultyTransport net(&server, drive.account());
    net.arm(313, FaultyTransport::Refuse);
    TessaryHandler* myCloud = drive.manager->getMyCloudHandler();
    // The window is still open when the program quits.
    myCloud->setDeleteWindow(3600000);
    QVERIFY(myCloud->deleteNode(myCloud->getNode(12), false));
    QVERIFY(drive.manager->getTrashHandler()->getNode(12));
    const QStringList before = TreeCheck::shownTree(drive);
    QCOMPARE(server.requestCount(313), 0);

    server.holdReplies();
    drive.restart();
    QVERIFY(drive.waitForResume());
    QTRY_COMPARE_WITH_TIMEOUT(server.requestCount(313), 1, g_timeout);
    TreeCheck::settle(drive);
    QCOMPARE(TreeCheck::shownTree(drive), before);
    QCOMPARE(drive.storedRow(12).localParentId, qint64(2));

    myCloud = drive.manager->getMyCloudHandler();
    TessaryHandler* trash = drive.manager->getTrashHandler();
    QSignalSpy myCloudErrors(myCloud, &TessaryHandler::operationError);
    QSignalSpy trashErrors(trash, &TessaryHandler::operationError);
    server.releaseReplies();
    QTRY_VERIFY_WITH_TIMEOUT(myCloud->getNode(12) && !trash->getNode(12), g_timeout);
    QCOMPARE(myCloud->getNode(12)->fullPath(), (QList<qint64>{1, 12}));
    QCOMPARE(drive.storedRow(12).localParentId, qint64(1));
    QCOMPARE(myCloudErrors.size() + trashErrors.size(), 1);
    QStringList violations = TreeCheck::violations(drive);
    QVERIFY2(violations.isEmpty(), qPrintable(violations.join(QLatin1Char('\n'))));
    reconnectAndList(drive);
    VERIFY_CONVERGED(drive);

    drive.restart();
    QVERIFY(drive.waitForResume());
    QVERIFY(drive.manager->getMyCloudHandler()->getNode(12));
    QCOMPARE(server.requestCount(313), 1);
    VERIFY_CONVERGED(drive);
}

void TestTessaryConverge::olderListKeepsNewerChange_data()
{
    QTest::addColumn<bool>("trash");
    QTest::addColumn<bool>("listFirst");
    QTest::newRow("deleted, the list answered first") << true << true;
    QTest::newRow("deleted, the delete answered first") << true << false;
    QTest::newRow("renamed, the list answered first") << false << true;
    QTest::newRow("renamed, the rename answered first") << false << false;
}

// A change left for the resume goes out after a restart while the start's
// list, asked before it, waits for its answer. That list tells the node as
// it was before the change: whichever answer comes first, the drive ends
// showing the node as the server has it, and nothing waits.
void TestTessaryConverge::olderListKeepsNewerChange()
{
    QFETCH(bool, trash);
    QFETCH(bool, listFirst);
    ManagedDrive drive;
    seedWithTrash(drive);
    DriveServer& server = drive.server();
    FaultyTransport net(&server, drive.account());
    TessaryHandler* myCloud = drive.manager->getMyCloudHandler();
    const qint64 id = trash ? 12 : 11;
    const int command = trash ? 313 : 316;
    // Where the start's list will end.
    qint64 listEnd = 0;
    if (trash) {
        // The program quits within the delete's undo window.
        myCloud->setDeleteWindow(3600000);
        QVERIFY(myCloud->deleteNode(myCloud->getNode(id), false));
    } else {
        net.arm(316, FaultyTransport::LoseRequest);
        QVERIFY(myCloud->renameNode(id, QStringLiteral("notes")));
        QTRY_COMPARE_WITH_TIMEOUT(drive.manager->changeLedger()->carried(id), 0, g_timeout);
    }
    QCOMPARE(server.requestCount(command), 0);
    // Another device touched the node: the start's list names it.
    parlo::DriveNode touched;
    QVERIFY(server.node(seededId(id), &touched));
    touched.set_update_time(touched.update_time() + 1000);
    QVERIFY(server.addNode(touched));
    listEnd = server.lastOffset();

    server.holdReplies(315);
    server.holdReplies(command);
    drive.restart();
    QVERIFY(drive.waitForResume());
    QTRY_COMPARE_WITH_TIMEOUT(server.requestCount(command), 1, g_timeout);
    QCOMPARE(server.heldReplyCount(), 2);
    QCOMPARE(server.releaseReplies(listFirst ? 315 : command), 1);
    TreeCheck::settle(drive);
    QCOMPARE(server.releaseReplies(listFirst ? command : 315), 1);

    // Both answers taken in.
    TessaryDao* dao = drive.manager->getTessaryDao();
    QTRY_VERIFY_WITH_TIMEOUT(dao->listNodeOffset() >= listEnd, g_timeout);
    TessaryHandler* shown = trash ? drive.manager->getTrashHandler() : drive.manager->getMyCloudHandler();
    QTRY_VERIFY_WITH_TIMEOUT(shown->getNode(id) && shown->getNode(id)->syncState() == SyncState_Finished, g_timeout);
    TreeCheck::settle(drive);
    QCOMPARE(shown->getNode(id)->name(), trash ? QStringLiteral("C") : QStringLiteral("notes"));
    VERIFY_CONVERGED(drive);
    listFromOffset(drive);
    VERIFY_CONVERGED(drive);
    QCOMPARE(server.requestCount(command), 1);
}

// Two updates of a node on their way: the first, a new name, is refused;
// the second, a star, carries the node's whole content and the server takes
// it, new name included. The name stays, as the server has it.
void TestTessaryConverge::refusedUpdateWhoseNameALaterOneCarries()
{
    ManagedDrive drive;
    seedWithTrash(drive);
    DriveServer& server = drive.server();
    FaultyTransport net(&server, drive.account());
    TessaryHandler* myCloud = drive.manager->getMyCloudHandler();
    QSignalSpy errors(myCloud, &TessaryHandler::operationError);
    TessaryNode* d = myCloud->getNode(11);
    server.holdReplies(316);
    net.arm(316, FaultyTransport::Refuse);
    QVERIFY(myCloud->renameNode(11, QStringLiteral("notes")));
    QVERIFY(myCloud->setStarred(d, true));
    QTRY_COMPARE_WITH_TIMEOUT(server.heldReplyCount(), 2, g_timeout);
    QCOMPARE(server.releaseReplies(316), 2);

    QTRY_COMPARE_WITH_TIMEOUT(d->syncState(), qint64(SyncState_Finished), g_timeout);
    QCOMPARE(errors.count(), 1);
    QCOMPARE(d->name(), QStringLiteral("notes"));
    QVERIFY(d->starred());
    QCOMPARE(serverName(drive, seededId(11)), QStringLiteral("notes"));
    VERIFY_CONVERGED(drive);
    drive.restart();
    QVERIFY(drive.waitForResume());
    VERIFY_CONVERGED(drive);
}

void TestTessaryConverge::restoreIntoFolderWhoseAnswerIsLost_data()
{
    QTest::addColumn<bool>("restart");
    QTest::addColumn<bool>("push");
    QTest::newRow("a list names the folder") << false << false;
    QTest::newRow("a push names the folder") << false << true;
    QTest::newRow("restart, a list names the folder") << true << false;
}

// The user restores T into a new folder whose create is unanswered: the
// move waits for the create. The server takes the create but its answer is
// lost (after a restart, the answer of the create sent again). A list or a
// push then names the folder: the move goes, and T leaves the server's
// trash.
void TestTessaryConverge::restoreIntoFolderWhoseAnswerIsLost()
{
    QFETCH(bool, restart);
    QFETCH(bool, push);
    ManagedDrive drive;
    seedWithTrash(drive);
    drive.setBatchDelay(0);
    DriveServer& server = drive.server();
    FaultyTransport net(&server, drive.account());
    TessaryHandler* myCloud = drive.manager->getMyCloudHandler();
    TessaryHandler* trash = drive.manager->getTrashHandler();
    net.arm(312, FaultyTransport::Hold);
    auto* d = qobject_cast<TessaryFolder*>(myCloud->getNode(11));
    QVERIFY(myCloud->addFolderNode(QStringLiteral("a"), d));
    auto* made = qobject_cast<TessaryFolder*>(d->getNodebyIndex(0));
    QVERIFY(made);
    const qint64 madeId = made->localId();
    QTRY_COMPARE_WITH_TIMEOUT(net.heldCount(), 1, g_timeout);
    QVERIFY(trash->moveNode(trash->getNode(30), made));
    QCOMPARE(server.requestCount(314), 0);

    if (restart) {
        // The program quits before the answer; the resume sends the create
        // again, and that answer is lost too. The start's list waits until
        // then.
        net.dropHeld();
        net.arm(312, FaultyTransport::LoseReply);
        server.holdReplies(315);
        myCloud = drive.restart()->getMyCloudHandler();
        QVERIFY(drive.waitForResume());
        QTRY_COMPARE_WITH_TIMEOUT(server.requestCount(312), 2, g_timeout);
        QVERIFY(drive.waitForResume());
        server.releaseReplies(315);
    } else {
        net.failHeld();
        TreeCheck::settle(drive);
        if (push) {
            const QString folderId = myCloud->getNode(madeId)->nodeId();
            awaitMerged(drive, [&] { emit drive.manager->driveNodesChangeds(server.push({folderId})); });
        } else {
            // The list names the folder; the move it lets go comes after.
            TessaryDao* dao = drive.manager->getTessaryDao();
            const qint64 listEnd = server.lastOffset();
            QVERIFY(dao->listNodesFromService(dao->listNodeOffset()));
            QTRY_COMPARE_WITH_TIMEOUT(dao->listNodeOffset(), listEnd, g_timeout);
        }
    }
    const QString folderId = myCloud->getNode(madeId)->nodeId();
    QTRY_COMPARE_WITH_TIMEOUT(serverParent(drive, seededId(30)), folderId, g_timeout);
    reconnectAndList(drive);
    TreeCheck::settle(drive);
    VERIFY_CONVERGED(drive);
    QCOMPARE(myCloud->getNode(31)->fullPath(), (QList<qint64>{1, 11, madeId, 30, 31}));
    drive.restart();
    QVERIFY(drive.waitForResume());
    VERIFY_CONVERGED(drive);
}

// The user puts D into the trash; another device did so first, and a list
// told it while the user's delete was in its undo window. The delete is
// refused: D stays in the trash, where the server has it.
void TestTessaryConverge::refusedDeleteOfNodeTrashedElsewhere()
{
    ManagedDrive drive;
    seedWithTrash(drive);
    DriveServer& server = drive.server();
    FaultyTransport net(&server, drive.account());
    TessaryHandler* myCloud = drive.manager->getMyCloudHandler();
    TessaryHandler* trash = drive.manager->getTrashHandler();
    QSignalSpy errors(myCloud, &TessaryHandler::operationError);
    myCloud->setDeleteWindow(3600000);
    QVERIFY(myCloud->deleteNode(myCloud->getNode(11), false));

    parlo::file::DeleteDriveNodesReq trashD;
    trashD.add_node_ids(seededId(11).toStdString());
    int code = -1;
    server.request(313, messageBytes(trashD), [&code](int answer, const QByteArray&) { code = answer; });
    QCOMPARE(code, 0);
    listFromOffset(drive);

    net.arm(313, FaultyTransport::OutOfLevel);
    drive.manager->getTessaryDao()->deleteTimeout({}, false);
    QTRY_COMPARE_WITH_TIMEOUT(errors.count(), 1, g_timeout);
    TreeCheck::settle(drive);
    QVERIFY(trash->getNode(11));
    QCOMPARE(myCloud->getNode(11), nullptr);
    QCOMPARE(trash->getNode(11)->syncState(), qint64(SyncState_Finished));
    VERIFY_CONVERGED(drive);
    drive.restart();
    QVERIFY(drive.waitForResume());
    VERIFY_CONVERGED(drive);
}

void TestTessaryConverge::movedOutOfFolderNamedWithoutIt_data()
{
    QTest::addColumn<bool>("trashA");
    QTest::newRow("in my drive") << false;
    QTest::newRow("A in the trash") << true;
}

// Another device moves D out of C (inside B, inside A) to the top, then
// deletes B for good; both pushes are lost. A later push names B, gone, and
// D at the top, not C. C is kept out of sight until a list tells of it; D
// is shown at the top and stays there.
void TestTessaryConverge::movedOutOfFolderNamedWithoutIt()
{
    QFETCH(bool, trashA);
    ManagedDrive drive;
    drive.seedPool(20);
    seedTree(drive, {{10, 1, "A", Node_Folder},
                     {12, 10, "B", Node_Folder},
                     {13, 12, "C", Node_Folder},
                     {11, 13, "D", Node_Folder},
                     {20, 11, "d.txt"}});
    startListed(drive);
    DriveServer& server = drive.server();
    auto otherDevice = [&server](int command, const QByteArray& request) {
        int code = -1;
        server.request(command, request, [&code](int answer, const QByteArray&) { code = answer; });
        return code;
    };
    parlo::file::MoveDriveNodesReq moveD;
    moveD.set_target_id(server.rootId().toStdString());
    moveD.add_node_ids(seededId(11).toStdString());
    QCOMPARE(otherDevice(314, messageBytes(moveD)), 0);
    parlo::file::DeleteDriveNodesReq deleteB;
    deleteB.add_node_ids(seededId(12).toStdString());
    deleteB.set_permanent(true);
    QCOMPARE(otherDevice(313, messageBytes(deleteB)), 0);

    TessaryHandler* myCloud = drive.manager->getMyCloudHandler();
    if (trashA) {
        QVERIFY(myCloud->deleteNode(myCloud->getNode(10), false));
        QVERIFY(drive.manager->getTrashHandler()->getNode(11));
    }
    emit drive.manager->driveNodesChangeds(server.push({seededId(12), seededId(11)}));
    TreeCheck::settle(drive);
    QVERIFY(myCloud->getNode(11));
    QCOMPARE(myCloud->getNode(11)->fullPath(), (QList<qint64>{1, 11}));
    QVERIFY(myCloud->getNode(20));
    QCOMPARE(drive.storedRow(11).localParentId, qint64(1));

    drive.manager->getTessaryDao()->deleteTimeout({}, false);
    reconnectAndList(drive);
    TreeCheck::settle(drive);
    VERIFY_CONVERGED(drive);
    drive.restart();
    QVERIFY(drive.waitForResume());
    VERIFY_CONVERGED(drive);
}

void TestTessaryConverge::refusedMoveIntoFolderTrashedSince_data()
{
    QTest::addColumn<bool>("fromTrash");
    QTest::addColumn<bool>("deleteSent");
    QTest::addColumn<QList<qint64>>("serverPath");
    QTest::newRow("D moved in, refused within the window") << false << false << QList<qint64>{1, 11};
    QTest::newRow("D moved in, refused after the delete went out") << false << true << QList<qint64>{1, 11};
    QTest::newRow("T restored in, refused within the window") << true << false << QList<qint64>{2, 30};
    QTest::newRow("T restored in, refused after the delete went out") << true << true << QList<qint64>{2, 30};
}

// The user moves D (or restores T) into C, inside A, then deletes A. The
// server refuses the move: the node goes back where the server has it, out
// of the deleted folder, with what lies inside.
void TestTessaryConverge::refusedMoveIntoFolderTrashedSince()
{
    QFETCH(bool, fromTrash);
    QFETCH(bool, deleteSent);
    QFETCH(QList<qint64>, serverPath);
    ManagedDrive drive;
    drive.seedPool(20);
    seedTree(drive, {{10, 1, "A", Node_Folder},
                     {11, 1, "D", Node_Folder},
                     {12, 10, "B", Node_Folder},
                     {13, 12, "C", Node_Folder},
                     {21, 11, "d.txt"},
                     {30, 2, "T", Node_Folder},
                     {31, 30, "t.txt"}});
    startListed(drive);
    DriveServer& server = drive.server();
    TessaryHandler* myCloud = drive.manager->getMyCloudHandler();
    TessaryHandler* trash = drive.manager->getTrashHandler();
    QSignalSpy errors(myCloud, &TessaryHandler::operationError);
    QSignalSpy trashErrors(trash, &TessaryHandler::operationError);
    server.holdReplies(314);
    server.overrideNextReply(314, 400, "node is locked");
    const qint64 node = fromTrash ? 30 : 11;
    TessaryHandler* from = fromTrash ? trash : myCloud;
    QVERIFY(from->moveNode(from->getNode(node), qobject_cast<TessaryFolder*>(myCloud->getNode(13))));
    QTRY_COMPARE_WITH_TIMEOUT(server.heldReplyCount(), 1, g_timeout);
    myCloud->setDeleteWindow(3600000);
    QVERIFY(myCloud->deleteNode(myCloud->getNode(10), false));
    QCOMPARE(trash->getNode(node)->fullPath(), (QList<qint64>{2, 10, 12, 13, node}));
    if (deleteSent) {
        drive.manager->getTessaryDao()->deleteTimeout({}, false);
        QTRY_COMPARE_WITH_TIMEOUT(serverParent(drive, seededId(10)), server.trashId(), g_timeout);
    }

    QCOMPARE(server.releaseReplies(314), 1);
    QTRY_COMPARE_WITH_TIMEOUT(errors.count() + trashErrors.count(), 1, g_timeout);
    TessaryHandler* home = fromTrash ? trash : myCloud;
    QVERIFY(home->getNode(node));
    QCOMPARE(home->getNode(node)->fullPath(), serverPath);
    const qint64 inside = fromTrash ? 31 : 21;
    QVERIFY(home->getNode(inside));
    QCOMPARE(home->getNode(inside)->fullPath(), serverPath + QList<qint64>{inside});
    QCOMPARE(qobject_cast<TessaryFolder*>(trash->getNode(13))->getNode(node), nullptr);
    if (!fromTrash)
        QCOMPARE(trash->getNode(node), nullptr);
    QCOMPARE(drive.storedRow(node).localParentId, serverPath.at(0));

    drive.manager->getTessaryDao()->deleteTimeout({}, false);
    QTRY_COMPARE_WITH_TIMEOUT(serverParent(drive, seededId(10)), server.trashId(), g_timeout);
    reconnectAndList(drive);
    TreeCheck::settle(drive);
    VERIFY_CONVERGED(drive);
    drive.restart();
    QVERIFY(drive.waitForResume());
    VERIFY_CONVERGED(drive);
}

QTEST_GUILESS_MAIN(TestTessaryConverge)
#include "tst_tessaryconverge.moc"
