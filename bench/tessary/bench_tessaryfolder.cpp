// A whole folder in one step, on disk: one folder holding 10,000 or 50,000
// descendants on three levels (ten folders, each holding folders of 99
// files), moved to the trash and restored by the user, the same changes
// arriving as a push, the trash holding it emptied, and every file of the
// folder deleted from the search results. Each case runs until the server
// has answered every request the change sent, the pages have taken the
// answers and the store has written what all of it left; reported: the
// store's fsyncs (one per commit with the store's settings), the peak
// memory above the start, the longest the GUI thread went without coming
// back to its event loop, and what the pages list afterwards (the starred
// page, or the trash for the search). The deletes' undo windows end apart,
// reported as commit_*.
//
// Store commits on 8 shared cores, calm and with 24 busy loops on them
// (`sh -c 'while :; do :; done' &`, 24 times): each user action costs a few
// whatever the load. At 50,000: the search delete's window end 8 (3 runs of
// 8 loaded, 20-34 s there of waiting for the cores), the trash emptied 8,
// the folder trashed 3 + 4, restored 6. Before the answers settled their
// nodes in one write, the search delete's window end committed once per
// row, 50.6k times (15 s calm, 58 s loaded), and the trash emptied 565
// times. The trash emptied at 50,000 keeps the GUI thread some 16 s calm:
// nearly all of it is the local server's own work on the delete, not the
// drive's.
#include "benchdrive.h"

#include "datainfomodel.h"
#include "drive.pb.h"
#include "drivenotif.pb.h"
#include "driveserver.h"
#include "ferrel.h"
#include "tessarycmd.h"
#include "tessarydao.h"
#include "tessarymanager.h"

#include <QElapsedTimer>
#include <QFile>
#include <QThread>
#include <QThreadPool>

#include <atomic>
#include <dlfcn.h>
#include <functional>
#include <memory>

using namespace benchdrive;

namespace {

std::atomic<qint64> g_fsyncs{0};

} // namespace

// SQLite makes its commits durable through these; counting them here counts
// the store's transactions without touching the store.
extern "C" Q_DECL_EXPORT int fsync(int fd)
{
    static const auto real = reinterpret_cast<int (*)(int)>(dlsym(RTLD_NEXT, "fsync"));
    ++g_fsyncs;
    return real(fd);
}

extern "C" Q_DECL_EXPORT int fdatasync(int fd)
{
    static const auto real = reinterpret_cast<int (*)(int)>(dlsym(RTLD_NEXT, "fdatasync"));
    ++g_fsyncs;
    return real(fd);
}

namespace {

constexpr qint64 g_folderId = 4;
constexpr int g_longWindow = 3600000;
constexpr qint64 g_recycled = g_t0 + 5000000;

QString serverIdOf(qint64 localId)
{
    return QStringLiteral("node-%1").arg(localId);
}

// Resident and peak memory in kB; the peak starts again from now.
qint64 procStatus(const char* key)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(key))
            return line.mid(qstrlen(key)).trimmed().split(' ').value(0).toLongLong();
    }
    return 0;
}

void resetPeakMemory()
{
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
}

TessaryInfo folderRow(qint64 localId, qint64 parent, qint64 recycled)
{
    TessaryInfo row;
    row.localId = localId;
    row.localParentId = parent;
    row.nodeId = serverIdOf(localId);
    row.name = QStringLiteral("folder %1").arg(localId);
    row.nodeType = Node_Folder;
    row.fileType = File_Folder;
    row.syncState = SyncState_Finished;
    row.createTime = row.updateTime = g_t0 + localId;
    row.starred = localId % 20 == 0;
    if (recycled != 0)
        row.extraJson = QByteArray(R"({"recycledTime":)") + QByteArray::number(recycled) + "}";
    return row;
}

