// Deleting end to end, over the local drive server and a real store: the
// undo window of the tree and list pages and its commit, undo, the trash's
// permanent delete, deletes of nodes the server does not have yet, of
// uploading files and from a search, nodes purged by another device while
// they wait in the window, and commits that never reach the server or that
// it refuses.
#include "tessarytesttree.h"

#include "drivenotif.pb.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QPointer>
#include <QSignalSpy>
#include <QThreadPool>
#include <QUrl>

using namespace TessaryDefine;

namespace {

// Upper bound for waits on the server and on worker threads. The QTRY macros return as soon as
// their condition holds, so a large value costs time only when a test fails.
constexpr int g_timeout = 15000;
// Long enough that only the operation under test ends a window.
constexpr int g_longWindow = 600000;

// My drive: Docs holding d1.txt and d2.txt, report.pdf, a.tar.gz,
// photo.png (starred).
QList<TreeNode> tree()
{
    // Local id, local id of the parent, name, then type and star where given. Id 1 is the my-drive
    // root and 2 the trash root, which is why full paths in the tests start with one or the other.
    return {
        {10, 1, "Docs", Node_Folder},
        {20, 1, "report.pdf"},
        {21, 1, "a.tar.gz"},
        {23, 1, "photo.png", Node_File, true},
        {30, 10, "d1.txt"},
        {31, 10, "d2.txt"},
    };
}

// The delete requests the server has received, decoded, the latest one last. Tests read the
// content from here and use requestCount(313) where only the number matters.
QList<parlo::file::DeleteDriveNodesReq> deletes(const DriveServer& server)
{
    return requestsOf<parlo::file::DeleteDriveNodesReq>(server, 313);
}

} // namespace

// Each test deletes through a page handler, checks the local lists at once, then ends the undo
// window and checks what the server was told and what the store kept. Most tests end the window by
// calling deleteTimeout on the dao, so nothing waits on a real timer. QPointer marks nodes
// expected to be destroyed; plain pointers mark nodes that must stay the same object while they
// move between pages.
class TestTessaryDelete : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void deleteIntoTrash_data();
    void deleteIntoTrash();
    void commitAtTheDefaultWindow();
    void undoRestores();
    void nextDeleteCommitsTheLast();
    void folderGoesWhole();
    void emptyTrashTakesPendingNodes();
    void restoreCommitsTheOthers();
    void refusals();
    void uncreatedNodeDeletedAfterItsCreate();
    void uncreatedNodeDeletedForGood();
    void uploadingFileStops();
    void uploadNotRestartedYetStops_data();
    void uploadNotRestartedYetStops();
    void downloadPageLocalCopies();
    void deleteFromSearch();
    void purgedByAnotherDeviceWhilePending();
    void failedCommitRetriedAfterRestart();
    void refusedCommitTakenBack();
    void refusedRestoreBackToTrash();

private:
    // Asks the my-drive page only. A null result means the node has left that page, not that the
    // object is gone: a trashed node is still found through trash().
    TessaryNode* node(qint64 localId) const { return myCloud()->getNode(localId); }
    TessaryHandler* myCloud() const { return m_drive->manager->getMyCloudHandler(); }
    TessaryHandler* trash() const { return m_drive->manager->getTrashHandler(); }
    TessaryHandler* recent() const { return m_drive->manager->getRecentHandler(); }
    TessaryHandler* starred() const { return m_drive->manager->getStarredHandler(); }
    // Each page keeps a window of its own, so all of them have to be set.
    void setWindow(int msec)
    {
        for (TessaryHandler* page : m_drive->pages())
            page->setDeleteWindow(msec);
    }

    // Owned by the fixture: made in init() and deleted in cleanup(), so each test and each data
    // row has its own server, store and manager.
    ManagedDrive* m_drive = nullptr;
    // Each page's undo window as the drive started, before the fixture set
    // its own.
    QList<int> m_startWindows;
};

// The tree has to be in place before startListed, so that the pages list it from the start. The
// windows are read before setWindow replaces them, because commitAtTheDefaultWindow needs the
// original values.
void TestTessaryDelete::init()
{
    m_drive = new ManagedDrive;
    seedTree(*m_drive, tree());
    m_drive->seedPool(20);
    startListed(*m_drive);
    // Without a batching delay a commit reaches the server at once, and tests can read deletes()
    // right after the call that caused it.
    m_drive->setBatchDelay(0);
    m_startWindows.clear();
    for (TessaryHandler* page : m_drive->pages())
        m_startWindows.append(page->deleteWindow());
    setWindow(g_longWindow);
}

void TestTessaryDelete::cleanup()
{
    delete m_drive;
    m_drive = nullptr;
}

