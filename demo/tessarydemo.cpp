// The drive in the demo host. drive-store: a folder and a few files saved
// as the drive saves them, then paged and searched the way its pages read
// them. drive: a whole drive of a local account against the local drive
// server, creating a folder, uploading a file into it and listing the pages.
// Given a folder, both keep what they made there, and a later run shows it
// (drive goes on with the drive and the server's state of the earlier run).
#include "democommand.h"
#include "demolog.h"
#include "signalcleanup.h"

#include "accountbase.h"
#include "datainfomodel.h"
#include "driveserver.h"
#include "ferrel.h"
#include "tessarycmd.h"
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
#include <QLockFile>
#include <QMetaEnum>
#include <QPointer>
#include <QRandomGenerator>
#include <QSaveFile>
#include <QSemaphore>
#include <QTextStream>
#include <QThread>

#include <functional>
#include <memory>

#include <unistd.h>

using namespace TessaryDefine;

namespace {

// Why the demo cannot keep its files in folder; empty when it can. A
// missing folder is made.
QString unusableFolder(const QString& folder)
{
    const QFileInfo info(folder);
    if (info.exists() && !info.isDir())
        return QStringLiteral("not a folder");
    if (!info.exists() && !QDir().mkpath(folder))
        return QStringLiteral("the folder cannot be made");
    if (::access(QFile::encodeName(folder).constData(), R_OK | W_OK | X_OK) != 0)
        return QStringLiteral("the folder cannot be written");
    return QString();
}

// Until every job queued so far on the host's shared worker (row saves,
// each holding the store open) has run and let go of what it holds.
void waitForSharedWorker()
{
    QSemaphore done;
    ThreadManager::getInstance()->invoke([&done] { done.release(); }, true);
    done.acquire();
}

// The folder a command keeps its files in, held for the whole run.
struct WorkFolder
{
    // The drive's last saves run after its account has gone: they reach
    // the store before another run may take the folder, or it is removed.
    ~WorkFolder() { waitForSharedWorker(); }

