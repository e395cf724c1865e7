// The drive manager: start on a fresh and on a filled store, the one-time
// initialisation (also through an early push), quota and password, the QML
// registration, and teardown while requests are in flight and workers wait.
#include "tessarytestmanager.h"

#include "drivenotif.pb.h"
#include "ferrel.h"

#include <QElapsedTimer>
#include <QJSEngine>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QSignalSpy>

#include <memory>

using namespace TessaryDefine;

// Each slot builds its own ManagedDrive, a manager over a store and a local server, so no state
// passes from one test to the next. The usual order is to seed rows, call start(), which also
// initialises, or start(false) followed by initTessary(), and then read pages, stored rows and the
// server's request counts. The tests of the staged load depend on no event loop running between
// initTessary() and their first checks.
class TestTessaryManager : public QObject
{
    Q_OBJECT

private slots:
    void freshStoreLearnsTheServer();
    void filledStoreLoadsEveryPage();
    void initialisesOnce();
    void pushBeforeInitialisation();
    void quotaAndPassword();
    void qmlRegistration();
    void pagesAndOwnership();
    void hostCallsOnlyFlipTheFlag();
    void destroyedWhileBusy();
    void stagedStartShowsTopLevelFirst();
    void pushDuringLoadWaitsForIt();
    void operationDuringLoadFinishesIt();
    void destroyedWhileLoading();
};

namespace {

// A hang guard: a loaded sanitizer run takes seconds for a drive's round trip.
constexpr int g_timeout = 60000;

// Base time of the seeded rows: top folders get +0 to +9, their files +100 to +159. The rename
// pushed during a load uses +999999, later than all of them.
constexpr qint64 g_loadT0 = 1700000000000;
// Folders under the root, files in each, and a sub-folder of the first
// folder: more rows than the start hands over at once.
constexpr int g_topFolders = 10;
// Must stay at 100 or below, because fileId() gives each folder a block of 100 ids.
constexpr int g_filesPerFolder = 60;
// Clear of the highest file id, fileId(9, 59) = 1059; the three files inside the sub-folder take
// 5001 to 5003.
constexpr qint64 g_subFolderId = 5000;

// Gives 10 to 19, clear of local ids 1 and 2, which the root and the trash hold.
qint64 topFolderId(int i)
{
    return 10 + i;
}

// fileId(3, 7) is 100 + 300 + 7 = 407. The ids run from 100 to 1059 and never meet the top
// folders' ids.
qint64 fileId(int folder, int i)
{
    return 100 + folder * 100 + i;
}

// Every row but the special ones; the sub-folder holds three files.
int seedTree(ManagedDrive& drive)
{
    // Rows 1 and 2 go in first, as the top folders below name row 1 as their parent. They are not
    // part of the returned count.
    drive.seedSpecialRows();
    QList<storage::TessaryInfo> rows;
    for (int f = 0; f < g_topFolders; ++f) {
        rows.append(nodeRow(topFolderId(f), 1, QStringLiteral("folder %1").arg(f), Node_Folder, g_loadT0 + f));
        // The size of a folder row is its number of direct children: 60 files, and 61 for folder
        // 0, which also holds the sub-folder. The files inside the sub-folder do not count here.
        rows.last().size = g_filesPerFolder + (f == 0 ? 1 : 0);
        for (int i = 0; i < g_filesPerFolder; ++i) {
            rows.append(nodeRow(fileId(f, i), topFolderId(f), QStringLiteral("file %1-%2.txt").arg(f).arg(i),
                                Node_File, g_loadT0 + 100 + i));
            // One starred file per folder, the one with index 0, so ids 100, 200 and so on up to
            // 1000 belong on the starred page.
            rows.last().starred = i == 0;
        }
    }
    rows.append(nodeRow(g_subFolderId, topFolderId(0), QStringLiteral("sub"), Node_Folder, g_loadT0));
    rows.last().size = 3;
    for (int i = 0; i < 3; ++i)
        rows.append(nodeRow(g_subFolderId + 1 + i, g_subFolderId, QStringLiteral("deep %1.txt").arg(i), Node_File,
                            g_loadT0 + i));
    drive.store().save(rows);
    // 10 folders, 600 files, the sub-folder and its 3 files make 614.
    return int(rows.size());
}

} // namespace