void TestTessaryDelete::deleteIntoTrash_data()
{
    QTest::addColumn<int>("pageType");
    QTest::newRow("my drive") << int(Page_MyCloud);
    QTest::newRow("recent") << int(Page_Recent);
    QTest::newRow("starred") << int(Page_Starred);
}

// Follows photo.png through the whole delete: the move into the trash on every page, the quiet
// undo window, the request, and the state after the answer. It must come out the same whichever of
// the three pages the delete starts from.
void TestTessaryDelete::deleteIntoTrash()
{
    QFETCH(int, pageType);
    TessaryHandler* page = pageType == Page_MyCloud ? myCloud() : pageType == Page_Recent ? recent() : starred();
    // Short, so the page's own timer makes the commit here, but long enough for the checks up to
    // the zero request count to run before it fires.
    setWindow(200);
    TessaryNode* photo = node(23);
    // The three pages share one node object, so a change made through one of them shows on the
    // others.
    QCOMPARE(recent()->getNode(23), photo);
    QCOMPARE(starred()->getNode(23), photo);
    QSignalSpy reported(page, &TessaryHandler::deleteNodesSucess);
    QVERIFY(page->deleteNode(photo, false));

    QCOMPARE(reported.count(), 1);
    // The signal carries the number of nodes deleted and a name to show for them.
    QCOMPARE(reported.first().at(0).toLongLong(), qint64(1));
    QCOMPARE(reported.first().at(1).toString(), QStringLiteral("photo.png"));
    QCOMPARE(trash()->getNode(23), photo);
    QCOMPARE(childNamed(trash()->model(), QStringLiteral("photo.png")), photo);
    QCOMPARE(node(23), nullptr);
    QVERIFY(!childNamed(myCloud()->model(), QStringLiteral("photo.png")));
    QCOMPARE(recent()->getNode(23), nullptr);
    QCOMPARE(starred()->getNode(23), nullptr);
    QVERIFY(!childNamed(recent()->model(), QStringLiteral("photo.png")));
    // The path now starts at the trash root, while the old path keeps where the node came from.
    QCOMPARE(photo->fullPath(), (QList<qint64>{2, 23}));
    QCOMPARE(photo->oldFullPath(), (QList<qint64>{1, 23}));
    QVERIFY(photo->recycledTime() > 0);
    QCOMPARE(m_drive->server().requestCount(313), 0);

    QTRY_COMPARE_WITH_TIMEOUT(m_drive->server().requestCount(313), 1, g_timeout);
    const auto sent = deletes(m_drive->server());
    // Requests name nodes by their server id; the pages and the store use the local id.
    QCOMPARE(idsOf(sent.first().node_ids()), QStringList{seededId(23)});
    QVERIFY(!sent.first().permanent());
    // A delete that is not permanent is a move on the server too: the node ends up under the
    // server's trash.
    QCOMPARE(serverParent(*m_drive, seededId(23)), m_drive->server().trashId());
    // Settled by the server's answer.
    QTRY_COMPARE(photo->syncState(), qint64(SyncState_Finished));
    QCOMPARE(photo->detailedState(), qint64(DetailedState_Normal));
    // Unstarred for good, and still never listed as recent.
    QVERIFY(!photo->starred());
    QCOMPARE(recent()->getNode(23), nullptr);
    const storage::TessaryInfo row = m_drive->storedRow(23);
    QCOMPARE(row.localParentId, qint64(2));
    QCOMPARE(row.syncState, qint64(SyncState_Finished));
    // Renamed in the trash, it still stays off the recent page.
    QVERIFY(trash()->renameNode(23, QStringLiteral("old photo.png")));
    QCOMPARE(recent()->getNode(23), nullptr);
}

void TestTessaryDelete::commitAtTheDefaultWindow()
{
    // Every page starts with the real five seconds, and keeps them.
    QCOMPARE(m_startWindows, QList<int>(m_drive->pages().size(), 5000));
    // init() has put the long window on every page, so the recorded values go back first.
    for (int i = 0; i < m_startWindows.size(); ++i)
        m_drive->pages().at(i)->setDeleteWindow(m_startWindows.at(i));
    // Started before the delete, so the measured time can only be longer than the window, never
    // shorter. The lower bound is 5000 ms less 5%, which is 4750.
    QElapsedTimer clock;
    clock.start();
    QVERIFY(myCloud()->deleteNode(node(20), false));
    QTRY_COMPARE_WITH_TIMEOUT(m_drive->server().requestCount(313), 1, 5000 + g_timeout);
    // A coarse timer may fire up to 5% early.
    QVERIFY(clock.elapsed() >= 4750);
}

