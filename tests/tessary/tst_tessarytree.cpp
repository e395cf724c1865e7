// The drive stays one tree under server messages and user steps that would
// break it: each case is a sequence that once left a node in two folders, a
// node shown in one folder and stored in another, a stored cycle, rows
// without their parent, or a freed node still listed by a page. After each,
// the tree is checked in memory, in the store and across a restart, where
// the drive must show what it showed before.
#include "tessarytesttree.h"
#include "tessarytreecheck.h"

#include "drivenotif.pb.h"

#include <QRegularExpression>
#include <QSignalSpy>

using namespace TessaryDefine;

namespace {

// A hang guard: a loaded sanitizer run takes seconds for a drive's round trip.
constexpr int g_timeout = 60000;

// A/B/C/deep.txt, A/f.txt, D, g.pdf, and T/t.txt in the trash.
QList<TreeNode> startTree()
{
    return {{4, 1, QStringLiteral("A"), Node_Folder},      {5, 4, QStringLiteral("B"), Node_Folder},
            {6, 5, QStringLiteral("C"), Node_Folder},      {7, 6, QStringLiteral("deep.txt"), Node_File},
            {8, 4, QStringLiteral("f.txt"), Node_File},    {9, 1, QStringLiteral("D"), Node_Folder},
            {10, 1, QStringLiteral("g.pdf"), Node_File},   {11, 2, QStringLiteral("T"), Node_Folder},
            {12, 11, QStringLiteral("t.txt"), Node_File}};
}

// A server node as another device left it, sealed with its own key.
parlo::DriveNode sealed(ManagedDrive& drive, const QString& id, const QString& parent, int type, const QString& name,
                        qint64 recycledTime = 0, bool deleted = false)
{
    parlo::DriveNode node;
    node.set_node_id(id.toStdString());
    node.set_parent_id(parent.toStdString());
    node.set_node_type(type);
    node.set_deleted(deleted);
    node.set_recycled_time(recycledTime);
    node.set_create_time(1700000000000);
    node.set_update_time(1700000009999);
    QByteArray plain;
    if (type == Node_File) {
        parlo::DriveFile file;
        file.set_name(name.toStdString());
        plain = messageBytes(file);
    } else {
        parlo::DriveFolder folder;
        folder.set_name(name.toStdString());
        plain = messageBytes(folder);
    }
    QByteArray cipher;
    drive.account()->encrypt(cipher, plain, id, 4);
    node.set_content(cipher.toStdString());
    return node;
}

// Hands the nodes over as one push and waits until they are merged.
void push(ManagedDrive& drive, const QList<parlo::DriveNode>& nodes)
{
    parlo::notif::DriveNodeUpdatedNotif notif;
    for (const parlo::DriveNode& node : nodes)
        *notif.add_drive_nodes() = node;
    awaitMerged(drive, [&] { emit drive.manager->driveNodesChangeds(messageBytes(notif)); });
}

QString id(qint64 localId)
{
    return seededId(localId);
}

// A folder N the user makes in D; the server holds its create and refuses
// it ("parent not found") once released.
TessaryFolder* newFolderToRefuse(ManagedDrive& drive)
{
    TessaryHandler* myCloud = drive.manager->getMyCloudHandler();
    drive.server().holdReplies(312);
    drive.server().overrideNextReply(312, 1, QByteArrayLiteral("parent not found"));
    auto* d = qobject_cast<TessaryFolder*>(myCloud->getNode(9));
    if (!d || !myCloud->addFolderNode(QStringLiteral("N"), d) || d->childCount() != 1)
        return nullptr;
    auto* made = qobject_cast<TessaryFolder*>(d->getNodes().first());
    if (!QTest::qWaitFor([&] { return drive.server().heldReplyCount() == 1; }, g_timeout))
        return nullptr;
    return made;
}

} // namespace

class TestTessaryTree : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void staysOneTree_data();
    void staysOneTree();
    void releasedFolderLeavesTheTrashPage();
    void moveIntoNewFolderAcrossRestart();
    void moveIntoRefusedFolderReturns();

private:
    std::unique_ptr<ManagedDrive> m_drive;
};

