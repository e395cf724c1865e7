// The pages' create, update and upload workers end to end, over the local
// drive server: batching, server ids from the pool, per-node encryption and
// the device messages carrying the keys, replies finishing or rolling back
// the nodes, parents sent before their children, uploads.
#include "tessaryfaultytransport.h"
#include "tessarytestmanager.h"

#include "ferrel.h"
#include "filetransferstate.h"
#include "tidewellhandler.h"

#include <QElapsedTimer>
#include <QMutex>
#include <QPointer>
#include <QSemaphore>
#include <QThreadPool>
#include <QUrl>
#include <QSignalSpy>

#include <atomic>

using namespace TessaryDefine;

namespace {

// Upper bound in milliseconds for the waits on workers, replies and the thread pool. A wait ends
// as soon as its condition holds, so a large value costs time only when something fails. It must
// stay well above the retry and batching delays, which createWithEmptyPool shows to take at least
// 3000 ms together.
constexpr int g_createTimeout = 60000;

// The folder content of a sent node, opened with the node's key.
QString sentFolderName(AccountBase* account, const parlo::DriveNode& node)
{
    QByteArray plain;
    // The marker text, unlike an empty string, makes a failed comparison show that the key was
    // missing and not that the name was wrong.
    if (!account->decrypt(plain, QByteArray::fromStdString(node.content()), QString::fromStdString(node.node_id()), 4))
        return QStringLiteral("<no key>");
    return QString::fromStdString(parsedMessage<parlo::DriveFolder>(plain).name());
}

// Does not report a failed decryption itself; callers have to compare the fields they expect, as
// upload() does with the name and the source file id.
parlo::DriveFile sentFile(AccountBase* account, const parlo::DriveNode& node)
{
    QByteArray plain;
    account->decrypt(plain, QByteArray::fromStdString(node.content()), QString::fromStdString(node.node_id()), 4);
    return parsedMessage<parlo::DriveFile>(plain);
}

// The node keys a request carries to this device.
QMap<QString, int> carriedKeys(AccountBase* account, const parlo::file::CreateDriveNodeReq& request)
{
    QMap<QString, int> keys;
    for (const parlo::Tidewell& message : request.device_messages()) {
        QByteArray payload;
        // A message this account cannot open adds nothing, so an id missing from the map means
        // that no openable message held its key.
        if (!account->deviceMsgHandler()->openDeviceMsg(message, &payload))
            continue;
        const auto carried = parsedMessage<parlo::SecureKeys>(payload);
        for (const parlo::SecureKey& key : carried.keys())
            keys.insert(QString::fromStdString(key.key_id()), key.key_type());
    }
    return keys;
}

// Null counts as unfinished, so the result of a lookup can be polled directly. Both states are
// needed: a node that is being created or updated leaves Normal as well as Finished, and the tests
// must not go on after only one of them has come back.
bool finished(const TessaryNode* node)
{
    return node && node->syncState() == SyncState_Finished && node->detailedState() == DetailedState_Normal;
}

} // namespace

// Each test builds its own ManagedDrive, so nodes, rows and request counts start afresh.
// Process-wide state does carry over, and Qt Test runs the slots in the order declared here, so
// moving a slot can change timings. A slot ending in _data supplies the rows for the test whose
// name it extends.
class TestTessaryWorkers : public QObject
{
    Q_OBJECT

private slots:
    // First: the retry delay is process-wide and starts at 1 here.
    void createWithEmptyPool();
    void createBatchesWhileQueued();
    void sentIdsLeftTheStoredPool();
    void createFromAnyPage_data();
    void createFromAnyPage();
    void serverRefusal_data();
    void serverRefusal();
    void unknownCommandIdChangesNothing();
    void childWaitsForParentOfAnotherPage();
    void resentBatchWithOneTheServerKnows();
    void resumeReadBeforeTheAnswer();
    void updateWorker();
    void protocolNode();
    void upload_data();
    void upload();
    void uploadCancelled();
    void uploadFailed();
    void finishedUploadQueuedOnce();
};

