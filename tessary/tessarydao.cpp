#include "tessarydao.h"

#include "accountbase.h"
#include "datainfomodel.h"
#include "drivefile.pb.h"
#include "drivenotif.pb.h"
#include "journix.h"
#include "jsonutil.h"
#include "serialexecutor.h"
#include "tessarychangeledger.h"
#include "tessarycmd.h"
#include "tessarycontext.h"
#include "tessaryidpool.h"
#include "tessarynode.h"
#include "tessarypagelink.h"
#include "tessarystorage.h"
#include "tessarystorequeue.h"
#include "threadmanager.h"
#include "userstorageprovider.h"
#include "util.h"

#include <QCoreApplication>
#include <QSemaphore>
#include <QThread>

#include <atomic>
#include <memory>
#include <utility>

using namespace TessaryDefine;

namespace {

// How many ids one command 311 asks for.
constexpr int g_prefetchCount = 100;
// Init parameter marking a store whose list offset counts merged lists.
const QString g_listMergedKey = QStringLiteral("listMerged");
// Local ids 1 to 3 belong to the root, trash and temporary rows.
constexpr qint64 g_firstNodeLocalId = 4;

// The last local id handed out, shared by the drives of every account in the
// process, so ids never repeat across them.
std::atomic<qint64>& localIdCounter()
{
    static std::atomic<qint64> counter{0};
    return counter;
}

bool onMainThread()
{
    const QCoreApplication* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

storage::TessaryInfo specialRow(qint64 localId, const QString& nodeId, int nodeType, int fileType)
{
    storage::TessaryInfo row;
    row.localId = localId;
    row.nodeId = nodeId;
    row.nodeType = nodeType;
    row.fileType = fileType;
    return row;
}

template<typename Message>
bool parse(Message* message, const QByteArray& bytes)
{
    return message->ParseFromArray(bytes.constData(), int(bytes.size()));
}

} // namespace

TessaryDao::TessaryDao(TessaryContext* manager)
    : QObject(manager)
    , m_manager(manager)
{
    m_idPool = std::make_unique<TessaryIdPool>(settings());
    m_observedStore = storage();
    if (m_observedStore) {
        m_writeObserver = m_observedStore->addWriteObserver([failed = m_writeFailed](const auto& result) {
            if (!result.error.isEmpty())
                *failed = true;
        });
    }
}

TessaryDao::~TessaryDao()
{
    std::unique_ptr<SerialExecutor> thread;
    {
        QMutexLocker locker(&m_threadMutex);
        m_closing = true;
        thread = std::move(m_thread);
    }
    // Runs every function posted so far, so writes posted just before the
    // drive goes still reach the store, then joins the thread. Needs no
    // event loop: the drive may go after the application object.
    thread.reset();
    if (m_observedStore)
        m_observedStore->removeWriteObserver(m_writeObserver);
}

AccountBase* TessaryDao::account() const
{
    return m_manager ? m_manager->account() : nullptr;
}

DataInfoModel* TessaryDao::settings() const
{
    AccountBase* owner = account();
    return owner ? owner->dataInfoModel() : nullptr;
}

QSharedPointer<storage::TessaryStorage> TessaryDao::storage() const
{
    AccountBase* owner = account();
    if (!owner || !owner->storage())
        return {};
    return owner->storage()->tessaryStorage();
}

bool TessaryDao::invoke(std::function<void()> function, Qt::ConnectionType type)
{
    if (!function)
        return false;
    const bool blocking = type == Qt::BlockingQueuedConnection;
    {
        QMutexLocker locker(&m_threadMutex);
        if (m_closing)
            return false;
        if (blocking && m_thread && m_thread->isCurrentThread()) {
            // Waiting on our own thread would never end.
            locker.unlock();
            function();
            return true;
        }
    }
    // Saves this thread is gathering count as made before the call.
    TessaryNode::SaveBatch::flushOpen();
    if (!ThreadManager::getInstance()->isWorkerThread()) {
        // A marker job on the shared worker; its capture is released once it
        // ran (or was dropped), and only then may the function start.
        auto reached = std::make_shared<QSemaphore>();
        std::shared_ptr<void> marker(nullptr, [reached](void*) { reached->release(); });
        TessaryStoreQueue::postJob([marker] {}, onMainThread());
        marker.reset();
        function = [reached, inner = std::move(function)] {
            reached->acquire();
            inner();
        };
    }
    // A blocking caller goes on once the function has run and is gone.
    auto done = blocking ? std::make_shared<QSemaphore>() : nullptr;
    if (done) {
        std::shared_ptr<void> finished(nullptr, [done](void*) { done->release(); });
        function = [finished, inner = std::move(function)] { inner(); };
    }
    {
        // Started and fed under the lock: a function is either posted before
        // the stop, and runs, or refused.
        QMutexLocker locker(&m_threadMutex);
        if (m_closing)
            return false;
        if (!m_thread)
            m_thread =
                std::make_unique<SerialExecutor>(QStringLiteral("tessary_thread"), SerialExecutor::OnStop::Drain);
        if (!m_thread->post(std::move(function)))
            return false;
    }
    if (done)
        done->acquire();
    return true;
}

void TessaryDao::initData()
{
    DataInfoModel* model = settings();
    qint64 offset = model ? model->tessaryOffset() : 0;
    if (const QSharedPointer<storage::TessaryStorage> store = storage()) {
        qint64 last = 0;
        bool wiped = false;
        QString rootNodeId;
        QString trashNodeId;
        invoke(
            [&] {
                last = store->lastLocalId();
                const storage::TessaryInfo rows[] = {store->info(getRootLocalId()), store->info(getTrashLocalId()),
                                                     store->info(getTemporaryLocalId())};
                rootNodeId = rows[0].nodeId;
                trashNodeId = rows[1].nodeId;
                bool damaged = false;
                for (const storage::TessaryInfo& row : rows)
                    damaged = damaged || row.localId == 0 || row.localParentId != 0;
                if (damaged) {
                    store->removeAll();
                    wiped = true;
                    offset = 0;
                } else if (rootNodeId.isEmpty() || trashNodeId.isEmpty()) {
                    offset = 0;
                }
            },
            Qt::BlockingQueuedConnection);
        std::call_once(m_localIdsSeeded, [this, last] { seedLocalIds(last); });
        // A wiped table gets its special rows back at once; otherwise every
        // later start would find them missing and wipe again.
        if (last < 3 || wiped) {
            const QList<storage::TessaryInfo> rows{
                specialRow(getRootLocalId(), rootNodeId, Node_Root, File_Root),
                specialRow(getTrashLocalId(), trashNodeId, Node_Recycled, File_Recycled),
                specialRow(getTemporaryLocalId(), QString(), Node_Recycled, File_Recycled),
            };
            invoke([store, rows] { store->save(rows); }, Qt::QueuedConnection);
            offset = 0;
        }
    }

    if (model) {
        m_idPool->load();
        // An id handed out while the pool could not be saved (a full disk)
        // is still in the stored pool; a node that holds it already must
        // not share it with the next one, which the server would refuse
        // for ever.
        if (const QSharedPointer<storage::TessaryStorage> store = storage()) {
            invoke([&] { m_idPool->removeIf([&](const QString& id) { return store->infoWithNodeId(id).localId != 0; }); },
                   Qt::BlockingQueuedConnection);
            m_idPool->flush();
        }
        m_initParameters = jsonToMap(model->tessaryInitParameters());
        // Offsets saved before server lists were merged skipped every node
        // listed then: such a store lists again from the start, once.
        if (!m_initParameters.contains(g_listMergedKey)) {
            offset = 0;
            setInitParameters(g_listMergedKey, QStringLiteral("1"));
        }
    }

    if (AccountBase* owner = account())
        connect(owner, &AccountBase::stateChanged, this, &TessaryDao::onNetworkStateChanged, Qt::UniqueConnection);
    if (TessaryCmd* cmd = m_manager ? m_manager->getTessaryCmd() : nullptr) {
        connect(cmd, &TessaryCmd::createDriveIdResp, this, &TessaryDao::onCreateDriveIdResp, Qt::UniqueConnection);
        // Each list this drive asked for is known by its request.
        connect(cmd, &TessaryCmd::nodesListed, this, &TessaryDao::onNodesListed, Qt::UniqueConnection);
        connect(cmd, &TessaryCmd::driveListDriveNodesChanged, this, &TessaryDao::onDriveListDriveNodesChanged,
                Qt::UniqueConnection);
        connect(cmd, &TessaryCmd::cmdResultsOfEnforcement, this, &TessaryDao::onListAnswered, Qt::UniqueConnection);
    }
    listNodesFromService(offset);
}

void TessaryDao::seedLocalIds(qint64 lastLocalId)
{
    std::atomic<qint64>& counter = localIdCounter();
    qint64 current = counter.load();
    while (current < lastLocalId && !counter.compare_exchange_weak(current, lastLocalId)) {
    }
}

qint64 TessaryDao::getLocalId()
{
    // Every drive raises the shared counter past its own rows before it
    // hands out an id, whichever drive asked first.
    std::call_once(m_localIdsSeeded, [this] {
        const QSharedPointer<storage::TessaryStorage> store = storage();
        seedLocalIds(store ? store->lastLocalId() : 0);
    });
    std::atomic<qint64>& counter = localIdCounter();
    qint64 current = counter.load();
    qint64 next = 0;
    do {
        next = current >= g_firstNodeLocalId ? current + 1 : g_firstNodeLocalId;
    } while (!counter.compare_exchange_weak(current, next));
    return next;
}

QString TessaryDao::getNodeId()
{
    const QStringList ids = m_idPool->take(1);
    if (!ids.isEmpty())
        return ids.first();
    if (TessaryCmd* cmd = m_manager ? m_manager->getTessaryCmd() : nullptr)
        cmd->createDriveID(Util::uuid(), g_prefetchCount);
    return QString();
}

QStringList TessaryDao::getNodeIds(int count)
{
    if (count < 1)
        return {};
    const QStringList ids = m_idPool->take(count);
    if (ids.size() < count) {
        if (TessaryCmd* cmd = m_manager ? m_manager->getTessaryCmd() : nullptr)
            cmd->createDriveID(Util::uuid(), qMax(g_prefetchCount, count - int(ids.size())));
    }
    return ids;
}

void TessaryDao::flushIdPool()
{
    m_idPool->flush();
}

void TessaryDao::onCreateDriveIdResp(const QByteArray& ids)
{
    parlo::file::CreateDriveIDResp response;
    if (!parse(&response, ids)) {
        Journix::instance()->error(QStringLiteral("Deserialize create drive id resp failed"));
        return;
    }
    QStringList received;
    for (const std::string& id : response.ids())
        received.append(QString::fromStdString(id));
    m_idPool->append(received);
}

bool TessaryDao::isDeletedOfDbInfo(const storage::TessaryInfo& row)
{
    return jsonToMap(row.extraJson).value(QStringLiteral("deleted"), false).toBool();
}

int TessaryDao::getDetailedStateOfDbInfo(const storage::TessaryInfo& row)
{
    return jsonToMap(row.extraJson).value(QStringLiteral("detailedState"), 0).toInt();
}

QString TessaryDao::getInitParameters(const QString& key) const
{
    return m_initParameters.value(key).toString();
}

void TessaryDao::setInitParameters(const QString& key, const QString& value)
{
    m_initParameters.insert(key, value);
    if (DataInfoModel* model = settings())
        model->saveTessaryInitParameters(mapToJson(m_initParameters));
}

qint64 TessaryDao::listNodeOffset() const
{
    if (m_listOffset >= 0)
        return m_listOffset;
    DataInfoModel* model = settings();
    return model ? model->tessaryOffset() : 0;
}

void TessaryDao::setListNodeOffset(qint64 offset)
{
    DataInfoModel* model = settings();
    if (!model || listNodeOffset() == offset)
        return;
    m_listOffset = offset;
    // Behind every write posted so far: the rows of the lists merged up to
    // this offset, whose failure keeps the saved one where it was.
    const auto save = [model, offset, failed = m_writeFailed] {
        if (!*failed && model->tessaryOffset() != offset)
            model->saveTessaryOffset(offset);
    };
    if (!invoke(save, Qt::QueuedConnection))
        save();
}

bool TessaryDao::listNodesFromService(qint64 offset)
{
    TessaryCmd* cmd = m_manager ? m_manager->getTessaryCmd() : nullptr;
    if (!cmd)
        return false;
    if (m_owedListOffset >= 0)
        offset = qMin(offset, m_owedListOffset);
    const QString cmdId = Util::uuid();
    // Known before it leaves: the answer may come at once.
    m_listsOut.insert(cmdId, {nextOrder(), offset});
    if (cmd->listDriveNodes(cmdId, offset))
        return true;
    m_listsOut.remove(cmdId);
    return false;
}

void TessaryDao::askOwedList()
{
    if (m_owedListOffset < 0)
        return;
    for (const ListOut& out : std::as_const(m_listsOut)) {
        if (out.offset <= m_owedListOffset)
            return;
    }
    listNodesFromService(m_owedListOffset);
}

quint64 TessaryDao::nextOrder() const
{
    TessaryChangeLedger* ledger = m_manager ? m_manager->changeLedger() : nullptr;
    return ledger ? ledger->nextOrder() : 0;
}

bool TessaryDao::mayMerge(bool push, const QByteArray& nodes, quint64 order)
{
    // The merge needs the whole tree in memory; later lists queue behind
    // held ones so the order of the server's changes stays.
    if (m_manager && (m_manager->pagesLoading() || !m_held.isEmpty())) {
        m_held.append({push, nodes, order});
        return false;
    }
    return true;
}

void TessaryDao::applyHeldLists()
{
    if (m_manager && m_manager->pagesLoading())
        return;
    while (!m_held.isEmpty()) {
        const HeldList held = m_held.takeFirst();
        if (held.push)
            mergePush(held.nodes, held.order);
        else
            mergeList(held.nodes, held.order);
    }
}

void TessaryDao::onDriveListDriveNodesChanged(const QByteArray& nodes)
{
    // The reply to one of this drive's requests was announced with its
    // command id just before; a list no request of this drive asked for
    // counts as sent now.
    quint64 order = 0;
    for (auto it = m_listsAnswered.begin(); it != m_listsAnswered.end(); ++it) {
        if (it->first.constData() == nodes.constData() || it->first == nodes) {
            order = it->second;
            m_listsAnswered.erase(it);
            break;
        }
    }
    if (order == 0)
        order = nextOrder();
    if (mayMerge(false, nodes, order))
        mergeList(nodes, order);
}

void TessaryDao::onNodesListed(const QString& cmdId, const QByteArray& nodes)
{
    const auto out = m_listsOut.constFind(cmdId);
    if (out == m_listsOut.constEnd())
        return;
    if (m_owedListOffset >= 0 && out->offset <= m_owedListOffset)
        m_owedListOffset = -1;
    m_listsAnswered.append({nodes, out->order});
    m_listsOut.remove(cmdId);
}

void TessaryDao::onListAnswered(const QString& cmdId, int code, const QString& errorMsg)
{
    Q_UNUSED(errorMsg)
    const auto out = m_listsOut.constFind(cmdId);
    if (out == m_listsOut.constEnd())
        return;
    // Asked again with the next list or push: at once, it would fail as
    // long as the server cannot be reached.
    if (code != 0)
        m_owedListOffset = m_owedListOffset < 0 ? out->offset : qMin(m_owedListOffset, out->offset);
    m_listsOut.erase(out);
}

void TessaryDao::onDriveNodesChangeds(const QByteArray& nodes)
{
    // What a push tells is the server's state when it arrives.
    const quint64 order = nextOrder();
    if (mayMerge(true, nodes, order))
        mergePush(nodes, order);
    // The server is heard from again.
    askOwedList();
}

void TessaryDao::mergeList(const QByteArray& nodes, quint64 order)
{
    parlo::file::ListDriveNodesResp response;
    if (!parse(&response, nodes)) {
        Journix::instance()->error(QStringLiteral("Deserialize cloud drive node failed when list nodes resp"));
        return;
    }
    if (response.has_quota())
        emit driveQuotaChanged(response.quota().total(), response.quota().used());
    // A last page ends at the server's offset when it was made: one that
    // ends before the offset already merged was made before a list that
    // told newer states of its nodes (its answer was late). Merged, it
    // would put them back as they were.
    if (!response.has_more() && response.offset() < listNodeOffset())
        return;
    const qint64 from = listNodeOffset();
    // Nodes it left out for changes made since are told by a list asked
    // from the same offset now.
    if (mergeNodes(response.drive_nodes(), order))
        m_owedListOffset = m_owedListOffset < 0 ? from : qMin(m_owedListOffset, from);
    setListNodeOffset(response.offset());
    if (response.has_more()) {
        listNodesFromService(listNodeOffset());
    } else {
        checkParked(order);
        askOwedList();
    }
}

void TessaryDao::askWhereParked()
{
    if (m_parkedAsked == 0)
        m_parkedAsked = nextOrder();
    // After the merge under way, which may be a list's, has saved its
    // offset.
    QMetaObject::invokeMethod(
        this, [this] { listNodesFromService(listNodeOffset()); }, Qt::QueuedConnection);
}

void TessaryDao::checkParked(quint64 order)
{
    // Only a list sent after the rows were parked can have told of them.
    if (m_parkedAsked == 0 || order <= m_parkedAsked)
        return;
    m_parkedAsked = 0;
    if (std::exchange(m_fullListing, false))
        return;
    const QSharedPointer<storage::TessaryStorage> store = storage();
    bool waiting = false;
    if (store) {
        invoke(
            [store, &waiting] {
                storage::TessaryResultInfo paging;
                waiting = !store->infosWithParentIdAfter(getTemporaryLocalId(), {Node_Folder, Node_File}, paging)
                               .isEmpty();
            },
            Qt::BlockingQueuedConnection);
    }
    if (!waiting)
        return;
    m_fullListing = true;
    m_parkedAsked = nextOrder();
    listNodesFromService(0);
}

bool TessaryDao::mergeNodes(const google::protobuf::RepeatedPtrField<parlo::DriveNode>& nodes, quint64 order)
{
    TessaryPageLink* page = m_manager ? m_manager->getMyCloudHandler() : nullptr;
    if (!page)
        return false;
    TessaryChangeLedger* ledger = m_manager->changeLedger();
    // A merge may apply lists held while the pages loaded before its own.
    const quint64 outer = ledger ? ledger->setMergeOrder(order) : 0;
    page->updateNodeInfo(nodes);
    if (!ledger)
        return false;
    ledger->setMergeOrder(outer);
    return ledger->takeMergeOutdated();
}

void TessaryDao::mergePush(const QByteArray& nodes, quint64 order)
{
    parlo::notif::DriveNodeUpdatedNotif notif;
    if (!parse(&notif, nodes)) {
        Journix::instance()->error(QStringLiteral("Deserialize cloud drive node failed when node updated notif"));
        return;
    }
    if (notif.has_quota())
        emit driveQuotaChanged(notif.quota().total(), notif.quota().used());
    mergeNodes(notif.drive_nodes(), order);
}

void TessaryDao::onNetworkStateChanged(int state)
{
    // Only this account's reconnect resumes this drive's unfinished work.
    if (m_networkState != 0 && state == 0 && m_manager) {
        if (TessaryPageLink* page = m_manager->getMyCloudHandler())
            page->startOfflineProcess();
        if (TessaryPageLink* page = m_manager->getTrashHandler())
            page->startOfflineProcess();
    }
    m_networkState = state;
}

void TessaryDao::deletedNodes(const QList<TessaryNode*>& nodes, short page)
{
    if (!m_manager)
        return;
    TessaryPageLink* myCloud = m_manager->getMyCloudHandler();
    TessaryPageLink* recent = m_manager->getRecentHandler();
    TessaryPageLink* starred = m_manager->getStarredHandler();
    TessaryPageLink* trash = m_manager->getTrashHandler();
    auto removeFrom = [&nodes](TessaryPageLink* target) {
        if (target)
            target->removeNodes(nodes, false);
    };
    auto appendToTrash = [&nodes, trash] {
        if (trash)
            trash->appendNodes(nodes);
    };
    auto dropPending = [&nodes](TessaryPageLink* target) {
        if (target)
            target->removeDelayDeleteNode(nodes);
    };
    switch (page) {
    case Page_Recent:
        removeFrom(myCloud);
        removeFrom(starred);
        appendToTrash();
        break;
    case Page_MyCloud:
        removeFrom(recent);
        removeFrom(starred);
        appendToTrash();
        break;
    case Page_Starred:
        removeFrom(myCloud);
        removeFrom(recent);
        appendToTrash();
        break;
    case Page_Trash:
        dropPending(recent);
        dropPending(myCloud);
        dropPending(starred);
        break;
    default:
        break;
    }
}

void TessaryDao::deleteTimeout(const QList<qint64>& keepIds, bool discard)
{
    if (!m_manager)
        return;
    for (TessaryPageLink* page :
         {m_manager->getMyCloudHandler(), m_manager->getRecentHandler(), m_manager->getStarredHandler()}) {
        if (page)
            page->deleteTimeout(keepIds, discard);
    }
}