// Looks at the drive twice: directly after initTessary() returns, when just the top level may
// exist, and after pagesLoaded, when the whole tree must be in place.
void TestTessaryManager::stagedStartShowsTopLevelFirst()
{
    ManagedDrive drive;
    const int stored = seedTree(drive);
    // With false the manager is made but not initialised, which leaves time to attach the spy
    // before the load begins.
    drive.start(false);
    QSignalSpy loaded(drive.manager, &TessaryManager::pagesLoaded);
    drive.manager->initTessary();
    TessaryHandler* myCloud = drive.manager->getMyCloudHandler();

    // On return the top level is shown, and nothing below it is built yet.
    QVERIFY(!drive.manager->isLoaded());
    QCOMPARE(myCloud->model()->count(), g_topFolders);
    // File 407 lies in folder 3, which is already shown, so this tells a folder without its
    // children from a folder that is missing.
    QVERIFY(!myCloud->getNode(fileId(3, 7)));
    QCOMPARE(drive.manager->getRecentHandler()->model()->count(), 0);

    // The spy's wait() returns true just for a signal that arrives while it waits. That works
    // because the isLoaded() check above has shown the load to be still open.
    QVERIFY(loaded.wait(g_timeout));
    QVERIFY(drive.manager->isLoaded());
    QCOMPARE(loaded.count(), 1);
    // Every stored node once, on its path, placed in its folder, and found
    // by its server id.
    int files = 0;
    for (TessaryNode* node : myCloud->model()->getCurrentFolder()->getNodes()) {
        auto* folder = qobject_cast<TessaryFolder*>(node);
        // The root holds nothing but folders, so a file or a deep node placed here by mistake
        // fails the cast.
        QVERIFY(folder);
        files += folder->childCount();
    }
    // 10 * 60 files plus the sub-folder, which is a child of folder 0, give 601. The three deep
    // files are one level further down and are not counted.
    QCOMPARE(files, g_topFolders * g_filesPerFolder + 1);
    // The first file, the last file and the deepest one: ids 100, 1059 and 5002.
    for (qint64 id : {fileId(0, 0), fileId(9, 59), g_subFolderId + 2}) {
        TessaryNode* node = myCloud->getNode(id);
        QVERIFY(node);
        QCOMPARE(myCloud->nodeByServerId(QStringLiteral("srv-%1").arg(id)), node);
        // A full path ends with the node's own id, and getFolder() must still lead to the folder
        // that lists the node.
        QCOMPARE(myCloud->getFolder(node->fullPath())->getNode(id), node);
    }
    QCOMPARE(myCloud->getNode(g_subFolderId + 2)->fullPath(),
             (QList<qint64>{1, topFolderId(0), g_subFolderId, g_subFolderId + 2}));
    QCOMPARE(qobject_cast<TessaryFolder*>(myCloud->getNode(g_subFolderId))->childCount(), 3);
    // The list pages list the tree's own objects.
    QCOMPARE(drive.manager->getRecentHandler()->model()->count(), g_topFolders * g_filesPerFolder + 3);
    // Compares pointers, not contents: a starred page with its own copy of file 500 would miss
    // later changes to the tree's object.
    QCOMPARE(drive.manager->getStarredHandler()->getNode(fileId(4, 0)), myCloud->getNode(fileId(4, 0)));
    // Folder sizes matched their rows: nothing was written over them.
    QCOMPARE(drive.storedRow(topFolderId(0)).size, g_filesPerFolder + 1);
    QCOMPARE(stored, g_topFolders * (g_filesPerFolder + 1) + 4);
}