// The star and the place on the recent page must come back with the node, as the same object, and
// the stored row must point at the my-drive root again. Nothing was sent yet, so the server needs
// no correction.
void TestTessaryDelete::undoRestores()
{
    TessaryNode* photo = node(23);
    QVERIFY(myCloud()->deleteNode(photo, false));
    QCOMPARE(starred()->getNode(23), nullptr);
    myCloud()->undoDelete();

    QCOMPARE(node(23), photo);
    QCOMPARE(childNamed(myCloud()->model(), QStringLiteral("photo.png")), photo);
    QCOMPARE(photo->fullPath(), (QList<qint64>{1, 23}));
    QCOMPARE(photo->recycledTime(), qint64(0));
    QCOMPARE(starred()->getNode(23), photo);
    QCOMPARE(recent()->getNode(23), photo);
    QCOMPARE(trash()->getNode(23), nullptr);
    QCOMPARE(m_drive->storedRow(23).localParentId, qint64(1));
    // The window's end finds nothing to send.
    m_drive->manager->getTessaryDao()->deleteTimeout({}, false);
    QCOMPARE(m_drive->server().requestCount(313), 0);
    QVERIFY(photo->starred());
}

// A page's window holds one delete at a time. Deleting 21 while 20 waits sends 20 at once and
// opens a new window for 21, so the undo brings back a.tar.gz and leaves report.pdf in the trash.
void TestTessaryDelete::nextDeleteCommitsTheLast()
{
    QSignalSpy reported(myCloud(), &TessaryHandler::deleteNodesSucess);
    QVERIFY(myCloud()->deleteNode(node(20), false));
    QVERIFY(myCloud()->deleteNode(node(21), false));
    const auto sent = deletes(m_drive->server());
    QCOMPARE(sent.size(), 1);
    QCOMPARE(idsOf(sent.first().node_ids()), QStringList{seededId(20)});
    QCOMPARE(reported.count(), 2);
    QCOMPARE(reported.last().at(1).toString(), QStringLiteral("a.tar.gz"));

    myCloud()->undoDelete();
    QVERIFY(childNamed(myCloud()->model(), QStringLiteral("a.tar.gz")));
    QVERIFY(!childNamed(myCloud()->model(), QStringLiteral("report.pdf")));
    QVERIFY(trash()->getNode(20));
}

// A folder moves as one unit: one report, one id in the request, but new paths and recycled times
// for everything inside, and lookups of the children that follow the folder from page to page.
void TestTessaryDelete::folderGoesWhole()
{
    auto* docs = qobject_cast<TessaryFolder*>(node(10));
    TessaryHandler* picker = m_drive->manager->getSelectPathHandler();
    // The path picker holds its own copy of the folder, not the shared object, so a delete has to
    // remove that copy separately. The QPointer turns null when it is destroyed.
    const QPointer<TessaryNode> replica = picker->getNode(10);
    QVERIFY(replica && replica != docs);
    QSignalSpy reported(myCloud(), &TessaryHandler::deleteNodesSucess);
    QVERIFY(myCloud()->deleteNode(docs, false));
    QCOMPARE(reported.count(), 1);
    QCOMPARE(reported.first().at(0).toLongLong(), qint64(1));
    QCOMPARE(docs->fullPath(), (QList<qint64>{2, 10}));
    for (TessaryNode* child : docs->getNodes()) {
        QCOMPARE(child->fullPath(), (QList<qint64>{2, 10, child->localId()}));
        QVERIFY(child->recycledTime() > 0);
    }
    // The copy is destroyed only once the event loop runs, hence the wait.
    QTRY_VERIFY(replica.isNull());
    QCOMPARE(picker->getNode(10), nullptr);

    QCOMPARE(trash()->getNode(30), docs->getNode(30));
    QCOMPARE(node(30), nullptr);

    myCloud()->undoDelete();
    // What lies inside is my drive's again.
    QCOMPARE(node(30), docs->getNode(30));
    QCOMPARE(trash()->getNode(30), nullptr);
    // Renaming through my drive works only if that page really has the child back.
    QVERIFY(myCloud()->renameNode(30, QStringLiteral("first.txt")));

    QVERIFY(myCloud()->deleteNode(docs, false));
    m_drive->manager->getTessaryDao()->deleteTimeout({}, false);
    const auto sent = deletes(m_drive->server());
    QCOMPARE(sent.size(), 1);
    // Only the folder's id goes out. Its children are never named in the request, yet their rows
    // must still settle, as the row of d1.txt shows next.
    QCOMPARE(idsOf(sent.first().node_ids()), QStringList{seededId(10)});
    QTRY_COMPARE(m_drive->storedRow(30).syncState, qint64(SyncState_Finished));

    // Restored from the trash, the same.
    QVERIFY(trash()->moveNode(docs, myCloud()->getCurrentFolder()));
    QCOMPARE(node(31), docs->getNode(31));
    QCOMPARE(trash()->getNode(31), nullptr);
}

