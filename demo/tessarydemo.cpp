// The drive in the demo host. drive-store: a folder and a few files saved
// as the drive saves them, then paged and searched the way its pages read
// them. drive: a whole drive of a local account against the local drive
// server, creating a folder, uploading a file into it and listing the pages.
// Given a folder, both keep what they made there, and a later run shows it
// (drive goes on with the drive and the server's state of the earlier run).
#include "democommand.h"
#include "demolog.h"
#include "demostep.h"
#include "drivefolder.h"
#include "workfolder.h"

#include "accountbase.h"
#include "datainfomodel.h"
#include "driveserver.h"
#include "ferrel.h"
#include "tessarycmd.h"
#include "tessarydao.h"
#include "tessarydefine.h"
#include "tessaryfile.h"
#include "tessaryfolder.h"
#include "tessarymanager.h"
#include "tessarystorage.h"
#include "userstorageprovider.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QMetaEnum>
#include <QMutex>
#include <QPointer>
#include <QScopeGuard>
#include <QTextStream>
#include <QThread>

#include <atomic>
#include <cstring>
#include <functional>
#include <memory>


using namespace TessaryDefine;

namespace {

// Standard output or error of the drive commands: each line goes out as
// it ends, so a terminal shows each step as it happens, an error comes
// after the lines said before it, and a signal that ends the run loses
// nothing said. Whole lines, so the host's log lines from other threads
// fall between them, never inside.
class AtOnce final
{
public:
    explicit AtOnce(FILE* file)
        : m_stream(file)
    {
    }

    template<typename T>
    AtOnce& operator<<(const T& value)
    {
        m_stream << value;
        if (endsLine(value))
            m_stream.flush();
        return *this;
    }

private:
    static bool endsLine(char c) { return c == '\n'; }
    static bool endsLine(const char* text) { return std::strchr(text, '\n') != nullptr; }
    static bool endsLine(const QString& text) { return text.contains(QLatin1Char('\n')); }
    template<typename T>
    static bool endsLine(const T&)
    {
        return false;
    }