// The folder (local id 4) with its descendants, at the top of my drive or
// of the trash.
QList<TessaryInfo> folderTree(int descendants, bool inTrash)
{
    const qint64 recycled = inTrash ? g_recycled : 0;
    QList<TessaryInfo> rows{special(1), special(2), special(3), folderRow(g_folderId, inTrash ? 2 : 1, recycled)};
    const int perLevel1 = descendants / 1000;
    qint64 id = g_folderId + 1;
    for (int i = 0; i < 10; ++i) {
        const qint64 level1 = id++;
        rows.append(folderRow(level1, g_folderId, recycled));
        for (int j = 0; j < perLevel1; ++j) {
            const qint64 level2 = id++;
            rows.append(folderRow(level2, level1, recycled));
            for (int k = 0; k < g_filesPerFolder; ++k) {
                TessaryInfo file = fileRow(id++, level2);
                file.fileState = FileState_Normal;
                if (recycled != 0)
                    file.extraJson = rows.last().extraJson;
                rows.append(file);
            }
        }
    }
    return rows;
}

parlo::DriveNode serverNode(const TessaryInfo& row, const QString& parent, qint64 recycled)
{
    parlo::DriveNode node;
    node.set_node_id(row.nodeId.toStdString());
    node.set_parent_id(parent.toStdString());
    node.set_node_type(int(row.nodeType));
    node.set_create_time(row.createTime);
    node.set_update_time(row.updateTime);
    node.set_recycled_time(recycled);
    return node;
}

// A stored drive in step with its server, started and loaded.
struct FolderDrive
{
    QTemporaryDir dir;
    DriveServer server;
    std::unique_ptr<AccountBase> account;
    TessaryManager* manager = nullptr;
    QList<TessaryInfo> rows;
    // Requests the server received, and answers the pages have taken.
    std::atomic<int> requests{0};
    int answers = 0;

    FolderDrive(int descendants, bool inTrash)
        : account(std::make_unique<AccountBase>(QStringLiteral("bench"), dir.path()))
    {
        account->setRequestTransport(&server);
        new Ferrel(account.get());
        rows = folderTree(descendants, inTrash);
        rows[0].nodeId = server.rootId();
        rows[1].nodeId = server.trashId();
        for (const TessaryInfo& row : std::as_const(rows)) {
            if (row.localId < g_folderId)
                continue;
            const qint64 parent = row.localParentId;
            const QString parentId =
                parent == 1 ? server.rootId() : parent == 2 ? server.trashId() : serverIdOf(parent);
            server.addNode(serverNode(row, parentId, row.localId == g_folderId && inTrash ? g_recycled : 0));
        }
        account->storage()->tessaryStorage()->save(rows);
        // Listed up to the server's last change: the start merges nothing.
        account->dataInfoModel()->saveTessaryOffset(server.lastOffset());
        account->dataInfoModel()->saveTessaryInitParameters(R"({"listMerged":"1"})");
        manager = new TessaryManager(account.get());
        QObject::connect(&server, &DriveServer::requestReceived, &server, [this] { ++requests; },
                         Qt::DirectConnection);
        // Connected after the pages: queued behind their own handling.
        TessaryCmd* cmd = manager->getTessaryCmd();
        QObject::connect(cmd, &TessaryCmd::cmdResultsOfEnforcement, manager, [this] { ++answers; });
        QObject::connect(cmd, &TessaryCmd::createDriveNodeReulst, manager, [this] { ++answers; });
        manager->initTessary();
        manager->finishLoading();
        // Only the commit the case times ends an undo window, also when a
        // loaded machine makes the delete itself take longer than one.
        for (TessaryHandler* page : {manager->getMyCloudHandler(), manager->getRecentHandler(),
                                     manager->getStarredHandler(), manager->getSearchHandler()})
            page->setDeleteWindow(g_longWindow);
        QCoreApplication::processEvents();
        waitForSharedWorker();
    }

    // Every request sent so far is answered and its answer taken, and no
    // worker of the pages runs.
    bool answered() const
    {
        return answers == requests && QThreadPool::globalInstance()->activeThreadCount() == 0;
    }

    ~FolderDrive()
    {
        delete manager;
        waitForSharedWorker();
        account->setRequestTransport(nullptr);
    }