// Emptying the trash overtakes the open undo window: report.pdf goes out once, as a permanent
// delete, with no ordinary delete before it. The window must then forget the node, since its
// object no longer exists.
void TestTessaryDelete::emptyTrashTakesPendingNodes()
{
    const QPointer<TessaryNode> report = node(20);
    QVERIFY(myCloud()->deleteNode(report, false));
    QVERIFY(trash()->deleteAll());
    const auto sent = deletes(m_drive->server());
    QCOMPARE(sent.size(), 1);
    QVERIFY(sent.first().permanent());
    QCOMPARE(idsOf(sent.first().node_ids()), QStringList{seededId(20)});
    QCOMPARE(trash()->model()->count(), 0);
    QTRY_VERIFY(report.isNull());
    // The server keeps a permanently deleted node as a record marked deleted, so the lookup still
    // succeeds.
    parlo::DriveNode onServer;
    QVERIFY(m_drive->server().node(seededId(20), &onServer) && onServer.deleted());
    // The row goes once the server's answer confirms the delete.
    QTRY_COMPARE(m_drive->storedRow(20).localId, qint64(0));
    // The my-drive page's window holds nothing any more.
    m_drive->manager->getTessaryDao()->deleteTimeout({}, false);
    myCloud()->undoDelete();
    QCOMPARE(m_drive->server().requestCount(313), 1);
}

// Two nodes wait in one window and one of them is moved back out of the trash by hand. That node
// leaves the pending delete, and the rest is committed at once: only 21 is sent.
void TestTessaryDelete::restoreCommitsTheOthers()
{
    myCloud()->selectItem(20, true);
    myCloud()->selectItem(21, true);
    QVERIFY(myCloud()->deleteSelectNodes());
    QCOMPARE(myCloud()->selectCount(), 0);
    TessaryNode* report = trash()->getNode(20);
    QVERIFY(report);
    QVERIFY(trash()->moveNode(report, myCloud()->getCurrentFolder()));

    const auto sent = deletes(m_drive->server());
    QCOMPARE(sent.size(), 1);
    QCOMPARE(idsOf(sent.first().node_ids()), QStringList{seededId(21)});
    QCOMPARE(trash()->getNode(20), nullptr);
    QCOMPARE(childNamed(myCloud()->model(), QStringLiteral("report.pdf")), report);
    QCOMPARE(report->recycledTime(), qint64(0));
    QCOMPARE(recent()->getNode(20), report);
    // Its delete was never sent, so on the server report.pdf has been in the root all along.
    QCOMPARE(serverParent(*m_drive, seededId(20)), m_drive->server().rootId());
}

// False comes back only for a null node or an empty selection. Emptying my drive and deleting the
// page root both return true and change nothing, so a true result does not prove that something
// was deleted.
void TestTessaryDelete::refusals()
{
    QVERIFY(!myCloud()->deleteNode(nullptr, true));
    QVERIFY(!myCloud()->deleteSelectNodes());
    const int shown = myCloud()->model()->count();
    QVERIFY(myCloud()->deleteAll());
    QCOMPARE(myCloud()->model()->count(), shown);
    // The page root stays where it is.
    QVERIFY(myCloud()->deleteNode(myCloud()->getCurrentFolder(), false));
    QCOMPARE(myCloud()->model()->count(), shown);
    QCOMPARE(trash()->model()->count(), 0);
}

// A node whose create is unanswered has no place in a delete request: the
// others go, and its own delete follows its create.
void TestTessaryDelete::uncreatedNodeDeletedAfterItsCreate()
{
    // The create still reaches the server; only its answer is held back, which keeps the new
    // folder in the unanswered state for as long as the test needs.
    m_drive->server().holdReplies(312);
    QVERIFY(myCloud()->addFolderNode(QStringLiteral("New")));
    TessaryNode* fresh = childNamed(myCloud()->model(), QStringLiteral("New"));
    QTRY_COMPARE_WITH_TIMEOUT(m_drive->server().requestCount(312), 1, g_timeout);
    myCloud()->selectItem(fresh->localId(), true);
    myCloud()->selectItem(20, true);
    QVERIFY(myCloud()->deleteSelectNodes());
    m_drive->manager->getTessaryDao()->deleteTimeout({}, false);
    auto sent = deletes(m_drive->server());
    QCOMPARE(sent.size(), 1);
    // The selection held two nodes, but the new folder is left out of the request and stays in the
    // syncing state.
    QCOMPARE(idsOf(sent.first().node_ids()), QStringList{seededId(20)});
    QCOMPARE(fresh->syncState(), qint64(SyncState_Syncing));

    m_drive->server().releaseReplies(312);
    // The answer to the create is what triggers the second delete; no further window has to end.
    QTRY_COMPARE_WITH_TIMEOUT(m_drive->server().requestCount(313), 2, g_timeout);
    sent = deletes(m_drive->server());
    QCOMPARE(idsOf(sent.last().node_ids()), QStringList{fresh->nodeId()});
    QCOMPARE(serverParent(*m_drive, fresh->nodeId()), m_drive->server().trashId());
    QCOMPARE(recent()->getNode(fresh->localId()), nullptr);
}