    QTextStream m_stream;
};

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

void printRows(AtOnce& out, storage::TessaryStorage& store, const QList<storage::TessaryInfo>& rows)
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
    AtOnce out(stdout);
    WorkFolder work;
    if (!openWorkFolder(folder, &work))
        return 1;
    const QString& root = work.path;
    // A store this run makes is whole or gone: a later run takes what it
    // finds for an earlier run's folder and files.
    const QFileInfo accountFolder(QDir(QDir(root).absolutePath()).filePath(QStringLiteral("demo")));
    SignalCleanup::NewFiles made;
    const bool fresh = !accountFolder.exists() && !accountFolder.isSymLink();
    if (fresh)
        made.add(accountFolder.filePath());
    QStringList problems;
    QStringList repairs;
    std::unique_ptr<AccountBase> account =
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
    // Each write that fails, with why; the observer hears one write at a
    // time.
    QMutex failuresMutex;
    QStringList failures;
    const int storeObserver = store->addWriteObserver([&](const storage::TessaryStorage::WriteResult& result) {
        if (result.error.isEmpty())
            return;
        QMutexLocker locker(&failuresMutex);
        failures.append(result.error);
    });
    const auto stopObserving = qScopeGuard([&] { store->removeWriteObserver(storeObserver); });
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
    waitForSharedWorker();
    QMutexLocker locker(&failuresMutex);
    if (!failures.isEmpty()) {
        failures.removeDuplicates();
        QTextStream(stderr) << "the drive store could not save the folder and files ("
                            << failures.join(QStringLiteral("; ")) << "); what it could not save is not stored"
                            << (fresh ? ", and the store made here is removed\n" : "\n");
        return 1;
    }
    made.keep();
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

// What the user sees of a node's state: whether its content could be read,
// what it is doing, whether the server has it, whether its row is stored.
QString stateText(const TessaryNode* node)
{
    static const char* const detailed[] = {"normal",   "uploading", "upload failed", "creating",
                                           "create failed", "updating", "update failed", "duplicating"};
    const qint64 state = node->detailedState();
    QString text = state >= 0 && state < 8 ? QString::fromLatin1(detailed[state]) : QString::number(state);
    if (!node->readError().isEmpty())
        text = QStringLiteral("cannot be read: %1").arg(node->readError());
    if (node->syncState() == SyncState_Finished)
        text += QStringLiteral(", on the server");
    if (!node->saveError().isEmpty())
        text += QStringLiteral("; not saved: %1").arg(node->saveError());
    return text;
}

// A node's name, or what tells it apart when it has none to show.
QString shownName(const TessaryNode* node)
{
    if (!node->name().isEmpty())
        return node->name();
    return node->nodeId().isEmpty() ? QStringLiteral("(no name, local id %1)").arg(node->localId())
                                     : QStringLiteral("(no name, server id %1)").arg(node->nodeId());
}

void printNode(AtOnce& out, const char* indent, const TessaryNode* node)
{
    out << indent << (node->nodeType() == Node_Folder ? "folder " : "file   ") << shownName(node) << "  ["
        << stateText(node) << "]\n";
}

void printPage(AtOnce& out, const char* title, TessaryHandler* page)
{
    out << "  " << title << " (root " << page->rootLocalId() << "): " << page->model()->count() << " rows\n";
    for (int row = 0; row < page->model()->count(); ++row) {
        const TessaryNode* node = page->model()->getNodeByIndex(row);
        printNode(out, "    ", node);
        if (const auto* folder = qobject_cast<const TessaryFolder*>(node)) {
            for (const TessaryNode* child : folder->getNodes())
                printNode(out, "      ", child);
        }
    }
}

// The nodes on the pages, and in their folders, that the test picks.
QList<const TessaryNode*> pickNodes(const QList<TessaryHandler*>& pages,
                                    const std::function<bool(const TessaryNode*)>& test)
{
    QList<const TessaryNode*> picked;
    QList<const TessaryNode*> pending;
    for (TessaryHandler* page : pages) {
        for (int row = 0; row < page->model()->count(); ++row)
            pending.append(page->model()->getNodeByIndex(row));
    }
    while (!pending.isEmpty()) {
        const TessaryNode* node = pending.takeFirst();
        if (test(node))
            picked.append(node);
        if (const auto* folder = qobject_cast<const TessaryFolder*>(node)) {
            for (const TessaryNode* child : folder->getNodes())
                pending.append(child);
        }
    }
    return picked;
}

// Their names.
QStringList nodesIn(const QList<TessaryHandler*>& pages, const std::function<bool(const TessaryNode*)>& test)
{
    QStringList names;
    for (const TessaryNode* node : pickNodes(pages, test))
        names.append(shownName(node));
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
    // Writes of the drive's store that failed, and the reasons given.
    int storeFailures = 0;
    QStringList storeReasons;
    // Nodes whose content did not open.
    QList<qint64> unreadable;
    // Writes of the account's settings or keys that failed, and of node
    // keys among them (told on any thread, in the host's log).
    std::atomic_int accountWriteFailures{0};
    std::atomic_int keyWriteFailures{0};

    // What the server or the drive refused: the run waits no longer for
    // what follows from it.
    bool refused() const { return refusals != 0 || operationErrors != 0; }
    bool any() const
    {
        return refused() || storeFailures != 0 || !unreadable.isEmpty() || accountWriteFailures != 0;
    }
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
// A node whose content did not open, and why.
QString unreadableNode(const TessaryNode* node)
{
    return (node->name().isEmpty() ? QStringLiteral("the node with server id %1").arg(node->nodeId())
                                   : QStringLiteral("%1 (server id %2)").arg(node->name(), node->nodeId()))
        + QStringLiteral(": ") + node->readError();
}

// The node a page shows with the local id, null when none does.
const TessaryNode* shownNode(const TessaryManager* manager, qint64 localId)
{
    const TessaryNode* node = manager->getMyCloudHandler()->getNode(localId);
    return node ? node : manager->getTrashHandler()->getNode(localId);
}

// The nodes the pages show with these local ids, by name; what is not
// shown is counted.
QString describeNodes(const TessaryManager* manager, const QList<qint64>& localIds)
{
    QStringList names;
    int others = 0;
    for (qint64 id : localIds) {
        const TessaryNode* node = shownNode(manager, id);
        if (node && names.size() < 5) {
            names.append(id == TessaryDao::getRootLocalId()    ? QStringLiteral("my drive's top row")
                             : id == TessaryDao::getTrashLocalId() ? QStringLiteral("the trash's top row")
                                                                   : shownName(node));
        } else {
            ++others;
        }
    }
    if (others)
        names.append(QStringLiteral("%1 more %2").arg(others).arg(others == 1 ? "row" : "rows"));
    return names.join(QStringLiteral(", "));
}

void watchForTrouble(TessaryManager* manager, AtOnce& err, Trouble* trouble)
{
    // Counted on the manager's thread, whatever thread the answer comes on.
    // A code below 0 is a request that never arrived, which the drive sends
    // again itself.
    const auto answered = [&err, trouble](const QString&, int code, const QString& text) {
        if (code <= 0)
            return;
        ++trouble->refusals;
        err << "the server refused a request: " << code << ' ' << text << '\n';
    };
    TessaryCmd* cmd = manager->getTessaryCmd();
    QObject::connect(cmd, &TessaryCmd::createDriveNodeReulst, manager, answered);
    QObject::connect(cmd, &TessaryCmd::cmdResultsOfEnforcement, manager, answered);
    for (TessaryHandler* page : allPages(manager)) {
        QObject::connect(page, &TessaryHandler::operationError, manager, [&err, trouble](qint64 code) {
            ++trouble->operationErrors;
            const char* name = QMetaEnum::fromType<OperataionErrorCode>().valueToKey(int(code));
            err << "operation error " << code << " (" << (name ? name : "unknown") << ")\n";
        });
    }
    // Each reason once, as it happens; the count comes at the end.
    QObject::connect(manager, &TessaryManager::storeWriteFailed, manager,
                     [&err, trouble, manager](const QList<qint64>& localIds, const QString& reason) {
                         ++trouble->storeFailures;
                         if (trouble->storeReasons.contains(reason))
                             return;
                         trouble->storeReasons.append(reason);
                         if (localIds.isEmpty())
                             err << "the drive's store could not empty its table: " << reason << '\n';
                         else
                             err << "the drive's store could not save " << describeNodes(manager, localIds) << ": "
                                 << reason << '\n';
                     });
    QObject::connect(manager, &TessaryManager::nodesUnreadable, manager,
                     [&err, trouble, manager](const QList<qint64>& localIds) {
                         for (qint64 id : localIds) {
                             const TessaryNode* node = shownNode(manager, id);
                             if (!node || trouble->unreadable.contains(id))
                                 continue;
                             trouble->unreadable.append(id);
                             err << "cannot read " << unreadableNode(node) << '\n';
                         }
                     });
}

// The changes of the run the server refused, by what they were.
QStringList refusedChanges(const DriveServer& server)
{
    static const std::pair<int, const char*> changes[] = {
        {316, "a new name or star (316)"}, {314, "the move (314)"}, {313, "the delete (313)"}};
    QStringList refused;
    for (const auto& [command, what] : changes) {
        if (server.refusalCount(command) > 0)
            refused.append(QString::fromLatin1(what));
    }
    return refused;
}

// The demo's folder and file, by their names along its steps.
const QString ProjectsName = QStringLiteral("Projects");
const QString PlanName = QStringLiteral("plan.txt");

bool isDemoNode(const TessaryNode* node)
{
    if (node->nodeType() == Node_Folder)
        return node->name() == ProjectsName;
    return node->name() == PlanName || node->name() == QLatin1String("plan v2.txt");
}

// Which of the demo's folder and file the pages hold.
QStringList demoNodesHeld(const QList<TessaryHandler*>& pages)
{
    QStringList held;
    for (const TessaryNode* node : pickNodes(pages, isDemoNode)) {
        const QString name = node->nodeType() == Node_Folder ? ProjectsName : PlanName;
        if (!held.contains(name))
            held.append(name);
    }
    return held;
}

// What the drive did with the folder and file whose creation the server
// refused: the drive removes what the server would not create.
void tellRefusedCreation(AtOnce& err, const QList<std::pair<QString, QPointer<TessaryNode>>>& made)
{
    QStringList removed;
    QStringList left;
    for (const auto& [name, node] : made) {
        if (!node)
            removed.append(name);
        else
            left.append(QStringLiteral("%1 [%2]").arg(name, stateText(node)));
    }
    err << "the server refused the creation (312)";
    if (!removed.isEmpty())
        err << "; the drive removed " << removed.join(QStringLiteral(" and "));
    if (!left.isEmpty())
        err << "; the drive still shows " << left.join(QStringLiteral(", "));
    err << '\n';
}

// The empty folder an earlier run made at the top of my drive, whose file
// it did not store; null when there is none.
TessaryFolder* emptyDemoFolder(TessaryHandler* myCloud)
{
    for (int row = 0; row < myCloud->model()->count(); ++row) {
        auto* folder = qobject_cast<TessaryFolder*>(myCloud->model()->getNodeByIndex(row));
        if (folder && folder->name() == ProjectsName && folder->childCount() == 0)
            return folder;
    }
    return nullptr;
}

// A folder and a file uploaded into it, then what a user does next: a new
// name, a star, a move out of the folder, a delete taken back, and one the
// undo window lets go. False when the server did not take them all. The
// file is the demo's own, in a folder it made: none of the user's files is
// written, followed or opened. Given the folder an earlier run made, the
// file goes into that.
bool createAndChange(AtOnce& out, AtOnce& err, const DriveFolder& folder, DriveServer& server,
                     TessaryHandler* myCloud, const Trouble& trouble, TessaryFolder* made = nullptr)
{
    QString error;
    const QString path = folder.makeSample(PlanName, "Step one: write the plan.\n", &error);
    if (path.isEmpty()) {
        err << error << '\n';
        return false;
    }
    DemoStep::reached("drive-sample-made");
    // The creates wait for server ids when none were fetched before, then
    // go out as one batch.
    QElapsedTimer clock;
    clock.start();
    if (!made)
        myCloud->addFolderNode(ProjectsName);
    // A failed create removes the folder.
    QPointer<TessaryFolder> projects = made;
    for (int row = 0; row < myCloud->model()->count() && !projects; ++row) {
        auto* node = qobject_cast<TessaryFolder*>(myCloud->model()->getNodeByIndex(row));
        if (node && node->name() == ProjectsName && node->detailedState() == DetailedState_Creating)
            projects = node;
    }
    myCloud->addFileNodes({path}, projects);
    QPointer<TessaryNode> uploaded;
    const bool created = waitFor(
        [&] {
            TessaryNode* plan = projects && projects->childCount() ? projects->getNodebyIndex(0) : nullptr;
            if (plan && !uploaded)
                uploaded = plan;
            return trouble.refused() || trouble.keyWriteFailures || !projects
                || (projects->syncState() == SyncState_Finished && plan && plan->syncState() == SyncState_Finished);
        },
        30000) && !trouble.refused() && !trouble.keyWriteFailures && projects;
    if (!created && server.refusalCount(312) > 0) {
        tellRefusedCreation(err, {{ProjectsName, QPointer<TessaryNode>(projects.data())}, {PlanName, uploaded}});
    } else {
        (created ? out : err) << (created ? "folder and file created on the server" : "creation did not finish")
                              << " after " << clock.elapsed() << " ms"
                              << (trouble.keyWriteFailures ? ": the new nodes' keys could not be kept\n" : "\n");
    }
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
    // Every change waits for its answer, a refusal included, so what is
    // said is what the server did.
    const bool answered = waitFor([&] {
        return server.requestCount(313) > 0 && (!plan || !awaitsAnswer(plan)) && (!projects || !awaitsAnswer(projects));
    }, 10000);
    const QStringList refused = refusedChanges(server);
    const bool confirmed = answered && refused.isEmpty() && plan && projects
        && plan->syncState() == SyncState_Finished && projects->syncState() == SyncState_Finished;
    (confirmed ? out : err) << "renamed, starred, moved, deleted (once taken back)";
    if (confirmed)
        out << ", all confirmed by the server";
    else if (!refused.isEmpty())
        err << "; the server refused " << refused.join(QStringLiteral(", "));
    else if (server.requestCount(313) == 0)
        err << "; the delete was not sent";
    else
        err << "; not all confirmed by the server";
    (confirmed ? out : err) << "; requests 313: " << server.requestCount(313) << ", 314: "
                            << server.requestCount(314) << ", 316: " << server.requestCount(316) << "\n";
    return confirmed;
}

// refuse: a command (311 to 316) whose first request the local server
// refuses, as the real one can; 0 for none.
int drive(const QString& folder, int refuse)
{
    AtOnce out(stdout);
    AtOnce err(stderr);
    WorkFolder work;
    if (!openWorkFolder(folder, &work))
        return 1;
    const QString& root = work.path;
    // The local server keeps its state beside the account, so a drive made
    // here by an earlier run is served again; one without it cannot be.
    DriveFolder drive(root);
    if (const QString problem = drive.problem(); !problem.isEmpty()) {
        err << root << ": " << problem << '\n';
        return 1;
    }
    const bool existing = drive.holdsDrive();
    QString error;
    // The server outlives the account that talks to it.
    DriveServer server;
    QByteArray key;
    std::unique_ptr<SignalCleanup::NewFiles> made;
    if (existing) {
        key = drive.readKey(&error);
        if (key.isEmpty()) {
            err << drive.keyFile() << ": " << error << '\n';
            return 1;
        }
        if (!server.keepStateIn(drive.stateFile(), &error)) {
            err << "the local drive server's state does not open: " << error << '\n';
            return 1;
        }
    } else {
        server.setQuota(qint64(1) << 30, 0);
        made = drive.makeDrive(server, &key, &error);
        if (!made) {
            err << error << '\n';
            return 1;
        }
    }
    if (refuse) {
        server.overrideNextReply(refuse, 400, QByteArrayLiteral("refused as the demo was asked"));
        out << "the local drive server refuses the first request of command " << refuse << '\n';
    }
    QStringList problems;
    QStringList repairs;
    std::unique_ptr<AccountBase> account = openAccount(DriveFolder::Account, root, key, &problems, &repairs);
    for (const QString& repair : std::as_const(repairs))
        out << "repaired on opening: " << repair << '\n';
    if (!account) {
        err << "the drive in " << QDir(root).filePath(DriveFolder::Account)
            << " does not open: " << problems.join(QStringLiteral("; ")) << '\n';
        return 1;
    }
    if (made) {
        DemoStep::reached("drive-account-opened");
        made->keep();
        DemoStep::reached("drive-made");
    }
    Trouble trouble;
    // The account's settings and keys are written as the drive goes; the
    // host's log tells when one is not.
    const DemoLog accountLog("marrow", [&trouble](QtMsgType type, const QString& message) {
        if ((type == QtWarningMsg || type == QtCriticalMsg) && message.startsWith(QLatin1String("cannot write"))) {
            ++trouble.accountWriteFailures;
            // A node whose key is not kept is never sent.
            if (message.startsWith(QLatin1String("cannot write the key file")))
                ++trouble.keyWriteFailures;
        }
        return false;
    });
    // Every write of the store, the last ones made after the drive has gone
    // included.
    const QSharedPointer<storage::TessaryStorage> store = account->storage()->tessaryStorage();
    std::atomic_int storeWriteFailures{0};
    const int storeObserver = store->addWriteObserver([&storeWriteFailures](const auto& result) {
        if (!result.error.isEmpty())
            ++storeWriteFailures;
    });
    account->setRequestTransport(&server);
    new Ferrel(account.get());
    out << (existing ? "going on with the drive of an earlier run: " : "account folder: ") << account->dataPath()
        << "\n";

    TessaryManager::registerMetaType("com.parlo.tessary");
    auto* manager = new TessaryManager(account.get());
    TessaryHandler* myCloud = manager->getMyCloudHandler();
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
            && manager->getTessaryDao()->listNodeOffset() >= serverOffset;
    };
    const bool listed = waitFor([&] { return trouble.refused() || listedIn(); }, 10000) && listedIn();
    (listed ? out : err) << (listed ? "the server's list is taken in\n"
                : trouble.refused() ? "stopped before the server's list was taken in\n"
                                    : "the server did not answer the list\n");

    if (existing)
        out << "server: " << server.liveNodeCount() << " live nodes\n";
    const QList<TessaryHandler*> pages{myCloud, manager->getTrashHandler()};
    bool done = loaded && listed;
    // Until what the demo makes on a drive is stored, the next run makes
    // it when nothing of it is there (the file alone, when the folder is),
    // or says what of it is not.
    const bool unfinished = done && drive.stepsUnfinished();
    bool steps = false;
    bool lost = false;
    TessaryFolder* earlierFolder = nullptr;
    if (unfinished) {
        const QStringList held = demoNodesHeld(pages);
        // The file is uploaded into the folder that is all there is of them.
        earlierFolder = held == QStringList{ProjectsName} ? emptyDemoFolder(myCloud) : nullptr;
        steps = held.isEmpty() || earlierFolder;
        if (steps && existing) {
            out << (earlierFolder ? "the demo's file is not on the drive yet (an earlier run stopped before it was "
                                    "stored); uploading it into Projects now\n"
                                  : "the demo's folder and file are not on the drive yet; making them now\n");
        }
        QStringList missing{ProjectsName, PlanName};
        for (const QString& name : held)
            missing.removeAll(name);
        lost = !steps && !missing.isEmpty();
        if (lost) {
            err << "an earlier run stopped before all it made was stored: the drive does not hold "
                << missing.join(QStringLiteral(" or ")) << '\n';
        }
    }
    done = done && (!steps || createAndChange(out, err, drive, server, myCloud, trouble, earlierFolder));
    // What is left in flight (work the run before left unfinished, a
    // change just made) gets its answer before the pages are shown.
    if (done && !waitFor([&] { return trouble.refused() || nodesIn(pages, awaitsAnswer).isEmpty(); }, 15000)) {
        err << "no answer from the server for: " << nodesIn(pages, awaitsAnswer).join(QStringLiteral(", ")) << '\n';
        done = false;
    }
    if (const QStringList failed = nodesIn(pages, hasFailed); !failed.isEmpty()) {
        err << "failed: " << failed.join(QStringLiteral(", ")) << '\n';
        done = false;
    }
    // The rows saved so far are written, and what became of them is told,
    // before the pages are shown.
    manager->getTessaryDao()->invoke([] {}, Qt::BlockingQueuedConnection);
    QCoreApplication::processEvents();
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
    if (trouble.refusals)
        err << "the server refused " << trouble.refusals << (trouble.refusals == 1 ? " request\n" : " requests\n");
    if (trouble.operationErrors) {
        err << "the drive reported " << trouble.operationErrors << " operation "
            << (trouble.operationErrors == 1 ? "error" : "errors") << '\n';
    }
    // Those found so in an earlier run too.
    const QList<const TessaryNode*> unreadable =
        pickNodes(pages, [](const TessaryNode* node) { return !node->readError().isEmpty(); });
    for (const TessaryNode* node : std::as_const(unreadable)) {
        if (!trouble.unreadable.contains(node->localId()))
            err << "cannot read " << unreadableNode(node) << '\n';
    }
    if (!unreadable.isEmpty()) {
        err << "the drive cannot read " << unreadable.size() << (unreadable.size() == 1 ? " node" : " nodes")
            << ", shown with what was known of them\n";
        done = false;
    }
    const int failuresWhileOpen = storeWriteFailures;
    const int accountWriteFailures = trouble.accountWriteFailures;
    const bool demoNodesLeft = !demoNodesHeld(pages).isEmpty();
    done = done && !lost && !trouble.any();

    delete manager;
    account->setRequestTransport(nullptr);
    // The drive's last saves run on the host's shared worker.
    waitForSharedWorker();
    store->removeWriteObserver(storeObserver);
    if (const int failures = storeWriteFailures; failures > 0) {
        err << "the drive's store failed " << failures << (failures == 1 ? " write" : " writes");
        if (!trouble.storeReasons.isEmpty())
            err << " (" << trouble.storeReasons.join(QStringLiteral("; ")) << ")";
        if (failures > failuresWhileOpen)
            err << ", " << failures - failuresWhileOpen << " of them as the drive closed";
        err << "; what it could not save is not stored\n";
        done = false;
    }
    if (accountWriteFailures > 0) {
        err << "the account's settings or keys could not be written " << accountWriteFailures
            << (accountWriteFailures == 1 ? " time" : " times") << '\n';
    }
    // Stored as the pages showed it, it is told: the note goes. What the
    // drive removed (a refused creation) is made again by the next run.
    if (unfinished && storeWriteFailures == 0) {
        if (demoNodesLeft) {
            if (const QString failure = drive.stepsFinished(); !failure.isEmpty()) {
                err << failure << '\n';
                done = false;
            }
        } else if (steps && !work.temporary) {
            err << "the demo's folder and file are not on the drive; the next run on " << root << " makes them again";
            if (const QString blocker = drive.inTheWayOfSample(PlanName); !blocker.isEmpty())
                err << " once " << blocker << " is moved away";
            err << '\n';
        }
    }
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