    // The folder's state, as another device's change leaves it on the
    // server, pushed.
    QByteArray push(bool toTrash)
    {
        const TessaryInfo& folder = rows.at(3);
        parlo::DriveNode node = serverNode(folder, toTrash ? server.trashId() : server.rootId(),
                                           toTrash ? g_recycled : 0);
        node.set_update_time(g_t0 + 10000000);
        parlo::DriveFolder content;
        content.set_name(folder.name.toStdString());
        QByteArray cipher;
        account->encrypt(cipher, QByteArray::fromStdString(content.SerializeAsString()), folder.nodeId, 4);
        node.set_content(cipher.constData(), size_t(cipher.size()));
        parlo::notif::DriveNodeUpdatedNotif notif;
        *notif.add_drive_nodes() = node;
        return QByteArray::fromStdString(notif.SerializeAsString());
    }
};

struct Measure
{
    double guiBlockMs = 0;
    double fsyncs = 0;
    double peakMb = 0;
};

// Runs the change on the GUI thread, then lets the event loop run until the
// server has answered what it sent, the pages have taken the answers, and
// the shared worker and the store thread have done everything queued so far.
Measure measured(FolderDrive& drive, const std::function<void()>& change)
{
    Measure result;
    const qint64 rssBefore = procStatus("VmRSS:");
    resetPeakMemory();
    g_fsyncs = 0;
    QElapsedTimer step;
    step.start();
    change();
    qint64 longest = step.nsecsElapsed();
    const auto idleUntil = [&](const std::function<bool()>& done) {
        while (!done()) {
            step.start();
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            longest = std::max(longest, step.nsecsElapsed());
            // Idle: the writes go on on the other threads.
            QThread::msleep(1);
        }
    };
    do {
        idleUntil([&drive] { return drive.answered(); });
        auto written = std::make_shared<std::atomic_bool>(false);
        drive.manager->getTessaryDao()->invoke([written] { *written = true; }, Qt::QueuedConnection);
        idleUntil([written] { return bool(*written); });
    } while (!drive.answered());
    // A change that goes on through the event loop (released objects,
    // delayed signals) ends too.
    step.start();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    longest = std::max(longest, step.nsecsElapsed());
    result.guiBlockMs = longest / 1e6;
    result.fsyncs = double(g_fsyncs);
    result.peakMb = std::max<qint64>(0, procStatus("VmHWM:") - rssBefore) / 1024.0;
    return result;
}

void report(benchmark::State& state, const Measure& m, qint64 shown)
{
    state.counters["gui_block_ms"] = m.guiBlockMs;
    state.counters["fsyncs"] = m.fsyncs;
    state.counters["peak_mb"] = m.peakMb;
    state.counters["listed_after"] = double(shown);
}

// The end of the undo window that follows a delete: the server is asked to
// trash what is pending and its rows settle. Timed apart from the delete.
void reportCommit(benchmark::State& state, const Measure& m, double ms)
{
    state.counters["commit_ms"] = ms;
    state.counters["commit_gui_block_ms"] = m.guiBlockMs;
    state.counters["commit_fsyncs"] = m.fsyncs;
}

Measure commitMeasured(FolderDrive& drive, double* ms)
{
    QElapsedTimer timer;
    timer.start();
    const Measure m = measured(drive, [&drive] { drive.manager->getTessaryDao()->deleteTimeout({}, false); });
    *ms = timer.nsecsElapsed() / 1e6;
    return m;
}

// The user deletes the folder on my drive (the undo window's end apart).
void BM_TrashByUser(benchmark::State& state)
{
    Measure m;
    Measure commit;
    double commitMs = 0;
    qint64 shown = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto owned = std::make_unique<FolderDrive>(int(state.range(0)), false);
        FolderDrive& drive = *owned;
        TessaryHandler* myCloud = drive.manager->getMyCloudHandler();
        state.ResumeTiming();
        m = measured(drive, [&] { myCloud->deleteNode(myCloud->getNode(g_folderId), false); });
        state.PauseTiming();
        shown = drive.manager->getStarredHandler()->model()->count();
        commit = commitMeasured(drive, &commitMs);
        owned.reset();
        state.ResumeTiming();
    }
    report(state, m, shown);
    reportCommit(state, commit, commitMs);
}