// Emptied from the trash before the server answered its create: the
// permanent delete follows the answer, for an object already gone.
void TestTessaryDelete::uncreatedNodeDeletedForGood()
{
    m_drive->server().holdReplies(312);
    QVERIFY(myCloud()->addFolderNode(QStringLiteral("New")));
    const QPointer<TessaryNode> fresh = childNamed(myCloud()->model(), QStringLiteral("New"));
    QTRY_COMPARE_WITH_TIMEOUT(m_drive->server().requestCount(312), 1, g_timeout);
    // The id is known although the answer is still held. It is copied because the node is
    // destroyed before the last checks need it.
    QTRY_VERIFY(!fresh->nodeId().isEmpty());
    const QString id = fresh->nodeId();
    QVERIFY(myCloud()->deleteNode(fresh, false));
    QVERIFY(trash()->deleteAll());
    QTRY_VERIFY(fresh.isNull());
    // The object is gone, but the server has not been told yet. The pending permanent delete must
    // outlive the node it belongs to.
    QCOMPARE(m_drive->server().requestCount(313), 0);

    m_drive->server().releaseReplies(312);
    QTRY_COMPARE_WITH_TIMEOUT(m_drive->server().requestCount(313), 1, g_timeout);
    const auto sent = deletes(m_drive->server());
    QVERIFY(sent.first().permanent());
    QCOMPARE(idsOf(sent.first().node_ids()), QStringList{id});
    parlo::DriveNode onServer;
    QVERIFY(m_drive->server().node(id, &onServer) && onServer.deleted());
}

// The stop reports itself and lets the node go at once; nothing touches it
// after that.
void TestTessaryDelete::uploadingFileStops()
{
    // Keeps the upload active, so the delete is sure to find it still running.
    m_drive->ferrel()->setUploadOutcome(Ferrel::Outcome::Hold);
    const QString path = writeFile(m_drive->served.test.dir.filePath("big.txt"), "uploading bytes");
    QVERIFY(myCloud()->addFileNodes({QUrl::fromLocalFile(path).toString()}));
    // The node is added asynchronously, so it has to appear before it can be looked up.
    QTRY_VERIFY_WITH_TIMEOUT(childNamed(myCloud()->model(), QStringLiteral("big.txt")), g_timeout);
    const QPointer<TessaryNode> uploading = childNamed(myCloud()->model(), QStringLiteral("big.txt"));
    QTRY_COMPARE_WITH_TIMEOUT(m_drive->ferrel()->activeUploads().size(), 1, g_timeout);
    QSignalSpy reported(myCloud(), &TessaryHandler::deleteNodesSucess);
    QVERIFY(myCloud()->deleteNode(uploading, false));
    QCOMPARE(reported.count(), 0);
    QVERIFY(!childNamed(myCloud()->model(), QStringLiteral("big.txt")));
    QCOMPARE(trash()->model()->count(), 0);
    QTRY_VERIFY(uploading.isNull());
    QTRY_COMPARE_WITH_TIMEOUT(m_drive->ferrel()->activeUploads().size(), 0, g_timeout);
    QCOMPARE(m_drive->manager->getUploadHandler()->model()->count(), 0);
}

// A file whose upload an earlier session began shows as uploading before
// the resume restarts it: without an upload of its own to stop, a delete
// stops it all the same. Never trashed, it is not resumed from the trash,
// and no create brings it back to its folder on the server.
void TestTessaryDelete::uploadNotRestartedYetStops_data()
{
    QTest::addColumn<bool>("insideFolder");
    QTest::addColumn<QString>("fileId");
    QTest::newRow("no upload filter yet") << false << QStringLiteral("file-draft");
    QTest::newRow("no file id yet") << false << QString();
    QTest::newRow("inside a deleted folder") << true << QStringLiteral("file-draft");
}

