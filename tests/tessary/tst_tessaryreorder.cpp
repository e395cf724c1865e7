// Server news that comes late, out of order or not at all, and the drive
// still ends showing what its server holds: a list page is taken as one
// picture of the tree, a late answer does not override what a list sent
// after its request told (a place, a name, a star), a refusal goes back to
// the newest name heard, a folder deleted for good stays gone when a list
// sent before comes late, and a delete from the server takes only what the
// server names: what another device moved out first (its push lost) stays
// where the server has it, with everything inside. What a list, a push or
// an answer puts into a folder held out of sight waits with that folder and
// is shown inside it once the folder is placed. A list older than a change
// the server took, or lost while a later one was answered, is asked again.
#include "tessaryconvergecheck.h"
#include "tessaryfaultytransport.h"

#include <QSignalSpy>

#include <memory>

using namespace TessaryDefine;

namespace {

constexpr int g_timeout = 15000;

// A (10) holding B (11) holding C (12) holding deep.txt (20); f.txt (21) in
// A; D (13) at the top; T (30) holding t.txt (31) in the trash.
void seedNested(ManagedDrive& drive)
{
    drive.seedPool(20);
    seedTree(drive, {{10, 1, "A", Node_Folder},
                     {11, 10, "B", Node_Folder},
                     {12, 11, "C", Node_Folder},
                     {20, 12, "deep.txt"},
                     {21, 10, "f.txt"},
                     {13, 1, "D", Node_Folder},
                     {30, 2, "T", Node_Folder},
                     {31, 30, "t.txt"}});
    startListed(drive);
    drive.setBatchDelay(0);
}

#define VERIFY_CONVERGED(drive)                                                                                    \
    do {                                                                                                               \
        const QStringList differences = ConvergeCheck::differences(drive);                                             \
        QVERIFY2(differences.isEmpty(), qPrintable(differences.join(QLatin1Char('\n'))));                            \
    } while (false)

// Another device of the account changes the server through its commands;
// no push reaches the drive unless the test hands it over.
class OtherDevice
{
public:
    explicit OtherDevice(ManagedDrive& drive)
        : m_drive(drive)
    {
    }

    int move(qint64 node, const QString& target)
    {
        parlo::file::MoveDriveNodesReq request;
        request.set_target_id(target.toStdString());
        request.add_node_ids(seededId(node).toStdString());
        return call(314, messageBytes(request));
    }

    int remove(qint64 node, bool permanent)
    {
        parlo::file::DeleteDriveNodesReq request;
        request.add_node_ids(seededId(node).toStdString());
        request.set_permanent(permanent);
        return call(313, messageBytes(request));
    }

    // A folder's new name or star.
    int updateFolder(qint64 node, const QString& name, bool starred)
    {
        parlo::DriveFolder content;
        content.set_name(name.toStdString());
        content.set_starred(starred);
        QByteArray cipher;
        m_drive.account()->encrypt(cipher, messageBytes(content), seededId(node), 4);
        parlo::DriveNode current;
        m_drive.server().node(seededId(node), &current);
        parlo::file::UpdateDriveNodeReq request;
        request.set_node_id(seededId(node).toStdString());
        request.set_update_time(current.update_time() + 1);
        request.set_content(cipher.toStdString());
        return call(316, messageBytes(request));
    }

    // The push of the nodes' state now, merged.
    void push(const QList<qint64>& nodes)
    {
        QStringList ids;
        for (qint64 node : nodes)
            ids.append(seededId(node));
        awaitMerged(m_drive, [&] { emit m_drive.manager->driveNodesChangeds(m_drive.server().push(ids)); });
    }

private:
    // -1 while the server holds the command's replies (the change is made).
    int call(int command, const QByteArray& bytes)
    {
        auto code = std::make_shared<int>(-1);
        m_drive.server().request(command, bytes, [code](int answer, const QByteArray&) { *code = answer; });
        return *code;
    }

    ManagedDrive& m_drive;
};

// The server's list from the kept offset, sent now and answered.
void listFromOffset(ManagedDrive& drive)
{
    TessaryDao* dao = drive.manager->getTessaryDao();
    QVERIFY(dao->listNodesFromService(dao->listNodeOffset()));
    QTRY_COMPARE_WITH_TIMEOUT(dao->listNodeOffset(), drive.server().lastOffset(), g_timeout);
}

// How many list requests from the offset reached the server.
int listsFrom(ManagedDrive& drive, qint64 offset)
{
    int count = 0;
    for (const auto& request : requestsOf<parlo::file::ListDriveNodesReq>(drive.server(), 315))
        count += request.offset() == offset ? 1 : 0;
    return count;
}

void verifyConvergedAcrossRestart(ManagedDrive& drive)
{
    VERIFY_CONVERGED(drive);
    drive.restart();
    QVERIFY(drive.waitForResume());
    VERIFY_CONVERGED(drive);
}

} // namespace