// The push arrives after initTessary() has returned and before the file's row is built. It has to
// be kept and applied later, neither dropped nor turned into a node of its own.
void TestTessaryManager::pushDuringLoadWaitsForIt()
{
    ManagedDrive drive;
    seedTree(drive);
    drive.start(false);
    QSignalSpy loaded(drive.manager, &TessaryManager::pagesLoaded);
    drive.manager->initTessary();
    TessaryHandler* myCloud = drive.manager->getMyCloudHandler();

    // Another device renamed a file the start has not built yet.
    const qint64 id = fileId(6, 5);
    const QString serverId = QStringLiteral("srv-%1").arg(id);
    parlo::DriveFile content;
    content.set_name("renamed.txt");
    QByteArray cipher;
    // The content is encrypted for the same server id that the push names below.
    drive.account()->encrypt(cipher, messageBytes(content), serverId, 4);
    parlo::notif::DriveNodeUpdatedNotif push;
    parlo::DriveNode* node = push.add_drive_nodes();
    node->set_node_id(serverId.toStdString());
    // The parent is the one already stored, folder 16 for file 705, so the push is a plain rename
    // and no move.
    node->set_parent_id(QStringLiteral("srv-%1").arg(topFolderId(6)).toStdString());
    node->set_node_type(Node_File);
    node->set_update_time(g_loadT0 + 999999);
    node->set_content(cipher.constData(), size_t(cipher.size()));
    drive.manager->getTessaryDao()->onDriveNodesChangeds(messageBytes(push));
    // Still no node: the push did not build one early and did not force the load to its end.
    QVERIFY(!myCloud->getNode(id));

    QVERIFY(loaded.wait(g_timeout));
    // Applied to the object the start built: no second node for the id.
    QTRY_COMPARE_WITH_TIMEOUT(myCloud->getNode(id)->name(), QStringLiteral("renamed.txt"), g_timeout);
    QCOMPARE(myCloud->nodeByServerId(serverId), myCloud->getNode(id));
    auto* folder = qobject_cast<TessaryFolder*>(myCloud->getNode(topFolderId(6)));
    // A second node for the same id would make this 61.
    QCOMPARE(folder->childCount(), g_filesPerFolder);
    QCOMPARE(drive.storedRow(id).name, QStringLiteral("renamed.txt"));
}

// A local operation cannot wait for the event loop as a push can. moveNode() therefore completes
// the load itself before it moves anything, or the rows still to come would be placed by the
// folder's old path.
void TestTessaryManager::operationDuringLoadFinishesIt()
{
    ManagedDrive drive;
    seedTree(drive);
    drive.start(false);
    drive.setBatchDelay(0);
    drive.manager->initTessary();
    TessaryHandler* myCloud = drive.manager->getMyCloudHandler();
    QVERIFY(!drive.manager->isLoaded());

    // A folder of the top level moved into another before its rows were
    // built: the move waits for them, and they move along.
    TessaryNode* source = childNamed(myCloud->model(), QStringLiteral("folder 0"));
    auto* target = qobject_cast<TessaryFolder*>(childNamed(myCloud->model(), QStringLiteral("folder 1")));
    QVERIFY(source && target);
    QVERIFY(myCloud->moveNode(source, target));
    // No events ran since the check before the move, so it was moveNode() that finished the load.
    QVERIFY(drive.manager->isLoaded());
    // Local ids 1, 11, 10: root, folder 1, then folder 0 inside it. The paths below are this list
    // plus the node's own tail, such as 1, 11, 10, 103 for file 103.
    const QList<qint64> moved{1, topFolderId(1), topFolderId(0)};
    QCOMPARE(source->fullPath(), moved);
    QCOMPARE(myCloud->getNode(fileId(0, 3))->fullPath(), moved + QList<qint64>({fileId(0, 3)}));
    QCOMPARE(myCloud->getNode(g_subFolderId + 1)->fullPath(),
             moved + QList<qint64>({g_subFolderId, g_subFolderId + 1}));
    QCOMPARE(qobject_cast<TessaryFolder*>(source)->childCount(), g_filesPerFolder + 1);
}

