// What lies inside a folder is in the trash exactly when the folder is,
// whichever way the folder went there or came back: trashed here and
// restored by another device, trashed by another device, or restored here
// and refused. The pages, the selection and a delete from the search
// results all go by that state, through the real manager and the local
// drive server.
#include "tessarytesttree.h"

#include "drivenotif.pb.h"

#include <QSignalSpy>

using namespace TessaryDefine;

namespace {

constexpr int g_timeout = 60000;

// Folder Projects (10) holding the starred plan.txt (20) and folder Drafts
// (11) with the starred old.txt (21), as the server's first list left them.
void seedProjects(ManagedDrive& drive)
{
    seedTree(drive, {{10, 1, "Projects", Node_Folder},
                     {20, 10, "plan.txt", Node_File, true},
                     {11, 10, "Drafts", Node_Folder},
                     {21, 11, "old.txt", Node_File, true}});
    startListed(drive);
    QObject::connect(&drive.server(), &DriveServer::nodesPushed, drive.manager, &TessaryManager::driveNodesChangeds);
}

// Another device moves the folder (into the trash when recycled is set)
// and its push arrives.
void movedElsewhere(ManagedDrive& drive, const QString& parent, qint64 recycled)
{
    parlo::DriveNode projects;
    QVERIFY(drive.server().node(seededId(10), &projects));
    projects.set_parent_id(parent.toStdString());
    projects.set_recycled_time(recycled);
    projects.set_update_time(projects.update_time() + 1000);
    QVERIFY(drive.server().addNode(projects));
    TessaryHandler* myCloud = drive.manager->getMyCloudHandler();
    QSignalSpy merged(myCloud, &TessaryHandler::nodeCountChanged);
    drive.server().push({seededId(10)});
    QVERIFY(merged.wait(g_timeout));
}

// The user deletes Projects on my drive and the delete reaches the server.
void trashedHere(ManagedDrive& drive)
{
    TessaryHandler* myCloud = drive.manager->getMyCloudHandler();
    QVERIFY(myCloud->deleteNode(myCloud->getNode(10), false));
    drive.manager->getTessaryDao()->deleteTimeout({}, false);
    QTRY_COMPARE_WITH_TIMEOUT(serverParent(drive, seededId(10)), drive.server().trashId(), g_timeout);
    QTRY_COMPARE_WITH_TIMEOUT(drive.manager->getTrashHandler()->getNode(10)->syncState(),
                              qint64(SyncState_Finished), g_timeout);
}

bool serverDeleted(ManagedDrive& drive, const QString& id)
{
    parlo::DriveNode node;
    return !drive.server().node(id, &node) || node.deleted();
}

} // namespace

class TestTessaryTrash : public QObject
{
    Q_OBJECT

private slots:
    void contentsFollowTheFolder_data();
    void contentsFollowTheFolder();
    void searchDeleteOfStaleRecycledRow();
    void restoreListsWhatLiesInside_data();
    void restoreListsWhatLiesInside();
};

void TestTessaryTrash::contentsFollowTheFolder_data()
{
    QTest::addColumn<QString>("way");
    QTest::addColumn<bool>("inTrash");
    QTest::newRow("trashed here, restored elsewhere") << "here, restored" << false;
    QTest::newRow("trashed elsewhere") << "elsewhere" << true;
    QTest::newRow("trashed elsewhere, restored elsewhere") << "elsewhere, restored" << false;
    QTest::newRow("trashed here, restore refused") << "here, restore refused" << true;
    QTest::newRow("trashed elsewhere, restore refused") << "elsewhere, restore refused" << true;
}

