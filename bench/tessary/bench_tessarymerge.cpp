// The merge of server node lists: a first sync of 5,000 nodes (list pages
// of 500) from the local drive server into an empty store with the root
// shown, with the longest stall of the GUI thread, and one pushed node on a
// drive of 100,000 stored nodes.
#include "benchdrive.h"

#include "accountbase.h"
#include "datainfomodel.h"
#include "drive.pb.h"
#include "drivefile.pb.h"
#include "drivenotif.pb.h"
#include "driveserver.h"
#include "ferrel.h"
#include "jsonutil.h"
#include "tessarydao.h"
#include "tessarydefine.h"
#include "tessarymanager.h"
#include "tessarystorage.h"
#include "threadmanager.h"
#include "userstorageprovider.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSemaphore>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

using namespace benchdrive;

// Ids, type and times travel in the open, while the name and, for a file, its source are
// serialised into one message and encrypted as the node's content. Any type other than Node_File
// is built as a folder.
parlo::DriveNode serverNode(AccountBase* account, const QString& id, const QString& parent, int type,
                            const QString& name, qint64 time)
{
    parlo::DriveNode node;
    node.set_node_id(id.toStdString());
    node.set_parent_id(parent.toStdString());
    node.set_node_type(type);
    node.set_create_time(time);
    node.set_update_time(time);
    std::string plain;
    if (type == Node_File) {
        parlo::DriveFile file;
        file.set_name(name.toStdString());
        file.mutable_source()->set_file_id(("file-" + id).toStdString());
        file.mutable_source()->set_size(4096);
        plain = file.SerializeAsString();
    } else {
        parlo::DriveFolder folder;
        folder.set_name(name.toStdString());
        plain = folder.SerializeAsString();
    }
    QByteArray cipher;
    // The account that will later receive the node also does the encrypting, with the node's id as
    // an input, so a node made for one id should not be reused under another.
    account->encrypt(cipher, QByteArray::fromStdString(plain), id, 4);
    // The size is passed explicitly because encrypted bytes may contain zeros, at which a plain C
    // string would end.
    node.set_content(cipher.constData(), size_t(cipher.size()));
    return node;
}

// One complete client with its own server. Members are destroyed in reverse order, so the account
// goes before the server and the directory it was built on.
struct Client
{
    QTemporaryDir dir;
    DriveServer server;
    std::unique_ptr<AccountBase> account;
    TessaryManager* manager = nullptr;

    Client()
        : account(std::make_unique<AccountBase>(QStringLiteral("bench"), dir.path()))
    {
        account->setRequestTransport(&server);
        new Ferrel(account.get());
    }
    // The manager may still be null here, which delete accepts. The worker is drained before the
    // transport is detached, so a job still running does not lose it midway.
    ~Client()
    {
        delete manager;
        waitForSharedWorker();
        account->setRequestTransport(nullptr);
    }
};

