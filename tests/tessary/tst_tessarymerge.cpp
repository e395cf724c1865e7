// The merge of server node lists and pushes into the store and the pages,
// over the local drive server and a real store: a first list with a child
// before its folder, pushes that star, rename, move, trash and delete, a node
// deleted by another device while pages, the selection and the workers
// still point at it, orphans, contents that do not decrypt, local changes
// the server has not confirmed yet, and two clients of one account that
// must end up showing the same drive.
#include "tessarymergefeed.h"
#include "tessarytesttree.h"

#include "drivenotif.pb.h"
#include "tidewellhandler.h"

#include <QDir>
#include <QPointer>
#include <QRegularExpression>
#include <QSemaphore>
#include <QSignalSpy>
#include <QThreadPool>

using namespace TessaryDefine;

namespace {

// A hang guard: a loaded sanitizer run takes seconds for a drive's round trip.
constexpr int g_timeout = 60000;

constexpr qint64 g_t0 = 1700000000000;

// A node as another device of the account made it: its content encrypted
// with a node key this account holds.
parlo::DriveNode serverNode(AccountBase* account, const QString& id, const QString& parent, int type,
                            const QString& name, bool starred = false)
{
    parlo::DriveNode node;
    node.set_node_id(id.toStdString());
    node.set_parent_id(parent.toStdString());
    node.set_node_type(type);
    node.set_create_time(g_t0);
    node.set_update_time(g_t0);
    std::string plain;
    if (type == Node_File) {
        parlo::DriveFile file;
        file.set_name(name.toStdString());
        file.set_starred(starred);
        plain = file.SerializeAsString();
    } else {
        parlo::DriveFolder folder;
        folder.set_name(name.toStdString());
        folder.set_starred(starred);
        plain = folder.SerializeAsString();
    }
    QByteArray cipher;
    account->encrypt(cipher, QByteArray::fromStdString(plain), id, 4);
    node.set_content(cipher.constData(), size_t(cipher.size()));
    return node;
}

// The file's content as the server holds it.
parlo::DriveFile serverFile(ManagedDrive& drive, const QString& id)
{
    parlo::DriveNode node;
    QByteArray plain;
    if (drive.server().node(id, &node))
        drive.account()->decrypt(plain, QByteArray::fromStdString(node.content()), id, 4);
    return parsedMessage<parlo::DriveFile>(plain);
}

// The server's current node with a change applied, stored again (a later
// change) and pushed to the drive.
void changeAndPush(ManagedDrive& drive, const QString& id, const std::function<void(parlo::DriveNode&)>& change)
{
    parlo::DriveNode node;
    QVERIFY(drive.server().node(id, &node));
    change(node);
    node.set_update_time(node.update_time() + 1000);
    QVERIFY(drive.server().addNode(node));
    drive.server().push({id});
}

void connectPushes(DriveServer& server, TessaryManager* manager)
{
    QObject::connect(&server, &DriveServer::nodesPushed, manager, &TessaryManager::driveNodesChangeds);
}

// Hands the nodes to the drive as a server push and waits until they are
// merged.
void pushNodes(ManagedDrive& drive, const QList<parlo::DriveNode>& nodes)
{
    parlo::notif::DriveNodeUpdatedNotif notif;
    for (const parlo::DriveNode& node : nodes)
        *notif.add_drive_nodes() = node;
    awaitMerged(drive, [&] { emit drive.manager->driveNodesChangeds(messageBytes(notif)); });
}

parlo::DriveNode serverCopy(ManagedDrive& drive, const QString& id)
{
    parlo::DriveNode node;
    if (!drive.server().node(id, &node))
        qWarning("no such node on the server");
    return node;
}

// The tree below a folder as "name(child child ...)", children by name; a
// folder met twice on one branch (a cycle) reads "!".
QString treeText(TessaryFolder* folder, QList<TessaryFolder*> branch = {})
{
    if (branch.contains(folder))
        return QStringLiteral("!");
    branch.append(folder);
    QStringList children;
    for (TessaryNode* child : folder->getNodes()) {
        auto* sub = qobject_cast<TessaryFolder*>(child);
        children.append(sub ? treeText(sub, branch) : child->name());
    }
    children.sort();
    return folder->name() + QLatin1Char('(') + children.join(QLatin1Char(' ')) + QLatin1Char(')');
}

void deleteReplica(TessaryFolder* replica)
{
    for (TessaryNode* child : replica->getNodes())
        deleteReplica(qobject_cast<TessaryFolder*>(child));
    delete replica;
}

bool onAnyPage(ManagedDrive& drive, qint64 localId)
{
    for (TessaryHandler* page : drive.pages()) {
        if (page->getNode(localId))
            return true;
    }
    return false;
}

} // namespace

class TestTessaryMerge : public QObject
{
    Q_OBJECT

private slots:
    void firstListPlacesTree();
    void pushesKeepPagesInStep();
    void deletedWhileReferenced();
    void orphansWaitForTheirParent();
    void nestedOrphansAdopted();
    void trashedByServerLeavesStarred_data();
    void trashedByServerLeavesStarred();
    void undecryptableContent();
    void failedEncryptionSendsNothing();
    void offlineRenameKeptAcrossPush();
    void queuedRenameTakesPushedStar();
    void renameKeptAcrossOlderFirstList();
    void twoClientsOfOneAccount();
    void refusesContradictingType_data();
    void refusesContradictingType();
    void unknownTypeIsRefused();
    void refusesCycles_data();
    void refusesCycles();
    void movedFolderTakesItsDescendants();
    void fuzzFindings_data();
    void fuzzFindings();

private:
    // A fresh drive that merged [root, trash, f in A, A]: A under the root
    // holds f. A drive already made (to follow its signals from the start)
    // is only started.
    void startWithFolder(ManagedDrive& drive);
    QString m_folderId;
    QString m_fileId;
};

void TestTessaryMerge::startWithFolder(ManagedDrive& drive)
{
    DriveServer& server = drive.server();
    m_folderId = QStringLiteral("node-A");
    m_fileId = QStringLiteral("node-f");
    // The file is listed before its folder.
    QVERIFY(server.addNode(serverNode(drive.account(), m_fileId, m_folderId, Node_File, "f.txt")));
    QVERIFY(server.addNode(serverNode(drive.account(), m_folderId, server.rootId(), Node_Folder, "A")));
    if (drive.manager)
        drive.init();
    else
        drive.start();
    connectPushes(server, drive.manager);
    TessaryHandler* myCloud = drive.manager->getMyCloudHandler();
    QTRY_COMPARE_WITH_TIMEOUT(myCloud->model()->count(), 1, g_timeout);
}