void TestTessaryTrash::contentsFollowTheFolder()
{
    QFETCH(QString, way);
    QFETCH(bool, inTrash);
    ManagedDrive drive;
    seedProjects(drive);
    DriveServer& server = drive.server();
    TessaryHandler* myCloud = drive.manager->getMyCloudHandler();
    TessaryHandler* trash = drive.manager->getTrashHandler();
    TessaryHandler* recent = drive.manager->getRecentHandler();
    TessaryHandler* starred = drive.manager->getStarredHandler();
    TessaryNode* plan = myCloud->getNode(20);
    QVERIFY(plan);
    QCOMPARE(starred->getNode(20), plan);

    if (way.startsWith("here"))
        trashedHere(drive);
    else
        movedElsewhere(drive, server.trashId(), 1700000050000);
    if (way.endsWith("restored")) {
        movedElsewhere(drive, server.rootId(), 0);
    } else if (way.endsWith("restore refused")) {
        QSignalSpy errors(trash, &TessaryHandler::operationError);
        server.overrideNextReply(314, 400, "node is locked");
        QVERIFY(trash->moveNode(trash->getNode(10), myCloud->getCurrentFolder()));
        QTRY_COMPARE_WITH_TIMEOUT(errors.count(), 1, g_timeout);
    }
    QVERIFY(drive.waitForResume());
    TessaryNode* projects = inTrash ? trash->getNode(10) : myCloud->getNode(10);
    QVERIFY(projects);
    QCOMPARE(projects->recycledTime() != 0, inTrash);
    QCOMPARE(serverParent(drive, seededId(10)), inTrash ? server.trashId() : server.rootId());

    // What lies inside, at every level, carries the folder's state, in
    // memory and in its row; listed as recent and starred only while it is
    // out of the trash.
    for (qint64 id : {20, 11, 21}) {
        TessaryNode* inside = (inTrash ? trash : myCloud)->getNode(id);
        QVERIFY(inside);
        QCOMPARE(inside->recycledTime(), projects->recycledTime());
        QCOMPARE(TessaryNode(nullptr, drive.storedRow(id)).recycledTime(), projects->recycledTime());
        if (inside->nodeType() == Node_File) {
            QCOMPARE(recent->getNode(id), inTrash ? nullptr : inside);
            QCOMPARE(starred->getNode(id), inTrash ? nullptr : inside);
        }
    }
    QCOMPARE(inTrash ? trash->getNode(20) : myCloud->getNode(20), plan);
    // Renamed and starred again: still where its folder is.
    QVERIFY(starred->setStarred(plan, false));
    QVERIFY(myCloud->renameNode(20, QStringLiteral("plan v2.txt")) || trash->renameNode(20, QStringLiteral("plan v2.txt")));
    QVERIFY(starred->setStarred(plan, true));
    QCOMPARE(recent->getNode(20), inTrash ? nullptr : plan);
    QCOMPARE(starred->getNode(20), inTrash ? nullptr : plan);

    // The selection on the page that shows it knows whether it holds trash.
    TessaryHandler* shown = inTrash ? trash : myCloud;
    shown->selectItem(20, true);
    QCOMPARE(shown->selectCount(), 1);
    QCOMPARE(shown->selectNodeHasTrash(), inTrash);
    shown->clearSelectItems();

    // A delete from the search results puts a live file into the trash,
    // never deletes it for good.
    TessaryHandler* search = drive.manager->getSearchHandler();
    search->search({{QStringLiteral("text"), QStringLiteral("plan")}});
    TessaryNode* found = search->getNode(20);
    QCOMPARE(found, inTrash ? nullptr : plan);
    if (!found)
        return;
    QVERIFY(search->deleteNode(found, false));
    QCOMPARE(trash->getNode(20), plan);
    QVERIFY(plan->recycledTime() != 0);
    drive.manager->getTessaryDao()->deleteTimeout({}, false);
    QTRY_COMPARE_WITH_TIMEOUT(serverParent(drive, seededId(20)), server.trashId(), g_timeout);
    QVERIFY(drive.waitForResume());
    QVERIFY(!serverDeleted(drive, seededId(20)));
    QCOMPARE(server.requestsOf(313).size(), way.startsWith("here") ? 2 : 1);
    for (const auto& request : requestsOf<parlo::file::DeleteDriveNodesReq>(server, 313))
        QVERIFY(!request.permanent());
}

// A file of my drive whose row still carries a recycled time (as a session
// before this one could leave it inside a restored folder), deleted from the
// search results: into the trash, not deleted for good.
void TestTessaryTrash::searchDeleteOfStaleRecycledRow()
{
    ManagedDrive drive;
    seedTree(drive, {{10, 1, "Projects", Node_Folder}, {20, 10, "plan.txt"}});
    startListed(drive);
    drive.manager->getMyCloudHandler()->getNode(20)->setRecycledTime(1700000050000);
    drive.manager->getMyCloudHandler()->getNode(20)->saveToDB();
    drive.restart();
    QTRY_COMPARE_WITH_TIMEOUT(drive.manager->getTessaryDao()->listNodeOffset(), drive.server().lastOffset(), g_timeout);
    QVERIFY(drive.waitForResume());
    TessaryNode* plan = drive.manager->getMyCloudHandler()->getNode(20);
    QVERIFY(plan);
    QVERIFY(plan->recycledTime() != 0);

    TessaryHandler* search = drive.manager->getSearchHandler();
    search->search({{QStringLiteral("text"), QStringLiteral("plan")}});
    QCOMPARE(search->getNode(20), plan);
    QVERIFY(search->deleteNode(plan, false));
    QCOMPARE(drive.manager->getTrashHandler()->getNode(20), plan);
    drive.manager->getTessaryDao()->deleteTimeout({}, false);
    QTRY_COMPARE_WITH_TIMEOUT(serverParent(drive, seededId(20)), drive.server().trashId(), g_timeout);
    QVERIFY(!serverDeleted(drive, seededId(20)));
    QCOMPARE(drive.storedRow(20).localId, qint64(20));
}

void TestTessaryTrash::restoreListsWhatLiesInside_data()
{
    QTest::addColumn<QString>("trashed");
    QTest::addColumn<QString>("restored");
    QTest::newRow("undo") << "here, pending" << "undo";
    QTest::newRow("from the trash page") << "here" << "trash page";
    QTest::newRow("from the trash page, trashed elsewhere") << "elsewhere" << "trash page";
    QTest::newRow("elsewhere") << "here" << "elsewhere";
    QTest::newRow("elsewhere, trashed elsewhere") << "elsewhere" << "elsewhere";
    QTest::newRow("delete refused") << "here, refused" << "server";
}

