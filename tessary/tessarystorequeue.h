#pragma once

#include "tessary_export.h"

#include "tessaryinfo.h"

#include <QHash>
#include <QList>
#include <QSharedPointer>
#include <QVariantMap>

#include <functional>

namespace storage {
class TessaryStorage;
}

// The drive's row saves and removals on their way to the store through the
// host's shared worker, which runs them in the order they were handed
// over. Writes handed over one after another, with no other job of the
// drive between them, that are still waiting when the worker reaches them
// go to the store together, as if each had been written in its turn: a
// store that falls behind then catches up in a few writes instead of one
// per save. Any thread.
class TESSARY_EXPORT TessaryStoreQueue final
{
public:
    // A save on its way: the row, its extra attributes when the row's JSON
    // is behind them, and when (in the order of its writes) it was made.
    struct Row
    {
        storage::TessaryInfo info;
        QVariantMap extra;
        bool extraStale = false;
        bool topRow = false;
        qint64 order = 0;
    };
    // The writes of one job as they were made: the last save of each row
    // and the rows removed (with when), never both for one row. A row is
    // written when its parent is stored or saved by the same job, whatever
    // the order of those saves; parents are written first.
    struct Writes
    {
        QHash<qint64, Row> rows;
        QHash<qint64, qint64> removed;

        bool isEmpty() const { return rows.isEmpty() && removed.isEmpty(); }
    };

    // Hands the writes to the shared worker, behind everything the drive
    // handed it before.
    static void post(const QSharedPointer<storage::TessaryStorage>& store, Writes writes, bool fromMainThread);
    // Hands another job of the drive's to the shared worker: writes handed
    // over later run after it.
    static void postJob(std::function<void()> job, bool fromMainThread);

private:
    // Writes the jobs' rows as running each in turn would have left them,
    // in one save and one removal.
    static void write(storage::TessaryStorage& store, const QList<Writes>& jobs);
};