// 5,000 nodes on the server: folders under the root with 99 files each.
void BM_FirstSync(benchmark::State& state)
{
    const int count = 5000;
    double longestStallMs = 0;
    double merged = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto client = std::make_unique<Client>();
        client->server.setPageSize(500);
        // Counts folders and files together and also dates the nodes, so each node is one step
        // later than the one before.
        int made = 0;
        for (int folder = 0; made < count; ++folder) {
            const QString folderId = QStringLiteral("folder-%1").arg(folder);
            client->server.addNode(serverNode(client->account.get(), folderId, client->server.rootId(), Node_Folder,
                                              QStringLiteral("folder %1").arg(folder), g_t0 + made));
            ++made;
            // The second condition stops the last folder early if the total is reached inside it.
            // With 5,000 nodes and 99 files per folder the split is even: 50 folders of 100 nodes,
            // counting the folder itself.
            for (int i = 0; i < g_filesPerFolder && made < count; ++i, ++made) {
                const QString id = QStringLiteral("file-%1-%2").arg(folder).arg(i);
                // The multiplication scatters the names so that name order differs from creation
                // order: node 1 becomes file 7919.pdf and node 13 becomes file 2944.pdf. The
                // numbers do not repeat below 100,003 nodes.
                client->server.addNode(serverNode(client->account.get(), id, folderId, Node_File,
                                                  QStringLiteral("file %1.pdf").arg((made * 7919) % 100003),
                                                  g_t0 + made));
            }
        }
        client->manager = new TessaryManager(client->account.get());
        TessaryHandler* myCloud = client->manager->getMyCloudHandler();
        state.ResumeTiming();

        client->manager->initTessary();
        QElapsedTimer stall;
        qint64 longest = 0;
        // Until every folder is shown at the root and every file on the
        // recent page.
        const int folders = (count + g_filesPerFolder) / (g_filesPerFolder + 1);
        // The folder count is rounded up, (5000 + 99) / 100 = 50, so the wait ends with at least
        // 50 rows at the root and 4,950 on the recent page. Both are needed, as either page may
        // fill first.
        while (myCloud->model()->count() < folders
               || client->manager->getRecentHandler()->model()->count() < count - folders) {
            // The limit of 1 ms only stops further events from being started; a handler already
            // running finishes. A long reading therefore shows one handler, or a short run of
            // them, holding the GUI thread. The initTessary call itself is outside this figure.
            stall.start();
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
            longest = std::max(longest, stall.nsecsElapsed());
        }

        state.PauseTiming();
        longestStallMs = std::max(longestStallMs, longest / 1e6);
        // Both counts must be read before the client is reset, which deletes the models' manager.
        merged = myCloud->model()->count() + client->manager->getRecentHandler()->model()->count();
        client.reset();
        state.ResumeTiming();
    }
    state.counters["longest_stall_ms"] = longestStallMs;
    state.counters["shown"] = merged;
}
BENCHMARK(BM_FirstSync)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// One pushed node on a drive of 100,000 stored nodes: a rename of a stored
// file (found in memory) and a new file in a stored folder.
void BM_PushOneNode(benchmark::State& state)
{
    // The argument picks the case: 0 pushes node-5 again and again under a new name, 1 pushes an
    // id not used before.
    const bool newFile = state.range(0) != 0;
    const int count = 100000;
    QTemporaryDir dir;
    // The drive is stored once and shared by all iterations. The 200 new files add little to
    // 100,000 nodes, so late rounds meet nearly the same drive as early ones.
    storeDrive(dir.path(), count);
    DriveServer server;
    AccountBase account(QStringLiteral("bench"), dir.path());
    account.setRequestTransport(&server);
    new Ferrel(&account);
    // Saved before the manager is created, so that it starts with its root and trash ids and the
    // listMerged flag already set.
    account.dataInfoModel()->saveTessaryInitParameters(
        R"({"rootNodeId":"special-1","trashNodeId":"special-2","listMerged":"1"})");
    auto* manager = new TessaryManager(&account);
    manager->initTessary();
    // Delivers what the start has queued, so that this work does not fall into the first measured
    // push.
    QCoreApplication::processEvents();
    TessaryDao* dao = manager->getTessaryDao();
    int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        ++round;
        parlo::notif::DriveNodeUpdatedNotif notif;
        // The round number also goes into the name and the time, so each push differs from the
        // last and is newer: round 2 carries renamed 2.pdf, one step after round 1.
        const QString id = newFile ? QStringLiteral("new-%1").arg(round) : QStringLiteral("node-5");
        *notif.add_drive_nodes() = serverNode(&account, id, QStringLiteral("node-4"), Node_File,
                                              QStringLiteral("renamed %1.pdf").arg(round), g_t0 + 10000000 + round);
        const QByteArray bytes = QByteArray::fromStdString(notif.SerializeAsString());
        state.ResumeTiming();
        // Building, encrypting and serialising the notification are done by now, so only the
        // handling of its bytes is timed. Work that the call leaves to another thread or to the
        // event loop is not waited for.
        dao->onDriveNodesChangeds(bytes);
    }
    // The account is a local object here, so the manager that points to it has to be deleted by
    // hand before the function returns.
    delete manager;
    waitForSharedWorker();
    account.setRequestTransport(nullptr);
}
BENCHMARK(BM_PushOneNode)->ArgName("new_file")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond)->Iterations(200);

} // namespace

TESSARY_BENCHMARK_MAIN()