// Faults this covers: the node learns the id the worker gave it (object and
// row), and a child of a folder without an id is sent after it with its id.
void TestTessaryWorkers::createWithEmptyPool()
{
    ManagedDrive drive;
    // No seedPool() call follows, so the stored pool has no server ids: new nodes start without
    // one, and command 311 has to fetch ids before command 312 can create anything.
    drive.seedSpecialRows();
    drive.start();
    TessaryHandler* myCloud = drive.manager->getMyCloudHandler();
    QElapsedTimer clock;
    // Written by a direct connection, that is, on whichever thread the server emits from, hence
    // the atomic. The start value of -1 makes the later check for 3000 fail if no create was ever
    // seen.
    std::atomic<qint64> createSentAt{-1};
    connect(&drive.server(), &DriveServer::requestReceived, this,
            [&](int command) {
                if (command == 312)
                    createSentAt = clock.elapsed();
            },
            Qt::DirectConnection);

    // Started before the first add, so the measured time covers both the wait for ids and the
    // batching delay.
    clock.start();
    QVERIFY(myCloud->addFolderNode(QStringLiteral("Alpha")));
    TessaryNode* alpha = childNamed(myCloud->model(), QStringLiteral("Alpha"));
    QVERIFY(alpha);
    QVERIFY(alpha->nodeId().isEmpty());
    QCOMPARE(alpha->detailedState(), qint64(DetailedState_Creating));
    QCOMPARE(alpha->syncState(), qint64(SyncState_Syncing));
    auto* alphaFolder = qobject_cast<TessaryFolder*>(alpha);
    // The parent has no id yet, so the child cannot be given a parent id either. It is tied to its
    // parent by the object alone until the worker assigns ids.
    QVERIFY(myCloud->addFolderNode(QStringLiteral("inner"), alphaFolder));
    TessaryNode* inner = alphaFolder->getNodebyIndex(0);
    QVERIFY(inner);
    QVERIFY(inner->parentId().isEmpty());
    // The picker was given a copy.
    QVERIFY(drive.manager->getSelectPathHandler()->getNode(alpha->localId()));
    // Checked without waiting: the ids have been asked for by the time both adds return. It is a
    // lower bound because a retry may ask again.
    QVERIFY(drive.server().requestCount(311) >= 1);

    QTRY_VERIFY_WITH_TIMEOUT(finished(alpha) && finished(inner), g_createTimeout);
    // The pool was empty: one retry of 2 s, then the batching delay.
    QVERIFY(createSentAt >= 3000);
    const QList<parlo::file::CreateDriveNodeReq> requests = createRequests(drive.server());
    // Both folders waited for ids together and leave in one batch, the parent at index 0 and the
    // child at index 1. The server needs that order to know the parent when it reaches the child.
    QCOMPARE(requests.size(), 1);
    const parlo::file::CreateDriveNodeReq& request = requests.first();
    QCOMPARE(request.drive_nodes_size(), 2);
    const parlo::DriveNode& sentAlpha = request.drive_nodes(0);
    const parlo::DriveNode& sentInner = request.drive_nodes(1);
    QCOMPARE(QString::fromStdString(sentAlpha.parent_id()), drive.server().rootId());
    // The child's parent id was empty above and is filled in by the time the request is built,
    // from the id just given to the parent and not from a server reply.
    QCOMPARE(sentInner.parent_id(), sentAlpha.node_id());
    QCOMPARE(sentFolderName(drive.account(), sentAlpha), QStringLiteral("Alpha"));
    QCOMPARE(sentFolderName(drive.account(), sentInner), QStringLiteral("inner"));
    const QMap<QString, int> keys = carriedKeys(drive.account(), request);
    // QMap::value() gives 0 for a missing id, so comparing with 4 checks that the key was carried
    // as well as its type.
    QCOMPARE(keys.value(QString::fromStdString(sentAlpha.node_id())), 4);
    QCOMPARE(keys.value(QString::fromStdString(sentInner.node_id())), 4);

    QCOMPARE(alpha->nodeId(), QString::fromStdString(sentAlpha.node_id()));
    QCOMPARE(inner->nodeId(), QString::fromStdString(sentInner.node_id()));
    QCOMPARE(inner->parentId(), alpha->nodeId());
    const storage::TessaryInfo row = drive.storedRow(alpha->localId());
    QCOMPARE(row.nodeId, alpha->nodeId());
    QCOMPARE(row.syncState, qint64(SyncState_Finished));
    QCOMPARE(TessaryDao::getDetailedStateOfDbInfo(row), int(DetailedState_Normal));
    QCOMPARE(drive.storedRow(inner->localId()).nodeId, inner->nodeId());
    parlo::DriveNode onServer;
    QVERIFY(drive.server().node(inner->nodeId(), &onServer));
    QCOMPARE(onServer.parent_id(), sentAlpha.node_id());
    // The picker's copy follows.
    const TessaryNode* copy = drive.manager->getSelectPathHandler()->getNode(alpha->localId());
    // The picker holds a separate object under the same local id. Updating the page's node
    // therefore does not update this one, and it has to receive the id and the finished state on
    // its own.
    QVERIFY(copy != alpha);
    QCOMPARE(copy->nodeId(), alpha->nodeId());
    QVERIFY(finished(copy));
}

// The pool is written behind each take, on the shared worker; an id a
// create carries is out of the stored pool before the server has it all the
// same, also while that worker is held up: a restart never hands it out again.
void TestTessaryWorkers::sentIdsLeftTheStoredPool()
{
    ManagedDrive drive;
    drive.seedSpecialRows();
    // Five ids for two folders, so some are left in the stored pool for the take after the
    // restart.
    drive.seedPool(5);
    drive.start();
    // Without a delay the two folders may share a request or go in two, so the test counts sent
    // ids and not requests.
    drive.setBatchDelay(0);
    TessaryHandler* myCloud = drive.manager->getMyCloudHandler();
    // Guards the two lists, which the handler fills on the server's emitting thread while the test
    // thread polls sent().
    QMutex mutex;
    QStringList sentIds;
    QStringList stillPooled;
    connect(&drive.server(), &DriveServer::requestReceived, this,
            [&](int command) {
                if (command != 312)
                    return;
                // Read inside the direct handler, at the moment the request arrives; a check made
                // later on the test thread could miss an id that was removed too late. Taking the
                // last create request relies on the server recording a request before it emits the
                // signal.
                const QStringList pool = jsonToStringList(drive.account()->dataInfoModel()->tessaryPrefetchIds());
                const parlo::file::CreateDriveNodeReq request = createRequests(drive.server()).constLast();
                QMutexLocker locker(&mutex);
                for (const parlo::DriveNode& node : request.drive_nodes()) {
                    const QString id = QString::fromStdString(node.node_id());
                    sentIds.append(id);
                    if (pool.contains(id))
                        stillPooled.append(id);
                }
            },
            Qt::DirectConnection);

    // While the shared worker is held, the write behind each take cannot run. An id can then be
    // gone from the stored pool only if sending the create made sure of it by another way.
    SharedWorkerStall stall;
    stall.hold();
    QVERIFY(myCloud->addFolderNode(QStringLiteral("Alpha")));
    QVERIFY(myCloud->addFolderNode(QStringLiteral("Beta")));
    const auto sent = [&] {
        QMutexLocker locker(&mutex);
        return int(sentIds.size());
    };
    QTRY_COMPARE_WITH_TIMEOUT(sent(), 2, g_createTimeout);
    stall.let();
    // The handler fills both lists under one lock, so once sent() has seen two ids this list is
    // complete and can be read without locking.
    QCOMPARE(stillPooled, QStringList());

    // After the restart the next id has to come from what was stored. Three of the five should
    // remain, so getNodeId() has one to give without asking the server.
    drive.restart();
    const QString next = drive.manager->getTessaryDao()->getNodeId();
    QVERIFY(!next.isEmpty());
    QVERIFY(!sentIds.contains(next));
}

