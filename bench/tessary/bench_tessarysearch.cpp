// Searching and browsing a large drive: a search page's results shown for
// today's files and for a text on a 100,000-node store, and one step of a
// descent through the folder picker in a tree of 10,000 folders, beside the
// cost of the whole-tree copy a '../' row used to make on every step.
#include "benchdrive.h"
#include "driveserver.h"
#include "ferrel.h"
#include "tessarymanager.h"

#include <QDateTime>

#include <functional>
#include <memory>

using namespace benchdrive;

namespace {

// A weekday afternoon; the drive's activity is dated back from it.
const qint64 g_now = QDateTime(QDate(2026, 3, 10), QTime(15, 0)).toMSecsSinceEpoch();
constexpr qint64 g_day = 24 * 3600 * 1000;

// The host's clock, stopped at g_now so that "today" holds the same rows
// on every run.
class StoppedClockAccount final : public AccountBase
{
public:
    using AccountBase::AccountBase;
    qint64 currentTime() override { return g_now; }
};

TessaryInfo folderRow(qint64 localId, qint64 parent, const QString& name, qint64 updateTime)
{
    TessaryInfo row;
    row.localId = localId;
    row.localParentId = parent;
    row.nodeId = QStringLiteral("node-%1").arg(localId);
    row.name = name;
    row.nodeType = Node_Folder;
    row.fileType = File_Folder;
    row.syncState = SyncState_Finished;
    row.createTime = row.updateTime = updateTime;
    return row;
}

// What a user's drive holds: photos, screenshots, documents, invoices and
// reports, most of them old, a few hundred touched today.
TessaryInfo userFileRow(qint64 localId, qint64 parent)
{
    static const struct
    {
        const char* pattern;
        int fileType;
    } kinds[] = {{"IMG_%1.jpg", File_Photos},         {"Screenshot %1.png", File_Photos},
                 {"notes %1.txt", File_Doc},          {"Invoice-%1.pdf", File_Pdf},
                 {"meeting minutes %1.docx", File_Doc}, {"budget %1.xlsx", File_Excel},
                 {"holiday %1.mp4", File_Video},      {"Quarterly report %1.pdf", File_Pdf}};
    const quint64 mix = quint64(localId) * 2654435761u;
    const auto& kind = kinds[mix % 8];
    TessaryInfo row;
    row.localId = localId;
    row.localParentId = parent;
    row.nodeId = QStringLiteral("node-%1").arg(localId);
    row.name = QString::fromLatin1(kind.pattern).arg((mix >> 8) % 100000);
    row.nodeType = Node_File;
    row.fileType = kind.fileType;
    row.syncState = SyncState_Finished;
    row.size = qint64((mix >> 4) % 8000000);
    // About three in a thousand today; the rest over three years, denser
    // in the recent months.
    const quint64 spread = (mix >> 12) % 1000;
    const qint64 age = spread < 3 ? qint64(spread) * 3600 * 1000
                                  : qint64((spread * spread) / 1000 + 1) * g_day + qint64(mix % g_day);
    row.createTime = row.updateTime = g_now - age;
    return row;
}

// A drive of 100,000 nodes: 1,000 folders (100 below the root holding 9
// each), 99 files in each.
QList<TessaryInfo> largeDrive()
{
    QList<TessaryInfo> rows{special(1), special(2), special(3)};
    qint64 id = 4;
    QList<qint64> folders;
    for (int i = 0; i < 100; ++i) {
        const qint64 top = id++;
        rows.append(folderRow(top, 1, QStringLiteral("Project %1").arg(i), g_now - (i + 1) * g_day));
        folders.append(top);
        for (int j = 0; j < 9; ++j) {
            rows.append(folderRow(id, top, QStringLiteral("Part %1").arg(j), g_now - (i + j + 2) * g_day));
            folders.append(id++);
        }
    }
    for (qint64 folder : std::as_const(folders)) {
        for (int i = 0; i < 99; ++i)
            rows.append(userFileRow(id++, folder));
    }
    return rows;
}

// 10,000 folders: three sub-folders per folder, eight levels below the
// root (9,840), and 160 more at the root.
QList<TessaryInfo> folderTree()
{
    QList<TessaryInfo> rows{special(1), special(2), special(3)};
    qint64 id = 4;
    QList<qint64> level{1};
    for (int depth = 1; depth <= 8; ++depth) {
        QList<qint64> next;
        for (qint64 parent : std::as_const(level)) {
            for (int i = 0; i < 3; ++i) {
                rows.append(folderRow(id, parent, QStringLiteral("level %1 folder %2").arg(depth).arg(id), g_now));
                next.append(id++);
            }
        }
        level = next;
    }
    for (int i = 0; i < 160; ++i, ++id)
        rows.append(folderRow(id, 1, QStringLiteral("more %1").arg(id), g_now));
    return rows;
}

// A stored drive, and a manager started on it once for all iterations.
struct Drive
{
    QTemporaryDir dir;
    DriveServer server;
    std::unique_ptr<StoppedClockAccount> account;
    TessaryManager* manager = nullptr;

