// The drive store under load: saving 10,000 nodes as one list and one by
// one, and paging 100,000 rows 200 at a time in both orders of the pages'
// queries (a folder by name, recent files by update time). The peer reads
// the same folder through Qt SQL's SQLite driver, once with the same key
// cursor and once with LIMIT/OFFSET paging.
#include "accountbase.h"
#include "tessarynode.h"
#include "tessarystorage.h"
#include "threadmanager.h"
#include "userstorageprovider.h"

#include <QCoreApplication>
#include <QSemaphore>
#include <QElapsedTimer>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>

using storage::TessaryInfo;
using storage::TessaryResultInfo;
using storage::TessarySearchInfo;
using storage::TessaryStorage;

namespace {

constexpr int SaveCount = 10000;
constexpr int TableRows = 100000;
// The peer's SQL texts carry the same 200 as a literal, so a change here must be made there too
// for the page times to stay comparable.
constexpr int PageSize = 200;

// Every value is worked out from the id alone, so a given id yields the same row in each benchmark
// and on each run.
TessaryInfo nodeRow(qint64 localId, qint64 parentId)
{
    TessaryInfo row;
    row.localId = localId;
    row.localParentId = parentId;
    row.nodeId = QStringLiteral("node-%1").arg(localId);
    // Spreads the names so that they are not stored in name order: id 4 gives file 31676.pdf and
    // id 13 gives file 2944.pdf. The ids 4 to 100,003 all give different numbers, so names are
    // unique in the big table.
    row.name = QStringLiteral("file %1.pdf").arg((localId * 7919) % 100003);
    row.nodeType = 2;
    row.fileType = 5;
    row.syncState = 2;
    row.size = (localId * 104729) % 5000000;
    // Many rows share a time, as bulk imports do.
    row.createTime = 1700000000000 + (localId / 3) * 1000;
    // Only 50,000 different times exist, so in the big table each is shared by two rows: ids 4 and
    // 50,004 both lie 124 seconds after the base. The time alone therefore does not fix the order
    // of the rows.
    row.updateTime = 1700000000000 + ((localId * 31) % 50000) * 1000;
    row.extraJson = R"({"pid":"root"})";
    row.content = QByteArray(120, 'c');
    return row;
}

// The three fixed rows take ids 1 to 3, which is why the generated rows start at 4. Row 1 is the
// parent that the benchmarks give to all their generated rows.
QList<TessaryInfo> specialRows()
{
    QList<TessaryInfo> rows;
    for (qint64 id : {1, 2, 3}) {
        TessaryInfo row;
        row.localId = id;
        row.nodeType = id == 1 ? 0 : 3;
        row.nodeId = QStringLiteral("special-%1").arg(id);
        rows.append(row);
    }
    return rows;
}

// The 100,000-row table, built once for every paging benchmark.
struct BigTable
{
    // Declared before the store so that it is destroyed after it: the database is let go before
    // its directory is removed.
    QTemporaryDir dir;
    QSharedPointer<TessaryStorage> store;

    BigTable()
    {
        store = TessaryStorage::open(dir.filePath("big.db"));
        QList<TessaryInfo> rows = specialRows();
        for (qint64 id = 4; id < 4 + TableRows; ++id)
            rows.append(nodeRow(id, 1));
        store->save(rows);
        // The first query after the build prepares its statement and warms
        // the cache (about 6 ms here); the figures are for steady use.
        TessaryResultInfo result;
        store->infosWithParentIdBefore(1, {1, 2}, result);
    }

