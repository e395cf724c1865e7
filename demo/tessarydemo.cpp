// The drive's store in the demo host: a folder and a few files saved as the
// drive saves them, then paged and searched the way its pages read them.
#include "democommand.h"

#include "accountbase.h"
#include "ferrel.h"
#include "tessarydefine.h"
#include "tessaryfile.h"
#include "tessaryfolder.h"
#include "tessarystorage.h"
#include "threadmanager.h"
#include "userstorageprovider.h"

#include <QDateTime>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QTextStream>

#include <memory>

using namespace TessaryDefine;

namespace {

storage::TessaryInfo topRow(qint64 localId, int type)
{
    storage::TessaryInfo row;
    row.localId = localId;
    row.nodeId = QStringLiteral("demo-special-%1").arg(localId);
    row.nodeType = type;
    row.fileType = type == Node_Root ? File_Root : File_Recycled;
    return row;
}

void printRows(QTextStream& out, storage::TessaryStorage& store, const QList<storage::TessaryInfo>& rows)
{
    for (const storage::TessaryInfo& row : rows) {
        out << "    " << qSetFieldWidth(4) << row.localId << qSetFieldWidth(0) << "  "
            << (row.nodeType == Node_Folder ? "folder " : "file   ") << row.name << "  (" << store.path(row.localId)
            << ")\n";
    }
}

int driveStore(const QString& folder)
{
    QTextStream out(stdout);
    std::unique_ptr<QTemporaryDir> temporary;
    QString root = folder;
    if (root.isEmpty()) {
        temporary = std::make_unique<QTemporaryDir>();
        root = temporary->path();
    }
    AccountBase account(QStringLiteral("demo"), root);
    new Ferrel(&account);
    const QSharedPointer<storage::TessaryStorage> store = account.storage()->tessaryStorage();
    if (!store) {
        out << "cannot open the drive store in " << account.dataPath() << '\n';
        return 1;
    }
    out << "drive store: " << store->databasePath() << '\n';
    store->save(QList<storage::TessaryInfo>{topRow(1, Node_Root), topRow(2, Node_Recycled), topRow(3, Node_Recycled)});

    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    const qint64 first = store->lastLocalId() + 1;
    storage::TessaryInfo folderRow;
    folderRow.localId = first;
    folderRow.localParentId = 1;
    folderRow.name = QStringLiteral("Documents");
    folderRow.nodeType = Node_Folder;
    folderRow.fileType = File_Folder;
    folderRow.createTime = folderRow.updateTime = now;
    TessaryFolder documents(&account, folderRow);
    documents.setFullPath({1, first});

    QList<TessaryNode*> files;
    const QStringList names{"Budget 2024.xlsx", "Holiday.jpg", "notes.txt", "Report_final.pdf", "song.mp3"};
    for (int i = 0; i < names.size(); ++i) {
        auto* file = new TessaryFile(&account);
        file->setLocalId(first + 1 + i);
        file->setLocalPid(first);
        file->setNodeType(Node_File);
        file->setName(names.at(i));
        file->updateTypeForRaname();
        file->setCreateTime(now - i * 60000);
        file->setUpdateTime(now - i * 60000);
        file->setFullPath({1, first, first + 1 + i});
        file->setInfoContent();
        files.append(file);
    }
    // The folder is saved before its files, as the drive does; each save
    // checks its parent when the shared worker writes it.
    documents.saveToDB();
    documents.appendNodes(files, true);
    for (TessaryNode* file : std::as_const(files))
        file->saveToDB();
    QSemaphore saved;
    ThreadManager::getInstance()->invoke([&saved] { saved.release(); }, true);
    saved.acquire();

    out << "\nDocuments, by name, two rows a page:\n";
    storage::TessaryResultInfo paging;
    paging.limit = 2;
    for (int page = 1;; ++page) {
        const QList<storage::TessaryInfo> rows = store->infosWithParentIdAfter(first, {Node_Folder, Node_File}, paging);
        if (rows.isEmpty())
            break;
        out << "  page " << page << ":\n";
        printRows(out, *store, rows);
        paging.moveCursorTo(rows.last());
    }

    storage::TessarySearchInfo search;
    search.text = QStringLiteral("REPORT_");
    search.parentIds = {1};
    storage::TessaryResultInfo byTime;
    byTime.sortField = storage::TessaryResultInfo::UpdateTime;
    out << "\nsearch for \"" << search.text << "\" below My drive:\n";
    printRows(out, *store, store->infosBefore(search, byTime));
    out << "\nPDF files below My drive: " << store->infosCount(1, File_Pdf) << '\n';
    out << "Documents holds " << documents.size() << " nodes\n";
    qDeleteAll(files);
    return 0;
}

const DemoCommand::Registrar g_driveStore({
    QStringLiteral("drive-store"),
    QStringLiteral("[folder]"),
    QStringLiteral("creates a drive store (in folder, or a temporary one), saves a folder and files, pages and "
                   "searches them"),
    [](const QStringList& args) { return driveStore(args.value(0)); },
    [] { return driveStore(QString()); },
});

} // namespace