    explicit Drive(const QList<TessaryInfo>& rows)
    {
        account = std::make_unique<StoppedClockAccount>(QStringLiteral("bench"), dir.path());
        account->setRequestTransport(&server);
        new Ferrel(account.get());
        account->storage()->tessaryStorage()->save(rows);
        manager = new TessaryManager(account.get());
        manager->initTessary();
    }
    ~Drive()
    {
        delete manager;
        waitForSharedWorker();
        account->setRequestTransport(nullptr);
    }

    static Drive& large()
    {
        static Drive drive(largeDrive());
        return drive;
    }
    static Drive& tree()
    {
        static Drive drive(folderTree());
        return drive;
    }
};

void searchBench(benchmark::State& state, const QVariantMap& map)
{
    TessaryHandler* search = Drive::large().manager->getSearchHandler();
    for (auto _ : state) {
        search->search(map);
        benchmark::DoNotOptimize(search->model()->count());
        state.PauseTiming();
        search->resetSearch();
        state.ResumeTiming();
    }
    search->search(map);
    state.counters["results"] = search->model()->count();
    search->resetSearch();
}

void BM_SearchToday(benchmark::State& state)
{
    searchBench(state, {{QStringLiteral("timeType"), ModifyTime_Today}});
}
BENCHMARK(BM_SearchToday)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SearchTodayPdf(benchmark::State& state)
{
    searchBench(state, {{QStringLiteral("timeType"), ModifyTime_Today}, {QStringLiteral("fileType"), File_Pdf}});
}
BENCHMARK(BM_SearchTodayPdf)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SearchText(benchmark::State& state)
{
    searchBench(state, {{QStringLiteral("text"), QStringLiteral("invoice-12")}});
}
BENCHMARK(BM_SearchText)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SearchTextLast7Days(benchmark::State& state)
{
    searchBench(state, {{QStringLiteral("text"), QStringLiteral("report")},
                        {QStringLiteral("timeType"), ModifyTime_Last_7_days}});
}
BENCHMARK(BM_SearchTextLast7Days)->Unit(benchmark::kMillisecond)->UseRealTime();

// A text that one file in eight carries, over the whole drive.
void BM_SearchBroadText(benchmark::State& state)
{
    searchBench(state, {{QStringLiteral("text"), QStringLiteral("report")}});
}
BENCHMARK(BM_SearchBroadText)->Unit(benchmark::kMillisecond)->UseRealTime();

// Eight steps down from the root through the picker's first folders, each
// step through setCurrentLocalId as QML makes it; the time is per step.
void BM_PickerDescentStep(benchmark::State& state)
{
    TessaryHandler* picker = Drive::tree().manager->getSelectPathHandler();
    // The ids down one branch of the tree, to the deepest level.
    QList<qint64> chain;
    for (auto* folder = picker->getCurrentFolder(); chain.size() < 8;) {
        TessaryFolder* next = nullptr;
        for (TessaryNode* child : folder->getNodes()) {
            if (child->name().startsWith(QLatin1String("level")))
                next = qobject_cast<TessaryFolder*>(child);
        }
        if (!next) {
            state.SkipWithError("the tree is not eight levels deep");
            return;
        }
        chain.append(next->localId());
        folder = next;
    }
    for (auto _ : state) {
        for (qint64 id : std::as_const(chain))
            picker->setCurrentLocalId(id);
        state.PauseTiming();
        picker->setPathIndex(0);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * 8);
    state.counters["step_us"] =
        benchmark::Counter(double(state.iterations()) * 8, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_PickerDescentStep)->Unit(benchmark::kMicrosecond)->UseRealTime();

// What the first step used to add: a copy of the root with every folder
// below it.
void BM_WholeTreeCopyOfRoot(benchmark::State& state)
{
    TessaryHandler* picker = Drive::tree().manager->getSelectPathHandler();
    TessaryFolder* root = picker->getCurrentFolder();
    for (auto _ : state) {
        std::unique_ptr<TessaryNode> copy(root->createReplica());
        state.PauseTiming();
        // Its sub-folder copies are its own to free.
        std::function<void(TessaryNode*)> free = [&free](TessaryNode* node) {
            if (auto* folder = qobject_cast<TessaryFolder*>(node)) {
                for (TessaryNode* child : folder->getNodes()) {
                    free(child);
                    delete child;
                }
            }
        };
        free(copy.get());
        state.ResumeTiming();
    }
}
BENCHMARK(BM_WholeTreeCopyOfRoot)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

TESSARY_BENCHMARK_MAIN()