// Folders added while the batch delay runs share a request, and a later one starts a new batch:
// "one" and "two" go in the first request, "three" alone in the second.
void TestTessaryWorkers::createBatchesWhileQueued()
{
    ManagedDrive drive;
    drive.seedSpecialRows();
    drive.seedPool(10);
    drive.start();
    // Long enough for two adds in a row to fall into the same batch.
    drive.setBatchDelay(300);
    TessaryHandler* myCloud = drive.manager->getMyCloudHandler();
    QSignalSpy counted(myCloud, &TessaryHandler::nodeCountChanged);

    myCloud->addFolderNode(QStringLiteral("one"));
    myCloud->addFolderNode(QStringLiteral("two"));
    QTRY_COMPARE_WITH_TIMEOUT(drive.server().requestCount(312), 1, g_createTimeout);
    TessaryNode* two = childNamed(myCloud->model(), QStringLiteral("two"));
    // "three" must not be added before this point, or it could join the first batch or overlap
    // with it, and the sizes 2 and 1 below would no longer be certain.
    QTRY_VERIFY_WITH_TIMEOUT(finished(two), g_createTimeout);
    myCloud->addFolderNode(QStringLiteral("three"));
    TessaryNode* three = childNamed(myCloud->model(), QStringLiteral("three"));
    QTRY_VERIFY_WITH_TIMEOUT(finished(three), g_createTimeout);

    const QList<parlo::file::CreateDriveNodeReq> requests = createRequests(drive.server());
    QCOMPARE(requests.size(), 2);
    QCOMPARE(requests.at(0).drive_nodes_size(), 2);
    QCOMPARE(requests.at(1).drive_nodes_size(), 1);
    QCOMPARE(sentFolderName(drive.account(), requests.at(1).drive_nodes(0)), QStringLiteral("three"));
    // Ten pooled ids cover the three folders, so no fetch was needed.
    QCOMPARE(drive.server().requestCount(311), 0);
    QVERIFY(counted.count() >= 2);
    // Finished files and folders reach the recent page only as files.
    QCOMPARE(drive.manager->getRecentHandler()->model()->count(), 0);
}

void TestTessaryWorkers::createFromAnyPage_data()
{
    // My drive is not listed because other tests here add folders to it directly.
    QTest::addColumn<int>("pageType");
    QTest::newRow("folder picker") << int(Page_SelectPath);
    QTest::newRow("recent") << int(Page_Recent);
    QTest::newRow("starred") << int(Page_Starred);
    QTest::newRow("search") << int(Page_Search);
}

// Each page finishes what its own worker sent; the picker's folders are
// made, and finished, by my drive.
void TestTessaryWorkers::createFromAnyPage()
{
    QFETCH(int, pageType);
    ManagedDrive drive;
    drive.seedSpecialRows();
    drive.seedPool(10);
    drive.start();
    drive.setBatchDelay(0);
    TessaryHandler* page = nullptr;
    for (TessaryHandler* candidate : drive.pages()) {
        if (!page && candidate->pageType() == pageType)
            page = candidate;
    }
    // For the picker the signals come from my drive, so the spies watch the maker, while the node
    // itself is looked up in the model of the page it was added on.
    TessaryHandler* maker = pageType == Page_SelectPath ? drive.manager->getMyCloudHandler() : page;
    QSignalSpy counted(maker, &TessaryHandler::nodeCountChanged);
    QSignalSpy errors(maker, &TessaryHandler::operationError);
    QVERIFY(page->addFolderNode(QStringLiteral("made elsewhere")));
    // A refused create destroys its node. The guarded pointer lets the wait below end as soon as
    // that happens, and the check after it then reports the loss at once instead of after the full
    // timeout.
    QPointer<TessaryNode> node = childNamed(page->model(), QStringLiteral("made elsewhere"));
    QVERIFY(node);
    QTRY_VERIFY_WITH_TIMEOUT(!node || finished(node), g_createTimeout);
    QVERIFY(node);
    QVERIFY(counted.count() >= 1);
    QCOMPARE(errors.count(), 0);
    const storage::TessaryInfo row = drive.storedRow(node->localId());
    QCOMPARE(row.syncState, qint64(SyncState_Finished));
    QCOMPARE(row.nodeId, node->nodeId());
    // With a null output the call just asks whether the server has the node.
    QVERIFY(drive.server().node(node->nodeId(), nullptr));
}