    // Made when no folder was given; removed, with all in it, at the end.
    std::unique_ptr<SignalCleanup::TemporaryDir> temporary;
    // Released before the temporary folder goes.
    std::unique_ptr<QLockFile> lock;
    QString path;
};

// The temporary folder of a run given no folder; the only place one is
// made. Null, said on standard error, when the system's temporary folder
// takes none.
std::unique_ptr<SignalCleanup::TemporaryDir> makeTemporaryFolder()
{
    QTextStream err(stderr);
    // Empty when TMPDIR names no folder: the template would then put the
    // folder at the root of the file system.
    const QString base = QDir::tempPath();
    if (base.isEmpty()) {
        err << qEnvironmentVariable("TMPDIR") << ": no such folder, so no temporary folder can be made there (TMPDIR)";
    } else {
        auto temporary = std::make_unique<SignalCleanup::TemporaryDir>();
        if (temporary->isValid())
            return temporary;
        err << base << ": a temporary folder cannot be made there (" << temporary->reason() << ')';
    }
    err << "; give the command a folder, or set TMPDIR to one you can write\n";
    return nullptr;
}

// A demo folder serves one run at a time: two runs would write the account's
// key, its store and the server's state over each other. False, said on
// standard error, when another run holds the folder.
bool claimFolder(WorkFolder* work)
{
    work->lock = std::make_unique<QLockFile>(QDir(work->path).filePath(QStringLiteral("parlo-demo.lock")));
    // A run takes as long as it takes: the folder is free again only when
    // its run has ended, or died.
    work->lock->setStaleLockTime(0);
    if (work->lock->tryLock(0))
        return true;
    QTextStream err(stderr);
    err << work->path << ": ";
    qint64 pid = 0;
    QString host;
    QString application;
    if (work->lock->error() == QLockFile::LockFailedError) {
        err << "the folder is in use by another run";
        if (work->lock->getLockInfo(&pid, &host, &application))
            err << " (process " << pid << ')';
        err << "; try again when it has ended\n";
    } else {
        err << "the folder cannot be locked ("
            << (work->lock->error() == QLockFile::PermissionError ? "permission denied" : "unknown error") << ")\n";
    }
    work->lock.reset();
    return false;
}

// Opens the folder given, else a new temporary one, for this run alone.
// False, said on standard error, when it cannot be used.
bool openWorkFolder(const QString& folder, WorkFolder* work)
{
    work->path = folder;
    if (folder.isEmpty()) {
        work->temporary = makeTemporaryFolder();
        if (!work->temporary)
            return false;
        work->path = work->temporary->path();
    }
    if (const QString why = unusableFolder(work->path); !why.isEmpty()) {
        QTextStream(stderr) << work->path << ": " << why << '\n';
        return false;
    }
    return claimFolder(work);
}

// The host's key store drops a record cut short at the end of the key file,
// as a crash while adding a key leaves it, and keeps the keys before it: the
// key of that record was never used, so the account opens whole.
bool isRepair(const QString& message)
{
    return message.startsWith(QLatin1String("dropping a damaged tail of the key file"));
}

// The local account in root, as the host opens it. Null, with the reasons
// the host's store and account libraries gave, when its drive store or its
// settings do not open: a drive run on them would lose or invent state.
// What the libraries repaired on the way goes to repairs.
std::unique_ptr<AccountBase> openAccount(const QString& accountId, const QString& root, const QByteArray& masterKey,
                                         QStringList* problems, QStringList* repairs)
{
    const auto collect = [problems, repairs](QtMsgType type, const QString& message) {
        if (type != QtWarningMsg && type != QtCriticalMsg)
            return false;
        (isRepair(message) ? repairs : problems)->append(message);
        return true;
    };
    std::unique_ptr<AccountBase> account;
    {
        const DemoLog quarryLog("quarry", collect);
        const DemoLog marrowLog("marrow", collect);
        account = std::make_unique<AccountBase>(accountId, root, masterKey);
    }
    if (!account->storage()->tessaryStorage() && problems->isEmpty())
        problems->append(QStringLiteral("the drive store does not open"));
    if (!problems->isEmpty())
        account.reset();
    return account;
}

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

const QString DocumentsName = QStringLiteral("Documents");

// The local id of the folder an earlier run saved; 0 when there is none.
qint64 savedDocuments(storage::TessaryStorage& store)
{
    storage::TessaryResultInfo paging;
    for (;;) {
        const QList<storage::TessaryInfo> rows = store.infosWithParentIdAfter(1, {Node_Folder}, paging);
        if (rows.isEmpty())
            return 0;
        for (const storage::TessaryInfo& row : rows) {
            if (row.name == DocumentsName)
                return row.localId;
        }
        paging.moveCursorTo(rows.last());
    }
}

// Saves a folder and five files as the drive saves them; returns the
// folder's local id.
qint64 saveDocuments(AccountBase& account, storage::TessaryStorage& store)
{
    store.save(QList<storage::TessaryInfo>{topRow(1, Node_Root), topRow(2, Node_Recycled), topRow(3, Node_Recycled)});
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    const qint64 first = store.lastLocalId() + 1;
    storage::TessaryInfo folderRow;
    folderRow.localId = first;
    folderRow.localParentId = 1;
    folderRow.name = DocumentsName;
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
    waitForSharedWorker();
    qDeleteAll(files);
    return first;
}

int driveStore(const QString& folder)
{
    QTextStream out(stdout);
    WorkFolder work;
    if (!openWorkFolder(folder, &work))
        return 1;
    const QString& root = work.path;
    QStringList problems;
    QStringList repairs;
    const std::unique_ptr<AccountBase> account =
        openAccount(QStringLiteral("demo"), root, QByteArray(), &problems, &repairs);
    for (const QString& repair : std::as_const(repairs))
        out << "repaired on opening: " << repair << '\n';
    if (!account) {
        QTextStream(stderr) << "the drive store in " << root << " does not open: " << problems.join(QStringLiteral("; "))
                            << '\n';
        return 1;
    }
    new Ferrel(account.get());
    const QSharedPointer<storage::TessaryStorage> store = account->storage()->tessaryStorage();
    out << "drive store: " << store->databasePath() << '\n';

    qint64 documents = savedDocuments(*store);
    if (documents)
        out << "it holds the folder and files of an earlier run; showing them\n";
    else
        documents = saveDocuments(*account, *store);

    out << "\nDocuments, by name, two rows a page:\n";
    storage::TessaryResultInfo paging;
    paging.limit = 2;
    int count = 0;
    for (int page = 1;; ++page) {
        const QList<storage::TessaryInfo> rows = store->infosWithParentIdAfter(documents, {Node_Folder, Node_File}, paging);
        if (rows.isEmpty())
            break;
        out << "  page " << page << ":\n";
        printRows(out, *store, rows);
        count += int(rows.size());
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
    out << "Documents holds " << count << " nodes\n";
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

// Names of the nodes on the pages, and in their folders, that the test
// picks.
QStringList nodesIn(const QList<TessaryHandler*>& pages, const std::function<bool(const TessaryNode*)>& test)
{
    QStringList names;
    QList<const TessaryNode*> pending;
    for (TessaryHandler* page : pages) {
        for (int row = 0; row < page->model()->count(); ++row)
            pending.append(page->model()->getNodeByIndex(row));
    }
    while (!pending.isEmpty()) {
        const TessaryNode* node = pending.takeFirst();
        if (test(node))
            names.append(node->name());
        if (const auto* folder = qobject_cast<const TessaryFolder*>(node)) {
            for (const TessaryNode* child : folder->getNodes())
                pending.append(child);
        }
    }
    return names;
}

// Creates, uploads and copies wait for the server's answer, and so do a
// node's changes (a name, a star, a move, a delete) until it has answered
// the request that carries them.
bool awaitsAnswer(const TessaryNode* node)
{
    const qint64 state = node->detailedState();
    return node->pendingChanges() != 0 || state == DetailedState_Creating || state == DetailedState_Uploading
        || state == DetailedState_Duplicate;
}

bool hasFailed(const TessaryNode* node)
{
    const qint64 state = node->detailedState();
    return state == DetailedState_Creat_Fail || state == DetailedState_Upload_Fail
        || state == DetailedState_Update_Fail;
}

// What went wrong in a drive run; any of it fails the run.
struct Trouble
{
    // Requests the server answered with an error.
    int refusals = 0;
    // Errors the drive showed the user.
    int operationErrors = 0;

    bool any() const { return refusals != 0 || operationErrors != 0; }
};

QList<TessaryHandler*> allPages(const TessaryManager* manager)
{
    return {manager->getRecentHandler(),   manager->getMyCloudHandler(),      manager->getStarredHandler(),
            manager->getUploadHandler(),   manager->getTrashHandler(),        manager->getSearchHandler(),
            manager->getDownloadHandler(), manager->getSelectPathHandler(),   manager->getSharedSearchHandler(),
            manager->getGlobalSearchHandler()};
}

// Every refusal of the server, whichever request it answers (one the drive
// retries on its own included), and every error a page shows the user is
// said on err and counted in trouble.
void watchForTrouble(TessaryManager* manager, QTextStream& err, Trouble* trouble)
{
    // Counted on the manager's thread, whatever thread the answer comes on.
    // A code below 0 is a request that never arrived, which the drive sends
    // again itself.
    const auto answered = [&err, trouble](const QString&, int code, const QString& text) {
        if (code <= 0)
            return;
        ++trouble->refusals;
        err << "the server refused a request: " << code << ' ' << text << '\n';
        err.flush();
    };
    TessaryCmd* cmd = manager->getTessaryCmd();
    QObject::connect(cmd, &TessaryCmd::createDriveNodeReulst, manager, answered);
    QObject::connect(cmd, &TessaryCmd::cmdResultsOfEnforcement, manager, answered);
    for (TessaryHandler* page : allPages(manager)) {
        QObject::connect(page, &TessaryHandler::operationError, manager, [&err, trouble](qint64 code) {
            ++trouble->operationErrors;
            const char* name = QMetaEnum::fromType<OperataionErrorCode>().valueToKey(int(code));
            err << "operation error " << code << " (" << (name ? name : "unknown") << ")\n";
            err.flush();
        });
    }
}

// The account of the drive command, its folder inside the demo's folder.
const QString DriveAccount = QStringLiteral("demo-drive");

// The account's master key, which seals the node keys kept in its folder.
// The host takes it from the system's keychain; the demo keeps it beside
// the drive, readable by its owner only. Made for a new drive.
QByteArray masterKey(const QString& path, bool existing, QString* error)
{
    QFile file(path);
    if (existing) {
        if (!file.open(QIODevice::ReadOnly)) {
            *error = file.errorString();
            return QByteArray();
        }
        const QByteArray key = file.read(33);
        if (key.size() != 32)
            *error = QStringLiteral("not an account key (32 bytes)");
        return key.size() == 32 ? key : QByteArray();
    }
    QByteArray key(32, Qt::Uninitialized);
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(key.data()), key.size() / 4);
    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly) || !out.setPermissions(QFile::ReadOwner | QFile::WriteOwner)
        || out.write(key) != key.size() || !out.commit()) {
        *error = out.errorString();
        return QByteArray();
    }
    return key;
}