// Covers the file deleted directly, with and without a file id, and through its folder. In each
// case the draft must vanish from pages and store, and a later resume must neither upload nor
// create it.
void TestTessaryDelete::uploadNotRestartedYetStops()
{
    QFETCH(bool, insideFolder);
    QFETCH(QString, fileId);
    // A drive of its own, because the draft's row has to be in the store before the start, and the
    // fixture's drive is already running.
    ManagedDrive drive;
    seedTree(drive, tree());
    storage::TessaryInfo row = nodeRow(40, insideFolder ? 10 : 1, QStringLiteral("draft.txt"), Node_File, 1700000000000);
    row.nodeId = QStringLiteral("draft-40");
    parlo::DriveFile content;
    content.set_name("draft.txt");
    // Without a file id the content holds just the name, and the node then has no file data at
    // all, as checked below.
    if (!fileId.isEmpty()) {
        content.mutable_source()->set_file_id(fileId.toStdString());
        content.mutable_source()->set_size(5);
    }
    row.content = messageBytes(content);
    QVERIFY(drive.store().save(row));
    startListed(drive);
    drive.setBatchDelay(0);
    drive.ferrel()->setUploadOutcome(Ferrel::Outcome::Hold);
    TessaryHandler* page = drive.manager->getMyCloudHandler();
    TessaryHandler* trash = drive.manager->getTrashHandler();
    // Whatever the start resumed has been handed over.
    auto settle = [] {
        QVERIFY(QThreadPool::globalInstance()->waitForDone(g_timeout));
        QCoreApplication::sendPostedEvents();
    };
    settle();

    auto* draft = qobject_cast<TessaryFile*>(page->getNode(40));
    QVERIFY(draft && !draft->uploadFilter());
    QCOMPARE(draft->fileData().isNull(), fileId.isEmpty());
    // Puts the node into the uploading state by hand after the start, and saves it, so the state
    // exists without an upload filter behind it.
    draft->setSyncState(SyncState_Syncing);
    draft->setDetailedState(DetailedState_Uploading);
    draft->setFileState(FileState_Upload);
    draft->saveToDB();
    const QPointer<TessaryNode> watched = draft;
    QSignalSpy reported(page, &TessaryHandler::deleteNodesSucess);
    QVERIFY(page->deleteNode(page->getNode(insideFolder ? 10 : 40), false));

    // The folder is a normal delete and is reported; the draft alone is not.
    QCOMPARE(reported.count(), insideFolder ? 1 : 0);
    QCOMPARE(trash->getNode(40), nullptr);
    QTRY_VERIFY(watched.isNull());
    QCOMPARE(drive.storedRow(40).localId, qint64(0));
    if (insideFolder) {
        page->undoDelete();
        // The undo returns the folder with d1.txt and d2.txt only. The stored size must agree, or
        // the folder would go on counting the removed draft.
        QCOMPARE(qobject_cast<TessaryFolder*>(page->getNode(10))->childCount(), 2);
        QCOMPARE(drive.storedRow(10).size, qint64(2));
    }
    QCOMPARE(page->getNode(40), nullptr);

    // A reconnect resumes what both pages have left.
    page->startOfflineProcess();
    trash->startOfflineProcess();
    settle();
    QVERIFY(drive.ferrel()->activeUploads().isEmpty());
    QCOMPARE(drive.server().requestCount(312), 0);
}

// The download page drops entries; only emptying it deletes the copies.
void TestTessaryDelete::downloadPageLocalCopies()
{
    TessaryHandler* downloads = m_drive->manager->getDownloadHandler();
    auto* report = qobject_cast<TessaryFile*>(node(20));
    auto* archive = qobject_cast<TessaryFile*>(node(21));
    QVERIFY(report->startDownload());
    QVERIFY(archive->startDownload());
    QTRY_COMPARE_WITH_TIMEOUT(downloads->model()->count(), 2, g_timeout);
    QTRY_VERIFY_WITH_TIMEOUT(report->fileData()->localFileExists() && archive->fileData()->localFileExists(),
                             g_timeout);
    // Paths are taken now, while the file data still describes the finished downloads.
    const QString reportCopy = report->fileData()->localPath();
    const QString archiveCopy = archive->fileData()->localPath();

    downloads->selectItem(20, true);
    QVERIFY(downloads->deleteSelectNodes());
    QCOMPARE(downloads->getNode(20), nullptr);
    QCOMPARE(report->fileState(), qint64(FileState_Normal));
    QCOMPARE(node(20), report);
    QVERIFY(QFileInfo::exists(reportCopy));

    QVERIFY(downloads->deleteAll());
    QCOMPARE(downloads->model()->count(), 0);
    QCOMPARE(node(21), archive);
    QTRY_VERIFY_WITH_TIMEOUT(!QFileInfo::exists(archiveCopy), g_timeout);
    QVERIFY(QFileInfo::exists(reportCopy));
    QCOMPARE(m_drive->storedRow(21).fileState, qint64(FileState_Normal));
}