class TestTessaryReorder : public QObject
{
    Q_OBJECT

private slots:
    void listTakenAsOnePicture_data();
    void listTakenAsOnePicture();
    void serverDeleteTakesWhatItNames_data();
    void serverDeleteTakesWhatItNames();
    void answerAndNewerListOfContent_data();
    void answerAndNewerListOfContent();
    void secondMoveWhileFirstAnswerHeld_data();
    void secondMoveWhileFirstAnswerHeld();
    void deletedForGoodStaysGoneFromLateList();
    void placedIntoFolderOutOfSight_data();
    void placedIntoFolderOutOfSight();
    void refusedRenameAfterCrossedLists();
    void listOlderThanAnsweredMove();
    void lostListFromEarlierOffset();
    void deletedChildStaysOutOfFolderBuiltFromRows();
    void answeredMoveOvertakenIntoFolderOutOfSight_data();
    void answeredMoveOvertakenIntoFolderOutOfSight();
};

void TestTessaryReorder::listTakenAsOnePicture_data()
{
    QTest::addColumn<bool>("renameLast");
    // The list names nodes in the order of their last change.
    QTest::newRow("the list names C, then B") << false;
    QTest::newRow("the list names B, then C") << true;
}

// Another device moves C out of B to the top, then B into C (their pushes
// lost): in the server's new tree B lies in C, legal whatever order the
// list names them in.
void TestTessaryReorder::listTakenAsOnePicture()
{
    QFETCH(bool, renameLast);
    ManagedDrive drive;
    seedNested(drive);
    OtherDevice other(drive);
    QCOMPARE(other.move(12, drive.server().rootId()), 0);
    QCOMPARE(other.move(11, seededId(12)), 0);
    if (renameLast)
        QCOMPARE(other.updateFolder(12, QStringLiteral("C2"), false), 0);
    listFromOffset(drive);
    TessaryHandler* myCloud = drive.manager->getMyCloudHandler();
    QCOMPARE(myCloud->getNode(11)->fullPath(), (QList<qint64>{1, 12, 11}));
    QCOMPARE(myCloud->getNode(20)->fullPath(), (QList<qint64>{1, 12, 20}));
    verifyConvergedAcrossRestart(drive);
}

void TestTessaryReorder::serverDeleteTakesWhatItNames_data()
{
    QTest::addColumn<QString>("way");
    QTest::addColumn<bool>("survives");
    QTest::newRow("B moved out, its push lost, then A deleted for good") << "push missed" << true;
    QTest::newRow("offline: B moved out, A deleted for good, B trashed") << "offline" << true;
    QTest::newRow("a push that names only A, deleted with everything") << "push names A" << false;
    QTest::newRow("B moved out, then a late push puts it back into A") << "stale push" << true;
}