// A folder and a file uploaded into it, then what a user does next: a new
// name, a star, a move out of the folder, a delete taken back, and one the
// undo window lets go. False when the server did not take them.
bool createAndChange(QTextStream& out, const QString& root, DriveServer& server, TessaryHandler* myCloud,
                     const Trouble& trouble)
{
    // The creates wait for server ids when none were fetched before, then
    // go out as one batch.
    QElapsedTimer clock;
    clock.start();
    myCloud->addFolderNode(QStringLiteral("Projects"));
    // A failed create removes the folder.
    QPointer<TessaryFolder> projects = qobject_cast<TessaryFolder*>(myCloud->model()->getNodeByIndex(0));
    const QString path = QDir(root).filePath(QStringLiteral("plan.txt"));
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write("Step one: write the plan.\n");
    file.close();
    myCloud->addFileNodes({path}, projects);
    const bool created = waitFor(
        [&] {
            const TessaryNode* plan = projects && projects->childCount() ? projects->getNodebyIndex(0) : nullptr;
            return trouble.any() || !projects
                || (projects->syncState() == SyncState_Finished && plan && plan->syncState() == SyncState_Finished);
        },
        30000) && !trouble.any() && projects;
    QTextStream err(stderr);
    (created ? out : err) << (created ? "folder and file created on the server" : "creation did not finish")
                          << " after " << clock.elapsed() << " ms\n";
    out << "server: " << server.liveNodeCount() << " live nodes; requests 311: " << server.requestCount(311)
        << ", 312: " << server.requestCount(312) << ", 315: " << server.requestCount(315) << "\n";
    if (!created)
        return false;

    const QPointer<TessaryNode> plan = projects->getNodebyIndex(0);
    myCloud->renameNode(plan->localId(), QStringLiteral("plan v2.txt"));
    myCloud->setStarred(plan, true);
    myCloud->moveNode(plan, myCloud->getCurrentFolder());
    myCloud->deleteNode(projects, false);
    myCloud->undoDelete();
    myCloud->setDeleteWindow(500);
    myCloud->deleteNode(projects, false);
    const bool committed =
        waitFor([&] { return trouble.any() || server.requestCount(313) == 1; }, 10000) && !trouble.any();
    // Each change stays pending until the server has answered it.
    const bool confirmed = waitFor([&] {
        return trouble.any() || !plan || !projects
            || (plan->syncState() == SyncState_Finished && projects->syncState() == SyncState_Finished);
    }, 10000) && !trouble.any() && plan && projects;
    (committed && confirmed ? out : err)
        << (committed ? "renamed, starred, moved, deleted (once taken back)" : "the delete did not commit")
        << (confirmed ? ", all confirmed by the server" : ", not all confirmed by the server")
        << "; requests 313: " << server.requestCount(313) << ", 314: " << server.requestCount(314)
        << ", 316: " << server.requestCount(316) << "\n";
    return committed && confirmed;
}

