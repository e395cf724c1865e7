// What the drive cannot store or read is told: a write of the store that
// fails on a full disk reaches the host and marks the nodes it was for,
// nothing stored is lost, and the next start goes on from what was stored;
// a node whose content does not open says why and takes no change that
// would rebuild its content.
#include "drivenotif.pb.h"
#include "smalldisk.h"
#include "tessarytesttree.h"

#include <QSignalSpy>

#include <memory>

using namespace TessaryDefine;

namespace {

constexpr int g_timeout = 60000;

// A drive whose account keeps its files on a small file system the test
// fills; keys stay in memory.
struct DriveOnSmallDisk
{
    SmallDisk disk{4096};
    DriveServer server;
    std::unique_ptr<ClockedAccount> account;
    TessaryManager* manager = nullptr;

    DriveOnSmallDisk()
    {
        if (!disk.isMounted())
            return;
        account = std::make_unique<ClockedAccount>(QStringLiteral("alice"), disk.path());
        new Ferrel(account.get());
        account->setRequestTransport(&server);
    }
    ~DriveOnSmallDisk()
    {
        delete manager;
        if (account)
            account->setRequestTransport(nullptr);
        account.reset();
        flushSharedWorker();
    }

    // Started (again) on the same store, every page loaded and the
    // server's list merged.
    void start()
    {
        delete manager;
        manager = new TessaryManager(account.get());
        QSignalSpy loaded(manager, &TessaryManager::pagesLoaded);
        manager->initTessary();
        if (!manager->isLoaded())
            QVERIFY(loaded.wait(g_timeout));
        QTRY_COMPARE_WITH_TIMEOUT(manager->getTessaryDao()->listNodeOffset(), server.lastOffset(), g_timeout);
    }

    // Until every write asked for so far has been made.
    void flushWrites()
    {
        flushSharedWorker();
        manager->getTessaryDao()->invoke([] {}, Qt::BlockingQueuedConnection);
        QCoreApplication::processEvents();
    }

    TessaryNode* shown(const QString& name) const
    {
        const TessaryModel* model = manager->getMyCloudHandler()->model();
        for (int row = 0; row < model->count(); ++row) {
            if (model->getNodeByIndex(row)->name() == name)
                return model->getNodeByIndex(row);
        }
        return nullptr;
    }

    // A folder another device made, pushed or left for the next list.
    QString addFolder(const QString& id, const QString& name)
    {
        parlo::DriveFolder content;
        content.set_name(name.toStdString());
        QByteArray cipher;
        account->encrypt(cipher, messageBytes(content), id, 4);
        parlo::DriveNode node;
        node.set_node_id(id.toStdString());
        node.set_parent_id(server.rootId().toStdString());
        node.set_node_type(Node_Folder);
        node.set_create_time(1700000000000);
        node.set_update_time(1700000000000);
        node.set_content(cipher.toStdString());
        server.addNode(node);
        return id;
    }
};

// Hands the nodes to the drive as a server push and waits until they are
// merged.
void pushNodes(ManagedDrive& drive, const QList<parlo::DriveNode>& nodes)
{
    parlo::notif::DriveNodeUpdatedNotif notif;
    for (const parlo::DriveNode& node : nodes)
        *notif.add_drive_nodes() = node;
    awaitMerged(drive, [&] { emit drive.manager->driveNodesChangeds(messageBytes(notif)); });
}

} // namespace

class TestTessaryTrouble : public QObject
{
    Q_OBJECT

private slots:
    void aWriteThatFailsIsTold();
    void aListNotStoredIsListedAgain();
    void aWholeTableWriteThatFailsIsToldUntilDone();
    void contentThatDoesNotOpen_data();
    void contentThatDoesNotOpen();
};

void TestTessaryTrouble::aWriteThatFailsIsTold()
{
    DriveOnSmallDisk drive;
    if (!drive.disk.isMounted())
        QSKIP(qPrintable(drive.disk.why()));
    drive.addFolder(QStringLiteral("kept-id"), QStringLiteral("Kept"));
    drive.start();
    TessaryHandler* myCloud = drive.manager->getMyCloudHandler();
    QPointer<TessaryNode> kept = drive.shown(QStringLiteral("Kept"));
    QVERIFY(kept);
    drive.flushWrites();

    QSignalSpy failed(drive.manager, &TessaryManager::storeWriteFailed);
    QVERIFY(drive.disk.fill());
    QVERIFY(myCloud->renameNode(kept->localId(), QStringLiteral("Renamed")));
    QVERIFY(failed.wait(g_timeout));
    QVERIFY(failed.first().at(0).value<QList<qint64>>().contains(kept->localId()));
    const QString reason = failed.first().at(1).toString();
    QVERIFY2(reason.contains(QStringLiteral("database or disk is full")), qPrintable(reason));
    QCOMPARE(kept->saveError(), reason);
    QCOMPARE(drive.manager->storeError(), reason);
    // The server took the change; the store still holds the row as it was.
    QTRY_COMPARE_WITH_TIMEOUT(kept->pendingChanges(), qint64(0), g_timeout);
    drive.flushWrites();
    QCOMPARE(drive.account->storage()->tessaryStorage()->info(kept->localId()).name, QStringLiteral("Kept"));

    // Space back: the next write of the row stores it, and the marks go.
    QVERIFY(drive.disk.free());
    QVERIFY(myCloud->setStarred(kept, true));
    QTRY_VERIFY_WITH_TIMEOUT(kept->saveError().isEmpty(), g_timeout);
    QTRY_VERIFY_WITH_TIMEOUT(drive.manager->storeError().isEmpty(), g_timeout);
    // Nothing left for the next start to send.
    QTRY_COMPARE_WITH_TIMEOUT(kept->pendingChanges(), qint64(0), g_timeout);
    drive.flushWrites();
    drive.start();
    kept = drive.shown(QStringLiteral("Renamed"));
    QVERIFY(kept);
    QVERIFY(kept->starred());
    QCOMPARE(kept->saveError(), QString());
}