// Another device deletes A for good. What the drive still has inside A and
// the server did not delete with it (B, moved out before) is shown where
// the server has it, with C and deep.txt, also when the drive believed it
// in A since before its saved offset (a push late on its way); what the
// server did delete goes with its rows, also when the push named A alone.
void TestTessaryReorder::serverDeleteTakesWhatItNames()
{
    QFETCH(QString, way);
    QFETCH(bool, survives);
    ManagedDrive drive;
    seedNested(drive);
    DriveServer& server = drive.server();
    OtherDevice other(drive);
    TessaryHandler* myCloud = drive.manager->getMyCloudHandler();
    TessaryHandler* trash = drive.manager->getTrashHandler();
    if (way == "offline") {
        drive.served.disconnect();
        QCOMPARE(other.move(11, server.rootId()), 0);
        QCOMPARE(other.remove(10, true), 0);
        QCOMPARE(other.remove(11, false), 0);
        drive.served.reconnect();
        QVERIFY(drive.waitForResume());
        listFromOffset(drive);
    } else if (way == "stale push") {
        const QByteArray late = server.push({seededId(11)});
        QCOMPARE(other.move(11, server.rootId()), 0);
        listFromOffset(drive);
        QCOMPARE(myCloud->getNode(11)->fullPath(), (QList<qint64>{1, 11}));
        awaitMerged(drive, [&] { emit drive.manager->driveNodesChangeds(late); });
        QCOMPARE(myCloud->getNode(11)->fullPath(), (QList<qint64>{1, 10, 11}));
        QCOMPARE(other.remove(10, true), 0);
        other.push({10, 21});
        // Its list from the saved offset does not name B: the whole list
        // does.
        QTRY_VERIFY_WITH_TIMEOUT(myCloud->getNode(11) && myCloud->getNode(11)->fullPath() == QList<qint64>({1, 11}),
                                 g_timeout);
    } else {
        if (survives)
            QCOMPARE(other.move(11, server.rootId()), 0);
        QCOMPARE(other.remove(10, true), 0);
        other.push(way == "push names A" ? QList<qint64>{10} : QList<qint64>{10, 21});
        QCOMPARE(myCloud->getNode(10), nullptr);
        // The drive asks the server where the rest is.
        QTRY_COMPARE_WITH_TIMEOUT(drive.manager->getTessaryDao()->listNodeOffset(), server.lastOffset(), g_timeout);
    }
    TreeCheck::settle(drive);
    TessaryHandler* holder = way == "offline" ? trash : myCloud;
    const qint64 top = way == "offline" ? TessaryDao::getTrashLocalId() : TessaryDao::getRootLocalId();
    if (survives) {
        QVERIFY(holder->getNode(11));
        QVERIFY(holder->getNode(20));
        QCOMPARE(holder->getNode(20)->fullPath(), (QList<qint64>{top, 11, 12, 20}));
        QCOMPARE(drive.storedRow(20).localParentId, qint64(12));
        QCOMPARE(drive.storedRow(11).localParentId, top);
    } else {
        for (qint64 gone : {11, 12, 20})
            QCOMPARE(drive.storedRow(gone).localId, qint64(0));
    }
    QCOMPARE(drive.storedRow(10).localId, qint64(0));
    QCOMPARE(drive.storedRow(21).localId, qint64(0));
    verifyConvergedAcrossRestart(drive);
}

void TestTessaryReorder::answerAndNewerListOfContent_data()
{
    QTest::addColumn<bool>("rename");
    QTest::addColumn<bool>("listFirst");
    QTest::addColumn<bool>("refused");
    // Whether the drive ends with the other device's change.
    QTest::addColumn<bool>("othersWins");
    QTest::newRow("rename answered after a list sent later") << true << false << false << true;
    QTest::newRow("star answered after a list sent later") << false << false << false << true;
    QTest::newRow("rename answered after a list sent before it, telling another device's rename")
        << true << true << false << false;
    QTest::newRow("rename refused after another device's rename was listed") << true << false << true << true;
    QTest::newRow("star refused after another device's star was listed") << false << false << true << true;
}

// The user renames (or stars) D; its answer is held. Another device changes
// D after the server took the user's change, and a list sent later tells
// so before the answer comes: the drive ends with the other device's value,
// settled, and the user's next change does not send the old one again. A
// list sent before the user's change tells an older state (the other
// device's change made before it): the answer settles the user's. A
// refusal goes back to the newest value heard.
void TestTessaryReorder::answerAndNewerListOfContent()
{
    QFETCH(bool, rename);
    QFETCH(bool, listFirst);
    QFETCH(bool, refused);
    QFETCH(bool, othersWins);
    ManagedDrive drive;
    seedNested(drive);
    DriveServer& server = drive.server();
    FaultyTransport net(&server, drive.account());
    OtherDevice other(drive);
    TessaryHandler* myCloud = drive.manager->getMyCloudHandler();
    TessaryDao* dao = drive.manager->getTessaryDao();
    TessaryNode* d = myCloud->getNode(13);
    QSignalSpy errors(myCloud, &TessaryHandler::operationError);

    // The other device's star is the opposite of what the server holds.
    const bool othersStar = refused;
    auto otherChange = [&] {
        QCOMPARE(other.updateFolder(13, rename ? QStringLiteral("B2") : QStringLiteral("D"), rename ? false : othersStar),
                 0);
    };
    if (listFirst) {
        // Listed before the user's change, made after the other device's.
        otherChange();
        net.arm(315, FaultyTransport::Hold);
        QVERIFY(dao->listNodesFromService(dao->listNodeOffset()));
        QCOMPARE(net.heldCount(), 1);
    }
    if (refused) {
        // Refused, the server keeps the other device's change, made first.
        otherChange();
        server.holdReplies(316);
        net.arm(316, FaultyTransport::Refuse);
    } else {
        net.arm(316, FaultyTransport::Hold);
    }
    QVERIFY(rename ? myCloud->renameNode(13, QStringLiteral("notes")) : myCloud->setStarred(d, true));
    QTRY_COMPARE_WITH_TIMEOUT(server.heldReplyCount() + net.heldCount(), listFirst ? 2 : 1, g_timeout);
    if (listFirst) {
        // The list, then the answer.
        net.release();
    } else {
        if (!refused)
            otherChange();
        listFromOffset(drive);
        // Still the user's until the answer comes.
        QCOMPARE(d->name(), rename ? QStringLiteral("notes") : QStringLiteral("D"));
        QCOMPARE(d->starred(), !rename);
        server.releaseReplies(316);
        net.release();
    }
    QTRY_COMPARE_WITH_TIMEOUT(d->syncState(), qint64(SyncState_Finished), g_timeout);
    QCOMPARE(errors.size(), refused ? 1 : 0);
    QCOMPARE(d->name(), !rename ? QStringLiteral("D") : othersWins ? QStringLiteral("B2") : QStringLiteral("notes"));
    QCOMPARE(d->starred(), !rename && (othersWins ? othersStar : true));
    VERIFY_CONVERGED(drive);

    // The next change sends the name the drive shows.
    QVERIFY(rename ? myCloud->setStarred(d, !d->starred()) : myCloud->renameNode(13, QStringLiteral("later")));
    QTRY_COMPARE_WITH_TIMEOUT(d->syncState(), qint64(SyncState_Finished), g_timeout);
    QCOMPARE(serverName(drive, seededId(13)), d->name());
    verifyConvergedAcrossRestart(drive);
}

