#pragma once

#include "tessary_export.h"

#include "tessarydefine.h"
#include "tessaryinfo.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QSharedPointer>
#include <QStringList>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <mutex>

class AccountBase;
class DataInfoModel;
class SerialExecutor;
class TessaryContext;
class TessaryIdPool;
class TessaryNode;
namespace google::protobuf {
template<typename Element>
class RepeatedPtrField;
}
namespace parlo {
class DriveNode;
}
namespace storage {
class TessaryStorage;
}

// The drive's door to what persists or comes from the server for one
// account: the store thread "tessary_thread" that runs the pages' reads and
// bulk writes of the drive table, the local ids, the pool of server ids
// fetched in advance, the init parameters, the saved offset of the server's
// node list and the paging of command 315, the intake of server node lists,
// the reconnect rule of the offline resume, and the store side of delayed
// deletes between pages. Lives on the GUI thread.
class TESSARY_EXPORT TessaryDao : public QObject
{
    Q_OBJECT

public:
    using LocalIds = QList<qint64>;

    explicit TessaryDao(TessaryContext* manager);
    // Runs every function posted so far, then stops the store thread, with
    // or without an event loop or an application object.
    ~TessaryDao() override;

    // Reads the store's state, restores the special rows when needed, loads
    // the id pool and init parameters and asks the server for its node list.
    // Once per drive, on the GUI thread.
    void initData();

    // Runs the function on the store thread, starting it when needed, from
    // any thread: Qt::BlockingQueuedConnection for reads the caller uses at
    // once, Qt::QueuedConnection for writes.
    // Each function runs after every job queued on the host's shared worker
    // before this call (node saves and removals, those a save batch open on
    // the calling thread holds too), so reads see those rows and writes
    // land after them. False when nothing will run.
    bool invoke(std::function<void()> function, Qt::ConnectionType type);

    // The next pre-fetched server id, or an empty id (and a request for
    // more) while the pool is empty. Any thread.
    QString getNodeId();
    // Up to count ids from the pool at once; when it holds fewer, one
    // request asks for what is missing (at least the usual 100). Any thread.
    QStringList getNodeIds(int count);
    // Writes the pool now when a take is not written yet: before an id
    // goes to the server. Any thread.
    void flushIdPool();
    // The next local id, 4 or more, unique in the process. Any thread.
    qint64 getLocalId();
    static qint64 getRootLocalId() { return 1; }
    static qint64 getTrashLocalId() { return 2; }
    static qint64 getTemporaryLocalId() { return 3; }

    static bool isDeletedOfDbInfo(const storage::TessaryInfo& row);
    static int getDetailedStateOfDbInfo(const storage::TessaryInfo& row);

    QString getInitParameters(const QString& key) const;
    void setInitParameters(const QString& key, const QString& value);
    // The offset of the server's list merged so far. It is saved behind the
    // rows its lists wrote, and only while no write of the store has
    // failed: a start after a failed write lists again from where every
    // row was stored.
    qint64 listNodeOffset() const;
    void setListNodeOffset(qint64 offset);
    bool listNodesFromService(qint64 offset);

    // After a page started a delayed delete of nodes: the other pages agree.
    void deletedNodes(const QList<TessaryNode*>& nodes, short page);
    // Commits (or, with discard, drops) the pending deletes of the my-drive,
    // recent and starred pages.
    void deleteTimeout(const QList<qint64>& keepIds, bool discard);

    // The account's drive table; null when the account has none.
    QSharedPointer<storage::TessaryStorage> storage() const;

    // Applies, in order, the server lists that arrived while the pages
    // were loading.
    void applyHeldLists();

    // Rows wait under the temporary row for the server to tell where their
    // nodes are: asks for the list from the saved offset (once the merge
    // under way has saved its own). When the drive has caught up with the
    // server and rows still wait, what it believed of them was older than
    // that offset: the server's whole list is asked for, once.
    void askWhereParked();

public slots:
    void onCreateDriveIdResp(const QByteArray& ids);
    void onDriveListDriveNodesChanged(const QByteArray& nodes);
    void onDriveNodesChangeds(const QByteArray& nodes);
    void onNetworkStateChanged(int state);

private slots:
    void onNodesListed(const QString& cmdId, const QByteArray& nodes);
    void onListAnswered(const QString& cmdId, int code, const QString& errorMsg);

signals:
    void driveQuotaChanged(qint64 total, qint64 use);
    // Declared for the meta-object interface; not emitted.
    void updateNodes(TessaryDao::LocalIds ids);
    void createNodeError(TessaryDefine::OperataionErrorCode code);
    void fileItemUploadToCloudFinished(qint64 errorCode, const QString& errorMsg);
    void fileItemUploadToCloudFinished(qint64 errorCode);

private:
    AccountBase* account() const;
    DataInfoModel* settings() const;
    void seedLocalIds(qint64 lastLocalId);
    // The next place in the order in which the drive's requests, lists and
    // pushes were sent (0 without a change ledger).
    quint64 nextOrder() const;
    // False when the list must wait for the pages (it is held then).
    bool mayMerge(bool push, const QByteArray& nodes, quint64 order);
    void mergeList(const QByteArray& nodes, quint64 order);
    void mergePush(const QByteArray& nodes, quint64 order);
    // True when it left out nodes that requests sent after order changed.
    bool mergeNodes(const google::protobuf::RepeatedPtrField<parlo::DriveNode>& nodes, quint64 order);

    TessaryContext* m_manager;
    std::unique_ptr<TessaryIdPool> m_idPool;
    QVariantMap m_initParameters;
    // The store thread "tessary_thread", made by the first invoke; its lock
    // orders starting and feeding it against stopping it.
    QMutex m_threadMutex;
    std::unique_ptr<SerialExecutor> m_thread;
    bool m_closing = false;
    std::once_flag m_localIdsSeeded;
    // The account state last seen by this drive; 4 until the first report.
    int m_networkState = 4;
    // Server lists and pushes held while the pages load, with their place
    // in the order of sending.
    struct HeldList
    {
        bool push = false;
        QByteArray nodes;
        quint64 order = 0;
    };
    QList<HeldList> m_held;
    // The drive's list requests without an answer, by command id, with
    // their place in the order of sending and their offset; and the
    // replies announced by command id whose bytes have not come yet.
    struct ListOut
    {
        quint64 order = 0;
        qint64 offset = 0;
    };
    QHash<QString, ListOut> m_listsOut;
    QList<std::pair<QByteArray, quint64>> m_listsAnswered;
    // The lowest offset of a list that failed and none has answered since
    // (-1: none): what changed after it may be in no push this drive gets,
    // like the nodes a refused delete for good waits to see again.
    qint64 m_owedListOffset = -1;
    // Asks for the list owed, unless one from its offset is out.
    void askOwedList();
    // Rows wait under the temporary row since this place in the order of
    // sending (0: none asked about), and whether the whole list asked for
    // them is under way.
    quint64 m_parkedAsked = 0;
    bool m_fullListing = false;
    // After a list that caught up with the server, sent at order.
    void checkParked(quint64 order);
    // The merged offset once a list moved it past the saved one; -1 before.
    qint64 m_listOffset = -1;
    // A write of the store failed during this drive's life.
    std::shared_ptr<std::atomic_bool> m_writeFailed = std::make_shared<std::atomic_bool>(false);
    QSharedPointer<storage::TessaryStorage> m_observedStore;
    int m_writeObserver = 0;
};