void TestTessaryTrouble::aListNotStoredIsListedAgain()
{
    DriveOnSmallDisk drive;
    if (!drive.disk.isMounted())
        QSKIP(qPrintable(drive.disk.why()));
    drive.start();
    drive.flushWrites();
    const qint64 saved = drive.account->dataInfoModel()->tessaryOffset();
    QCOMPARE(saved, drive.server.lastOffset());

    QVERIFY(drive.disk.fill());
    QSignalSpy failed(drive.manager, &TessaryManager::storeWriteFailed);
    drive.addFolder(QStringLiteral("late-id"), QStringLiteral("Late"));
    TessaryDao* dao = drive.manager->getTessaryDao();
    QVERIFY(dao->listNodesFromService(dao->listNodeOffset()));
    QTRY_COMPARE_WITH_TIMEOUT(dao->listNodeOffset(), drive.server.lastOffset(), g_timeout);
    QVERIFY(drive.shown(QStringLiteral("Late")));
    drive.flushWrites();
    QVERIFY(!failed.isEmpty());
    // Its rows are not stored, so the offset past them is not either.
    QCOMPARE(drive.account->dataInfoModel()->tessaryOffset(), saved);

    QVERIFY(drive.disk.free());
    drive.start();
    QVERIFY(drive.shown(QStringLiteral("Late")));
    drive.flushWrites();
    QCOMPARE(drive.account->storage()->tessaryStorage()->infoWithNodeId(QStringLiteral("late-id")).name,
             QStringLiteral("Late"));
    QCOMPARE(drive.account->dataInfoModel()->tessaryOffset(), drive.server.lastOffset());
}

// A write of the whole table (emptying it, as a start on a damaged table
// does) fails on a full disk: the store error says so, and a row the drive
// writes meanwhile is not stored. Once space is back the table is emptied
// and its top rows written again, the row is stored: nothing is left
// unwritten, and the store error goes.
void TestTessaryTrouble::aWholeTableWriteThatFailsIsToldUntilDone()
{
    DriveOnSmallDisk drive;
    if (!drive.disk.isMounted())
        QSKIP(qPrintable(drive.disk.why()));
    drive.addFolder(QStringLiteral("kept-id"), QStringLiteral("Kept"));
    drive.start();
    TessaryHandler* myCloud = drive.manager->getMyCloudHandler();
    QPointer<TessaryNode> kept = drive.shown(QStringLiteral("Kept"));
    QVERIFY(kept);
    drive.flushWrites();
    const QSharedPointer<storage::TessaryStorage> store = drive.account->storage()->tessaryStorage();
    const QList<storage::TessaryInfo> topRows{store->info(1), store->info(2), store->info(3)};

    QVERIFY(drive.disk.fill());
    QSignalSpy failed(drive.manager, &TessaryManager::storeWriteFailed);
    TessaryDao* dao = drive.manager->getTessaryDao();
    bool written = true;
    dao->invoke([store, &written] { written = store->removeAll(); }, Qt::BlockingQueuedConnection);
    QVERIFY(!written);
    QVERIFY(myCloud->renameNode(kept->localId(), QStringLiteral("Renamed")));
    const auto told = [&failed](bool table, qint64 localId) {
        for (const QList<QVariant>& failure : std::as_const(failed)) {
            const QList<qint64> ids = failure.at(0).value<QList<qint64>>();
            if (table ? ids.isEmpty() : ids.contains(localId))
                return true;
        }
        return false;
    };
    QTRY_VERIFY_WITH_TIMEOUT(told(true, 0) && told(false, kept->localId()), g_timeout);
    QVERIFY2(drive.manager->storeError().contains(QStringLiteral("disk is full")),
             qPrintable(drive.manager->storeError()));

    // The server took the rename; nothing writes the row until the star.
    QTRY_COMPARE_WITH_TIMEOUT(kept->pendingChanges(), qint64(0), g_timeout);
    drive.flushWrites();
    QVERIFY(drive.disk.free());
    dao->invoke([store, topRows, &written] { written = store->removeAll() && store->save(topRows); },
                Qt::BlockingQueuedConnection);
    QVERIFY(written);
    QVERIFY(myCloud->setStarred(kept, true));
    QTRY_VERIFY_WITH_TIMEOUT(kept->saveError().isEmpty(), g_timeout);
    QTRY_VERIFY_WITH_TIMEOUT(drive.manager->storeError().isEmpty(), g_timeout);
    drive.flushWrites();
    QCOMPARE(store->info(kept->localId()).name, QStringLiteral("Renamed"));
}