// A delete from a search is one from my drive, for every page.
void TestTessaryDelete::deleteFromSearch()
{
    TessaryHandler* search = m_drive->manager->getSearchHandler();
    search->search({{QStringLiteral("text"), QStringLiteral("photo")}});
    TessaryNode* photo = childNamed(search->model(), QStringLiteral("photo.png"));
    QCOMPARE(photo, node(23));
    QSignalSpy reported(search, &TessaryHandler::deleteNodesSucess);
    QVERIFY(search->deleteNode(photo, false));
    QCOMPARE(reported.count(), 1);
    QVERIFY(!childNamed(search->model(), QStringLiteral("photo.png")));
    QCOMPARE(node(23), nullptr);
    QVERIFY(!childNamed(myCloud()->model(), QStringLiteral("photo.png")));
    QCOMPARE(recent()->getNode(23), nullptr);
    QCOMPARE(starred()->getNode(23), nullptr);
    QCOMPARE(trash()->getNode(23), photo);
    QCOMPARE(photo->fullPath(), (QList<qint64>{2, 23}));

    search->undoDelete();
    QCOMPARE(node(23), photo);
    QCOMPARE(trash()->getNode(23), nullptr);
    // Deleting again from my drive shows that the undo on the search page left no pending entry
    // behind: one request goes out, not two.
    QVERIFY(myCloud()->deleteNode(photo, false));
    m_drive->manager->getTessaryDao()->deleteTimeout({}, false);
    QCOMPARE(m_drive->server().requestCount(313), 1);
}

// Another device empties the trash while this one still holds the node in
// its undo window: the window's end touches nothing freed.
void TestTessaryDelete::purgedByAnotherDeviceWhilePending()
{
    // Feeds the server's pushes to the manager, which is how the other device's change arrives
    // here.
    QObject::connect(&m_drive->server(), &DriveServer::nodesPushed, m_drive->manager,
                     &TessaryManager::driveNodesChangeds);
    const QPointer<TessaryNode> report = node(20);
    const QPointer<TessaryNode> docs = node(10);
    QVERIFY(myCloud()->deleteNode(report, false));
    QVERIFY(myCloud()->deleteNode(node(21), false));
    // Each delete committed the one before it: only Docs waits.
    QVERIFY(myCloud()->deleteNode(docs, false));
    // Writes the purge directly on the server for Docs and both files in it. The later update time
    // makes each record newer than the one this device knows.
    for (const QString& id : {seededId(10), seededId(30), seededId(31)}) {
        parlo::DriveNode gone;
        QVERIFY(m_drive->server().node(id, &gone));
        gone.set_deleted(true);
        gone.set_update_time(gone.update_time() + 1000);
        QVERIFY(m_drive->server().addNode(gone));
    }
    m_drive->server().push({seededId(10), seededId(30), seededId(31)});
    QTRY_VERIFY(docs.isNull());
    QCOMPARE(trash()->getNode(10), nullptr);

    // The window ends, and the undo finds nothing of it either.
    m_drive->manager->getTessaryDao()->deleteTimeout({}, false);
    myCloud()->undoDelete();
    const auto sent = deletes(m_drive->server());
    // The two requests are those for 20 and 21, committed by the delete that followed each. Docs
    // was still waiting, so its id was never sent, and no third request may name it.
    QCOMPARE(sent.size(), 2);
    QCOMPARE(idsOf(sent.last().node_ids()), QStringList{seededId(21)});
    QVERIFY(!report.isNull());
}

// The commit never reaches the server: the node stays in the trash, pending
// in its row, and goes once connected, after a restart too.
void TestTessaryDelete::failedCommitRetriedAfterRestart()
{
    m_drive->served.disconnect();
    QSignalSpy answered(m_drive->manager->getTessaryCmd(), &TessaryCmd::cmdResultsOfEnforcement);
    QVERIFY(myCloud()->deleteNode(node(20), false));
    m_drive->manager->getTessaryDao()->deleteTimeout({}, false);
    QTRY_COMPARE(answered.count(), 1);
    // The second argument is the result; a negative one means the command failed.
    QVERIFY(answered.first().at(1).toInt() < 0);
    TessaryNode* report = trash()->getNode(20);
    QVERIFY(report);
    QCOMPARE(report->syncState(), qint64(SyncState_Syncing));
    QCOMPARE(m_drive->storedRow(20).localParentId, qint64(2));

    // Node pointers from before the restart must not be used again, so report is looked up anew.
    // The batch delay also has to be set again.
    m_drive->restart();
    m_drive->setBatchDelay(0);
    report = trash()->getNode(20);
    QVERIFY(report);
    QCOMPARE(report->syncState(), qint64(SyncState_Syncing));
    QCOMPARE(node(20), nullptr);
    // The server has heard nothing so far and still has the file in the root.
    QCOMPARE(serverParent(*m_drive, seededId(20)), m_drive->server().rootId());

    m_drive->served.reconnect();
    QTRY_COMPARE_WITH_TIMEOUT(serverParent(*m_drive, seededId(20)), m_drive->server().trashId(), g_timeout);
    QTRY_COMPARE(report->syncState(), qint64(SyncState_Finished));
    QCOMPARE(trash()->getNode(20), report);
    const auto sent = deletes(m_drive->server());
    // One request after the reconnect, still an ordinary delete and not a permanent one.
    QCOMPARE(sent.size(), 1);
    QVERIFY(!sent.first().permanent());
    QCOMPARE(m_drive->storedRow(20).syncState, qint64(SyncState_Finished));
}