void TestTessaryMerge::firstListPlacesTree()
{
    ManagedDrive drive;
    // Followed from before the first list, however soon its count comes.
    drive.start(false);
    QSignalSpy counted(drive.manager->getMyCloudHandler(), &TessaryHandler::nodeCountChanged);
    startWithFolder(drive);
    TessaryHandler* myCloud = drive.manager->getMyCloudHandler();
    TessaryHandler* picker = drive.manager->getSelectPathHandler();
    TessaryHandler* recent = drive.manager->getRecentHandler();

    auto* a = qobject_cast<TessaryFolder*>(childNamed(myCloud->model(), "A"));
    QVERIFY(a);
    QCOMPARE(a->nodeId(), m_folderId);
    QCOMPARE(a->localParentId(), 1);
    QCOMPARE(a->fullPath(), (QList<qint64>{1, a->localId()}));
    QCOMPARE(a->childCount(), 1);
    TessaryNode* f = a->getNodebyIndex(0);
    QCOMPARE(f->name(), QStringLiteral("f.txt"));
    QCOMPARE(f->localParentId(), a->localId());
    QCOMPARE(f->fullPath(), (QList<qint64>{1, a->localId(), f->localId()}));
    QCOMPARE(f->syncState(), SyncState_Finished);
    QCOMPARE(myCloud->getNode(f->localId()), f);
    QCOMPARE(myCloud->nodeByServerId(m_fileId), f);

    // The picker holds a copy of A, the recent page the file.
    TessaryNode* copy = picker->getNode(a->localId());
    QVERIFY(copy && copy != a);
    QCOMPARE(copy->name(), QStringLiteral("A"));
    QVERIFY(copy->memoryOnly());
    QCOMPARE(recent->getNode(f->localId()), f);
    QCOMPARE(recent->getNode(a->localId()), nullptr);

    // Roots know their server ids; the init parameters keep them.
    TessaryDao* dao = drive.manager->getTessaryDao();
    QCOMPARE(dao->getInitParameters("rootNodeId"), drive.server().rootId());
    QCOMPARE(dao->getInitParameters("trashNodeId"), drive.server().trashId());
    QCOMPARE(myCloud->getCurrentFolder()->nodeId(), drive.server().rootId());
    QCOMPARE(drive.manager->getTrashHandler()->getCurrentFolder()->nodeId(), drive.server().trashId());

    // Saved below their parents.
    QCOMPARE(drive.storedRow(a->localId()).name, QStringLiteral("A"));
    QCOMPARE(drive.storedRow(f->localId()).localParentId, a->localId());
    QCOMPARE(drive.storedRow(1).nodeId, drive.server().rootId());
    QTRY_VERIFY_WITH_TIMEOUT(!counted.isEmpty(), g_timeout);

    // The same list again changes nothing: no second object for one id. A
    // new folder beside A shows when it is merged.
    QVERIFY(drive.server().addNode(serverNode(drive.account(), "node-B", drive.server().rootId(), Node_Folder, "B")));
    drive.server().push({m_fileId, m_folderId, QStringLiteral("node-B")});
    QTRY_COMPARE_WITH_TIMEOUT(myCloud->model()->count(), 2, g_timeout);
    QCOMPARE(a->childCount(), 1);
    QCOMPARE(myCloud->nodeByServerId(m_fileId), f);
    QCOMPARE(myCloud->nodeByServerId(m_folderId), a);
}

void TestTessaryMerge::pushesKeepPagesInStep()
{
    ManagedDrive drive;
    startWithFolder(drive);
    TessaryHandler* myCloud = drive.manager->getMyCloudHandler();
    TessaryHandler* starred = drive.manager->getStarredHandler();
    TessaryHandler* recent = drive.manager->getRecentHandler();
    TessaryHandler* trash = drive.manager->getTrashHandler();
    auto* a = qobject_cast<TessaryFolder*>(childNamed(myCloud->model(), "A"));
    QPointer<TessaryNode> f = a->getNodebyIndex(0);
    const qint64 id = f->localId();
    const QString fileId = m_fileId;
    const QString trashId = drive.server().trashId();
    const QString rootId = drive.server().rootId();

    // Starred and renamed on another device: the same object changes.
    changeAndPush(drive, fileId, [&](parlo::DriveNode& node) {
        node = serverNode(drive.account(), fileId, m_folderId, Node_File, "g.txt", true);
        node.set_update_time(g_t0);
    });
    QTRY_COMPARE_WITH_TIMEOUT(f->name(), QStringLiteral("g.txt"), g_timeout);
    QCOMPARE(starred->getNode(id), f);
    QCOMPARE(drive.storedRow(id).name, QStringLiteral("g.txt"));
    QVERIFY(drive.storedRow(id).starred);

    // Moved to the root: out of A, into the shown root.
    changeAndPush(drive, fileId, [&](parlo::DriveNode& node) { node.set_parent_id(rootId.toStdString()); });
    QTRY_COMPARE_WITH_TIMEOUT(myCloud->model()->count(), 2, g_timeout);
    QCOMPARE(a->childCount(), 0);
    QCOMPARE(childNamed(myCloud->model(), "g.txt"), f);
    QCOMPARE(f->fullPath(), (QList<qint64>{1, id}));
    QCOMPARE(drive.storedRow(id).localParentId, 1);
    QCOMPARE(recent->getNode(id), f);

    // Unstarred elsewhere: off the starred page.
    changeAndPush(drive, fileId, [&](parlo::DriveNode& node) {
        const auto moved = serverNode(drive.account(), fileId, rootId, Node_File, "g.txt", false);
        node.set_content(moved.content());
    });
    QTRY_COMPARE_WITH_TIMEOUT(starred->getNode(id), nullptr, g_timeout);

    // To the trash: off my drive and recent, onto the trash page.
    changeAndPush(drive, fileId, [&](parlo::DriveNode& node) {
        node.set_parent_id(trashId.toStdString());
        node.set_recycled_time(g_t0 + 5000);
    });
    QTRY_COMPARE_WITH_TIMEOUT(trash->getNode(id), f, g_timeout);
    QCOMPARE(myCloud->getNode(id), nullptr);
    QCOMPARE(myCloud->model()->count(), 1);
    QCOMPARE(recent->getNode(id), nullptr);
    QCOMPARE(trash->model()->count(), 1);
    QCOMPARE(drive.storedRow(id).localParentId, 2);

    // Deleted for good: the row goes, every page lets go, the object dies.
    changeAndPush(drive, fileId, [](parlo::DriveNode& node) { node.set_deleted(true); });
    QTRY_VERIFY_WITH_TIMEOUT(f.isNull(), g_timeout);
    QVERIFY(!onAnyPage(drive, id));
    QCOMPARE(trash->model()->count(), 0);
    QCOMPARE(drive.storedRow(id).localId, 0);
    QCOMPARE(myCloud->nodeByServerId(fileId), nullptr);
}