void TestTessaryTree::init()
{
    m_drive = std::make_unique<ManagedDrive>();
    seedTree(*m_drive, startTree());
    startListed(*m_drive);
    m_drive->setBatchDelay(0);
}

void TestTessaryTree::cleanup()
{
    // The teardown is part of every case: nothing a page lists was freed
    // before it (ASan).
    m_drive.reset();
}

void TestTessaryTree::staysOneTree_data()
{
    QTest::addColumn<QString>("steps");
    // Where the node the case is about ends: the path of local ids, and the
    // page ("my drive", "trash", "" when it is gone, "waiting" when only its
    // row is kept, under the temporary row).
    QTest::addColumn<qint64>("node");
    QTest::addColumn<QString>("page");
    QTest::addColumn<QList<qint64>>("path");

    QTest::newRow("file moved into a folder in the trash") << "g.pdf into T" << qint64(10) << "trash"
                                                           << QList<qint64>{2, 11, 10};
    QTest::newRow("file moved into a folder whose delete is pending")
        << "delete D, g.pdf into D" << qint64(10) << "trash" << QList<qint64>{2, 9, 10};
    QTest::newRow("file moved into a folder whose delete is then undone")
        << "delete D, g.pdf into D, undo" << qint64(10) << "my drive" << QList<qint64>{1, 9, 10};
    QTest::newRow("folder whose delete is pending listed where the server has it, then undone")
        << "delete D, D listed, undo" << qint64(9) << "my drive" << QList<qint64>{1, 9};
    QTest::newRow("folder under a file") << "D under g.pdf" << qint64(9) << "my drive" << QList<qint64>{1, 9};
    QTest::newRow("new file under a file") << "x1 under g.pdf" << qint64(0) << "" << QList<qint64>{};
    QTest::newRow("stored parent cycle through a new file in the trash")
        << "x1 into T, T into C, A under x1" << qint64(4) << "my drive" << QList<qint64>{1, 4};
    QTest::newRow("folder restored by the server, then a file inside it moved")
        << "T into C, t.txt into B" << qint64(12) << "my drive" << QList<qint64>{1, 4, 5, 12};
    QTest::newRow("folder trashed by the server takes its contents along")
        << "A into the trash" << qint64(7) << "trash" << QList<qint64>{2, 4, 5, 6, 7};
    QTest::newRow("file recycled under a folder of my drive") << "g.pdf recycled in D" << qint64(10) << "trash"
                                                              << QList<qint64>{2, 10};
    QTest::newRow("one push names a new id in the trash, then in my drive")
        << "x9 into T, x9 into A" << qint64(0) << "my drive" << QList<qint64>{};
    QTest::newRow("one push names a new id under an unknown folder, then in my drive")
        << "x9 under x7, x9 into A" << qint64(0) << "my drive" << QList<qint64>{};
    // What the push does not name deleted may be elsewhere on the server:
    // off every page, its row waits for a list to tell where.
    QTest::newRow("folder deleted without its contents listed") << "A deleted" << qint64(7) << "waiting"
                                                                << QList<qint64>{};
    QTest::newRow("folder in the trash deleted without its contents listed")
        << "T deleted" << qint64(12) << "waiting" << QList<qint64>{};
    QTest::newRow("one push names a new id under an unknown folder, then in my drive, then brings the folder")
        << "x9 under x7, x9 into A, x7 at the top" << qint64(0) << "my drive" << QList<qint64>{};
    QTest::newRow("renamed folder under a file") << "D renamed under g.pdf" << qint64(9) << "my drive"
                                                 << QList<qint64>{1, 9};
    QTest::newRow("file moved into a folder the same push deletes")
        << "A listed, A deleted, g.pdf into A" << qint64(10) << "my drive" << QList<qint64>{1, 10};
    QTest::newRow("node of an unknown type pushed into the trash") << "x1 of type 7 in the trash" << qint64(0)
                                                                   << "" << QList<qint64>{};
}