void TestTessaryWorkers::serverRefusal_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("error");

    // Code 400 is told apart by its text: with "no enough space" in it the result is
    // NotEnoughSpace, with "parent not found" it is ServerError. Code 22001 is recognised without
    // a text, and 500 falls through to ServerError.
    QTest::newRow("no enough space") << 400 << QByteArray("quota: no enough space") << int(ErrorCode_NotEnoughSpace);
    QTest::newRow("other 400") << 400 << QByteArray("parent not found") << int(ErrorCode_ServerError);
    QTest::newRow("too deep") << 22001 << QByteArray() << int(ErrorCode_OutOfLevel);
    QTest::newRow("anything else") << 500 << QByteArray("busy") << int(ErrorCode_ServerError);
}

void TestTessaryWorkers::serverRefusal()
{
    QFETCH(int, code);
    QFETCH(QByteArray, text);
    QFETCH(int, error);

    ManagedDrive drive;
    drive.seedSpecialRows();
    drive.seedPool(10);
    drive.start();
    drive.setBatchDelay(0);
    TessaryHandler* myCloud = drive.manager->getMyCloudHandler();
    TessaryHandler* picker = drive.manager->getSelectPathHandler();
    QSignalSpy errors(myCloud, &TessaryHandler::operationError);
    QSignalSpy imports(myCloud, &TessaryHandler::fileItemUploadToCloudFinished);

    // Set before the folder is added, because with a zero batch delay the create may leave right
    // away.
    drive.server().overrideNextReply(312, code, text);
    myCloud->addFolderNode(QStringLiteral("refused"));
    QPointer<TessaryNode> node = childNamed(myCloud->model(), QStringLiteral("refused"));
    QVERIFY(node);
    // Copied now because the refusal destroys the node, and the lookups after it still need the
    // id.
    const qint64 localId = node->localId();
    // The picker must hold its copy beforehand, otherwise finding none later would prove nothing.
    QVERIFY(picker->getNode(localId));

    QTRY_COMPARE_WITH_TIMEOUT(errors.count(), 1, g_createTimeout);
    QCOMPARE(errors.first().first().toLongLong(), qint64(error));
    QCOMPARE(imports.count(), 0);
    // A refusal undoes the add everywhere: the object is destroyed, both pages forget the local
    // id, and the row is removed.
    QVERIFY(node.isNull());
    QCOMPARE(myCloud->getNode(localId), nullptr);
    QCOMPARE(myCloud->model()->count(), 0);
    QCOMPARE(picker->getNode(localId), nullptr);
    QCOMPARE(picker->model()->count(), 0);
    // A local id of 0 means that no row was found; uploadCancelled gets the real id from the same
    // call while its row exists.
    QCOMPARE(drive.storedRow(localId).localId, 0);
}

// A create result names the command it answers. One that no page sent must neither change a node
// count nor raise an error on a page, whether it reports success (0) or a refusal (400).
void TestTessaryWorkers::unknownCommandIdChangesNothing()
{
    ManagedDrive drive;
    drive.seedSpecialRows();
    drive.start();
    QList<QSignalSpy*> spies;
    for (TessaryHandler* page : drive.pages()) {
        // Allocated on the heap because a QSignalSpy cannot be copied into a list; qDeleteAll()
        // below frees them.
        spies.append(new QSignalSpy(page, &TessaryHandler::nodeCountChanged));
        spies.append(new QSignalSpy(page, &TessaryHandler::operationError));
    }
    emit drive.manager->getTessaryCmd()->createDriveNodeReulst(QStringLiteral("not ours"), 0, QString());
    emit drive.manager->getTessaryCmd()->createDriveNodeReulst(QStringLiteral("not ours"), 400, QStringLiteral("x"));
    // Results queued for the pages are delivered here, so the counts below are not zero merely
    // because nothing has run yet.
    QCoreApplication::processEvents();
    for (QSignalSpy* spy : std::as_const(spies))
        QCOMPARE(spy->count(), 0);
    qDeleteAll(spies);
}

// A folder made on the starred page and a child made in it from my drive
// at once: the child's request waits until the server has created its
// parent.
void TestTessaryWorkers::childWaitsForParentOfAnotherPage()
{
    ManagedDrive drive;
    drive.seedSpecialRows();
    drive.seedPool(10);
    drive.start();
    TessaryHandler* starred = drive.manager->getStarredHandler();
    TessaryHandler* myCloud = drive.manager->getMyCloudHandler();
    // My drive is ready to send the child about half a second before the starred page sends the
    // parent. Only a wait for the parent can put the two requests in the right order.
    starred->setCreateBatchDelay(500);
    myCloud->setCreateBatchDelay(0);
    QSignalSpy errors(myCloud, &TessaryHandler::operationError);

    starred->addFolderNode(QStringLiteral("parent"));
    auto* parent = qobject_cast<TessaryFolder*>(childNamed(starred->model(), QStringLiteral("parent")));
    QVERIFY(parent);
    // With a pooled id the parent has its id at once, so the child already knows its parent id. An
    // empty id, as in createWithEmptyPool, cannot be what holds the child back here.
    QVERIFY(!parent->nodeId().isEmpty());
    myCloud->addFolderNode(QStringLiteral("child"), parent);
    // Sent first, the child would be refused and destroyed.
    QPointer<TessaryNode> child = parent->getNodebyIndex(0);
    QVERIFY(child);
    QTRY_VERIFY_WITH_TIMEOUT(finished(parent) && (!child || finished(child)), g_createTimeout);
    QCOMPARE(errors.count(), 0);
    QVERIFY(child);

    const QList<parlo::file::CreateDriveNodeReq> requests = createRequests(drive.server());
    // Each page sends through its own worker, so parent and child cannot share a batch, and the
    // list index gives the order of arrival.
    QCOMPARE(requests.size(), 2);
    QCOMPARE(sentFolderName(drive.account(), requests.at(0).drive_nodes(0)), QStringLiteral("parent"));
    QCOMPARE(sentFolderName(drive.account(), requests.at(1).drive_nodes(0)), QStringLiteral("child"));
    QCOMPARE(requests.at(1).drive_nodes(0).parent_id(), parent->nodeId().toStdString());
    QCOMPARE(errors.count(), 0);
}