void TestTessaryTrouble::contentThatDoesNotOpen_data()
{
    QTest::addColumn<QString>("damage");
    QTest::addColumn<QString>("reason");

    QTest::newRow("its key is missing") << "no key" << "its key is missing";
    QTest::newRow("sealed with another key") << "other key" << "its content does not open with its key";
    QTest::newRow("opens, but is no folder") << "not a folder" << "its content is damaged";
}

void TestTessaryTrouble::contentThatDoesNotOpen()
{
    QFETCH(QString, damage);
    QFETCH(QString, reason);

    // A folder the drive shows from its store, whose content comes anew,
    // and one new to the drive.
    ManagedDrive drive;
    drive.seedSpecialRows();
    QVERIFY(drive.store().save(nodeRow(4, 1, QStringLiteral("Shown"), Node_Folder, 1700000000000)));
    startListed(drive);
    const QString shownId = QStringLiteral("srv-4");
    const QString freshId = QStringLiteral("fresh-id");
    QList<parlo::DriveNode> pushed;
    for (const QString& id : {shownId, freshId}) {
        if (damage != QLatin1String("no key"))
            QVERIFY(drive.account()->addSecureKey(id, 4, QByteArray(32, 'a')));
        QByteArray content = QByteArray("sealed with a key nobody has").repeated(3);
        if (damage == QLatin1String("not a folder"))
            drive.account()->encrypt(content, QByteArray("\xff\xff\xff", 3), id, 4);
        parlo::DriveNode node;
        node.set_node_id(id.toStdString());
        node.set_parent_id(drive.server().rootId().toStdString());
        node.set_node_type(Node_Folder);
        node.set_create_time(1700000000000);
        node.set_update_time(1800000000000);
        node.set_content(content.toStdString());
        pushed.append(node);
    }
    QSignalSpy unreadable(drive.manager, &TessaryManager::nodesUnreadable);
    pushNodes(drive, pushed);
    QCOMPARE(unreadable.size(), 1);
    const QList<qint64> ids = unreadable.first().at(0).value<QList<qint64>>();
    QCOMPARE(ids.size(), 2);
    QCOMPARE(ids.first(), 4);

    // Shown with what was known of it (the new one has nothing), and why.
    TessaryHandler* myCloud = drive.manager->getMyCloudHandler();
    TessaryNode* shown = myCloud->getNode(4);
    QCOMPARE(shown->name(), QStringLiteral("Shown"));
    QCOMPARE(shown->readError(), reason);
    const TessaryNode* fresh = myCloud->getNode(ids.last());
    QVERIFY(fresh);
    QCOMPARE(fresh->nodeId(), freshId);
    QCOMPARE(fresh->name(), QString());
    QCOMPARE(fresh->readError(), reason);
    // A new name or star would rebuild, from what is shown, a content that
    // is not known whole.
    QVERIFY(!myCloud->renameNode(4, QStringLiteral("Other")));
    QVERIFY(!myCloud->setStarred(shown, true));
    QCOMPARE(shown->pendingChanges(), qint64(0));

    // Kept across a restart.
    drive.restart();
    myCloud = drive.manager->getMyCloudHandler();
    QCOMPARE(myCloud->getNode(4)->readError(), reason);

    // A content that opens ends it.
    parlo::DriveFolder folder;
    folder.set_name("Opened");
    QVERIFY(drive.account()->addSecureKey(shownId, 4, QByteArray(32, 'k')));
    QByteArray cipher;
    drive.account()->encrypt(cipher, messageBytes(folder), shownId, 4);
    pushed[0].set_content(cipher.toStdString());
    pushed[0].set_update_time(1900000000000);
    unreadable.clear();
    pushNodes(drive, {pushed[0]});
    QCOMPARE(myCloud->getNode(4)->name(), QStringLiteral("Opened"));
    QCOMPARE(myCloud->getNode(4)->readError(), QString());
    QCOMPARE(unreadable.size(), 0);
    QVERIFY(!drive.storedRow(4).extraJson.contains("readError"));
}

QTEST_GUILESS_MAIN(TestTessaryTrouble)
#include "tst_tessarytrouble.moc"