// There is nothing to compare at the end: the test passes when no round crashes or hangs.
void TestTessaryManager::destroyedWhileLoading()
{
    // The number of event loop passes before the manager is deleted: none leaves the load just
    // begun, one and three stop it at later points.
    for (int events : {0, 1, 3}) {
        ManagedDrive drive;
        seedTree(drive);
        drive.start(false);
        drive.manager->initTessary();
        for (int i = 0; i < events; ++i)
            QCoreApplication::processEvents();
        // The reader and the record fetches stop before the pages go.
        delete std::exchange(drive.manager, nullptr);
        flushSharedWorker();
    }
}

// No special rows are seeded, so the manager has to make the root and trash rows itself, with
// local ids 1 and 2, and fill in their server ids once it hears them.
void TestTessaryManager::freshStoreLearnsTheServer()
{
    ManagedDrive drive;
    drive.seedPool(5);
    drive.start();
    TessaryHandler* myCloud = drive.manager->getMyCloudHandler();
    QVERIFY(drive.manager->isInitialized());
    QCOMPARE(myCloud->rootLocalId(), 1);
    QCOMPARE(drive.manager->getTrashHandler()->rootLocalId(), 2);
    QCOMPARE(drive.server().requestCount(315), 1);

    // The first list names the root and the trash: the pages' top folders
    // and their rows take the server's ids.
    QTRY_COMPARE_WITH_TIMEOUT(myCloud->getCurrentFolder()->nodeId(), drive.server().rootId(), g_timeout);
    QCOMPARE(drive.manager->getTrashHandler()->getCurrentFolder()->nodeId(), drive.server().trashId());
    QCOMPARE(drive.manager->getTessaryDao()->getInitParameters(QStringLiteral("rootNodeId")),
             drive.server().rootId());
    QCOMPARE(drive.storedRow(1).nodeId, drive.server().rootId());
    QCOMPARE(drive.storedRow(2).nodeId, drive.server().trashId());

    // So a folder made now reaches the server below its root.
    drive.setBatchDelay(0);
    myCloud->addFolderNode(QStringLiteral("first"));
    TessaryNode* node = childNamed(myCloud->model(), QStringLiteral("first"));
    // The node's server id is read after this wait, since it is needed to look the folder up on
    // the server.
    QTRY_COMPARE_WITH_TIMEOUT(node->syncState(), qint64(SyncState_Finished), g_timeout);
    parlo::DriveNode onServer;
    QVERIFY(drive.server().node(node->nodeId(), &onServer));
    QCOMPARE(QString::fromStdString(onServer.parent_id()), drive.server().rootId());
}

// Ten files under the root with attributes chosen so that each page's filter gives a different,
// known count.
void TestTessaryManager::filledStoreLoadsEveryPage()
{
    ManagedDrive drive;
    drive.seedSpecialRows();
    QList<storage::TessaryInfo> rows;
    for (qint64 id = 10; id < 20; ++id) {
        storage::TessaryInfo row;
        row.localId = id;
        row.localParentId = 1;
        row.nodeId = QStringLiteral("n%1").arg(id);
        row.name = QStringLiteral("file %1.txt").arg(id);
        row.nodeType = Node_File;
        row.fileType = File_Doc;
        row.updateTime = 1000 + id;
        // Odd ids are starred: 11, 13, 15, 17 and 19, the five the starred page must show.
        row.starred = id % 2;
        // Just id 10 is in the download state, hence one row on the download page and none on the
        // upload page.
        row.fileState = id == 10 ? FileState_Download : FileState_Normal;
        row.syncState = SyncState_Finished;
        rows.append(row);
    }
    drive.store().save(rows);
    // The counts below are read without waiting, so start() without an argument has to return with
    // all pages loaded.
    drive.start();
    QCOMPARE(drive.manager->getMyCloudHandler()->model()->count(), 10);
    QCOMPARE(drive.manager->getRecentHandler()->model()->count(), 10);
    QCOMPARE(drive.manager->getStarredHandler()->model()->count(), 5);
    QCOMPARE(drive.manager->getDownloadHandler()->model()->count(), 1);
    QCOMPARE(drive.manager->getUploadHandler()->model()->count(), 0);
    // The search pages list nothing before a search.
    QCOMPARE(drive.manager->getSearchHandler()->model()->count(), 0);
    QCOMPARE(drive.manager->getSelectPathHandler()->model()->count(), 0);
    // The selection model was set up last, from the stored root row.
    QCOMPARE(drive.manager->getSharedSelectedModel()->getCurrentFolder()->localId(), 1);
    // New local ids start past the stored rows.
    QVERIFY(drive.manager->getTessaryDao()->getLocalId() > 19);
}