// A folder whose create reached the server though its answer never came,
// and a folder made inside it, go out in one request, which the server
// refuses whole as it has the first. Each goes again alone, the inner one
// once the server has created its parent: both end on the server, and
// neither shows as saved before its own answer.
void TestTessaryWorkers::resentBatchWithOneTheServerKnows()
{
    ManagedDrive drive;
    drive.seedSpecialRows();
    drive.seedPool(10);
    drive.start();
    drive.setBatchDelay(0);
    DriveServer& server = drive.server();
    // Declared after the drive, so it is destroyed before the drive whose server and account it
    // was given.
    FaultyTransport net(&server, drive.account());
    TessaryHandler* myCloud = drive.manager->getMyCloudHandler();
    QSignalSpy errors(myCloud, &TessaryHandler::operationError);
    // The start's resume done first: one asked while the create is out
    // would send it again at once when its answer is lost.
    QVERIFY(drive.waitForResume());

    net.arm(312, FaultyTransport::LoseReply);
    QVERIFY(myCloud->addFolderNode(QStringLiteral("new")));
    auto* made = qobject_cast<TessaryFolder*>(childNamed(myCloud->model(), QStringLiteral("new")));
    QVERIFY(made);
    // Undelivered as far as the drive knows: it waits for the resume.
    QTRY_VERIFY_WITH_TIMEOUT(!drive.manager->createLedger()->pending(made->localId()), g_createTimeout);
    // The server did create the folder although the drive got no answer, which is what makes the
    // next request with it a duplicate.
    QVERIFY(server.node(made->nodeId(), nullptr));

    // The refusal comes at once, the answers of the two after it wait.
    net.arm(312, FaultyTransport::None);
    net.arm(312, FaultyTransport::Hold);
    net.arm(312, FaultyTransport::Hold);
    // Adding the child brings the waiting parent back into the queue, so the next request carries
    // both, parent first.
    QVERIFY(myCloud->addFolderNode(QStringLiteral("inner"), made));
    TessaryNode* inner = made->getNodebyIndex(0);
    QVERIFY(inner);
    // One held answer and not two: the child stays back until its parent is answered, so only the
    // parent's lone resend is out.
    QTRY_COMPARE_WITH_TIMEOUT(net.heldCount(), 1, g_createTimeout);
    QList<parlo::file::CreateDriveNodeReq> requests = createRequests(server);
    // So far: the parent alone with its reply lost, then both together and refused, then the
    // parent alone again. The child's own request comes fourth.
    QCOMPARE(requests.size(), 3);
    QCOMPARE(requests.at(1).drive_nodes_size(), 2);
    QCOMPARE(requests.at(1).drive_nodes(1).parent_id(), made->nodeId().toStdString());
    QCOMPARE(requests.at(2).drive_nodes_size(), 1);
    QCOMPARE(requests.at(2).drive_nodes(0).node_id(), made->nodeId().toStdString());
    // The cast gives the braced list a single element type. Refusing the joint request must
    // neither roll the nodes back nor mark them saved, in the objects or in the rows.
    for (TessaryNode* node : {static_cast<TessaryNode*>(made), inner}) {
        QCOMPARE(node->detailedState(), qint64(DetailedState_Creating));
        QCOMPARE(drive.storedRow(node->localId()).syncState, qint64(SyncState_Syncing));
    }

    net.release();
    QTRY_VERIFY_WITH_TIMEOUT(finished(made), g_createTimeout);
    // The first hold has been released, so the one counted now belongs to the child's request,
    // sent after its parent finished.
    QTRY_COMPARE_WITH_TIMEOUT(net.heldCount(), 1, g_createTimeout);
    QCOMPARE(inner->detailedState(), qint64(DetailedState_Creating));
    QCOMPARE(drive.storedRow(inner->localId()).syncState, qint64(SyncState_Syncing));
    net.release();
    QTRY_VERIFY_WITH_TIMEOUT(finished(inner), g_createTimeout);

    requests = createRequests(server);
    QCOMPARE(requests.size(), 4);
    QCOMPARE(requests.at(3).drive_nodes(0).node_id(), inner->nodeId().toStdString());
    parlo::DriveNode onServer;
    QVERIFY(server.node(inner->nodeId(), &onServer));
    QCOMPARE(onServer.parent_id(), made->nodeId().toStdString());
    QCOMPARE(drive.storedRow(inner->localId()).syncState, qint64(SyncState_Finished));
    QCOMPARE(errors.count(), 0);
}