void TestTessaryTree::staysOneTree()
{
    QFETCH(QString, steps);
    QFETCH(qint64, node);
    QFETCH(QString, page);
    QFETCH(QList<qint64>, path);
    ManagedDrive& drive = *m_drive;
    TessaryHandler* myCloud = drive.manager->getMyCloudHandler();
    TessaryHandler* trash = drive.manager->getTrashHandler();
    const QString root = drive.server().rootId();
    const QString trashId = drive.server().trashId();

    if (steps == "g.pdf into T") {
        push(drive, {sealed(drive, id(10), id(11), Node_File, "g.pdf")});
    } else if (steps.startsWith("delete D, g.pdf into D")) {
        QVERIFY(myCloud->deleteNode(myCloud->getNode(9), false));
        push(drive, {sealed(drive, id(10), id(9), Node_File, "g.pdf")});
        if (steps.endsWith("undo"))
            myCloud->undoDelete();
    } else if (steps == "delete D, D listed, undo") {
        QVERIFY(myCloud->deleteNode(myCloud->getNode(9), false));
        push(drive, {sealed(drive, id(9), root, Node_Folder, "D")});
        QCOMPARE(trash->getNode(9)->fullPath(), (QList<qint64>{2, 9}));
        myCloud->undoDelete();
    } else if (steps == "D under g.pdf") {
        push(drive, {sealed(drive, id(9), id(10), Node_Folder, "D")});
    } else if (steps == "x1 under g.pdf") {
        push(drive, {sealed(drive, "x1", id(10), Node_File, "x1.txt")});
        QCOMPARE(myCloud->nodeByServerId("x1"), nullptr);
    } else if (steps == "x1 into T, T into C, A under x1") {
        push(drive, {sealed(drive, "x1", id(11), Node_File, "x1.txt")});
        push(drive, {sealed(drive, id(11), id(6), Node_Folder, "T")});
        push(drive, {sealed(drive, id(4), "x1", Node_Folder, "A")});
        TessaryNode* x1 = myCloud->nodeByServerId("x1");
        QVERIFY(x1);
        QCOMPARE(x1->fullPath(), (QList<qint64>{1, 4, 5, 6, 11, x1->localId()}));
    } else if (steps == "T into C, t.txt into B") {
        push(drive, {sealed(drive, id(11), id(6), Node_Folder, "T")});
        TessaryNode* t = myCloud->getNode(12);
        QVERIFY(t);
        QCOMPARE(t->fullPath(), (QList<qint64>{1, 4, 5, 6, 11, 12}));
        QVERIFY(myCloud->moveNode(t, qobject_cast<TessaryFolder*>(myCloud->getNode(5))));
    } else if (steps == "A into the trash") {
        push(drive, {sealed(drive, id(4), trashId, Node_Folder, "A", 1700000005000)});
        QCOMPARE(myCloud->getNode(7), nullptr);
    } else if (steps == "g.pdf recycled in D") {
        push(drive, {sealed(drive, id(10), id(9), Node_File, "g.pdf", 1700000005000)});
    } else if (steps == "x9 into T, x9 into A") {
        push(drive, {sealed(drive, "x9", id(11), Node_File, "dup.txt"), sealed(drive, "x9", id(4), Node_File, "dup.txt")});
        TessaryNode* x9 = myCloud->nodeByServerId("x9");
        QVERIFY(x9);
        QCOMPARE(x9->fullPath(), (QList<qint64>{1, 4, x9->localId()}));
    } else if (steps == "x9 under x7, x9 into A") {
        push(drive, {sealed(drive, "x9", "x7", Node_File, "dup.txt"), sealed(drive, "x9", id(4), Node_File, "dup.txt")});
        QVERIFY(myCloud->nodeByServerId("x9"));
    } else if (steps == "A deleted") {
        push(drive, {sealed(drive, id(4), root, Node_Folder, "A", 0, true)});
    } else if (steps == "T deleted") {
        push(drive, {sealed(drive, id(11), trashId, Node_Folder, "T", 1700000005000, true)});
    } else if (steps == "x9 under x7, x9 into A, x7 at the top") {
        push(drive, {sealed(drive, "x9", "x7", Node_File, "dup.txt"), sealed(drive, "x9", id(4), Node_File, "dup.txt"),
                     sealed(drive, "x7", root, Node_Folder, "X7")});
        TessaryNode* x9 = myCloud->nodeByServerId("x9");
        QVERIFY(x9);
        QCOMPARE(x9->fullPath(), (QList<qint64>{1, 4, x9->localId()}));
        auto* x7 = qobject_cast<TessaryFolder*>(myCloud->nodeByServerId("x7"));
        QVERIFY(x7);
        QCOMPARE(x7->childCount(), 0);
    } else if (steps == "D renamed under g.pdf") {
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("refused server node seed-9: its parent is a file"));
        push(drive, {sealed(drive, id(9), id(10), Node_Folder, "D2")});
        QCOMPARE(myCloud->getNode(9)->name(), QStringLiteral("D"));
        QCOMPARE(myCloud->getNode(9)->parentId(), root);
        QCOMPARE(drive.storedRow(9).name, QStringLiteral("D"));
    } else if (steps == "A listed, A deleted, g.pdf into A") {
        // g.pdf stays where it is shown, in its row too.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("refused server node seed-10: no folder shows"));
        push(drive, {sealed(drive, id(4), root, Node_Folder, "A"), sealed(drive, id(4), root, Node_Folder, "A", 0, true),
                     sealed(drive, id(10), id(4), Node_File, "g.pdf")});
    } else if (steps == "x1 of type 7 in the trash") {
        push(drive, {sealed(drive, "x1", trashId, 7, "odd", 1700000005000)});
        QCOMPARE(trash->model()->count(), 1);
    } else {
        QFAIL("no such case");
    }
    QVERIFY(drive.waitForResume());

    if (node != 0) {
        TessaryNode* shown = page == "my drive" ? myCloud->getNode(node) : page == "trash" ? trash->getNode(node) : nullptr;
        if (page.isEmpty() || page == "waiting") {
            QCOMPARE(myCloud->getNode(node), nullptr);
            QCOMPARE(trash->getNode(node), nullptr);
            QCOMPARE(drive.storedRow(node).localId, page.isEmpty() ? 0 : node);
            if (!page.isEmpty())
                QVERIFY(drive.store().path(node).startsWith(QLatin1String("/3/")));
        } else {
            QVERIFY(shown);
            QCOMPARE(shown->fullPath(), path);
            QCOMPARE(drive.storedRow(node).localParentId, path.at(path.size() - 2));
        }
    }
    const QStringList broken = TreeCheck::violationsAcrossRestart(drive);
    QVERIFY2(broken.isEmpty(), qPrintable(broken.join(QLatin1Char('\n'))));
}