// The server refuses the commit: the node leaves the trash for the folder
// it came from, and the user hears why.
void TestTessaryDelete::refusedCommitTakenBack()
{
    auto* docs = qobject_cast<TessaryFolder*>(node(10));
    TessaryNode* first = docs->getNode(30);
    // Opens Docs on the page, so its model lists d1.txt and shows the file coming back.
    myCloud()->setCurrentLocalId(10);
    QCOMPARE(myCloud()->getCurrentFolder(), docs);
    QSignalSpy errors(myCloud(), &TessaryHandler::operationError);
    // Applies to the next delete only; later ones are answered normally.
    m_drive->server().overrideNextReply(313, 400, "node is locked");
    QVERIFY(myCloud()->deleteNode(first, false));
    QCOMPARE(trash()->getNode(30), first);
    m_drive->manager->getTessaryDao()->deleteTimeout({}, false);

    QTRY_COMPARE_WITH_TIMEOUT(errors.count(), 1, g_timeout);
    QCOMPARE(errors.first().first().toLongLong(), qint64(ErrorCode_ServerError));
    QCOMPARE(trash()->getNode(30), nullptr);
    QCOMPARE(trash()->model()->count(), 0);
    QCOMPARE(node(30), first);
    QCOMPARE(childNamed(myCloud()->model(), QStringLiteral("d1.txt")), first);
    // Back inside Docs and not merely in the root: the original parent is restored.
    QCOMPARE(first->fullPath(), (QList<qint64>{1, 10, 30}));
    QCOMPARE(first->recycledTime(), qint64(0));
    QCOMPARE(first->syncState(), qint64(SyncState_Finished));
    const storage::TessaryInfo row = m_drive->storedRow(30);
    QCOMPARE(row.localParentId, qint64(10));
    // Finished, not syncing, so the refused delete is not left pending in the row.
    QCOMPARE(row.syncState, qint64(SyncState_Finished));
    QCOMPARE(serverParent(*m_drive, seededId(30)), seededId(10));
}

// A restore from the trash the server refuses leaves the node in the
// trash, where the server still has it; the trash page reports it.
void TestTessaryDelete::refusedRestoreBackToTrash()
{
    TessaryNode* report = node(20);
    QVERIFY(myCloud()->deleteNode(report, false));
    m_drive->manager->getTessaryDao()->deleteTimeout({}, false);
    // The delete must be settled first. Restoring earlier would only take the node out of its undo
    // window, and this test is about a move the server has to answer.
    QTRY_COMPARE_WITH_TIMEOUT(report->syncState(), qint64(SyncState_Finished), g_timeout);
    QSignalSpy errors(trash(), &TessaryHandler::operationError);
    m_drive->server().overrideNextReply(314, 400, "target not found");
    // Returns true because the move was made locally; the refusal arrives later through
    // operationError on the trash page, where the move began.
    QVERIFY(trash()->moveNode(report, myCloud()->getCurrentFolder()));
    QCOMPARE(node(20), report);

    QTRY_COMPARE_WITH_TIMEOUT(errors.count(), 1, g_timeout);
    QCOMPARE(errors.first().first().toLongLong(), qint64(ErrorCode_ServerError));
    QCOMPARE(trash()->getNode(20), report);
    QCOMPARE(childNamed(trash()->model(), QStringLiteral("report.pdf")), report);
    QCOMPARE(node(20), nullptr);
    QVERIFY(!childNamed(myCloud()->model(), QStringLiteral("report.pdf")));
    QCOMPARE(recent()->getNode(20), nullptr);
    QCOMPARE(report->fullPath(), (QList<qint64>{2, 20}));
    QVERIFY(report->recycledTime() > 0);
    QCOMPARE(report->syncState(), qint64(SyncState_Finished));
    QCOMPARE(m_drive->storedRow(20).localParentId, qint64(2));
    QCOMPARE(serverParent(*m_drive, seededId(20)), m_drive->server().trashId());
}

// Runs on a core application, which supplies the event loop for timers and queued signals without
// needing a display.
QTEST_GUILESS_MAIN(TestTessaryDelete)
#include "tst_tessarydelete.moc"