void TestTessaryReorder::secondMoveWhileFirstAnswerHeld_data()
{
    QTest::addColumn<bool>("reversed");
    QTest::newRow("answers in order") << false;
    QTest::newRow("the second move's answer first") << true;
}

// The user moves f.txt into D, a list names it there, the user moves it on
// into C, and both answers come late: f.txt ends in C, settled.
void TestTessaryReorder::secondMoveWhileFirstAnswerHeld()
{
    QFETCH(bool, reversed);
    ManagedDrive drive;
    seedNested(drive);
    DriveServer& server = drive.server();
    FaultyTransport net(&server, drive.account());
    TessaryHandler* myCloud = drive.manager->getMyCloudHandler();
    TessaryNode* f = myCloud->getNode(21);
    net.arm(314, FaultyTransport::Hold);
    QVERIFY(myCloud->moveNode(f, qobject_cast<TessaryFolder*>(myCloud->getNode(13))));
    QCOMPARE(net.heldCount(), 1);
    listFromOffset(drive);
    QCOMPARE(f->fullPath(), (QList<qint64>{1, 13, 21}));
    net.arm(314, FaultyTransport::Hold);
    QVERIFY(myCloud->moveNode(f, qobject_cast<TessaryFolder*>(myCloud->getNode(12))));
    QCOMPARE(net.heldCount(), 2);
    net.release(reversed);
    QTRY_COMPARE_WITH_TIMEOUT(f->syncState(), qint64(SyncState_Finished), g_timeout);
    QCOMPARE(f->fullPath(), (QList<qint64>{1, 10, 11, 12, 21}));
    QCOMPARE(serverParent(drive, seededId(21)), seededId(12));
    verifyConvergedAcrossRestart(drive);
}

// Another device renames T in the trash (its push lost); the drive's list
// from its saved offset is held; the user deletes T for good and the server
// confirms. The held list, answered now, names T as it was: it stays gone.
void TestTessaryReorder::deletedForGoodStaysGoneFromLateList()
{
    ManagedDrive drive;
    seedNested(drive);
    DriveServer& server = drive.server();
    FaultyTransport net(&server, drive.account());
    OtherDevice other(drive);
    TessaryHandler* trash = drive.manager->getTrashHandler();
    QCOMPARE(other.updateFolder(30, QStringLiteral("T2"), false), 0);
    net.arm(315, FaultyTransport::Hold);
    TessaryDao* dao = drive.manager->getTessaryDao();
    QVERIFY(dao->listNodesFromService(dao->listNodeOffset()));
    QCOMPARE(net.heldCount(), 1);

    QVERIFY(trash->deleteNode(trash->getNode(30), true));
    QTRY_VERIFY_WITH_TIMEOUT(drive.storedRow(30).localId == 0 && drive.storedRow(31).localId == 0, g_timeout);
    parlo::DriveNode t;
    QVERIFY(server.node(seededId(30), &t) && t.deleted());
    QSignalSpy counted(drive.manager->getMyCloudHandler(), &TessaryHandler::nodeCountChanged);
    net.release();
    QVERIFY(counted.wait(g_timeout));
    TreeCheck::settle(drive);
    QCOMPARE(trash->model()->count(), 0);
    QCOMPARE(trash->nodeByServerId(seededId(30)), nullptr);
    QCOMPARE(drive.storedRow(30).localId, qint64(0));
    listFromOffset(drive);
    verifyConvergedAcrossRestart(drive);
}