void TestTessaryManager::initialisesOnce()
{
    ManagedDrive drive;
    drive.seedSpecialRows();
    drive.start();
    // Kept to compare by address: a second initialisation that rebuilt the pages would put another
    // folder object in its place.
    TessaryFolder* root = drive.manager->getMyCloudHandler()->getCurrentFolder();
    drive.manager->initTessary();
    QCOMPARE(drive.server().requestCount(315), 1);
    QCOMPARE(drive.manager->getMyCloudHandler()->getCurrentFolder(), root);
}

void TestTessaryManager::pushBeforeInitialisation()
{
    ManagedDrive drive;
    drive.seedSpecialRows();
    drive.start(false);
    QVERIFY(!drive.manager->isInitialized());
    QCOMPARE(drive.manager->getMyCloudHandler()->rootLocalId(), 0);
    // The host may push from any thread.
    const QByteArray push = drive.server().push({drive.server().rootId()});
    // The lambda captures the push and the drive by reference, so both must outlive the thread;
    // the wait below sees to that.
    std::unique_ptr<QThread> host(QThread::create([&] { emit drive.manager->driveNodesChangeds(push); }));
    host->start();
    // The main thread is blocked here, so the emit has to return without its help. The
    // initialisation then comes when the next line runs the event loop.
    QVERIFY(host->wait(5000));
    QTRY_VERIFY_WITH_TIMEOUT(drive.manager->isInitialized(), g_timeout);
    QCOMPARE(drive.manager->getMyCloudHandler()->rootLocalId(), 1);
    QCOMPARE(drive.server().requestCount(315), 1);
}

void TestTessaryManager::quotaAndPassword()
{
    ManagedDrive drive;
    drive.seedSpecialRows();
    drive.server().setQuota(5000, 1200);
    drive.start(false);
    // The spies are attached before the initialisation so that they also count the first change,
    // the one the server's numbers cause.
    QSignalSpy total(drive.manager, &TessaryManager::capacityChanged);
    QSignalSpy used(drive.manager, &TessaryManager::useCapacityChanged);
    QSignalSpy password(drive.manager, &TessaryManager::enablePasswordChanged);

    // The quota comes with the server's list.
    drive.init();
    QTRY_COMPARE_WITH_TIMEOUT(drive.manager->capacity(), 5000, g_timeout);
    QCOMPARE(drive.manager->useCapacity(), 1200);
    QCOMPARE(total.count(), 1);
    QCOMPARE(used.count(), 1);

    drive.manager->setCapacity(5000, 1300);
    // Each value has its own signal: going from 1200 to 1300 used leaves the total at 5000, so its
    // signal stays at one.
    QCOMPARE(total.count(), 1);
    QCOMPARE(used.count(), 2);
    QCOMPARE(drive.account()->dataInfoModel()->tessaryUseCapacity(), 1300);
    // The same values again must be silent on both signals.
    drive.manager->setCapacity(5000, 1300);
    QCOMPARE(used.count(), 2);

    drive.manager->setEnablePassword(false);
    // The password flag is already false, so setting it to false is no change.
    QCOMPARE(password.count(), 0);
    // Goes through the property system, as QML would, and must reach the account's data model as
    // well as the manager.
    QVERIFY(drive.manager->setProperty("enablePassword", true));
    QCOMPARE(password.count(), 1);
    QVERIFY(drive.account()->dataInfoModel()->tessaryEnablePassword());
    QVERIFY(drive.manager->enablePassword());
}

