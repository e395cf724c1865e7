/*
 * Fills an account's storage with a reproducible tree and gives the benchmarks their entry point.
 * storeDrive hands out consecutive local ids, builds the rows through special and fileRow, and
 * saves them in one call. Every field comes from the local id or a constant, so equal counts give
 * equal drives. The main macro creates the application object before any benchmark runs, so they
 * can use its event loop.
 */
#pragma once

// The drives the drive benchmarks run on: stored trees of folders holding
// 99 files each, and the shared worker they wait for.
#include "accountbase.h"
#include "drivefile.pb.h"
#include "tessarydefine.h"
#include "tessarystorage.h"
#include "threadmanager.h"
#include "userstorageprovider.h"

#include <QCoreApplication>
#include <QSemaphore>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace benchdrive {

using namespace TessaryDefine;
using storage::TessaryInfo;

constexpr qint64 g_t0 = 1700000000000;
// Files per folder of the benchmark tree.
constexpr int g_filesPerFolder = 99;

// Blocks the caller until the worker has run the lambda. The semaphore lives on this stack and is
// captured by reference, so returning before the release would leave the lambda a dangling
// reference.
inline void waitForSharedWorker()
{
    QSemaphore done;
    ThreadManager::getInstance()->invoke([&done] { done.release(); }, true);
    done.acquire();
}

// Id 1 becomes the root and any other id a recycled node, so storeDrive's ids 2 and 3 are both
// recycled.
inline TessaryInfo special(qint64 localId)
{
    TessaryInfo row;
    row.localId = localId;
    row.nodeId = QStringLiteral("special-%1").arg(localId);
    row.nodeType = localId == 1 ? Node_Root : Node_Recycled;
    row.fileType = localId == 1 ? File_Root : File_Recycled;
    return row;
}

inline TessaryInfo fileRow(qint64 localId, qint64 parent)
{
    TessaryInfo row;
    row.localId = localId;
    row.localParentId = parent;
    row.nodeId = QStringLiteral("node-%1").arg(localId);
    // The multiplication scatters names, so that name order differs from id order: id 126 gives
    // 997794, id 127 wraps round to 5710.
    row.name = QStringLiteral("file %1.pdf").arg((localId * 7919) % 1000003);
    row.nodeType = Node_File;
    row.fileType = File_Pdf;
    row.syncState = SyncState_Finished;
    row.size = (localId * 104729) % 5000000;
    row.createTime = g_t0 + localId * 1000;
    // Wraps in whole seconds: id 16129 lands 499999 s after g_t0, id 16130 only 30 s.
    row.updateTime = g_t0 + ((localId * 31) % 500000) * 1000;
    row.starred = localId % 20 == 0;
    row.fileState = localId % 50 == 0 ? FileState_Download : FileState_Normal;
    // The serialized content repeats the row's name and size, so set those first.
    parlo::DriveFile content;
    content.set_name(row.name.toStdString());
    content.mutable_source()->set_file_id(QStringLiteral("file-%1").arg(localId).toStdString());
    content.mutable_source()->set_size(row.size);
    row.content = QByteArray::fromStdString(content.SerializeAsString());
    return row;
}

// A drive of count nodes stored in dir: folders below the root holding 99
// files each, every 20th node starred, every 50th file downloaded.
inline void storeDrive(const QString& dir, int count)
{
    AccountBase account(QStringLiteral("bench"), dir);
    QList<TessaryInfo> rows{special(1), special(2), special(3)};
    qint64 id = 4;
    // The 3 allows for the special rows, since count covers folders and files together. A count of
    // 250 gives folders 4, 104 and 204, the last with only 49 files.
    while (rows.size() < count + 3) {
        TessaryInfo folder;
        folder.localId = id++;
        folder.localParentId = 1;
        folder.nodeId = QStringLiteral("node-%1").arg(folder.localId);
        folder.name = QStringLiteral("folder %1").arg(folder.localId);
        folder.nodeType = Node_Folder;
        folder.fileType = File_Folder;
        folder.syncState = SyncState_Finished;
        folder.updateTime = g_t0 + folder.localId;
        folder.starred = folder.localId % 20 == 0;
        rows.append(folder);
        for (int i = 0; i < g_filesPerFolder && rows.size() < count + 3; ++i)
            rows.append(fileRow(id++, folder.localId));
    }
    account.storage()->tessaryStorage()->save(rows);
}

} // namespace benchdrive

// The benchmarks need a Qt application for the drive's threads and events.
#define TESSARY_BENCHMARK_MAIN()                                                                                       \
    int main(int argc, char** argv)                                                                                    \
    {                                                                                                                  \
        QCoreApplication app(argc, argv);                                                                              \
        benchmark::Initialize(&argc, argv);                                                                            \
        benchmark::RunSpecifiedBenchmarks();                                                                           \
        benchmark::Shutdown();                                                                                         \
        return 0;                                                                                                      \
    }