// refuse: a command (311 to 316) whose first request the local server
// refuses, as the real one can; 0 for none.
int drive(const QString& folder, int refuse)
{
    QTextStream out(stdout);
    QTextStream err(stderr);
    WorkFolder work;
    if (!openWorkFolder(folder, &work))
        return 1;
    const QString& root = work.path;
    // The local server keeps its state beside the account, so a drive made
    // here by an earlier run is served again; one without it cannot be.
    const QDir dir(root);
    const QString stateFile = dir.filePath(QStringLiteral("driveserver.state"));
    const QString keyFile = dir.filePath(DriveAccount + QStringLiteral(".key"));
    const bool existing = QFileInfo::exists(dir.filePath(DriveAccount));
    for (const QString& needed : {stateFile, keyFile}) {
        if (existing != QFileInfo::exists(needed)) {
            err << root << ": "
                << (existing ? QStringLiteral("holds the drive of an earlier run without %1, so the local drive "
                                              "server cannot serve it; use another folder")
                                   .arg(QFileInfo(needed).fileName())
                             : QStringLiteral("holds %1 but no drive (%2); use another folder")
                                   .arg(QFileInfo(needed).fileName(), DriveAccount))
                << '\n';
            return 1;
        }
    }
    QString error;
    const QByteArray key = masterKey(keyFile, existing, &error);
    if (key.isEmpty()) {
        err << keyFile << ": " << error << '\n';
        return 1;
    }
    // The server outlives the account that talks to it.
    DriveServer server;
    if (!existing)
        server.setQuota(qint64(1) << 30, 0);
    if (!server.keepStateIn(stateFile, &error)) {
        err << "the local drive server's state does not open: " << error << '\n';
        return 1;
    }
    if (refuse) {
        server.overrideNextReply(refuse, 400, QByteArrayLiteral("refused as the demo was asked"));
        out << "the local drive server refuses the first request of command " << refuse << '\n';
    }
    QStringList problems;
    QStringList repairs;
    std::unique_ptr<AccountBase> account = openAccount(DriveAccount, root, key, &problems, &repairs);
    for (const QString& repair : std::as_const(repairs))
        out << "repaired on opening: " << repair << '\n';
    if (!account) {
        err << "the drive in " << dir.filePath(DriveAccount)
            << " does not open: " << problems.join(QStringLiteral("; ")) << '\n';
        return 1;
    }
    account->setRequestTransport(&server);
    new Ferrel(account.get());
    out << (existing ? "going on with the drive of an earlier run: " : "account folder: ") << account->dataPath()
        << "\n";
    out.flush(); // the run has begun, for whoever watches it

    TessaryManager::registerMetaType("com.parlo.tessary");
    auto* manager = new TessaryManager(account.get());
    TessaryHandler* myCloud = manager->getMyCloudHandler();
    Trouble trouble;
    watchForTrouble(manager, err, &trouble);
    const qint64 serverOffset = server.lastOffset();
    QElapsedTimer clock;
    clock.start();
    manager->initTessary();
    out << "my drive's top level shown in " << clock.elapsed() << " ms\n";
    const bool loaded = waitFor([&] { return manager->isLoaded(); }, 10000);
    (loaded ? out : err) << (loaded ? "every page loaded in " : "the pages were not loaded after ")
                         << clock.elapsed() << " ms; listing the server\n";
    const auto listedIn = [&] {
        return !myCloud->getCurrentFolder()->nodeId().isEmpty()
            && account->dataInfoModel()->tessaryOffset() >= serverOffset;
    };
    const bool listed = waitFor([&] { return trouble.any() || listedIn(); }, 10000) && listedIn();
    (listed ? out : err) << (listed ? "the server's list is taken in\n"
                : trouble.any() ? "stopped before the server's list was taken in\n"
                                : "the server did not answer the list\n");

    if (existing)
        out << "server: " << server.liveNodeCount() << " live nodes\n";
    bool done = loaded && listed && (existing || createAndChange(out, root, server, myCloud, trouble));
    // What is left in flight (work the run before left unfinished, a
    // change just made) gets its answer before the pages are shown.
    const QList<TessaryHandler*> pages{myCloud, manager->getTrashHandler()};
    if (done && !waitFor([&] { return trouble.any() || nodesIn(pages, awaitsAnswer).isEmpty(); }, 15000)) {
        err << "no answer from the server for: " << nodesIn(pages, awaitsAnswer).join(QStringLiteral(", ")) << '\n';
        done = false;
    }
    if (const QStringList failed = nodesIn(pages, hasFailed); !failed.isEmpty()) {
        err << "the server refused: " << failed.join(QStringLiteral(", ")) << '\n';
        done = false;
    }
    done = done && !trouble.any();
    out << "\n";

    out << "pages:\n";
    printPage(out, "my drive", myCloud);
    printPage(out, "recent", manager->getRecentHandler());
    printPage(out, "upload", manager->getUploadHandler());
    printPage(out, "folder picker", manager->getSelectPathHandler());
    printPage(out, "trash", manager->getTrashHandler());
    printPage(out, "starred", manager->getStarredHandler());
    printPage(out, "download", manager->getDownloadHandler());
    if (refuse && server.requestCount(refuse) == 0)
        out << "no request of command " << refuse << " was made, so the server refused none\n";
    out.flush();
    if (trouble.refusals)
        err << "the server refused " << trouble.refusals << (trouble.refusals == 1 ? " request\n" : " requests\n");
    if (trouble.operationErrors) {
        err << "the drive reported " << trouble.operationErrors << " operation "
            << (trouble.operationErrors == 1 ? "error" : "errors") << '\n';
    }

    delete manager;
    account->setRequestTransport(nullptr);
    account.reset();
    return done ? 0 : 1;
}