void TestTessaryReorder::placedIntoFolderOutOfSight_data()
{
    // What the other device does to C (inside B) after the delete of A.
    QTest::addColumn<QString>("change");
    // How the drive hears of it: "list" from its saved offset after the
    // delete's push (D named before B, C not at all), "pushes" one per
    // change, "one push" of that change alone and then the lists the drive
    // asks for, "whole list" one list from the saved offset.
    QTest::addColumn<QString>("way");
    QTest::newRow("folder D moved into C, a list") << "move D" << "list";
    QTest::newRow("file g.pdf moved into C, a list") << "move g.pdf" << "list";
    QTest::newRow("folder D moved into C, pushes") << "move D" << "pushes";
    QTest::newRow("file g.pdf moved into C, its push alone") << "move g.pdf" << "one push";
    QTest::newRow("folder D moved into C, one list with the delete") << "move D" << "whole list";
    QTest::newRow("C renamed and starred, its push alone") << "rename C" << "one push";
    QTest::newRow("a folder made in C, its push alone") << "make in C" << "one push";
}

// Offline, another device moves B out of A to the top, deletes A for good,
// changes something in C (inside B) and renames B. The delete's push comes
// first: the drive still believes B in A, so B waits out of sight until a
// list tells where it is. What the change puts into C, or changes of C,
// goes with C: it waits with C's rows and is shown where the server has it
// once B is placed, never at a place the server does not have, also after a
// restart.
void TestTessaryReorder::placedIntoFolderOutOfSight()
{
    QFETCH(QString, change);
    QFETCH(QString, way);
    ManagedDrive drive;
    drive.seedPool(20);
    seedTree(drive, {{10, 1, "A", Node_Folder},
                     {11, 10, "B", Node_Folder},
                     {12, 11, "C", Node_Folder},
                     {20, 12, "deep.txt"},
                     {21, 10, "f.txt"},
                     {13, 1, "D", Node_Folder},
                     {23, 13, "d.txt"},
                     {22, 1, "g.pdf"}});
    startListed(drive);
    DriveServer& server = drive.server();
    OtherDevice other(drive);
    TessaryHandler* myCloud = drive.manager->getMyCloudHandler();
    const QString made = QStringLiteral("made-elsewhere");
    // The node whose place or state the change sets.
    const QString changed = change == "move D" ? seededId(13)
        : change == "move g.pdf"              ? seededId(22)
        : change == "rename C"                ? seededId(12)
                                              : made;
    drive.served.disconnect();
    QCOMPARE(other.move(11, server.rootId()), 0);
    QCOMPARE(other.remove(10, true), 0);
    if (change == "rename C") {
        QCOMPARE(other.updateFolder(12, QStringLiteral("C2"), true), 0);
    } else if (change == "make in C") {
        parlo::DriveFolder content;
        content.set_name("E");
        QByteArray cipher;
        drive.account()->encrypt(cipher, messageBytes(content), made, 4);
        parlo::DriveNode node;
        node.set_node_id(made.toStdString());
        node.set_parent_id(seededId(12).toStdString());
        node.set_node_type(Node_Folder);
        node.set_content(cipher.toStdString());
        QVERIFY(server.addNode(node));
    } else {
        QCOMPARE(other.move(change == "move D" ? 13 : 22, seededId(12)), 0);
    }
    QCOMPARE(other.updateFolder(11, QStringLiteral("B2"), false), 0);
    drive.served.reconnect();
    QVERIFY(drive.waitForResume());

    TessaryDao* dao = drive.manager->getTessaryDao();
    const auto pushChanged = [&] {
        awaitMerged(drive, [&] { emit drive.manager->driveNodesChangeds(server.push({changed})); });
    };
    if (way == "whole list") {
        listFromOffset(drive);
    } else {
        // The lists the drive asks for to place what waits come after the
        // pushes.
        FaultyTransport net(&server, drive.account());
        net.holdAll(true);
        other.push({21, 10});
        QCOMPARE(myCloud->getNode(11), nullptr);
        if (way != "list") {
            pushChanged();
            // It waits with C, not at a place the server no longer has.
            QCOMPARE(myCloud->nodeByServerId(changed), nullptr);
            TreeCheck::settle(drive);
            const storage::TessaryInfo row = drive.store().infoWithNodeId(changed);
            QCOMPARE(row.localParentId, change == "rename C" ? qint64(11) : qint64(12));
            if (change == "rename C")
                QCOMPARE(row.name, QStringLiteral("C2"));
        }
        if (way == "pushes") {
            other.push({11});
            QVERIFY(myCloud->getNode(13));
            QCOMPARE(myCloud->getNode(13)->fullPath(), (QList<qint64>{1, 11, 12, 13}));
        }
        QTRY_VERIFY_WITH_TIMEOUT(net.heldCount() > 0, g_timeout);
        net.holdAll(false);
        net.release();
    }
    QTRY_COMPARE_WITH_TIMEOUT(dao->listNodeOffset(), server.lastOffset(), g_timeout);
    if (way == "list")
        listFromOffset(drive);
    QTRY_VERIFY_WITH_TIMEOUT(myCloud->getNode(11) && myCloud->nodeByServerId(changed), g_timeout);
    TreeCheck::settle(drive);
    TessaryNode* node = myCloud->nodeByServerId(changed);
    QCOMPARE(myCloud->getNode(11)->name(), QStringLiteral("B2"));
    if (change == "rename C") {
        QCOMPARE(node->fullPath(), (QList<qint64>{1, 11, 12}));
        QCOMPARE(node->name(), QStringLiteral("C2"));
        QVERIFY(node->starred());
        QVERIFY(drive.manager->getStarredHandler()->getNode(12));
    } else {
        QCOMPARE(node->fullPath(), (QList<qint64>{1, 11, 12, node->localId()}));
        QCOMPARE(drive.storedRow(node->localId()).localParentId, qint64(12));
    }
    if (change == "move D")
        QCOMPARE(myCloud->getNode(23)->fullPath(), (QList<qint64>{1, 11, 12, 13, 23}));
    verifyConvergedAcrossRestart(drive);
}