void TestTessaryMerge::deletedWhileReferenced()
{
    ManagedDrive drive;
    startWithFolder(drive);
    TessaryHandler* myCloud = drive.manager->getMyCloudHandler();
    TessaryHandler* starred = drive.manager->getStarredHandler();
    TessaryHandler* picker = drive.manager->getSelectPathHandler();
    TessarySelectModel* selection = drive.manager->getSharedSelectedModel();
    auto* aNode = qobject_cast<TessaryFolder*>(childNamed(myCloud->model(), "A"));
    QPointer<TessaryFolder> a = aNode;
    QPointer<TessaryNode> f = aNode->getNodebyIndex(0);
    QPointer<TessaryNode> copy = picker->getNode(aNode->localId());
    const qint64 aId = aNode->localId();
    const qint64 fId = f->localId();

    // f is selected, starred, queued for an update; A is shown on my drive
    // and in the picker.
    f->setSelected(true);
    selection->nodeSelectChanged(f);
    f->setStarred(true);
    starred->appendNodes({f});
    myCloud->model()->setCurrentFolder(aNode);
    picker->model()->setCurrentFolder(qobject_cast<TessaryFolder*>(copy.data()));
    drive.server().holdReplies(316);
    myCloud->updateNode(f);

    // Another device deletes A (and f with it).
    for (const QString& id : {m_folderId, m_fileId}) {
        parlo::DriveNode node;
        QVERIFY(drive.server().node(id, &node));
        node.set_deleted(true);
        QVERIFY(drive.server().addNode(node));
    }
    drive.server().push({m_fileId, m_folderId});

    QTRY_VERIFY_WITH_TIMEOUT(a.isNull() && f.isNull() && copy.isNull(), g_timeout);
    QCOMPARE(myCloud->getCurrentFolder()->localId(), 1);
    QCOMPARE(picker->getCurrentFolder()->localId(), 1);
    QCOMPARE(myCloud->model()->count(), 0);
    QCOMPARE(picker->model()->count(), 0);
    QCOMPARE(starred->model()->count(), 0);
    QCOMPARE(selection->count(), 0);
    QCOMPARE(selection->selectedCount(), 0);
    QVERIFY(!onAnyPage(drive, aId) && !onAnyPage(drive, fId));
    QCOMPARE(drive.storedRow(aId).localId, 0);
    QCOMPARE(drive.storedRow(fId).localId, 0);
    // The held update still answers, for nobody.
    drive.server().releaseReplies();
    QCOMPARE(myCloud->getFullPathName({1, aId, fId}), QStringList{QString()});
}

void TestTessaryMerge::orphansWaitForTheirParent()
{
    ManagedDrive drive;
    startWithFolder(drive);
    TessaryHandler* myCloud = drive.manager->getMyCloudHandler();
    DriveServer& server = drive.server();
    QVERIFY(server.addNode(serverNode(drive.account(), "node-lost", "node-B", Node_File, "lost.txt")));

    // The parent never arrives in this list: nothing is shown, the object
    // is released (ASan checks it does not leak).
    awaitMerged(drive, [&server] { server.push({"node-lost"}); });
    QCOMPARE(myCloud->nodeByServerId("node-lost"), nullptr);
    QCOMPARE(myCloud->model()->count(), 1);

    // A later list with the parent adopts it, and its nested folder.
    QVERIFY(server.addNode(serverNode(drive.account(), "node-C", "node-B", Node_Folder, "C")));
    QVERIFY(server.addNode(serverNode(drive.account(), "node-B", server.rootId(), Node_Folder, "B")));
    server.push({"node-lost", "node-C", "node-B"});
    QTRY_COMPARE_WITH_TIMEOUT(myCloud->model()->count(), 2, g_timeout);
    auto* b = qobject_cast<TessaryFolder*>(childNamed(myCloud->model(), "B"));
    QVERIFY(b);
    QCOMPARE(b->childCount(), 2);
    TessaryNode* lost = myCloud->nodeByServerId("node-lost");
    QVERIFY(lost);
    QCOMPARE(lost->fullPath(), (QList<qint64>{1, b->localId(), lost->localId()}));
    QCOMPARE(drive.storedRow(lost->localId()).localParentId, b->localId());
    QVERIFY(drive.manager->getSelectPathHandler()->getNode(myCloud->nodeByServerId("node-C")->localId()));
}

// Grandchild before child before parent, each waiting for the next.
void TestTessaryMerge::nestedOrphansAdopted()
{
    ManagedDrive drive;
    startWithFolder(drive);
    TessaryHandler* myCloud = drive.manager->getMyCloudHandler();
    DriveServer& server = drive.server();
    QVERIFY(server.addNode(serverNode(drive.account(), "node-x", "node-G", Node_File, "x.txt")));
    QVERIFY(server.addNode(serverNode(drive.account(), "node-G", "node-P", Node_Folder, "G")));
    QVERIFY(server.addNode(serverNode(drive.account(), "node-P", "node-Q", Node_Folder, "P")));
    QVERIFY(server.addNode(serverNode(drive.account(), "node-Q", server.rootId(), Node_Folder, "Q")));
    server.push({"node-x", "node-G", "node-P", "node-Q"});
    QTRY_VERIFY_WITH_TIMEOUT(myCloud->nodeByServerId("node-x"), g_timeout);

    QCOMPARE(treeText(myCloud->getCurrentFolder()), QStringLiteral("(A(f.txt) Q(P(G(x.txt))))"));
    QList<qint64> path{1};
    for (const char* id : {"node-Q", "node-P", "node-G", "node-x"}) {
        TessaryNode* node = myCloud->nodeByServerId(id);
        QCOMPARE(node->localParentId(), path.last());
        path.append(node->localId());
        QCOMPARE(node->fullPath(), path);
        QCOMPARE(drive.storedRow(node->localId()).localParentId, node->localParentId());
        if (node->nodeType() == Node_Folder)
            QVERIFY(drive.manager->getSelectPathHandler()->getNode(node->localId()));
    }
    QCOMPARE(drive.manager->getRecentHandler()->getNode(path.last()), myCloud->nodeByServerId("node-x"));
}