// Projects holds files and folders three levels deep, some starred; after
// it comes back from the trash, whoever brought it back, every page that
// lists nodes lists them again, also after a restart.
void TestTessaryTrash::restoreListsWhatLiesInside()
{
    QFETCH(QString, trashed);
    QFETCH(QString, restored);
    ManagedDrive drive;
    seedTree(drive, {{10, 1, "Projects", Node_Folder},
                     {11, 10, "drafts", Node_Folder},
                     {12, 11, "old", Node_Folder, true},
                     {13, 12, "deep.txt", Node_File, true},
                     {14, 12, "deeper.txt", Node_File},
                     {20, 10, "plan.txt", Node_File, true},
                     {21, 11, "notes.txt", Node_File}});
    startListed(drive);
    QObject::connect(&drive.server(), &DriveServer::nodesPushed, drive.manager, &TessaryManager::driveNodesChangeds);
    const QList<qint64> starredIds{12, 13, 20};
    const QList<qint64> fileIds{13, 14, 20, 21};
    // The ids the page does not list: a flat page lists them as its rows;
    // the starred page lists a starred file of a starred folder inside it.
    auto listed = [&drive](TessaryHandler* page, const QList<qint64>& ids) {
        TessaryHandler* myCloud = drive.manager->getMyCloudHandler();
        TessaryHandler* trash = drive.manager->getTrashHandler();
        QList<qint64> missing;
        for (qint64 id : ids) {
            TessaryNode* node = myCloud->getNode(id) ? myCloud->getNode(id) : trash->getNode(id);
            TessaryFolder* holder = node ? page->getFolder({1, node->localParentId(), id}) : nullptr;
            const bool inside = holder && holder->localId() != 1 && holder->getNode(id) == node;
            const bool shown =
                page->model()->getIndexByLocalId(id) >= 0 || (page->pageType() == Page_Starred && inside);
            if (!node || page->getNode(id) != node || !shown)
                missing.append(id);
        }
        return missing;
    };
    auto searched = [&drive] {
        TessaryHandler* search = drive.manager->getSearchHandler();
        search->search({{QStringLiteral("text"), QStringLiteral(".txt")}});
        return search;
    };
    TessaryHandler* starred = drive.manager->getStarredHandler();
    TessaryHandler* recent = drive.manager->getRecentHandler();
    QCOMPARE(listed(starred, starredIds), QList<qint64>());
    QCOMPARE(listed(recent, fileIds), QList<qint64>());
    QCOMPARE(listed(searched(), fileIds), QList<qint64>());

    TessaryHandler* myCloud = drive.manager->getMyCloudHandler();
    TessaryHandler* trash = drive.manager->getTrashHandler();
    DriveServer& server = drive.server();
    if (trashed == "elsewhere") {
        movedElsewhere(drive, server.trashId(), 1700000050000);
    } else if (trashed == "here, refused") {
        QSignalSpy errors(myCloud, &TessaryHandler::operationError);
        server.overrideNextReply(313, 400, "node is locked");
        QVERIFY(myCloud->deleteNode(myCloud->getNode(10), false));
        drive.manager->getTessaryDao()->deleteTimeout({}, false);
        QTRY_COMPARE_WITH_TIMEOUT(errors.count(), 1, g_timeout);
    } else if (trashed == "here") {
        trashedHere(drive);
    } else {
        QVERIFY(myCloud->deleteNode(myCloud->getNode(10), false));
    }
    if (trashed != "here, refused") {
        QCOMPARE(listed(starred, starredIds), starredIds);
        QCOMPARE(listed(recent, fileIds), fileIds);
    }

    if (restored == "undo") {
        myCloud->undoDelete();
    } else if (restored == "trash page") {
        QVERIFY(trash->moveNode(trash->getNode(10), myCloud->getCurrentFolder()));
        QTRY_COMPARE_WITH_TIMEOUT(serverParent(drive, seededId(10)), server.rootId(), g_timeout);
    } else if (restored == "elsewhere") {
        movedElsewhere(drive, server.rootId(), 0);
    }
    QVERIFY(drive.waitForResume());
    QCOMPARE(myCloud->getNode(10) ? myCloud->getNode(10)->recycledTime() : -1, qint64(0));
    QCOMPARE(listed(starred, starredIds), QList<qint64>());
    QCOMPARE(listed(recent, fileIds), QList<qint64>());
    // A search run before lists them still.
    QCOMPARE(listed(drive.manager->getSearchHandler(), fileIds), QList<qint64>());
    QCOMPARE(listed(searched(), fileIds), QList<qint64>());

    drive.restart();
    QVERIFY(drive.waitForResume());
    starred = drive.manager->getStarredHandler();
    recent = drive.manager->getRecentHandler();
    QCOMPARE(listed(starred, starredIds), QList<qint64>());
    QCOMPARE(listed(recent, fileIds), QList<qint64>());
    QCOMPARE(listed(searched(), fileIds), QList<qint64>());
}

QTEST_GUILESS_MAIN(TestTessaryTrash)
#include "tst_tessarytrash.moc"