// The user renames D, a change the server will refuse. Two lists go out
// while its answer waits: the first names D as another device renamed it
// first (D1), with more of the list to follow; the second, sent after that
// device renamed D again (B2), is answered first. The older list does not
// replace the name the newer one told: refused, D shows B2, settled, also
// after a restart.
void TestTessaryReorder::refusedRenameAfterCrossedLists()
{
    ManagedDrive drive;
    seedNested(drive);
    DriveServer& server = drive.server();
    FaultyTransport net(&server, drive.account());
    OtherDevice other(drive);
    TessaryHandler* myCloud = drive.manager->getMyCloudHandler();
    TessaryDao* dao = drive.manager->getTessaryDao();
    TessaryNode* d = myCloud->getNode(13);
    QSignalSpy errors(myCloud, &TessaryHandler::operationError);
    QCOMPARE(other.updateFolder(13, QStringLiteral("D1"), false), 0);
    QCOMPARE(other.updateFolder(10, QStringLiteral("A1"), false), 0);
    server.holdReplies(316);
    net.arm(316, FaultyTransport::Refuse);
    QVERIFY(myCloud->renameNode(13, QStringLiteral("notes")));
    QTRY_COMPARE_WITH_TIMEOUT(server.heldReplyCount(), 1, g_timeout);

    net.holdAll(true);
    // The first list's page names D alone; A follows on the next.
    server.setPageSize(1);
    QVERIFY(dao->listNodesFromService(dao->listNodeOffset()));
    server.setPageSize(100);
    // Made; its answer waits with the refusal.
    other.updateFolder(13, QStringLiteral("B2"), false);
    QVERIFY(dao->listNodesFromService(dao->listNodeOffset()));
    QCOMPARE(net.heldCount(), 2);
    net.releaseOne(true);
    net.releaseOne(false);
    // The older list merged: it asked for its next page.
    QTRY_COMPARE_WITH_TIMEOUT(net.heldCount(), 1, g_timeout);
    QCOMPARE(d->name(), QStringLiteral("notes"));

    QCOMPARE(server.releaseReplies(316), 2);
    QTRY_COMPARE_WITH_TIMEOUT(errors.size(), 1, g_timeout);
    QCOMPARE(d->name(), QStringLiteral("B2"));
    QCOMPARE(d->syncState(), qint64(SyncState_Finished));
    net.holdAll(false);
    net.release();
    QTRY_COMPARE_WITH_TIMEOUT(dao->listNodeOffset(), server.lastOffset(), g_timeout);
    QCOMPARE(d->name(), QStringLiteral("B2"));
    verifyConvergedAcrossRestart(drive);
}

