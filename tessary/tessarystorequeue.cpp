#include "tessarystorequeue.h"

#include "jsonutil.h"
#include "tessarystorage.h"
#include "tessarystorewatch.h"
#include "threadmanager.h"

#include <QMutex>
#include <QSet>

#include <algorithm>
#include <memory>
#include <optional>
#include <utility>

namespace {

// The drive's last job on the shared worker when it is a write that has
// not started: writes handed over next join it.
struct Tail
{
    QSharedPointer<storage::TessaryStorage> store;
    QList<TessaryStoreQueue::Writes> jobs;
    bool started = false;
};

QMutex g_tailMutex;
std::shared_ptr<Tail> g_tail;

} // namespace

void TessaryStoreQueue::post(const QSharedPointer<storage::TessaryStorage>& store, Writes writes, bool fromMainThread)
{
    if (!store || writes.isEmpty())
        return;
    QMutexLocker locker(&g_tailMutex);
    if (g_tail && !g_tail->started && g_tail->store == store) {
        g_tail->jobs.append(std::move(writes));
        return;
    }
    auto tail = std::make_shared<Tail>();
    tail->store = store;
    tail->jobs.append(std::move(writes));
    g_tail = tail;
    ThreadManager::getInstance()->invoke(
        [tail] {
            QList<Writes> jobs;
            {
                QMutexLocker locker(&g_tailMutex);
                tail->started = true;
                jobs = std::exchange(tail->jobs, {});
                if (g_tail == tail)
                    g_tail.reset();
            }
            write(*tail->store, jobs);
        },
        fromMainThread);
}

void TessaryStoreQueue::postJob(std::function<void()> job, bool fromMainThread)
{
    QMutexLocker locker(&g_tailMutex);
    g_tail.reset();
    ThreadManager::getInstance()->invoke(std::move(job), fromMainThread);
}

void TessaryStoreQueue::write(storage::TessaryStorage& store, const QList<Writes>& jobs)
{
    // What the jobs so far left of each row they touched: the row as saved,
    // or nothing once removed. Rows no job touched are as the table has
    // them.
    QHash<qint64, std::optional<storage::TessaryInfo>> outcome;
    QHash<qint64, bool> inTable;
    const auto stored = [&](qint64 localId) {
        const auto touched = outcome.constFind(localId);
        if (touched != outcome.constEnd())
            return touched->has_value();
        auto known = inTable.constFind(localId);
        if (known == inTable.constEnd())
            known = inTable.insert(localId, store.path(localId).size() > 1);
        return known.value();
    };

    for (const Writes& job : jobs) {
        enum class Verdict { Unknown, Pending, Yes, No };
        QHash<qint64, Verdict> verdicts;
        // Decided on what the jobs before this one left: its own saves count
        // once all of its verdicts are in.
        std::function<bool(qint64)> accepted = [&](qint64 localId) {
            Verdict& verdict = verdicts[localId];
            if (verdict == Verdict::Pending)
                return false;
            if (verdict != Verdict::Unknown)
                return verdict == Verdict::Yes;
            verdict = Verdict::Pending;
            const Row& row = *job.rows.constFind(localId);
            const qint64 parent = row.info.localParentId;
            bool yes = row.topRow || (job.rows.contains(parent) && accepted(parent));
            const auto gone = job.removed.constFind(parent);
            const bool goneBefore = gone != job.removed.constEnd() && gone.value() < row.order;
            yes = yes || (!goneBefore && stored(parent));
            verdicts[localId] = yes ? Verdict::Yes : Verdict::No;
            return yes;
        };
        QList<std::pair<qint64, storage::TessaryInfo>> saved;
        for (auto it = job.rows.cbegin(); it != job.rows.cend(); ++it) {
            if (!accepted(it.key())) {
                TessaryStoreWatch::saveDropped(&store, it.key(), it.value().info.localParentId);
                continue;
            }
            storage::TessaryInfo info = it.value().info;
            if (it.value().extraStale)
                info.extraJson = mapToJson(it.value().extra);
            saved.append({it.key(), std::move(info)});
        }
        for (auto& [localId, info] : saved)
            outcome.insert(localId, std::move(info));
        for (auto it = job.removed.cbegin(); it != job.removed.cend(); ++it)
            outcome.insert(it.key(), std::nullopt);
    }

    QList<storage::TessaryInfo> rows;
    QList<qint64> removed;
    for (auto it = outcome.begin(); it != outcome.end(); ++it) {
        if (it->has_value())
            rows.append(std::move(**it));
        else
            removed.append(it.key());
    }
    // Parents before the rows below them.
    QHash<qint64, qint64> parents;
    for (const storage::TessaryInfo& row : std::as_const(rows))
        parents.insert(row.localId, row.localParentId);
    QHash<qint64, int> depths;
    const auto depthOf = [&parents, &depths](qint64 localId) {
        QList<qint64> chain;
        QSet<qint64> seen;
        int depth = 0;
        for (qint64 id = localId; parents.contains(id) && !seen.contains(id); id = parents.value(id)) {
            if (const auto known = depths.constFind(id); known != depths.constEnd()) {
                depth = known.value() + 1;
                break;
            }
            chain.append(id);
            seen.insert(id);
        }
        // depth counts the rows above the chain's top; assign downwards.
        for (auto it = chain.crbegin(); it != chain.crend(); ++it)
            depths.insert(*it, depth++);
        return depths.value(localId);
    };
    for (const storage::TessaryInfo& row : std::as_const(rows))
        depthOf(row.localId);
    std::stable_sort(rows.begin(), rows.end(), [&depths](const storage::TessaryInfo& a, const storage::TessaryInfo& b) {
        return depths.value(a.localId) < depths.value(b.localId);
    });
    // Saves first: a row removed after a save of its child was there when
    // the child was saved.
    if (!rows.isEmpty())
        store.save(rows);
    if (!removed.isEmpty())
        store.removeWithIds(removed);
}