void TestTessaryManager::qmlRegistration()
{
    TessaryManager::registerMetaType("com.parlo.tessary.test");
    // QMetaType::fromName() finds registered types by their exact spelling, so the pointer star is
    // part of each name.
    for (const char* name :
         {"TessaryManager*", "TessaryHandler*", "TessaryNode*", "TessaryFile*", "TessaryFolder*", "TessaryModel*"})
        QVERIFY2(QMetaType::fromName(name).isValid(), name);

    // A plain holder object, so the test needs no other QML module.
    qmlRegisterType<QObject>("com.parlo.tessary.holder", 1, 0, "Holder");
    QQmlEngine engine;
    QQmlComponent enums(&engine);
    enums.setData("import com.parlo.tessary.holder 1.0\nimport com.parlo.tessary.test 1.0\n"
                  "Holder { property int page: TessaryDefine.Page_MyCloud;"
                  " property int error: TessaryDefine.ErrorCode_NotEnoughSpace }",
                  QUrl());
    std::unique_ptr<QObject> object(enums.create());
    // create() returns null on an error, such as an enum name QML cannot resolve; the component's
    // own message then says which.
    QVERIFY2(object, qPrintable(enums.errorString()));
    QCOMPARE(object->property("page").toInt(), int(Page_MyCloud));
    QCOMPARE(object->property("error").toInt(), int(ErrorCode_NotEnoughSpace));

    QQmlComponent instance(&engine);
    instance.setData("import com.parlo.tessary.test 1.0\nTessaryDefine {}", QUrl());
    // TessaryDefine is there for its enums, so making an instance in QML has to fail.
    QVERIFY(instance.isError());
    QVERIFY2(instance.errorString().contains(QStringLiteral("TessaryDefineaccess to enums & flags only")),
             qPrintable(instance.errorString()));
}

void TestTessaryManager::pagesAndOwnership()
{
    ManagedDrive drive;
    drive.seedSpecialRows();
    drive.start();
    TessaryManager* manager = drive.manager;
    const QList<std::pair<const char*, TessaryHandler*>> properties{
        {"recentHandler", manager->getRecentHandler()},
        {"myCloudHandler", manager->getMyCloudHandler()},
        {"starredHandler", manager->getStarredHandler()},
        {"downloadHandler", manager->getDownloadHandler()},
        {"trashHandler", manager->getTrashHandler()},
        {"searchHandler", manager->getSearchHandler()},
        {"uploadHandler", manager->getUploadHandler()},
        {"selectPathHandler", manager->getSelectPathHandler()},
        {"globalSearchHandler", manager->getGlobalSearchHandler()},
        {"sharedSearchHandler", manager->getSharedSearchHandler()},
    };
    // Matched to the list above by index, so both must keep one order. Three pages share
    // Page_Search: the search, the global search and the shared search page.
    const QList<int> values{Page_Recent, Page_MyCloud, Page_Starred, Page_Download, Page_Trash,
                            Page_Search, Page_Upload, Page_SelectPath, Page_Search, Page_Search};
    QSet<TessaryHandler*> distinct;
    for (int i = 0; i < properties.size(); ++i) {
        TessaryHandler* page = manager->property(properties.at(i).first).value<TessaryHandler*>();
        QCOMPARE(page, properties.at(i).second);
        QCOMPARE(int(page->pageType()), values.at(i));
        QCOMPARE(page->parent(), manager);
        // Explicit C++ ownership keeps the QML engine's garbage collector from deleting a page
        // that a script has held.
        QCOMPARE(QJSEngine::objectOwnership(page), QJSEngine::CppOwnership);
        QCOMPARE(page->property("dataModel").value<TessaryModel*>(), page->model());
        distinct.insert(page);
    }
    // The page type cannot tell the three search pages apart; the set shows they are separate
    // objects.
    QCOMPARE(distinct.size(), 10);
    QCOMPARE(manager->property("sharedSelectedModel").value<TessarySelectModel*>(), manager->getSharedSelectedModel());
    QCOMPARE(QJSEngine::objectOwnership(manager), QJSEngine::CppOwnership);
    QCOMPARE(manager->parent(), drive.account());
    QCOMPARE(manager->getTessaryCmd()->parent(), manager);
    QCOMPARE(manager->getTessaryDao()->parent(), manager);
    // Recent and search pages sort by update time, the others by name.
    QCOMPARE(manager->getRecentHandler()->sortType(), int(Sort_UpdateTime));
    QCOMPARE(manager->getSearchHandler()->sortType(), int(Sort_UpdateTime));
    QCOMPARE(manager->getMyCloudHandler()->sortType(), int(Sort_Name));
    QVERIFY(manager->getMyCloudHandler()->sortOrder());
}