void TestTessaryMerge::trashedByServerLeavesStarred_data()
{
    QTest::addColumn<bool>("folder");
    QTest::newRow("file") << false;
    QTest::newRow("folder") << true;
}

// Trashed on another device, the node keeps its star but leaves the
// starred page, as a local delete makes it.
void TestTessaryMerge::trashedByServerLeavesStarred()
{
    QFETCH(bool, folder);
    ManagedDrive drive;
    startWithFolder(drive);
    TessaryHandler* myCloud = drive.manager->getMyCloudHandler();
    TessaryHandler* starred = drive.manager->getStarredHandler();
    const QString id = folder ? m_folderId : m_fileId;
    const QString parent = folder ? drive.server().rootId() : m_folderId;
    const QString name = folder ? "A" : "f.txt";
    changeAndPush(drive, id, [&](parlo::DriveNode& node) {
        node = serverNode(drive.account(), id, parent, folder ? Node_Folder : Node_File, name, true);
    });
    TessaryNode* node = myCloud->nodeByServerId(id);
    QTRY_VERIFY_WITH_TIMEOUT(node->starred(), g_timeout);
    QTRY_COMPARE_WITH_TIMEOUT(starred->getNode(node->localId()), node, g_timeout);
    QCOMPARE(starred->model()->count(), 1);

    changeAndPush(drive, id, [&](parlo::DriveNode& moved) {
        moved.set_parent_id(drive.server().trashId().toStdString());
        moved.set_recycled_time(g_t0 + 5000);
    });
    QTRY_COMPARE_WITH_TIMEOUT(drive.manager->getTrashHandler()->getNode(node->localId()), node, g_timeout);
    QCOMPARE(starred->getNode(node->localId()), nullptr);
    QCOMPARE(starred->model()->count(), 0);
    QCOMPARE(myCloud->getNode(node->localId()), nullptr);
}

void TestTessaryMerge::undecryptableContent()
{
    ManagedDrive drive;
    startWithFolder(drive);
    TessaryHandler* myCloud = drive.manager->getMyCloudHandler();
    auto* a = qobject_cast<TessaryFolder*>(childNamed(myCloud->model(), "A"));
    TessaryNode* f = a->getNodebyIndex(0);
    const qint64 id = f->localId();
    const QByteArray storedContent = drive.storedRow(id).content;
    QVERIFY(!storedContent.isEmpty());

    // Renamed elsewhere, but the content does not open here: the node moves
    // with the server, keeps its name and its plain content.
    drive.account()->setCipherFailures(false, true);
    changeAndPush(drive, m_fileId, [&](parlo::DriveNode& node) {
        node = serverNode(drive.account(), m_fileId, drive.server().rootId(), Node_File, "renamed.txt");
    });
    QTRY_COMPARE_WITH_TIMEOUT(myCloud->model()->count(), 2, g_timeout);
    QCOMPARE(f->name(), QStringLiteral("f.txt"));
    const storage::TessaryInfo row = drive.storedRow(id);
    QCOMPARE(row.name, QStringLiteral("f.txt"));
    QCOMPARE(row.content, storedContent);
    QCOMPARE(row.localParentId, 1);
    drive.account()->setCipherFailures(false, false);
}

void TestTessaryMerge::failedEncryptionSendsNothing()
{
    ManagedDrive drive;
    drive.seedSpecialRows();
    drive.seedPool(5);
    // A duplication that cannot resume: its removal shows the resume run
    // at start is over (a reconnect during a run would be ignored).
    storage::TessaryInfo marker;
    marker.localId = 300;
    marker.localParentId = 1;
    marker.nodeType = Node_Folder;
    marker.syncState = SyncState_Syncing;
    marker.extraJson = R"({"detailedState":7})";
    QVERIFY(drive.store().save(marker));
    drive.start();
    drive.setBatchDelay(0);
    TessaryHandler* myCloud = drive.manager->getMyCloudHandler();
    QTRY_COMPARE_WITH_TIMEOUT(myCloud->getNode(300), nullptr, g_timeout);
    drive.account()->setCipherFailures(true, false);
    QVERIFY(myCloud->addFolderNode("secret"));
    TessaryNode* node = childNamed(myCloud->model(), "secret");
    QVERIFY(node);
    // The worker gave up on it: nothing left, in plain or otherwise.
    QTRY_VERIFY_WITH_TIMEOUT(!drive.manager->createLedger()->pending(node->localId()), g_timeout);
    QCOMPARE(drive.server().requestCount(312), 0);
    QCOMPARE(node->detailedState(), DetailedState_Creating);
    QCOMPARE(node->syncState(), SyncState_Syncing);
    QCOMPARE(TessaryDao::getDetailedStateOfDbInfo(drive.storedRow(node->localId())), DetailedState_Creating);

    // Back online with a working key store: the resume sends it, encrypted.
    drive.account()->setCipherFailures(false, false);
    drive.account()->setState(3);
    drive.account()->setState(0);
    QTRY_COMPARE_WITH_TIMEOUT(node->syncState(), SyncState_Finished, g_timeout);
    QCOMPARE(drive.server().requestCount(312), 1);
    const auto request = createRequests(drive.server()).first();
    QCOMPARE(request.drive_nodes_size(), 1);
    QVERIFY(request.drive_nodes(0).content().find("secret") == std::string::npos);
}

