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
};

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
    QTRY_COMPARE(myCloud->getCurrentFolder()->nodeId(), drive.server().rootId());
    QCOMPARE(drive.manager->getTrashHandler()->getCurrentFolder()->nodeId(), drive.server().trashId());
    QCOMPARE(drive.manager->getTessaryDao()->getInitParameters(QStringLiteral("rootNodeId")),
             drive.server().rootId());
    QCOMPARE(drive.storedRow(1).nodeId, drive.server().rootId());
    QCOMPARE(drive.storedRow(2).nodeId, drive.server().trashId());

    // So a folder made now reaches the server below its root.
    drive.setBatchDelay(0);
    myCloud->addFolderNode(QStringLiteral("first"));
    TessaryNode* node = childNamed(myCloud->model(), QStringLiteral("first"));
    QTRY_COMPARE_WITH_TIMEOUT(node->syncState(), qint64(SyncState_Finished), 15000);
    parlo::DriveNode onServer;
    QVERIFY(drive.server().node(node->nodeId(), &onServer));
    QCOMPARE(QString::fromStdString(onServer.parent_id()), drive.server().rootId());
}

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
        row.starred = id % 2;
        row.fileState = id == 10 ? FileState_Download : FileState_Normal;
        row.syncState = SyncState_Finished;
        rows.append(row);
    }
    drive.store().save(rows);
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
    std::unique_ptr<QThread> host(QThread::create([&] { emit drive.manager->driveNodesChangeds(push); }));
    host->start();
    QVERIFY(host->wait(5000));
    QTRY_VERIFY(drive.manager->isInitialized());
    QCOMPARE(drive.manager->getMyCloudHandler()->rootLocalId(), 1);
    QCOMPARE(drive.server().requestCount(315), 1);
}

void TestTessaryManager::quotaAndPassword()
{
    ManagedDrive drive;
    drive.seedSpecialRows();
    drive.server().setQuota(5000, 1200);
    drive.start(false);
    QSignalSpy total(drive.manager, &TessaryManager::capacityChanged);
    QSignalSpy used(drive.manager, &TessaryManager::useCapacityChanged);
    QSignalSpy password(drive.manager, &TessaryManager::enablePasswordChanged);

    // The quota comes with the server's list.
    drive.manager->initTessary();
    QTRY_COMPARE(drive.manager->capacity(), 5000);
    QCOMPARE(drive.manager->useCapacity(), 1200);
    QCOMPARE(total.count(), 1);
    QCOMPARE(used.count(), 1);

    drive.manager->setCapacity(5000, 1300);
    QCOMPARE(total.count(), 1);
    QCOMPARE(used.count(), 2);
    QCOMPARE(drive.account()->dataInfoModel()->tessaryUseCapacity(), 1300);
    drive.manager->setCapacity(5000, 1300);
    QCOMPARE(used.count(), 2);

    drive.manager->setEnablePassword(false);
    QCOMPARE(password.count(), 0);
    QVERIFY(drive.manager->setProperty("enablePassword", true));
    QCOMPARE(password.count(), 1);
    QVERIFY(drive.account()->dataInfoModel()->tessaryEnablePassword());
    QVERIFY(drive.manager->enablePassword());
}

void TestTessaryManager::qmlRegistration()
{
    TessaryManager::registerMetaType("com.parlo.tessary.test");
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
    QVERIFY2(object, qPrintable(enums.errorString()));
    QCOMPARE(object->property("page").toInt(), int(Page_MyCloud));
    QCOMPARE(object->property("error").toInt(), int(ErrorCode_NotEnoughSpace));

    QQmlComponent instance(&engine);
    instance.setData("import com.parlo.tessary.test 1.0\nTessaryDefine {}", QUrl());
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
    const QList<int> values{Page_Recent, Page_MyCloud, Page_Starred, Page_Download, Page_Trash,
                            Page_Search, Page_Upload, Page_SelectPath, Page_Search, Page_Search};
    QSet<TessaryHandler*> distinct;
    for (int i = 0; i < properties.size(); ++i) {
        TessaryHandler* page = manager->property(properties.at(i).first).value<TessaryHandler*>();
        QCOMPARE(page, properties.at(i).second);
        QCOMPARE(int(page->pageType()), values.at(i));
        QCOMPARE(page->parent(), manager);
        QCOMPARE(QJSEngine::objectOwnership(page), QJSEngine::CppOwnership);
        QCOMPARE(page->property("dataModel").value<TessaryModel*>(), page->model());
        distinct.insert(page);
    }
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
    Marrow* model = manager;
    model->prepareToClearData(true);
    QVERIFY(manager->isClearing());
    model->clearData(true);
    model->loadLocalData(true);
    model->getNewData();
    QVERIFY(manager->isClearing());
    model->initData();
    QVERIFY(!manager->isClearing());
    QVERIFY(manager->getMyCloudHandler()->getCurrentFolder());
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
    drive.manager->setCapacity(1 << 20, 0);
    TessaryHandler* myCloud = drive.manager->getMyCloudHandler();
    TessaryHandler* picker = drive.manager->getSelectPathHandler();
    TessaryHandler* recent = drive.manager->getRecentHandler();
    myCloud->setCreateBatchDelay(0);
    picker->setCreateBatchDelay(3000);

    myCloud->addFolderNode(QStringLiteral("in flight"));
    QTRY_COMPARE(drive.server().requestCount(312), 1);
    picker->addFolderNode(QStringLiteral("batching"));
    recent->addFolderNode(QStringLiteral("no id yet"));
    QTRY_VERIFY(drive.server().requestCount(311) >= 2);
    const QString path = writeFile(drive.served.test.dir.filePath(QStringLiteral("held.txt")), "held");
    QVERIFY(myCloud->addFileNodes({path}));
    QTRY_VERIFY(childNamed(myCloud->model(), QStringLiteral("held.txt")));

    QElapsedTimer clock;
    clock.start();
    delete drive.manager;
    drive.manager = nullptr;
    QVERIFY2(clock.elapsed() < 1500, qPrintable(QString::number(clock.elapsed())));
    QVERIFY(drive.server().releaseReplies() >= 3);
    QTest::qWait(50);
}

QTEST_GUILESS_MAIN(TestTessaryManager)
#include "tst_tessarymanager.moc"