// A resume that read a folder's row while its create was unanswered, and
// runs after the answer: the folder is not created a second time (which
// the server refuses, and the refusal would take the folder away).
void TestTessaryWorkers::resumeReadBeforeTheAnswer()
{
    ManagedDrive drive;
    drive.seedSpecialRows();
    drive.seedPool(10);
    drive.start();
    drive.setBatchDelay(0);
    TessaryHandler* myCloud = drive.manager->getMyCloudHandler();
    // Lets the work begun by start() end and then delivers what it posted to this thread, so that
    // the resume started below is the one being tested.
    QVERIFY(QThreadPool::globalInstance()->waitForDone(g_createTimeout));
    QCoreApplication::sendPostedEvents();
    QSignalSpy errors(myCloud, &TessaryHandler::operationError);
    // With the reply held back, the row stays Syncing, which is how an unfinished create looks to
    // a resume.
    drive.server().holdReplies(312);
    QVERIFY(myCloud->addFolderNode(QStringLiteral("Fresh")));
    const QPointer<TessaryNode> fresh = childNamed(myCloud->model(), QStringLiteral("Fresh"));
    QTRY_COMPARE_WITH_TIMEOUT(drive.server().requestCount(312), 1, g_createTimeout);
    QCOMPARE(drive.storedRow(fresh->localId()).syncState, qint64(SyncState_Syncing));

    // The answer is on its way to the page, the resume's rows behind it.
    QSemaphore answered;
    connect(drive.manager->getTessaryCmd(), &TessaryCmd::createDriveNodeReulst, this, [&answered] { answered.release(); },
            Qt::DirectConnection);
    QCOMPARE(drive.server().releaseReplies(312), 1);
    // Blocks without running this thread's event loop. The result has been emitted, but the page
    // cannot handle it yet, so the folder still looks unanswered while the resume reads its rows.
    QVERIFY(answered.tryAcquire(1, g_createTimeout));
    myCloud->startOfflineProcess();
    // Does not run the event loop either, so what the resume posts lines up behind the answer. The
    // wait below then delivers the two in that order.
    QVERIFY(QThreadPool::globalInstance()->waitForDone(g_createTimeout));

    QTRY_VERIFY_WITH_TIMEOUT(finished(fresh), g_createTimeout);
    // Handling the rows may start more pool work, which may post again. Draining events, pool and
    // events once more gives a wrong second create the chance to show up in the count.
    QCoreApplication::sendPostedEvents();
    QVERIFY(QThreadPool::globalInstance()->waitForDone(g_createTimeout));
    QCoreApplication::sendPostedEvents();
    QVERIFY(fresh);
    QCOMPARE(drive.server().requestCount(312), 1);
    QCOMPARE(errors.count(), 0);
    QCOMPARE(drive.storedRow(fresh->localId()).syncState, qint64(SyncState_Finished));
}

void TestTessaryWorkers::updateWorker()
{
    ManagedDrive drive;
    drive.seedSpecialRows();
    drive.seedPool(10);
    drive.start();
    drive.setBatchDelay(0);
    TessaryHandler* myCloud = drive.manager->getMyCloudHandler();
    myCloud->addFolderNode(QStringLiteral("Doc"));
    TessaryNode* node = childNamed(myCloud->model(), QStringLiteral("Doc"));
    QTRY_VERIFY_WITH_TIMEOUT(finished(node), g_createTimeout);

    // A node whose key this account never had is not sent.
    storage::TessaryInfo row;
    row.localId = 4242;
    row.nodeId = QStringLiteral("from another device");
    row.nodeType = Node_Folder;
    TessaryFolder foreign(drive.account(), row);
    foreign.setMemoryOnly(true);
    // Handed over ahead of the two real updates. The count of 316 requests ending at exactly 2
    // shows both that this node was not sent and that it did not block those behind it.
    myCloud->updateNode(&foreign);

    node->setName(QStringLiteral("Doc 2"));
    myCloud->updateNode(node);
    node->setName(QStringLiteral("Doc 3"));
    // Two updates in a row are not merged: each gives its own request, and the last one must leave
    // "Doc 3" on the server.
    myCloud->updateNode(node);
    QCOMPARE(node->syncState(), qint64(SyncState_Syncing));
    QCOMPARE(node->detailedState(), qint64(DetailedState_Updating));
    QCOMPARE(drive.storedRow(node->localId()).name, QStringLiteral("Doc 3"));
    QTRY_COMPARE_WITH_TIMEOUT(drive.server().requestCount(316), 2, g_createTimeout);
    const auto update = parsedMessage<parlo::file::UpdateDriveNodeReq>(drive.server().requestsOf(316).last());
    QCOMPARE(QString::fromStdString(update.node_id()), node->nodeId());
    QCOMPARE(update.update_time(), node->updateTime());
    parlo::DriveNode onServer;
    QVERIFY(drive.server().node(node->nodeId(), &onServer));
    QCOMPARE(sentFolderName(drive.account(), onServer), QStringLiteral("Doc 3"));
    QCOMPARE(drive.server().requestCount(316), 2);
}