// Renamed while offline; meanwhile another device stars the file and the
// push carries the server's older name: the star is taken, the name stays
// the user's until its own request is answered.
void TestTessaryMerge::offlineRenameKeptAcrossPush()
{
    ManagedDrive drive;
    startWithFolder(drive);
    TessaryHandler* myCloud = drive.manager->getMyCloudHandler();
    TessaryHandler* starred = drive.manager->getStarredHandler();
    auto* a = qobject_cast<TessaryFolder*>(childNamed(myCloud->model(), "A"));
    TessaryNode* f = a->getNodebyIndex(0);
    const qint64 id = f->localId();

    drive.served.disconnect();
    QVERIFY(myCloud->renameNode(id, QStringLiteral("mine.txt")));
    // Its request fails undelivered: no request carries the rename now.
    QTRY_COMPARE_WITH_TIMEOUT(drive.manager->changeLedger()->carried(id), 0, g_timeout);
    changeAndPush(drive, m_fileId, [&](parlo::DriveNode& node) {
        node.set_content(serverNode(drive.account(), m_fileId, m_folderId, Node_File, "f.txt", true).content());
    });
    QTRY_VERIFY_WITH_TIMEOUT(f->starred(), g_timeout);
    QCOMPARE(starred->getNode(id), f);
    QCOMPARE(f->name(), QStringLiteral("mine.txt"));
    QCOMPARE(f->syncState(), SyncState_Syncing);
    QCOMPARE(f->detailedState(), DetailedState_Updating);
    storage::TessaryInfo row = drive.storedRow(id);
    QCOMPARE(row.name, QStringLiteral("mine.txt"));
    QVERIFY(row.starred);

    // Back online, the resume sends the name with the star it took.
    drive.served.reconnect();
    QTRY_COMPARE_WITH_TIMEOUT(serverName(drive, m_fileId), QStringLiteral("mine.txt"), g_timeout);
    QTRY_COMPARE_WITH_TIMEOUT(f->syncState(), SyncState_Finished, g_timeout);
    QVERIFY(serverFile(drive, m_fileId).starred());
    QCOMPARE(drive.storedRow(id).syncState, qint64(SyncState_Finished));
}

// A rename waits for a pool busy with other work while a push from another
// device stars the file: the rename goes out with the star, not over it.
void TestTessaryMerge::queuedRenameTakesPushedStar()
{
    ManagedDrive drive;
    startWithFolder(drive);
    TessaryHandler* myCloud = drive.manager->getMyCloudHandler();
    TessaryNode* f = qobject_cast<TessaryFolder*>(childNamed(myCloud->model(), "A"))->getNodebyIndex(0);
    QThreadPool* pool = QThreadPool::globalInstance();
    QVERIFY(pool->waitForDone(g_timeout));
    const int threads = pool->maxThreadCount();
    QSemaphore started;
    QSemaphore freed;
    for (int i = 0; i < threads; ++i) {
        pool->start([&started, &freed] {
            started.release();
            freed.acquire();
        });
    }
    QVERIFY(started.tryAcquire(threads, 15000));
    auto freePool = qScopeGuard([&freed, threads] { freed.release(threads); });

    QVERIFY(myCloud->renameNode(f->localId(), QStringLiteral("mine.txt")));
    changeAndPush(drive, m_fileId, [&](parlo::DriveNode& node) {
        node.set_content(serverNode(drive.account(), m_fileId, m_folderId, Node_File, "f.txt", true).content());
    });
    QTRY_VERIFY_WITH_TIMEOUT(f->starred(), g_timeout);
    QCOMPARE(drive.server().requestCount(316), 0);
    freePool.dismiss();
    freed.release(threads);

    QTRY_COMPARE_WITH_TIMEOUT(f->syncState(), SyncState_Finished, g_timeout);
    QCOMPARE(drive.server().requestCount(316), 1);
    const parlo::DriveFile onServer = serverFile(drive, m_fileId);
    QCOMPARE(QString::fromStdString(onServer.name()), QStringLiteral("mine.txt"));
    QVERIFY(onServer.starred());
}

// A slow server answers the first list, made before a rename, only after
// the rename went out: the list's older name does not undo it.
void TestTessaryMerge::renameKeptAcrossOlderFirstList()
{
    ManagedDrive drive;
    seedTree(drive, {{10, 1, "A", Node_Folder}});
    DriveServer& server = drive.server();
    server.holdReplies();
    drive.start();
    TessaryHandler* myCloud = drive.manager->getMyCloudHandler();
    TessaryNode* folder = myCloud->getNode(10);
    // What the list holds, taken before the rename.
    const qint64 offset = server.lastOffset();
    QVERIFY(myCloud->renameNode(10, QStringLiteral("B")));
    QTRY_COMPARE_WITH_TIMEOUT(server.requestCount(316), 1, g_timeout);

    // The list first, then the rename's answer, as they came in.
    server.releaseReplies();
    QTRY_COMPARE_WITH_TIMEOUT(drive.manager->getTessaryDao()->listNodeOffset(), offset, g_timeout);
    QTRY_COMPARE_WITH_TIMEOUT(folder->syncState(), SyncState_Finished, g_timeout);
    QCOMPARE(folder->name(), QStringLiteral("B"));
    QCOMPARE(drive.storedRow(10).name, QStringLiteral("B"));
    QCOMPARE(serverName(drive, seededId(10)), QStringLiteral("B"));
}