    // Built on the first call and kept until the process ends. The callers fetch it before their
    // timed loop, so the first of them does not count the build in its result. The table is
    // shared, so benchmarks must only read it.
    static BigTable& instance()
    {
        static BigTable table;
        return table;
    }
};

// The rows are prepared once, and each iteration writes them to a new, empty database, so no run
// meets rows left by an earlier one. Opening the file is kept out of the time.
void BM_SaveList(benchmark::State& state)
{
    QList<TessaryInfo> rows = specialRows();
    for (qint64 id = 4; id < 4 + SaveCount; ++id)
        rows.append(nodeRow(id, 1));
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir dir;
        auto store = TessaryStorage::open(dir.filePath("list.db"));
        state.ResumeTiming();
        store->save(rows);
        state.PauseTiming();
        // The store is released while the clock is still paused; left to the end of the scope,
        // closing it would be timed.
        store.reset();
        state.ResumeTiming();
    }
    // The three special rows count as well, so five iterations make 5 times 10,003 rows, divided
    // by the measured time.
    state.counters["rows/s"] = benchmark::Counter(double(rows.size()) * state.iterations(),
                                                  benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SaveList)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

// Same rows and same kind of empty database as the list benchmark, but with one save call per row,
// so the gap between the two rates is the cost of saving singly.
void BM_SaveSingle(benchmark::State& state)
{
    QList<TessaryInfo> rows = specialRows();
    for (qint64 id = 4; id < 4 + SaveCount; ++id)
        rows.append(nodeRow(id, 1));
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir dir;
        auto store = TessaryStorage::open(dir.filePath("single.db"));
        state.ResumeTiming();
        for (const TessaryInfo& row : std::as_const(rows))
            store->save(row);
        state.PauseTiming();
        store.reset();
        state.ResumeTiming();
    }
    state.counters["rows/s"] = benchmark::Counter(double(rows.size()) * state.iterations(),
                                                  benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SaveSingle)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

// The drive's own single saves: each node's saveToDB queues a job on the
// host's shared worker, which checks the parent and writes the row.
void BM_SaveNodesOneByOne(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir dir;
        auto account = std::make_unique<AccountBase>(QStringLiteral("bench"), dir.path());
        // Row 1 has to be in the store before the nodes are saved, because the worker checks for
        // the parent.
        account->storage()->tessaryStorage()->save(specialRows());
        // The nodes are built before the clock starts and must stay alive until the worker is
        // through with their jobs, so they are cleared only after the wait below.
        std::vector<std::unique_ptr<TessaryNode>> nodes;
        nodes.reserve(SaveCount);
        for (qint64 id = 4; id < 4 + SaveCount; ++id)
            nodes.push_back(std::make_unique<TessaryNode>(account.get(), nodeRow(id, 1)));
        state.ResumeTiming();
        for (const auto& node : nodes)
            node->saveToDB();
        // saveToDB only queues work, so a last job is queued behind the saves and releases the
        // semaphore. The wait brings the writes into the measured time, and it relies on the
        // worker running its jobs in order.
        QSemaphore done;
        ThreadManager::getInstance()->invoke([&done] { done.release(); }, true);
        done.acquire();
        state.PauseTiming();
        // The nodes were given a pointer to the account, so they go first.
        nodes.clear();
        account.reset();
        state.ResumeTiming();
    }
    // Only the 10,000 nodes count here, since the special rows were saved before the clock
    // started.
    state.counters["rows/s"] = benchmark::Counter(double(SaveCount) * state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SaveNodesOneByOne)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

// Pages through every row below the root as the my-drive page does: by
// name, descending (Before) or ascending (After).
void BM_PageByParent(benchmark::State& state)
{
    TessaryStorage& store = *BigTable::instance().store;
    const int field = int(state.range(0));
    const bool descending = state.range(1) != 0;
    qint64 pages = 0;
    double slowest = 0;
    double total = 0;
    for (auto _ : state) {
        // A new result for each iteration puts the cursor back at the start; one kept from the
        // last iteration would already stand at the end.
        TessaryResultInfo result;
        result.sortField = field;
        result.limit = PageSize;
        QElapsedTimer timer;
        // Reads page after page until one comes back empty. 100,000 rows at 200 a page make 500
        // full pages and a final empty query, whose time is in the total though it is not counted
        // as a page.
        for (;;) {
            timer.start();
            const QList<TessaryInfo> page = descending ? store.infosWithParentIdBefore(1, {1, 2}, result)
                                                       : store.infosWithParentIdAfter(1, {1, 2}, result);
            const double ms = timer.nsecsElapsed() / 1e6;
            slowest = std::max(slowest, ms);
            total += ms;
            if (page.isEmpty())
                break;
            ++pages;
            // The next query continues from the last row read. This must come after the check for
            // an empty page, which has no last row.
            result.moveCursorTo(page.last());
        }
    }
    // Divided by the iterations to give the pages of one pass: 1,500 over three iterations reads
    // 500.
    state.counters["pages"] = double(pages) / double(state.iterations());
    // The lower bound of 1 avoids a division by zero if no page was read.
    state.counters["mean_page_ms"] = total / double(std::max<qint64>(pages, 1));
    state.counters["slowest_page_ms"] = slowest;
}
BENCHMARK(BM_PageByParent)
    ->ArgNames({"sort", "desc"})
    ->ArgsProduct({{0}, {1, 0}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseRealTime();

// The recent page (and the search pages): files below the root by update
// time, in both directions.
void BM_PageRecent(benchmark::State& state)
{
    TessaryStorage& store = *BigTable::instance().store;
    const bool descending = state.range(0) != 0;
    qint64 pages = 0;
    double slowest = 0;
    double total = 0;
    for (auto _ : state) {
        TessarySearchInfo search;
        // The same type number that nodeRow writes, so the search covers all generated rows and
        // none of the special ones.
        search.nodeType = 2;
        search.parentIds = {1};
        // Later than any generated row's times, the latest update being 1700049999000, so the
        // bound does not cut rows off from the newest end.
        search.time = 1800000000000;
        TessaryResultInfo result;
        result.sortField = TessaryResultInfo::UpdateTime;
        result.limit = PageSize;
        QElapsedTimer timer;
        for (;;) {
            timer.start();
            // Both directions use the same search and differ only in the call, so their page times
            // can be compared directly.
            const QList<TessaryInfo> page = descending ? store.infosBefore(search, result)
                                                       : store.infosAfter(search, result);
            const double ms = timer.nsecsElapsed() / 1e6;
            slowest = std::max(slowest, ms);
            total += ms;
            if (page.isEmpty())
                break;
            ++pages;
            result.moveCursorTo(page.last());
        }
    }
    state.counters["pages"] = double(pages) / double(state.iterations());
    state.counters["mean_page_ms"] = total / double(std::max<qint64>(pages, 1));
    state.counters["slowest_page_ms"] = slowest;
}
BENCHMARK(BM_PageRecent)->ArgName("desc")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// The peer: Qt SQL over the same file, same key cursor (range 0) or
// LIMIT/OFFSET (range 1), by name descending, every column read.
void BM_PeerQtSqlPage(benchmark::State& state)
{
    // Taking the path from the shared table builds it if no earlier benchmark has, for instance
    // when a filter selects only this one. The peer then opens a second connection to the same
    // file.
    const QString path = BigTable::instance().store->databasePath();
    const bool offsetPaging = state.range(0) != 0;
    qint64 pages = 0;
    double slowest = 0;
    double total = 0;
    {
        // A named connection leaves Qt's default one alone. The name is free again for the next
        // run because it is removed at the end of the function.
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "peer");
        db.setDatabaseName(path);
        db.open();
        for (auto _ : state) {
            QSqlQuery query(db);
            // Tells Qt that rows are read once and in order, so it need not keep them for stepping
            // back. It has to be set before the query runs.
            query.setForwardOnly(true);
            // The order matters: the loop below reads by position, 0 for the id, 1 for the node
            // id, 3 for the content and 6 for the name.
            const QString columns = "local_id, node_id, parent_id, content, extra_json, sync_state, name, size,"
                                    " create_time, update_time, node_type, file_type, file_state, starred";
            // A null cursor marks the first page, which has no lower neighbour to continue from.
            // It is declared inside the loop so that every iteration starts from the top.
            QVariant cursor;
            qint64 cursorId = 0;
            qint64 offset = 0;
            QElapsedTimer timer;
            for (;;) {
                // Started before the statement is prepared, so each page's time covers preparing,
                // running and reading all its rows.
                timer.start();
                if (offsetPaging) {
                    query.prepare("SELECT " + columns + " FROM tessary_nodes WHERE parent_id = 1 AND node_type IN (1,2)"
                                  " ORDER BY name DESC, local_id DESC LIMIT 200 OFFSET ?");
                    query.addBindValue(offset);
                } else if (cursor.isNull()) {
                    query.prepare("SELECT " + columns + " FROM tessary_nodes WHERE parent_id = 1 AND node_type IN (1,2)"
                                  " ORDER BY name DESC, local_id DESC LIMIT 200");
                } else {
                    // The first name condition is a plain range that an index can serve, and the
                    // second drops rows already read. After a row named b with id 40, a row b with
                    // id 39 and any row named a still match, while b with id 40 or 41 does not.
                    query.prepare("SELECT " + columns + " FROM tessary_nodes WHERE parent_id = 1 AND node_type IN (1,2)"
                                  " AND name <= ? AND (name < ? OR local_id < ?)"
                                  " ORDER BY name DESC, local_id DESC LIMIT 200");
                    // Values are bound by position, so the name is given twice, once for each of
                    // its two comparisons, and the id last.
                    query.addBindValue(cursor);
                    query.addBindValue(cursor);
                    query.addBindValue(cursorId);
                }
                query.exec();
                int count = 0;
                while (query.next()) {
                    ++count;
                    // Overwritten for each row, so after the loop the cursor holds the key of the
                    // page's last row.
                    cursor = query.value(6);
                    cursorId = query.value(0).toLongLong();
                    // Keeps the compiler from dropping the conversion of a value that is not used
                    // further, so the cost of fetching it stays in the time.
                    benchmark::DoNotOptimize(query.value(3).toByteArray());
                    benchmark::DoNotOptimize(query.value(1).toString());
                }
                const double ms = timer.nsecsElapsed() / 1e6;
            slowest = std::max(slowest, ms);
            total += ms;
                if (count == 0)
                    break;
                ++pages;
                // OFFSET pages rescan every row before them: every tenth
                // page, spread over the whole depth, tells the same story.
                offset += offsetPaging ? 10 * count : count;
            }
        }
        db.close();
    }
    // Qt wants no query or database object left on a connection when it is removed, which is why
    // both live in the inner block that has just closed.
    QSqlDatabase::removeDatabase("peer");
    // The two modes differ here by design: the cursor reads all 500 pages, while the offset moves
    // 2,000 rows at a time, 0, 2000 and so on to 98000, and so reads 50. Compare the time per
    // page, not the total.
    state.counters["pages"] = double(pages) / double(state.iterations());
    state.counters["mean_page_ms"] = total / double(std::max<qint64>(pages, 1));
    state.counters["slowest_page_ms"] = slowest;
}
BENCHMARK(BM_PeerQtSqlPage)->ArgName("offset")->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_PeerQtSqlPage)->ArgName("offset")->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

} // namespace

// The application object comes first because Qt needs one to load its SQL drivers, and it outlives
// the benchmark runs.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