void TestTessaryManager::hostCallsOnlyFlipTheFlag()
{
    ManagedDrive drive;
    drive.seedSpecialRows();
    drive.start();
    TessaryManager* manager = drive.manager;
    // The calls go through the base class, the way the host makes them.
    Marrow* model = manager;
    model->prepareToClearData(true);
    QVERIFY(manager->isClearing());
    // These three calls must neither drop the pages nor reset the flag; initData() is what ends
    // the clearing.
    model->clearData(true);
    model->loadLocalData(true);
    model->getNewData();
    QVERIFY(manager->isClearing());
    model->initData();
    QVERIFY(!manager->isClearing());
    QVERIFY(manager->getMyCloudHandler()->getCurrentFolder());
    // One request of any kind in total, the one from the start: getNewData() and initData() sent
    // nothing more.
    QCOMPARE(drive.server().requestCount(), 1);
}

// Teardown with a create in flight, a create batching, a create waiting
// for server ids and an upload running: prompt, and late replies go nowhere.
void TestTessaryManager::destroyedWhileBusy()
{
    ManagedDrive drive;
    drive.seedSpecialRows();
    drive.seedPool(2);
    drive.server().holdReplies(311);
    drive.server().holdReplies(312);
    drive.ferrel()->setUploadOutcome(Ferrel::Outcome::Hold);
    drive.start();
    // Leaves 1048576 free with nothing used, so the quota does not stop the small upload below.
    drive.manager->setCapacity(1 << 20, 0);
    TessaryHandler* myCloud = drive.manager->getMyCloudHandler();
    TessaryHandler* picker = drive.manager->getSelectPathHandler();
    TessaryHandler* recent = drive.manager->getRecentHandler();
    // The two delays separate the cases: with 0 the first create goes out at once, while 3000
    // keeps the picker's create in its batch when the manager is deleted.
    myCloud->setCreateBatchDelay(0);
    picker->setCreateBatchDelay(3000);

    myCloud->addFolderNode(QStringLiteral("in flight"));
    // The first create must have reached the server before the next ones are added, or it would
    // not be in flight at the teardown.
    QTRY_COMPARE_WITH_TIMEOUT(drive.server().requestCount(312), 1, g_timeout);
    picker->addFolderNode(QStringLiteral("batching"));
    recent->addFolderNode(QStringLiteral("no id yet"));
    QTRY_VERIFY_WITH_TIMEOUT(drive.server().requestCount(311) >= 2, g_timeout);
    const QString path = writeFile(drive.served.test.dir.filePath(QStringLiteral("held.txt")), "held");
    QVERIFY(myCloud->addFileNodes({path}));
    QTRY_VERIFY_WITH_TIMEOUT(childNamed(myCloud->model(), QStringLiteral("held.txt")), g_timeout);

    QElapsedTimer clock;
    clock.start();
    delete drive.manager;
    // Deleting the manager also takes it out of its parent account's children. Clearing the
    // pointer keeps the drive from reaching the dead object.
    drive.manager = nullptr;
    QVERIFY2(clock.elapsed() < 1500, qPrintable(QString::number(clock.elapsed())));
    // At least three replies were held: two or more to request 311 and one to request 312. They
    // are let go now that their receiver no longer exists.
    QVERIFY(drive.server().releaseReplies() >= 3);
    // Runs the event loop for a moment, so that a late reply still aimed at the deleted manager
    // would show up as a crash here.
    QTest::qWait(50);
}

// Runs on a QCoreApplication, with no display needed; the queued signals and the waits above need
// its event loop.
QTEST_GUILESS_MAIN(TestTessaryManager)
#include "tst_tessarymanager.moc"