void TestTessaryTree::releasedFolderLeavesTheTrashPage()
{
    // A folder the user made in D, whose create the server refuses after
    // another device trashed D: the new folder goes, and the trash page's D
    // no longer lists it (the teardown reaches every listed node).
    ManagedDrive& drive = *m_drive;
    TessaryHandler* myCloud = drive.manager->getMyCloudHandler();
    TessaryHandler* trash = drive.manager->getTrashHandler();
    TessaryFolder* made = newFolderToRefuse(drive);
    QVERIFY(made);
    auto* d = qobject_cast<TessaryFolder*>(myCloud->getNode(9));
    const qint64 madeId = made->localId();
    push(drive, {sealed(drive, id(9), drive.server().trashId(), Node_Folder, "D", 1700000005000)});
    QCOMPARE(trash->getNode(madeId), made);
    QCOMPARE(made->fullPath(), (QList<qint64>{2, 9, madeId}));
    drive.server().releaseReplies(312);
    QTRY_COMPARE_WITH_TIMEOUT(d->childCount(), 0, g_timeout);
    QCOMPARE(trash->getNode(madeId), nullptr);
    const QStringList broken = TreeCheck::violationsAcrossRestart(drive);
    QVERIFY2(broken.isEmpty(), qPrintable(broken.join(QLatin1Char('\n'))));
}