void TestTessaryMerge::twoClientsOfOneAccount()
{
    DriveServer server;
    TessaryTestAccount first;
    TessaryTestAccount second;
    first.account.setRequestTransport(&server);
    second.account.setRequestTransport(&server);
    first.account.deviceMsgHandler()->setOtherDevices({second.account.deviceMsgHandler()->currentDevice()});
    second.account.deviceMsgHandler()->setOtherDevices({first.account.deviceMsgHandler()->currentDevice()});
    auto* a = new TessaryManager(&first.account);
    auto* b = new TessaryManager(&second.account);
    const auto cleanup = qScopeGuard([&] {
        delete a;
        delete b;
        first.account.setRequestTransport(nullptr);
        second.account.setRequestTransport(nullptr);
    });
    for (TessaryManager* manager : {a, b}) {
        for (TessaryHandler* page : manager->pages())
            page->setCreateBatchDelay(0);
        manager->initTessary();
        connectPushes(server, manager);
    }
    QTRY_COMPARE_WITH_TIMEOUT(b->getMyCloudHandler()->getCurrentFolder()->nodeId(), server.rootId(), g_timeout);
    QTRY_COMPARE_WITH_TIMEOUT(a->getMyCloudHandler()->getCurrentFolder()->nodeId(), server.rootId(), g_timeout);

    // The host carries the new node keys to the other device and the
    // server's push to both.
    int keysDelivered = 0;
    auto deliver = [&](const QStringList& ids) {
        const QList<QByteArray> creates = server.requestsOf(312);
        for (; keysDelivered < creates.size(); ++keysDelivered) {
            const auto request = parsedMessage<parlo::file::CreateDriveNodeReq>(creates.at(keysDelivered));
            for (const parlo::Tidewell& message : request.device_messages()) {
                QByteArray payload;
                if (!second.account.deviceMsgHandler()->openDeviceMsg(message, &payload))
                    continue;
                const auto keys = parsedMessage<parlo::SecureKeys>(payload);
                for (const parlo::SecureKey& key : keys.keys())
                    second.account.addSecureKey(QString::fromStdString(key.key_id()), key.key_type(),
                                                QByteArray::fromStdString(key.key()));
            }
        }
        server.push(ids);
    };
    auto sameDrive = [&] {
        QStringList sides[2];
        int side = 0;
        for (TessaryManager* manager : {a, b}) {
            TessaryHandler* myCloud = manager->getMyCloudHandler();
            for (int row = 0; row < myCloud->model()->count(); ++row) {
                TessaryNode* node = myCloud->model()->getNodeByIndex(row);
                QString entry = node->name();
                if (auto* folder = qobject_cast<TessaryFolder*>(node)) {
                    for (TessaryNode* child : folder->getNodes())
                        entry += QLatin1Char('/') + child->name();
                }
                sides[side].append(entry);
            }
            for (int row = 0; row < manager->getTrashHandler()->model()->count(); ++row)
                sides[side].append(QStringLiteral("trash:") + manager->getTrashHandler()->model()->getNodeByIndex(row)->name());
            ++side;
        }
        if (sides[0] != sides[1])
            qWarning() << sides[0] << "vs" << sides[1];
        return sides[0] == sides[1];
    };

    // Created on the first.
    TessaryHandler* pageA = a->getMyCloudHandler();
    QVERIFY(pageA->addFolderNode("Docs"));
    QVERIFY(pageA->addFolderNode("Photos"));
    TessaryNode* docs = childNamed(pageA->model(), "Docs");
    TessaryNode* photos = childNamed(pageA->model(), "Photos");
    QVERIFY(docs && photos);
    QTRY_VERIFY_WITH_TIMEOUT(docs->syncState() == SyncState_Finished && photos->syncState() == SyncState_Finished, g_timeout);
    deliver({docs->nodeId(), photos->nodeId()});
    QTRY_COMPARE_WITH_TIMEOUT(b->getMyCloudHandler()->model()->count(), 2, g_timeout);
    QVERIFY(sameDrive());
    QVERIFY(b->getSelectPathHandler()->getNode(b->getMyCloudHandler()->nodeByServerId(docs->nodeId())->localId()));

    // Renamed on the first (its update worker sends the new content).
    docs->setName("Papers");
    pageA->updateNode(docs);
    QTRY_COMPARE_WITH_TIMEOUT(server.requestCount(316), 1, g_timeout);
    deliver({docs->nodeId()});
    QTRY_COMPARE_WITH_TIMEOUT(b->getMyCloudHandler()->nodeByServerId(docs->nodeId())->name(), QStringLiteral("Papers"), g_timeout);
    QVERIFY(sameDrive());

    // Moved, then trashed, then deleted, through the first's commands.
    const QString docsId = docs->nodeId();
    const QString photosId = photos->nodeId();
    QVERIFY(a->getTessaryCmd()->moveDriveNodes("move-1", {photosId}, docsId));
    QTRY_COMPARE_WITH_TIMEOUT(server.requestCount(314), 1, g_timeout);
    deliver({photosId});
    QTRY_COMPARE_WITH_TIMEOUT(b->getMyCloudHandler()->model()->count(), 1, g_timeout);
    QTRY_COMPARE_WITH_TIMEOUT(pageA->model()->count(), 1, g_timeout);
    QVERIFY(sameDrive());

    QVERIFY(a->getTessaryCmd()->deleteDriveNodes("delete-1", {photosId}, false));
    QTRY_COMPARE_WITH_TIMEOUT(server.requestCount(313), 1, g_timeout);
    deliver({photosId});
    QTRY_COMPARE_WITH_TIMEOUT(b->getTrashHandler()->model()->count(), 1, g_timeout);
    QTRY_COMPARE_WITH_TIMEOUT(a->getTrashHandler()->model()->count(), 1, g_timeout);
    QVERIFY(sameDrive());

    QVERIFY(a->getTessaryCmd()->deleteDriveNodes("delete-2", {photosId}, true));
    QTRY_COMPARE_WITH_TIMEOUT(server.requestCount(313), 2, g_timeout);
    deliver({photosId});
    QTRY_COMPARE_WITH_TIMEOUT(b->getTrashHandler()->model()->count(), 0, g_timeout);
    QTRY_COMPARE_WITH_TIMEOUT(a->getTrashHandler()->model()->count(), 0, g_timeout);
    QVERIFY(sameDrive());
    QCOMPARE(b->getMyCloudHandler()->nodeByServerId(photosId), nullptr);
}

void TestTessaryMerge::refusesContradictingType_data()
{
    QTest::addColumn<QString>("which");
    QTest::addColumn<int>("type");
    QTest::addColumn<bool>("deleted");

    // A deleted flag with the type left out reads type 0, the root's.
    QTest::newRow("file deleted, type left out") << "file" << int(Node_Root) << true;
    QTest::newRow("file as the root") << "file" << int(Node_Root) << false;
    QTest::newRow("file as the trash") << "file" << int(Node_Recycled) << false;
    QTest::newRow("folder as a file") << "folder" << int(Node_File) << false;
    QTest::newRow("file as a folder") << "file" << int(Node_Folder) << false;
    QTest::newRow("server root as a folder") << "root" << int(Node_Folder) << false;
    QTest::newRow("server root as a file, deleted") << "root" << int(Node_File) << true;
    QTest::newRow("server trash as a folder") << "trash" << int(Node_Folder) << false;
    QTest::newRow("server trash as the root") << "trash" << int(Node_Root) << false;
    QTest::newRow("server root as the trash") << "root" << int(Node_Recycled) << true;
    QTest::newRow("a second root") << "new" << int(Node_Root) << false;
    QTest::newRow("a second trash") << "new" << int(Node_Recycled) << false;
}