void TestTessaryWorkers::protocolNode()
{
    // The drive is not started, since the conversion needs no more than its account.
    ManagedDrive drive;
    QVERIFY(!TessaryHandler::toProtocolNode(nullptr, nullptr));

    storage::TessaryInfo row;
    row.localId = 7;
    row.nodeId = QStringLiteral("n7");
    row.name = QStringLiteral("a.pdf");
    row.nodeType = Node_File;
    row.createTime = 11;
    row.updateTime = 22;
    row.starred = true;
    TessaryFile file(drive.account(), row);
    file.setParentId(QStringLiteral("p7"));
    auto source = FileDataPtr::create();
    source->setFileId(QStringLiteral("src"));
    source->setAesKey("k1");
    source->setFileMd5("m1");
    source->setSize(99);
    file.setFileData(source);
    auto thumb = FileDataPtr::create();
    thumb->setFileId(QStringLiteral("thumb"));
    file.setThumbFile(thumb);
    file.thumbFilePtr()->width = 3;
    file.thumbFilePtr()->height = 4;
    file.thumbFilePtr()->bytes = "tiny";

    parlo::DriveNode out;
    QVERIFY(TessaryHandler::toProtocolNode(&file, &out));
    QCOMPARE(out.node_id(), "n7");
    QCOMPARE(out.parent_id(), "p7");
    QCOMPARE(out.create_time(), 11);
    QCOMPARE(out.update_time(), 22);
    QCOMPARE(out.node_type(), 2);
    // The source id comes first and the thumbnail second; upload() relies on that order when it
    // reads index 0 as the source.
    QCOMPARE(out.file_ids_size(), 2);
    QCOMPARE(out.file_ids(0), "src");
    QCOMPARE(out.file_ids(1), "thumb");
    // The conversion leaves the content as a plain serialized message, so it is parsed here
    // without decrypting, unlike in sentFile().
    const auto content = parsedMessage<parlo::DriveFile>(QByteArray::fromStdString(out.content()));
    QCOMPARE(content.name(), "a.pdf");
    QVERIFY(content.starred());
    QCOMPARE(content.source().file_id(), "src");
    QCOMPARE(content.source().aes_key(), "k1");
    QCOMPARE(content.source().size(), 99);
    QCOMPARE(content.thumb().thumb_data(), "tiny");
    QCOMPARE(content.thumb().width(), 3);
    QCOMPARE(content.thumb().file().file_id(), "thumb");

    // A file row held by a plain node has no file content to send.
    TessaryNode plain(drive.account(), row);
    QVERIFY(!TessaryHandler::toProtocolNode(&plain, &out));
    row.nodeType = Node_Folder;
    TessaryFolder folder(drive.account(), row);
    // A fresh message, so the file ids written by the conversion above cannot be mistaken for the
    // folder's.
    parlo::DriveNode folderOut;
    QVERIFY(TessaryHandler::toProtocolNode(&folder, &folderOut));
    QCOMPARE(folderOut.file_ids_size(), 0);
    QCOMPARE(parsedMessage<parlo::DriveFolder>(QByteArray::fromStdString(folderOut.content())).name(), "a.pdf");
}

void TestTessaryWorkers::upload_data()
{
    QTest::addColumn<int>("pageType");
    QTest::newRow("my drive") << int(Page_MyCloud);
    QTest::newRow("recent") << int(Page_Recent);
}

void TestTessaryWorkers::upload()
{
    QFETCH(int, pageType);
    ManagedDrive drive;
    drive.seedSpecialRows();
    drive.seedPool(10);
    drive.start();
    drive.setBatchDelay(0);
    // 1 << 20 is 1048576, far above the 10 bytes of the test file, so room should not decide the
    // outcome.
    drive.manager->setCapacity(1 << 20, 0);
    TessaryHandler* page = pageType == Page_MyCloud ? drive.manager->getMyCloudHandler()
                                                    : drive.manager->getRecentHandler();
    TessaryHandler* uploads = drive.manager->getUploadHandler();
    const QString path = writeFile(drive.served.test.dir.filePath(QStringLiteral("notes.txt")), "some notes");
    // Passed as a file URL here and as a plain path in uploadCancelled; both forms are accepted.
    QVERIFY(page->addFileNodes({QUrl::fromLocalFile(path).toString()}));

    QTRY_VERIFY_WITH_TIMEOUT(childNamed(page->model(), QStringLiteral("notes.txt")), g_createTimeout);
    auto* file = qobject_cast<TessaryFile*>(childNamed(page->model(), QStringLiteral("notes.txt")));
    QVERIFY(file);
    // Also when added on the recent page, the file lands under local id 1, and the create request
    // below names the server's root as its parent.
    QCOMPARE(file->fullPath(), (QList<qint64>{1, file->localId()}));
    QTRY_VERIFY_WITH_TIMEOUT(finished(file), g_createTimeout);
    QCOMPARE(file->fileState(), qint64(FileState_Normal));
    QCOMPARE(uploads->getNode(file->localId()), nullptr);
    QCOMPARE(uploads->model()->count(), 0);
    // The pages share one object for the file, unlike the picker with its copy, so it leaves the
    // upload page but stays the same node here.
    QCOMPARE(drive.manager->getRecentHandler()->getNode(file->localId()), file);

    const QString fileId = file->fileData()->fileId();
    QVERIFY(drive.ferrel()->isStored(fileId));
    const QList<parlo::file::CreateDriveNodeReq> requests = createRequests(drive.server());
    QCOMPARE(requests.size(), 1);
    const parlo::DriveNode& sent = requests.first().drive_nodes(0);
    QCOMPARE(sent.node_type(), 2);
    // The file id travels twice: in the open list of the node and inside the encrypted content.
    // Both must name the stored upload.
    QCOMPARE(QString::fromStdString(sent.file_ids(0)), fileId);
    QCOMPARE(QString::fromStdString(sent.parent_id()), drive.server().rootId());
    const parlo::DriveFile content = sentFile(drive.account(), sent);
    QCOMPARE(content.name(), "notes.txt");
    QCOMPARE(QString::fromStdString(content.source().file_id()), fileId);
    const storage::TessaryInfo row = drive.storedRow(file->localId());
    QCOMPARE(row.syncState, qint64(SyncState_Finished));
    QCOMPARE(row.fileState, qint64(FileState_Normal));
    QCOMPARE(row.name, QStringLiteral("notes.txt"));
}