// The folder the words after a command's options name, empty for none.
// False, with the usage said on standard error, when they name more than
// one, or hold a word beginning with "-": taken for a folder, it would make
// one of that name and run a drive there. After "--" every word is a folder.
bool folderArgument(QStringList words, const char* usage, QString* folder)
{
    QTextStream err(stderr);
    const bool optionLike = words.value(0).startsWith(u'-') && words.first() != QLatin1String("--");
    if (optionLike) {
        err << "unknown option \"" << words.first() << "\": a folder whose name begins with \"-\" is given as ./"
            << words.first() << " or after --\n";
    }
    if (words.value(0) == QLatin1String("--"))
        words.removeFirst();
    if (optionLike || words.size() > 1) {
        err << "usage: parlo-demo " << usage << '\n';
        return false;
    }
    *folder = words.value(0);
    return true;
}

int driveCommand(const QStringList& args)
{
    const char* const usage = "drive [--refuse 311-316] [--] [folder]";
    QStringList rest = args;
    int refuse = 0;
    if (rest.value(0) == QLatin1String("--refuse")) {
        bool number = false;
        refuse = rest.value(1).toInt(&number);
        if (!number || refuse < 311 || refuse > 316) {
            QTextStream(stderr) << "usage: parlo-demo " << usage << '\n';
            return 2;
        }
        rest = rest.mid(2);
    }
    QString folder;
    if (!folderArgument(rest, usage, &folder))
        return 2;
    return drive(folder, refuse);
}

int driveStoreCommand(const QStringList& args)
{
    QString folder;
    if (!folderArgument(args, "drive-store [--] [folder]", &folder))
        return 2;
    return driveStore(folder);
}

const DemoCommand::Registrar g_driveStore({
    QStringLiteral("drive-store"),
    QStringLiteral("[--] [folder]"),
    QStringLiteral("creates a drive store (in folder, or a temporary one), saves a folder and files, pages and "
                   "searches them; a later run on the folder shows what it holds. A folder whose name begins "
                   "with \"-\" is given as ./-name or after --"),
    driveStoreCommand,
    [] { return driveStore(QString()); },
});

const DemoCommand::Registrar g_drive({
    QStringLiteral("drive"),
    QStringLiteral("[--refuse 311-316] [--] [folder]"),
    QStringLiteral("starts a drive for a local account against the local drive server (in folder, or a temporary "
                   "one), creates a folder, uploads a file into it and lists the pages; a later run on the folder "
                   "goes on with that drive. --refuse: the server refuses the first request of that command, "
                   "which fails the run. A folder whose name begins with \"-\" is given as ./-name or after --"),
    driveCommand,
    [] { return drive(QString(), 0); },
});

} // namespace