void TestTessaryMerge::refusesContradictingType()
{
    QFETCH(QString, which);
    QFETCH(int, type);
    QFETCH(bool, deleted);
    ManagedDrive drive;
    startWithFolder(drive);
    TessaryHandler* myCloud = drive.manager->getMyCloudHandler();
    TessaryHandler* trash = drive.manager->getTrashHandler();
    auto* a = qobject_cast<TessaryFolder*>(childNamed(myCloud->model(), "A"));
    QPointer<TessaryNode> f = a->getNodebyIndex(0);
    const qint64 aId = a->localId();
    const qint64 fId = f->localId();
    const QString rootId = drive.server().rootId();
    const QString trashId = drive.server().trashId();
    const QString before = treeText(myCloud->getCurrentFolder());

    const QHash<QString, QString> ids{
        {"file", m_fileId}, {"folder", m_folderId}, {"root", rootId}, {"trash", trashId}, {"new", "node-new"}};
    parlo::DriveNode node = which == "new"
                                ? serverNode(drive.account(), "node-new", QString(), Node_Folder, "new")
                                : serverCopy(drive, ids.value(which));
    node.set_node_type(type);
    node.set_deleted(deleted);
    node.set_update_time(node.update_time() + 1000);
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("refused .*" + ids.value(which)));
    pushNodes(drive, {node});

    // Nothing moved, nothing went, the roots kept their ids and rows.
    QVERIFY(f);
    QCOMPARE(myCloud->getNode(fId), f.data());
    QCOMPARE(myCloud->getNode(aId), a);
    QCOMPARE(treeText(myCloud->getCurrentFolder()), before);
    QCOMPARE(myCloud->getCurrentFolder()->localId(), 1);
    QCOMPARE(myCloud->getCurrentFolder()->nodeId(), rootId);
    QCOMPARE(trash->getCurrentFolder()->localId(), 2);
    QCOMPARE(trash->getCurrentFolder()->nodeId(), trashId);
    QCOMPARE(drive.manager->getTessaryDao()->getInitParameters("rootNodeId"), rootId);
    QCOMPARE(drive.manager->getTessaryDao()->getInitParameters("trashNodeId"), trashId);
    QCOMPARE(drive.storedRow(1).nodeId, rootId);
    QCOMPARE(drive.storedRow(2).nodeId, trashId);
    QCOMPARE(drive.storedRow(fId).nodeType, Node_File);
    QCOMPARE(drive.storedRow(aId).nodeType, Node_Folder);
    QCOMPARE(myCloud->nodeByServerId("node-new"), nullptr);
    // The drive still answers the server's own state of every node.
    drive.server().push({m_fileId, m_folderId, rootId, trashId});
    QTRY_COMPARE_WITH_TIMEOUT(myCloud->getNode(fId), f.data(), g_timeout);
    // The manager's teardown releases every object once (ASan).
}

void TestTessaryMerge::unknownTypeIsRefused()
{
    // A type the drive does not know is neither shown nor stored: no page
    // loads such a row again, so it would vanish at the next start.
    ManagedDrive drive;
    startWithFolder(drive);
    TessaryHandler* myCloud = drive.manager->getMyCloudHandler();
    parlo::DriveNode node = serverNode(drive.account(), "node-new", drive.server().rootId(), Node_Folder, "new");
    node.set_node_type(7);
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("refused server node node-new: its type 7"));
    pushNodes(drive, {node});
    TessaryNode* made = myCloud->nodeByServerId("node-new");
    QCOMPARE(made, nullptr);
    QCOMPARE(childNamed(myCloud->model(), "new"), nullptr);
    // No row names it (every save queued so far written).
    drive.storedRow(1);
    QCOMPARE(drive.store().infoWithNodeId(QStringLiteral("node-new")).localId, 0);
    for (const TreeCheck::StoredRow& row : TreeCheck::storedRows(drive))
        QVERIFY(row.nodeId != QLatin1String("node-new"));
}

void TestTessaryMerge::refusesCycles_data()
{
    QTest::addColumn<QString>("which");

    QTest::newRow("folder under its own child") << "A under C";
    QTest::newRow("folder under its grandchild") << "A under D";
    QTest::newRow("folder as its own parent") << "A under A";
    QTest::newRow("root under a file") << "root under f";
    QTest::newRow("root under a folder") << "root under C";
    QTest::newRow("folder under a new folder inside it") << "A under new";
    QTest::newRow("moved in one list, then back under itself") << "C under root, A under C, C under A";
}