void TestTessaryTree::moveIntoNewFolderAcrossRestart()
{
    // The program quits before the create of a new folder went out, with a
    // file moved into it: after the start the file is still in it, and the
    // server ends up with both. The trash page's resume run, which also
    // sends what waits on my drive, is done before my drive's run queues
    // the folder's create.
    ManagedDrive& drive = *m_drive;
    // Server ids at hand: the folder has its id before its create goes out,
    // and the move names it.
    drive.seedPool(5);
    drive.restart();
    QVERIFY(drive.waitForResume());
    drive.setBatchDelay(60000);
    TessaryHandler* myCloud = drive.manager->getMyCloudHandler();
    auto* a = qobject_cast<TessaryFolder*>(myCloud->getNode(4));
    QVERIFY(myCloud->addFolderNode(QStringLiteral("N"), a));
    TessaryFolder* n = nullptr;
    for (TessaryNode* child : a->getNodes()) {
        if (child->name() == QLatin1String("N"))
            n = qobject_cast<TessaryFolder*>(child);
    }
    QVERIFY(n);
    QVERIFY(!n->nodeId().isEmpty());
    const qint64 nId = n->localId();
    myCloud->moveNode(myCloud->getNode(8), n);
    QCOMPARE(myCloud->getNode(8)->fullPath(), (QList<qint64>{1, 4, nId, 8}));

    TreeCheck::settle(drive);
    delete drive.manager;
    drive.start(false);
    drive.setBatchDelay(0);
    myCloud = drive.manager->getMyCloudHandler();
    TessaryHandler* trash = drive.manager->getTrashHandler();
    myCloud->setResumeHeld(true);
    trash->setResumeHeld(true);
    drive.init();
    QTRY_VERIFY_WITH_TIMEOUT(myCloud->resumeWaiting() && trash->resumeWaiting(), g_timeout);
    trash->setResumeHeld(false);
    QVERIFY(!trash->resumeRunning());
    QCOMPARE(drive.server().requestCount(314), 0);
    myCloud->setResumeHeld(false);
    QVERIFY(drive.waitForResume());
    QTRY_COMPARE_WITH_TIMEOUT(serverParent(drive, seededId(8)), myCloud->getNode(nId)->nodeId(), g_timeout);
    QCOMPARE(myCloud->getNode(8)->fullPath(), (QList<qint64>{1, 4, nId, 8}));
    const QStringList broken = TreeCheck::violationsAcrossRestart(drive);
    QVERIFY2(broken.isEmpty(), qPrintable(broken.join(QLatin1Char('\n'))));
}

void TestTessaryTree::moveIntoRefusedFolderReturns()
{
    // Files moved into a new folder whose create the server refuses: the
    // folder goes, and what the server has goes back where it has it, from
    // my drive and from the trash.
    ManagedDrive& drive = *m_drive;
    TessaryHandler* myCloud = drive.manager->getMyCloudHandler();
    TessaryHandler* trash = drive.manager->getTrashHandler();
    TessaryFolder* n = newFolderToRefuse(drive);
    QVERIFY(n);
    auto* d = qobject_cast<TessaryFolder*>(myCloud->getNode(9));
    const qint64 nId = n->localId();
    myCloud->moveNode(myCloud->getNode(8), n);
    TessaryFolder* t = qobject_cast<TessaryFolder*>(trash->getNode(11));
    QVERIFY(t);
    trash->moveNode(t, n);
    QCOMPARE(n->childCount(), 2);
    drive.server().releaseReplies(312);
    QTRY_COMPARE_WITH_TIMEOUT(d->childCount(), 0, g_timeout);
    QCOMPARE(myCloud->getNode(nId), nullptr);
    QCOMPARE(myCloud->getNode(8)->fullPath(), (QList<qint64>{1, 4, 8}));
    QCOMPARE(drive.storedRow(8).localParentId, 4);
    QCOMPARE(trash->getNode(11), t);
    QCOMPARE(t->fullPath(), (QList<qint64>{2, 11}));
    QCOMPARE(drive.storedRow(12).localParentId, 11);
    const QStringList broken = TreeCheck::violationsAcrossRestart(drive);
    QVERIFY2(broken.isEmpty(), qPrintable(broken.join(QLatin1Char('\n'))));
}

QTEST_GUILESS_MAIN(TestTessaryTree)
#include "tst_tessarytree.moc"