// Another device renames C while the drive's list from its offset is held;
// the user moves C into D and the server takes it; then the held list
// comes, telling C at its old place. It does not take C back: a list from
// the same offset is asked again, and C shows both changes.
void TestTessaryReorder::listOlderThanAnsweredMove()
{
    ManagedDrive drive;
    seedNested(drive);
    DriveServer& server = drive.server();
    FaultyTransport net(&server, drive.account());
    OtherDevice other(drive);
    TessaryHandler* myCloud = drive.manager->getMyCloudHandler();
    TessaryDao* dao = drive.manager->getTessaryDao();
    TessaryNode* c = myCloud->getNode(12);
    const qint64 offset = dao->listNodeOffset();
    QCOMPARE(other.updateFolder(12, QStringLiteral("C2"), false), 0);
    net.arm(315, FaultyTransport::Hold);
    QVERIFY(dao->listNodesFromService(offset));
    QCOMPARE(net.heldCount(), 1);

    QVERIFY(myCloud->moveNode(c, qobject_cast<TessaryFolder*>(myCloud->getNode(13))));
    QTRY_COMPARE_WITH_TIMEOUT(c->syncState(), qint64(SyncState_Finished), g_timeout);
    QCOMPARE(serverParent(drive, seededId(12)), seededId(13));
    QCOMPARE(listsFrom(drive, offset), 1);
    net.release();
    QTRY_COMPARE_WITH_TIMEOUT(listsFrom(drive, offset), 2, g_timeout);
    QTRY_COMPARE_WITH_TIMEOUT(c->name(), QStringLiteral("C2"), g_timeout);
    QCOMPARE(c->fullPath(), (QList<qint64>{1, 13, 12}));
    QTRY_COMPARE_WITH_TIMEOUT(dao->listNodeOffset(), server.lastOffset(), g_timeout);
    verifyConvergedAcrossRestart(drive);
}

// Lists from the offsets N and M > N are out: the request from N is lost
// (the loss told late), the one from M answered. What changed between N and
// M is in no list answered so far: a list from N is asked again, and that
// change is shown.
void TestTessaryReorder::lostListFromEarlierOffset()
{
    ManagedDrive drive;
    seedNested(drive);
    DriveServer& server = drive.server();
    FaultyTransport net(&server, drive.account());
    OtherDevice other(drive);
    TessaryHandler* myCloud = drive.manager->getMyCloudHandler();
    TessaryDao* dao = drive.manager->getTessaryDao();
    const qint64 n = dao->listNodeOffset();
    QCOMPARE(other.updateFolder(13, QStringLiteral("D2"), false), 0);
    const qint64 m = server.lastOffset();
    QCOMPARE(other.updateFolder(12, QStringLiteral("C2"), false), 0);
    net.arm(315, FaultyTransport::LoseRequestLate);
    net.arm(315, FaultyTransport::Hold);
    QVERIFY(dao->listNodesFromService(n));
    QVERIFY(dao->listNodesFromService(m));
    QCOMPARE(net.heldCount(), 2);
    // The loss, then the answer from M.
    net.release();
    QTRY_COMPARE_WITH_TIMEOUT(listsFrom(drive, n), 1, g_timeout);
    QTRY_COMPARE_WITH_TIMEOUT(myCloud->getNode(13)->name(), QStringLiteral("D2"), g_timeout);
    QCOMPARE(myCloud->getNode(12)->name(), QStringLiteral("C2"));
    QTRY_COMPARE_WITH_TIMEOUT(dao->listNodeOffset(), server.lastOffset(), g_timeout);
    verifyConvergedAcrossRestart(drive);
}