void TestTessaryMerge::refusesCycles()
{
    QFETCH(QString, which);
    ManagedDrive drive;
    startWithFolder(drive);
    TessaryHandler* myCloud = drive.manager->getMyCloudHandler();
    TessaryHandler* picker = drive.manager->getSelectPathHandler();
    DriveServer& server = drive.server();
    // A holds f and C, C holds D.
    QVERIFY(server.addNode(serverNode(drive.account(), "node-C", m_folderId, Node_Folder, "C")));
    QVERIFY(server.addNode(serverNode(drive.account(), "node-D", "node-C", Node_Folder, "D")));
    drive.server().push({"node-C", "node-D"});
    QTRY_VERIFY_WITH_TIMEOUT(myCloud->nodeByServerId("node-D"), g_timeout);
    const QString before = treeText(myCloud->getCurrentFolder());
    QCOMPARE(before, QStringLiteral("(A(C(D()) f.txt))"));

    auto moved = [&](const QString& id, const QString& parent) {
        parlo::DriveNode node = serverCopy(drive, id);
        node.set_parent_id(parent.toStdString());
        node.set_update_time(node.update_time() + 1000);
        return node;
    };
    const QString rootId = server.rootId();
    QList<parlo::DriveNode> list;
    QString refused = m_folderId;
    if (which == "A under C") {
        list = {moved(m_folderId, "node-C")};
    } else if (which == "A under D") {
        list = {moved(m_folderId, "node-D")};
    } else if (which == "A under A") {
        list = {moved(m_folderId, m_folderId)};
    } else if (which == "root under f") {
        list = {moved(rootId, m_fileId)};
        refused = rootId;
    } else if (which == "root under C") {
        list = {moved(rootId, "node-C")};
        refused = rootId;
    } else if (which == "A under new") {
        list = {moved(m_folderId, "node-Y"), serverNode(drive.account(), "node-Y", "node-D", Node_Folder, "Y")};
    } else {
        list = {moved("node-C", rootId), moved(m_folderId, "node-C"), moved("node-C", m_folderId)};
        refused = "node-C";
    }
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("refused .*" + refused));
    pushNodes(drive, list);

    // No folder inside itself; every walk of the tree ends.
    const QString after = treeText(myCloud->getCurrentFolder());
    QVERIFY2(!after.contains(QLatin1Char('!')), qPrintable(after));
    QVERIFY2(!treeText(picker->getCurrentFolder()).contains(QLatin1Char('!')), qPrintable(after));
    auto* a = qobject_cast<TessaryFolder*>(myCloud->nodeByServerId(m_folderId));
    QVERIFY(a);
    if (which == "A under new") {
        QCOMPARE(after, QStringLiteral("(A(C(D(Y())) f.txt))"));
    } else if (which.startsWith(QStringLiteral("C under root"))) {
        // The first two moves stand: C left A, A went into C.
        QCOMPARE(after, QStringLiteral("(C(A(f.txt) D()))"));
    } else {
        QCOMPARE(after, before);
        QCOMPARE(a->fullPath(), (QList<qint64>{1, a->localId()}));
        QCOMPARE(drive.storedRow(a->localId()).localParentId, 1);
    }
    QCOMPARE(drive.storedRow(1).localParentId, 0);
    auto* replica = qobject_cast<TessaryFolder*>(a->createReplica());
    QVERIFY(!treeText(replica).contains(QLatin1Char('!')));
    deleteReplica(replica);
    myCloud->appendToRecentHandler(a);
    drive.manager->getRecentHandler()->removeNodes({a}, false);
}

// A folder moved by the server takes its whole subtree along: what lay
// below it is no longer below its old parent.
void TestTessaryMerge::movedFolderTakesItsDescendants()
{
    ManagedDrive drive;
    startWithFolder(drive);
    TessaryHandler* myCloud = drive.manager->getMyCloudHandler();
    DriveServer& server = drive.server();
    QVERIFY(server.addNode(serverNode(drive.account(), "node-C", m_folderId, Node_Folder, "C")));
    QVERIFY(server.addNode(serverNode(drive.account(), "node-D", "node-C", Node_Folder, "D")));
    server.push({"node-C", "node-D"});
    QTRY_VERIFY_WITH_TIMEOUT(myCloud->nodeByServerId("node-D"), g_timeout);
    TessaryNode* c = myCloud->nodeByServerId("node-C");
    TessaryNode* d = myCloud->nodeByServerId("node-D");

    // C leaves A for the root, then A goes into D, which is no longer in A.
    changeAndPush(drive, "node-C", [&](parlo::DriveNode& node) { node.set_parent_id(server.rootId().toStdString()); });
    QTRY_COMPARE_WITH_TIMEOUT(c->fullPath(), (QList<qint64>{1, c->localId()}), g_timeout);
    QCOMPARE(d->fullPath(), (QList<qint64>{1, c->localId(), d->localId()}));
    changeAndPush(drive, m_folderId, [&](parlo::DriveNode& node) { node.set_parent_id("node-D"); });
    QTRY_COMPARE_WITH_TIMEOUT(treeText(myCloud->getCurrentFolder()), QStringLiteral("(C(D(A(f.txt))))"), g_timeout);
    TessaryNode* f = myCloud->nodeByServerId(m_fileId);
    QCOMPARE(f->fullPath().size(), 5);
}

// Each file is an input in the fuzz target's form that crashed the drive
// (found by the fuzzer, or a reported crash written down), named after
// what it does.
void TestTessaryMerge::fuzzFindings_data()
{
    QTest::addColumn<QByteArray>("input");
    const QDir cases(QStringLiteral(PARLO_MERGE_FUZZ_CASES));
    const QStringList names = cases.entryList(QDir::Files, QDir::Name);
    if (names.isEmpty())
        QSKIP("no inputs kept");
    for (const QString& name : names) {
        QFile file(cases.filePath(name));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QTest::newRow(qPrintable(name)) << file.readAll();
    }
}

void TestTessaryMerge::fuzzFindings()
{
    QFETCH(QByteArray, input);
    ManagedDrive drive;
    QVERIFY(MergeFeed::start(drive));
    QStringList broken = MergeFeed::feed(drive, input);
    // Still a tree: every walk ends, and the drive still takes the server's
    // own state of its nodes.
    TessaryHandler* myCloud = drive.manager->getMyCloudHandler();
    for (TessaryHandler* page : {myCloud, drive.manager->getSelectPathHandler(), drive.manager->getTrashHandler()}) {
        auto* top = qobject_cast<TessaryFolder*>(page->getNode(page->rootLocalId()));
        QVERIFY(top);
        QVERIFY(!treeText(top).contains(QLatin1Char('!')));
    }
    QCOMPARE(myCloud->rootLocalId(), 1);
    QCOMPARE(drive.manager->getTrashHandler()->rootLocalId(), 2);
    // One tree in memory and in the store, also across the restarts the
    // input asks for and one more at its end.
    broken += TreeCheck::violationsAcrossRestart(drive);
    QVERIFY2(broken.isEmpty(), qPrintable(broken.join(QLatin1Char('\n'))));
    // The feed's drive is not connected to the server's pushes: the push is
    // handed over as the host would.
    awaitMerged(drive, [&drive] {
        emit drive.manager->driveNodesChangeds(drive.server().push({seededId(4), seededId(7)}));
    });
    // The teardown releases every object once (ASan).
}

QTEST_GUILESS_MAIN(TestTessaryMerge)
#include "tst_tessarymerge.moc"