void TestTessaryWorkers::uploadCancelled()
{
    ManagedDrive drive;
    drive.seedSpecialRows();
    drive.seedPool(10);
    drive.start();
    drive.manager->setCapacity(1 << 20, 0);
    // Keeps the transfer from ending, so the cancel is sure to meet a running upload.
    drive.ferrel()->setUploadOutcome(Ferrel::Outcome::Hold);
    TessaryHandler* myCloud = drive.manager->getMyCloudHandler();
    TessaryHandler* uploads = drive.manager->getUploadHandler();
    const QString path = writeFile(drive.served.test.dir.filePath(QStringLiteral("big.txt")), "bytes");
    QVERIFY(myCloud->addFileNodes({path}));
    QTRY_VERIFY_WITH_TIMEOUT(uploads->model()->count() == 1, g_createTimeout);
    QPointer<TessaryFile> file = qobject_cast<TessaryFile*>(childNamed(myCloud->model(), QStringLiteral("big.txt")));
    QVERIFY(file);
    QCOMPARE(file->detailedState(), qint64(DetailedState_Uploading));
    QCOMPARE(file->fileState(), qint64(FileState_Upload));
    QCOMPARE(uploads->getNode(file->localId()), file.data());
    const qint64 localId = file->localId();
    // The row exists before the cancel, so the 0 read afterwards means that it was removed.
    QCOMPARE(drive.storedRow(localId).localId, localId);

    QVERIFY(file->stopUpload());
    QTRY_VERIFY_WITH_TIMEOUT(file.isNull(), g_createTimeout);
    QCOMPARE(myCloud->getNode(localId), nullptr);
    QCOMPARE(myCloud->model()->count(), 0);
    QCOMPARE(uploads->model()->count(), 0);
    QCOMPARE(drive.storedRow(localId).localId, 0);
    // The create is sent after the upload has finished, so a cancelled upload leaves nothing to
    // undo on the server.
    QCOMPARE(drive.server().requestCount(312), 0);
}

void TestTessaryWorkers::uploadFailed()
{
    ManagedDrive drive;
    drive.seedSpecialRows();
    drive.seedPool(10);
    drive.start();
    drive.manager->setCapacity(1 << 20, 0);
    drive.ferrel()->setUploadOutcome(Ferrel::Outcome::Fail, 3);
    TessaryHandler* myCloud = drive.manager->getMyCloudHandler();
    const QString path = writeFile(drive.served.test.dir.filePath(QStringLiteral("bad.txt")), "bytes");
    QVERIFY(myCloud->addFileNodes({path}));
    // The node appears some time after addFileNodes() returns, so each poll first checks that it
    // exists before reading its state.
    QTRY_VERIFY_WITH_TIMEOUT(childNamed(myCloud->model(), QStringLiteral("bad.txt"))
                                 && childNamed(myCloud->model(), QStringLiteral("bad.txt"))->detailedState()
                                     == DetailedState_Upload_Fail,
                             g_createTimeout);
    auto* file = qobject_cast<TessaryFile*>(childNamed(myCloud->model(), QStringLiteral("bad.txt")));
    // A failed upload keeps its node and its row, both marked as failed, whereas a refused create
    // removes them.
    QCOMPARE(file->syncState(), qint64(SyncState_Syncing));
    QCOMPARE(file->fileData()->fileState(), int(FileTransferState::UploadFailed));
    QCOMPARE(TessaryDao::getDetailedStateOfDbInfo(drive.storedRow(file->localId())), int(DetailedState_Upload_Fail));
    QCOMPARE(drive.server().requestCount(312), 0);
}

// Also the empty pool once more: the worker waits for ids with the node at
// the head of its queue, and a second report of the same upload does not
// queue it again.
void TestTessaryWorkers::finishedUploadQueuedOnce()
{
    ManagedDrive drive;
    drive.seedSpecialRows();
    drive.start();
    drive.setBatchDelay(0);
    drive.manager->setCapacity(1 << 20, 0);
    // The real transfer never reports an end, so the two reports emitted by hand below are the
    // ones the page sees.
    drive.ferrel()->setUploadOutcome(Ferrel::Outcome::Hold);
    // No ids arrive until both reports are in.
    drive.server().holdReplies(311);
    TessaryHandler* myCloud = drive.manager->getMyCloudHandler();
    const QString path = writeFile(drive.served.test.dir.filePath(QStringLiteral("twice.txt")), "bytes");
    QVERIFY(myCloud->addFileNodes({path}));
    QTRY_VERIFY_WITH_TIMEOUT(childNamed(myCloud->model(), QStringLiteral("twice.txt")), g_createTimeout);
    auto* file = qobject_cast<TessaryFile*>(childNamed(myCloud->model(), QStringLiteral("twice.txt")));
    QVERIFY(file->nodeId().isEmpty());

    emit file->uploadFinished(file->localId(), 1, 0);
    emit file->uploadFinished(file->localId(), 1, 0);
    QCOMPARE(file->detailedState(), qint64(DetailedState_Creating));
    // At least one, because more than one request for ids may be waiting by now.
    QVERIFY(drive.server().releaseReplies(311) >= 1);
    QTRY_VERIFY_WITH_TIMEOUT(finished(file), g_createTimeout);
    const QList<parlo::file::CreateDriveNodeReq> requests = createRequests(drive.server());
    // A node queued twice would show either as a second request or as a second entry in this one.
    QCOMPARE(requests.size(), 1);
    QCOMPARE(requests.first().drive_nodes_size(), 1);
    QVERIFY(!file->nodeId().isEmpty());
}

// Runs the tests with a QCoreApplication and no GUI; the waits and the queued signals depend on
// its event handling.
QTEST_GUILESS_MAIN(TestTessaryWorkers)
#include "tst_tessaryworkers.moc"
