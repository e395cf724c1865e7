// Emptying a full trash: 100 folders of 50 files each, stored and on the
// local drive server. Measures the GUI thread's time in deleteAll (and in
// the node releases it leaves for the event loop) and counts the delete
// requests it sends.
#include "benchdrive.h"

#include "drive.pb.h"
#include "driveserver.h"
#include "ferrel.h"
#include "requesttransport.h"
#include "tessarymanager.h"

#include <QElapsedTimer>

#include <memory>

using namespace benchdrive;

namespace {

constexpr int g_folders = 100;
constexpr int g_trashFilesPerFolder = 50;

TessaryInfo row(qint64 localId, qint64 parent, const QString& nodeId, int type)
{
    TessaryInfo info;
    info.localId = localId;
    info.localParentId = parent;
    info.nodeId = nodeId;
    info.nodeType = type;
    info.fileType = type == Node_Folder ? File_Folder : type == Node_File ? File_Pdf : File_Recycled;
    info.syncState = SyncState_Finished;
    info.name = QStringLiteral("node %1.pdf").arg(localId);
    info.updateTime = g_t0 + localId;
    info.createTime = g_t0;
    return info;
}

// The local server answers on the caller's thread; its share of the time
// is counted apart, since a real server answers elsewhere.
class TimedTransport final : public RequestTransport
{
public:
    explicit TimedTransport(DriveServer* server)
        : m_server(server)
    {
    }

    void request(int command, const QByteArray& data, Reply reply) override
    {
        QElapsedTimer timer;
        timer.start();
        m_server->request(command, data, std::move(reply));
        nsecs += timer.nsecsElapsed();
    }

    qint64 nsecs = 0;

private:
    DriveServer* m_server;
};

// The trash of one account, on its server and in its store.
struct FullTrash
{
    QTemporaryDir dir;
    DriveServer server;
    TimedTransport transport{&server};
    std::unique_ptr<AccountBase> account;
    TessaryManager* manager = nullptr;

    FullTrash()
        : account(std::make_unique<AccountBase>(QStringLiteral("bench"), dir.path()))
    {
        account->setRequestTransport(&transport);
        new Ferrel(account.get());
        QList<TessaryInfo> rows{row(1, 0, server.rootId(), Node_Root), row(2, 0, server.trashId(), Node_Recycled),
                                row(3, 0, QString(), Node_Recycled)};
        qint64 id = 4;
        for (int f = 0; f < g_folders; ++f) {
            const qint64 folder = id++;
            rows.append(row(folder, 2, QStringLiteral("trash-%1").arg(folder), Node_Folder));
            for (int i = 0; i < g_trashFilesPerFolder; ++i) {
                const qint64 file = id++;
                rows.append(row(file, folder, QStringLiteral("trash-%1").arg(file), Node_File));
            }
        }
        for (const TessaryInfo& info : std::as_const(rows)) {
            if (info.localId < 4)
                continue;
            parlo::DriveNode node;
            node.set_node_id(info.nodeId.toStdString());
            node.set_parent_id(
                (info.localParentId == 2 ? server.trashId() : QStringLiteral("trash-%1").arg(info.localParentId))
                    .toStdString());
            node.set_node_type(int(info.nodeType));
            node.set_recycled_time(g_t0);
            server.addNode(node);
        }
        account->storage()->tessaryStorage()->save(rows);
        manager = new TessaryManager(account.get());
        manager->initTessary();
    }

    ~FullTrash()
    {
        delete manager;
        waitForSharedWorker();
        account->setRequestTransport(nullptr);
    }
};

void BM_EmptyFullTrash(benchmark::State& state)
{
    double requests = 0;
    double nodes = 0;
    double releaseMs = 0;
    double serverMs = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto trash = std::make_unique<FullTrash>();
        TessaryHandler* page = trash->manager->getTrashHandler();
        nodes = page->model()->count();
        trash->server.clearRequests();
        trash->transport.nsecs = 0;
        state.ResumeTiming();

        page->deleteAll();
        QElapsedTimer released;
        released.start();
        // The released objects go when control is back in the event loop.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        releaseMs = released.nsecsElapsed() / 1e6;

        state.PauseTiming();
        requests = trash->server.requestCount(313);
        serverMs = trash->transport.nsecs / 1e6;
        trash.reset();
        state.ResumeTiming();
    }
    state.counters["top_folders"] = nodes;
    state.counters["requests_313"] = requests;
    state.counters["release_ms"] = releaseMs;
    state.counters["local_server_ms"] = serverMs;
}
BENCHMARK(BM_EmptyFullTrash)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

} // namespace

TESSARY_BENCHMARK_MAIN()
