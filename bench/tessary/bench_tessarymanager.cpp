// A whole drive under load: the time from initTessary to every page shown
// on stores of 10,000 and 100,000 nodes, and creates per second through the
// pages' create workers against the local drive server.
#include "benchdrive.h"

#include "accountbase.h"
#include "datainfomodel.h"
#include "drive.pb.h"
#include "driveserver.h"
#include "ferrel.h"
#include "jsonutil.h"
#include "tessarydefine.h"
#include "tessarymanager.h"
#include "tessarymodel.h"
#include "tessarystorage.h"
#include "threadmanager.h"
#include "userstorageprovider.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QThread>

#include <benchmark/benchmark.h>

#include <map>
#include <memory>

namespace {

using namespace benchdrive;

// A stored drive of count nodes, made once per size.
struct StoredDrive
{
    // The files go when this object does. As the drives are kept in a static map, that is at
    // process exit, so later benchmark runs find the directory still in place.
    QTemporaryDir dir;

    explicit StoredDrive(int count) { storeDrive(dir.path(), count); }

    // The lookup inserts an empty pointer for a size not seen before, and the null test then fills
    // it. The map holds pointers, so a reference handed out for 10,000 nodes stays valid when the
    // entry for 100,000 is added.
    static StoredDrive& of(int count)
    {
        static std::map<int, std::unique_ptr<StoredDrive>> drives;
        std::unique_ptr<StoredDrive>& drive = drives[count];
        if (!drive)
            drive = std::make_unique<StoredDrive>(count);
        return *drive;
    }
};

// Each iteration opens a new account, server and manager on the same stored directory, with the
// clock paused, so the data is built once but the manager starts cold.
void BM_InitToPagesShown(benchmark::State& state)
{
    const int count = int(state.range(0));
    StoredDrive& stored = StoredDrive::of(count);
    double myDriveRows = 0;
    double myDriveShownMs = 0;
    for (auto _ : state) {
        state.PauseTiming();
        DriveServer server;
        auto account = std::make_unique<AccountBase>(QStringLiteral("bench"), stored.dir.path());
        account->setRequestTransport(&server);
        new Ferrel(account.get());
        auto* manager = new TessaryManager(account.get());
        // The my-drive page's rows are in its model (its first page can be
        // shown) the first time its count changes with rows in it.
        QElapsedTimer sinceInit;
        // -1 means that no rows have been seen yet. The slot writes the time once and ignores
        // later count changes.
        qint64 shownAt = -1;
        TessaryModel* myDrive = manager->getMyCloudHandler()->model();
        // The connection is made before initTessary runs, so that a change raised inside that call
        // is caught. The model is also the context object, so the connection ends with it.
        QObject::connect(myDrive, &TessaryModel::countChanged, myDrive, [&] {
            if (shownAt < 0 && myDrive->count() > 0)
                shownAt = sinceInit.nsecsElapsed();
        });
        state.ResumeTiming();
        sinceInit.start();
        // No events are processed after this call, so the measured time is what initTessary does
        // before it returns.
        manager->initTessary();
        state.PauseTiming();
        // Nanoseconds become milliseconds, 2,500,000 giving 2.5, and the slowest iteration is
        // kept. An unset -1 stays below the initial 0 and changes nothing.
        myDriveShownMs = std::max(myDriveShownMs, shownAt / 1e6);
        myDriveRows = manager->getMyCloudHandler()->model()->count();
        // The manager goes first, then the shared worker is waited for, and only then are the
        // transport and the account taken away that both may still use.
        delete manager;
        waitForSharedWorker();
        account->setRequestTransport(nullptr);
        account.reset();
        state.ResumeTiming();
    }
    state.counters["nodes"] = count;
    state.counters["root_rows"] = myDriveRows;
    state.counters["my_drive_rows_ms"] = myDriveShownMs;
}
BENCHMARK(BM_InitToPagesShown)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// count folders created on the my-drive page at once, until the server
// has confirmed every one; the batching delay is the argument.
void BM_CreatesThroughWorkers(benchmark::State& state)
{
    const int count = 1000;
    const int delay = int(state.range(0));
    double requests = 0;
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir dir;
        DriveServer server;
        auto account = std::make_unique<AccountBase>(QStringLiteral("bench"), dir.path());
        account->setRequestTransport(&server);
        new Ferrel(account.get());
        // The root and trash rows take the ids of this iteration's server before they are stored,
        // so that local and server trees share the same two nodes.
        TessaryInfo root = special(1);
        root.nodeId = server.rootId();
        TessaryInfo trash = special(2);
        trash.nodeId = server.trashId();
        account->storage()->tessaryStorage()->save(QList<TessaryInfo>{root, trash, special(3)});
        // One id for each folder to be created, pool-0 to pool-999, stored before the manager is
        // constructed.
        QStringList pool;
        for (int i = 0; i < count; ++i)
            pool.append(QStringLiteral("pool-%1").arg(i));
        account->dataInfoModel()->saveTessaryPrefetchIds(stringListToJson(pool));
        auto* manager = new TessaryManager(account.get());
        manager->initTessary();
        TessaryHandler* myCloud = manager->getMyCloudHandler();
        myCloud->setCreateBatchDelay(delay);
        state.ResumeTiming();

        for (int i = 0; i < count; ++i)
            myCloud->addFolderNode(QStringLiteral("folder %1").arg(i));
        TessaryFolder* shown = myCloud->getCurrentFolder();
        // Confirmation arrives through the event loop, so it has to be pumped here. Each pass
        // recounts the finished nodes from zero and leaves at exactly 1,000, which works because
        // the stored drive starts with no folders of its own.
        for (;;) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            int done = 0;
            for (const TessaryNode* node : shown->getNodes())
                done += node->syncState() == SyncState_Finished;
            if (done == count)
                break;
            // The short sleep between polls leaves processor time to the worker threads.
            QThread::usleep(500);
        }

        state.PauseTiming();
        // Read while this iteration's server still exists. Each iteration has a new server, so the
        // reported figure is that of the last one, not a sum.
        requests = server.requestCount(312);
        delete manager;
        waitForSharedWorker();
        account->setRequestTransport(nullptr);
        account.reset();
        state.ResumeTiming();
    }
    // A rate counter is divided by the measured time: two iterations make 2,000 creates, and over
    // 8 seconds that reads 250 per second.
    state.counters["creates/s"] = benchmark::Counter(double(count) * state.iterations(), benchmark::Counter::kIsRate);
    state.counters["requests_312"] = requests;
}
BENCHMARK(BM_CreatesThroughWorkers)
    ->ArgName("batch_delay_ms")
    ->Arg(3000)
    ->Arg(0)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2)
    ->UseRealTime();

} // namespace

TESSARY_BENCHMARK_MAIN()