// In the trash, the user deletes c.txt (in F, in A) for good while
// offline: its row stays, marked deleted, until the server confirms.
// Another device moves F out of A to the top and deletes A for good; the
// push of the delete keeps F out of sight. A list then tells F at the top:
// F is built from its rows without c.txt, whose row stays marked until the
// server answers the delete sent again.
void TestTessaryReorder::deletedChildStaysOutOfFolderBuiltFromRows()
{
    ManagedDrive drive;
    drive.seedPool(20);
    seedTree(drive, {{10, 1, "A", Node_Folder}, {11, 10, "F", Node_Folder}, {20, 11, "c.txt"}, {21, 11, "e.txt"}});
    startListed(drive);
    DriveServer& server = drive.server();
    OtherDevice other(drive);
    TessaryHandler* myCloud = drive.manager->getMyCloudHandler();
    TessaryHandler* trash = drive.manager->getTrashHandler();
    QVERIFY(myCloud->deleteNode(myCloud->getNode(10), false));
    drive.manager->getTessaryDao()->deleteTimeout({}, false);
    QTRY_COMPARE_WITH_TIMEOUT(trash->getNode(10) ? trash->getNode(10)->syncState() : -1, qint64(SyncState_Finished),
                              g_timeout);

    drive.served.disconnect();
    trash->deleteCompletely(qobject_cast<TessaryFolder*>(trash->getNode(11)), {20});
    QCOMPARE(trash->getNode(20), nullptr);
    QVERIFY(TessaryDao::isDeletedOfDbInfo(drive.storedRow(20)));
    QCOMPARE(other.move(11, server.rootId()), 0);
    QCOMPARE(other.remove(10, true), 0);
    other.push({10});
    QCOMPARE(trash->getNode(11), nullptr);
    QCOMPARE(myCloud->getNode(11), nullptr);
    {
        // Lists reach the server again; the resume waits for the reconnect.
        FaultyTransport net(&server, drive.account());
        listFromOffset(drive);
    }
    QVERIFY(myCloud->getNode(21));
    QCOMPARE(myCloud->getNode(21)->fullPath(), (QList<qint64>{1, 11, 21}));
    QCOMPARE(myCloud->getNode(20), nullptr);
    QCOMPARE(trash->getNode(20), nullptr);
    QVERIFY(TessaryDao::isDeletedOfDbInfo(drive.storedRow(20)));

    server.holdReplies(313);
    drive.served.reconnect();
    QVERIFY(drive.waitForResume());
    QTRY_COMPARE_WITH_TIMEOUT(server.heldReplyCount(), 1, g_timeout);
    QVERIFY(TessaryDao::isDeletedOfDbInfo(drive.storedRow(20)));
    QCOMPARE(server.releaseReplies(313), 1);
    QTRY_COMPARE_WITH_TIMEOUT(drive.storedRow(20).localId, qint64(0), g_timeout);
    listFromOffset(drive);
    QCOMPARE(myCloud->getNode(20), nullptr);
    verifyConvergedAcrossRestart(drive);
}

void TestTessaryReorder::answeredMoveOvertakenIntoFolderOutOfSight_data()
{
    QTest::addColumn<bool>("refused");
    QTest::newRow("the move taken") << false;
    QTest::newRow("the move refused") << true;
}

// The delete's push of A keeps B out of sight (the list that places it
// waits). The user moves g.pdf into D; another device then moves it into C,
// inside B, and its push comes before the answer to the user's move. The
// answer, taken or refused, does not leave g.pdf in D: it goes where the
// server has it, with C, and is shown there once B is placed.
void TestTessaryReorder::answeredMoveOvertakenIntoFolderOutOfSight()
{
    QFETCH(bool, refused);
    ManagedDrive drive;
    drive.seedPool(20);
    seedTree(drive, {{10, 1, "A", Node_Folder},
                     {11, 10, "B", Node_Folder},
                     {12, 11, "C", Node_Folder},
                     {13, 1, "D", Node_Folder},
                     {22, 1, "g.pdf"}});
    startListed(drive);
    DriveServer& server = drive.server();
    OtherDevice other(drive);
    TessaryHandler* myCloud = drive.manager->getMyCloudHandler();
    FaultyTransport net(&server, drive.account());
    QCOMPARE(other.move(11, server.rootId()), 0);
    QCOMPARE(other.remove(10, true), 0);
    net.holdAll(true);
    other.push({10});
    QCOMPARE(myCloud->getNode(11), nullptr);
    QSignalSpy errors(myCloud, &TessaryHandler::operationError);
    if (refused) {
        server.holdReplies(314);
        net.arm(314, FaultyTransport::Refuse);
    }
    QVERIFY(myCloud->moveNode(myCloud->getNode(22), qobject_cast<TessaryFolder*>(myCloud->getNode(13))));
    // Made; with a refusal held, its answer waits too.
    other.move(22, seededId(12));
    other.push({22});
    QCOMPARE(myCloud->getNode(22)->fullPath(), (QList<qint64>{1, 13, 22}));
    if (refused)
        QCOMPARE(server.releaseReplies(314), 2);
    else
        net.releaseOne(true); // the newest held reply: the move's answer
    QTRY_COMPARE_WITH_TIMEOUT(myCloud->getNode(22), nullptr, g_timeout);
    QCOMPARE(errors.size(), refused ? 1 : 0);
    QCOMPARE(drive.storedRow(22).localParentId, qint64(12));

    net.holdAll(false);
    net.release();
    QTRY_VERIFY_WITH_TIMEOUT(myCloud->getNode(22), g_timeout);
    QCOMPARE(myCloud->getNode(22)->fullPath(), (QList<qint64>{1, 11, 12, 22}));
    QTRY_COMPARE_WITH_TIMEOUT(drive.manager->getTessaryDao()->listNodeOffset(), server.lastOffset(), g_timeout);
    verifyConvergedAcrossRestart(drive);
}

QTEST_GUILESS_MAIN(TestTessaryReorder)
#include "tst_tessaryreorder.moc"
