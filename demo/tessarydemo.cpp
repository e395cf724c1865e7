// The drive in the demo host. drive-store: a folder and a few files saved
// as the drive saves them, then paged and searched the way its pages read
// them. drive: a whole drive of a local account against the local drive
// server, creating a folder, uploading a file into it and listing the pages.
#include "democommand.h"

#include "accountbase.h"
#include "driveserver.h"
#include "ferrel.h"
#include "tessarydefine.h"
#include "tessaryfile.h"
#include "tessaryfolder.h"
#include "tessarymanager.h"
#include "tessarystorage.h"
#include "threadmanager.h"
#include "userstorageprovider.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QTextStream>
#include <QThread>

#include <functional>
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

// Runs the event loop until done() holds or the time is up.
bool waitFor(const std::function<bool()>& done, int msec)
{
    QDeadlineTimer deadline(msec);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        QThread::msleep(10);
    }
    return true;
}

QString stateText(const TessaryNode* node)
{
    static const char* const detailed[] = {"normal",   "uploading", "upload failed", "creating",
                                           "create failed", "updating", "update failed", "duplicating"};
    const qint64 state = node->detailedState();
    const QString text = state >= 0 && state < 8 ? QString::fromLatin1(detailed[state]) : QString::number(state);
    return node->syncState() == SyncState_Finished ? text + QStringLiteral(", on the server") : text;
}

void printPage(QTextStream& out, const char* title, TessaryHandler* page)
{
    out << "  " << title << " (root " << page->rootLocalId() << "): " << page->model()->count() << " rows\n";
    for (int row = 0; row < page->model()->count(); ++row) {
        const TessaryNode* node = page->model()->getNodeByIndex(row);
        out << "    " << (node->nodeType() == Node_Folder ? "folder " : "file   ") << node->name() << "  ["
            << stateText(node) << "]\n";
        if (const auto* folder = qobject_cast<const TessaryFolder*>(node)) {
            for (const TessaryNode* child : folder->getNodes())
                out << "      " << (child->nodeType() == Node_Folder ? "folder " : "file   ") << child->name()
                    << "  [" << stateText(child) << "]\n";
        }
    }
}

int drive(const QString& folder)
{
    QTextStream out(stdout);
    std::unique_ptr<QTemporaryDir> temporary;
    QString root = folder;
    if (root.isEmpty()) {
        temporary = std::make_unique<QTemporaryDir>();
        root = temporary->path();
    }
    // The server outlives the account that talks to it.
    DriveServer server;
    server.setQuota(qint64(1) << 30, 0);
    auto account = std::make_unique<AccountBase>(QStringLiteral("demo-drive"), root);
    account->setRequestTransport(&server);
    new Ferrel(account.get());
    out << "account folder: " << account->dataPath() << "\n";

    TessaryManager::registerMetaType("com.parlo.tessary");
    auto* manager = new TessaryManager(account.get());
    QElapsedTimer clock;
    clock.start();
    manager->initTessary();
    out << "my drive's top level shown in " << clock.elapsed() << " ms\n";
    const bool loaded = waitFor([&] { return manager->isLoaded(); }, 10000);
    out << (loaded ? "every page loaded in " : "the pages were not loaded after ") << clock.elapsed()
        << " ms; listing the server\n";
    TessaryHandler* myCloud = manager->getMyCloudHandler();
    QObject::connect(myCloud, &TessaryHandler::operationError, myCloud,
                     [&out](qint64 code) { out << "  operation error " << code << "\n"; });
    const bool listed = waitFor([&] { return !myCloud->getCurrentFolder()->nodeId().isEmpty(); }, 10000);
    out << (listed ? "the server's root is known\n" : "the server did not answer the list\n");

    // A folder, and a file uploaded into it; the creates wait for server
    // ids when none were fetched before, then go out as one batch.
    clock.restart();
    myCloud->addFolderNode(QStringLiteral("Projects"));
    auto* projects = qobject_cast<TessaryFolder*>(myCloud->model()->getNodeByIndex(0));
    const QString path = QDir(root).filePath(QStringLiteral("plan.txt"));
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write("Step one: write the plan.\n");
    file.close();
    myCloud->addFileNodes({path}, projects);
    const bool created = waitFor(
        [&] {
            const TessaryNode* plan = projects && projects->childCount() ? projects->getNodebyIndex(0) : nullptr;
            return projects && projects->syncState() == SyncState_Finished && plan
                && plan->syncState() == SyncState_Finished;
        },
        30000);
    out << (created ? "folder and file created on the server" : "creation did not finish") << " after "
        << clock.elapsed() << " ms\n";
    out << "server: " << server.liveNodeCount() << " live nodes; requests 311: " << server.requestCount(311)
        << ", 312: " << server.requestCount(312) << ", 315: " << server.requestCount(315) << "\n";

    // What a user does next: a new name, a star, a move out of the folder,
    // a delete taken back, and one the undo window lets go.
    if (created) {
        TessaryNode* plan = projects->getNodebyIndex(0);
        myCloud->renameNode(plan->localId(), QStringLiteral("plan v2.txt"));
        myCloud->setStarred(plan, true);
        myCloud->moveNode(plan, myCloud->getCurrentFolder());
        myCloud->deleteNode(projects, false);
        myCloud->undoDelete();
        myCloud->setDeleteWindow(500);
        myCloud->deleteNode(projects, false);
        const bool committed = waitFor([&] { return server.requestCount(313) == 1; }, 10000);
        // Each change stays pending until the server has answered it.
        const bool confirmed = waitFor(
            [&] { return plan->syncState() == SyncState_Finished && projects->syncState() == SyncState_Finished; },
            10000);
        out << (committed ? "renamed, starred, moved, deleted (once taken back)" : "the delete did not commit")
            << (confirmed ? ", all confirmed" : ", not all confirmed") << "; requests 313: " << server.requestCount(313)
            << ", 314: " << server.requestCount(314) << ", 316: " << server.requestCount(316) << "\n";
    }
    out << "\n";

    out << "pages:\n";
    printPage(out, "my drive", myCloud);
    printPage(out, "recent", manager->getRecentHandler());
    printPage(out, "upload", manager->getUploadHandler());
    printPage(out, "folder picker", manager->getSelectPathHandler());
    printPage(out, "trash", manager->getTrashHandler());
    printPage(out, "starred", manager->getStarredHandler());
    printPage(out, "download", manager->getDownloadHandler());

    delete manager;
    account->setRequestTransport(nullptr);
    account.reset();
    return created ? 0 : 1;
}

const DemoCommand::Registrar g_driveStore({
    QStringLiteral("drive-store"),
    QStringLiteral("[folder]"),
    QStringLiteral("creates a drive store (in folder, or a temporary one), saves a folder and files, pages and "
                   "searches them"),
    [](const QStringList& args) { return driveStore(args.value(0)); },
    [] { return driveStore(QString()); },
});

const DemoCommand::Registrar g_drive({
    QStringLiteral("drive"),
    QStringLiteral("[folder]"),
    QStringLiteral("starts a drive for a local account against the local drive server (in folder, or a temporary "
                   "one), creates a folder, uploads a file into it and lists the pages"),
    [](const QStringList& args) { return drive(args.value(0)); },
    [] { return drive(QString()); },
});

} // namespace