// Each iteration on a fresh drive, the folder in the trash or not: prepare,
// untimed, gives the change to measure; reported with what the starred page
// lists afterwards.
void measureOnFreshDrive(benchmark::State& state, bool inTrash,
                         const std::function<std::function<void()>(FolderDrive&)>& prepare)
{
    Measure m;
    qint64 shown = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto owned = std::make_unique<FolderDrive>(int(state.range(0)), inTrash);
        FolderDrive& drive = *owned;
        const std::function<void()> change = prepare(drive);
        state.ResumeTiming();
        m = measured(drive, change);
        state.PauseTiming();
        shown = drive.manager->getStarredHandler()->model()->count();
        owned.reset();
        state.ResumeTiming();
    }
    report(state, m, shown);
}

// Another device moved the folder to the trash (or restored it); its push
// arrives.
std::function<void()> pushArrives(FolderDrive& drive, bool toTrash)
{
    const QByteArray push = drive.push(toTrash);
    return [&drive, push] { drive.manager->getTessaryDao()->onDriveNodesChangeds(push); };
}

void BM_TrashByPush(benchmark::State& state)
{
    measureOnFreshDrive(state, false, [](FolderDrive& drive) { return pushArrives(drive, true); });
}

// The user restores the folder from the trash page to the top of my drive.
void BM_RestoreByUser(benchmark::State& state)
{
    measureOnFreshDrive(state, true, [](FolderDrive& drive) -> std::function<void()> {
        TessaryHandler* trash = drive.manager->getTrashHandler();
        TessaryFolder* root = drive.manager->getMyCloudHandler()->getCurrentFolder();
        return [trash, root] { trash->moveNode(trash->getNode(g_folderId), root); };
    });
}

void BM_RestoreByPush(benchmark::State& state)
{
    measureOnFreshDrive(state, true, [](FolderDrive& drive) { return pushArrives(drive, false); });
}

// The user empties the trash that holds the folder.
void BM_EmptyTrash(benchmark::State& state)
{
    measureOnFreshDrive(state, true, [](FolderDrive& drive) -> std::function<void()> {
        TessaryHandler* trash = drive.manager->getTrashHandler();
        return [trash] { trash->deleteAll(); };
    });
}

// Every file of the folder listed by a search and deleted from the results
// (the undo window's end apart).
void BM_SearchDelete(benchmark::State& state)
{
    Measure m;
    Measure commit;
    double commitMs = 0;
    qint64 shown = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto owned = std::make_unique<FolderDrive>(int(state.range(0)), false);
        FolderDrive& drive = *owned;
        TessaryHandler* search = drive.manager->getSearchHandler();
        search->search({{QStringLiteral("text"), QStringLiteral("file")}});
        QList<qint64> ids;
        for (int i = 0; i < search->model()->count(); ++i)
            ids.append(search->model()->getNodeByIndex(i)->localId());
        state.ResumeTiming();
        m = measured(drive, [&] { search->deleteSearchNode(ids); });
        state.PauseTiming();
        shown = drive.manager->getTrashHandler()->model()->count();
        commit = commitMeasured(drive, &commitMs);
        owned.reset();
        state.ResumeTiming();
    }
    report(state, m, shown);
    reportCommit(state, commit, commitMs);
}

#define FOLDER_BENCHMARK(name)                                                                                         \
    BENCHMARK(name)                                                                                                    \
        ->ArgName("descendants")                                                                                       \
        ->Arg(10000)                                                                                                   \
        ->Arg(50000)                                                                                                   \
        ->Iterations(1)                                                                                                \
        ->Unit(benchmark::kMillisecond)                                                                                \
        ->UseRealTime()

FOLDER_BENCHMARK(BM_TrashByUser);
FOLDER_BENCHMARK(BM_TrashByPush);
FOLDER_BENCHMARK(BM_RestoreByUser);
FOLDER_BENCHMARK(BM_RestoreByPush);
FOLDER_BENCHMARK(BM_EmptyTrash);
FOLDER_BENCHMARK(BM_SearchDelete);

} // namespace

TESSARY_BENCHMARK_MAIN()
