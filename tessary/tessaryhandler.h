#pragma once

#include "tessary_export.h"

#include "fileitem.h"
#include "tessarychangeledger.h"
#include "tessarycreateledger.h"
#include "tessaryfile.h"
#include "tessaryfolder.h"
#include "tessarymodel.h"
#include "tessarypagelink.h"
#include "tessaryresultinfo.h"
#include "tessarysearchinfo.h"

#include <QFuture>
#include <QHash>
#include <QList>
#include <QMap>
#include <QMutex>
#include <QObject>
#include <QPointer>
#include <QQueue>
#include <QSet>
#include <QStringList>
#include <QTimer>
#include <QVariantMap>
#include <QWaitCondition>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

class TessaryManager;
namespace storage {
class TessaryStorage;
}

// One page of the drive as QML sees it (recent, my drive, starred, download,
// upload, trash, the search pages, the folder picker): a root folder, the
// folder shown, its sort and selection, the nodes the page lists, and the
// page's background workers that bring new and changed nodes to the server.
// My drive, trash and the folder picker build their own trees from the
// store; the other pages list the my-drive page's node objects. Lives on the
// GUI thread; the workers run on the global thread pool and touch no node
// object that a page shows.
class TESSARY_EXPORT TessaryHandler : public QObject, public TessaryPageLink
{
    Q_OBJECT
    Q_PROPERTY(TessaryModel* dataModel READ model CONSTANT)
    Q_PROPERTY(qint64 currentLocalId READ currentLocalId WRITE setCurrentLocalId NOTIFY currentLocalIdChanged)
    Q_PROPERTY(int sortType READ sortType WRITE setSortType NOTIFY sortTypeChanged)
    Q_PROPERTY(bool sortOrder READ sortOrder WRITE setSortOrder NOTIFY sortOrderChanged)
    Q_PROPERTY(int selectCount READ selectCount NOTIFY selectCountChanged)
    Q_PROPERTY(QStringList folderPath READ folderPath NOTIFY folderPathChanged)

public:
    // One background worker: its task, and the lock of the queue it serves.
    // running says, under the queue's lock, whether a task will still look
    // at the queue, so an enqueue never lands behind a worker that is done.
    struct ThreadFlag
    {
        QFuture<void> future;
        QMutex mutex;
        bool running = false;
    };

    // A folder whose path (root included) is longer than this takes no
    // sub-folder.
    static constexpr int MaxPathLength = 8;

    TessaryHandler(TessaryManager* manager, short page);
    // Stops the workers and waits for them; node objects are not destroyed.
    ~TessaryHandler() override;

    short pageType() const { return m_page; }
    TessaryModel* model() const { return m_model; }
    qint64 currentLocalId() const { return m_currentLocalId; }
    int sortType() const { return m_sortType; }
    bool sortOrder() const { return m_sortOrder; }
    int selectCount() const { return int(m_selectedIds.size()); }
    QStringList folderPath() const;

    // Loads the page from the store; startOffline also resumes unfinished
    // work (my drive and trash only).
    void initHandler(bool startOffline);
    // The my-drive page's start: the root's rows are read and shown at
    // once; the rest of the tree is read on the store thread and built here
    // in short steps through the event loop, ending with treeLoaded (and
    // the resume, with startOffline). Until then merges wait and the
    // operations finish the load first.
    void beginLoad(bool startOffline);
    // Builds now whatever the staged load has not built yet.
    void finishLoad();
    // The other pages during the staged start: the page root now, the
    // store read queued behind the my-drive page's reads, and the build,
    // as initHandler does it, once the my-drive tree is whole.
    void prepareLoad();
    void readAhead();
    // The rows readAhead asked for have been read (or none were asked).
    bool readAheadDone() const;
    // False while rows are left for another call (unless whole is set).
    bool loadReadAhead(bool startOffline, bool whole);
    bool isLoading() const { return m_load != nullptr; }
    // One query of at most 200 rows below parent; on the store thread.
    QList<storage::TessaryInfo> getDataFromDB(qint64 parent, qint64& lastParent);
    // The folder that holds the last node of a path of local ids.
    TessaryFolder* getFolder(const QList<qint64>& path);
    // The page's folder that a path names as the holder of its last node,
    // found by its id: it may have left the tree the path runs through.
    TessaryFolder* pathHolder(const QList<qint64>& path) const;
    TessaryNode* getNode(qint64 localId) const;
    void appendNodes(const QList<TessaryNode*>& nodes) override;
    // With destroy, the page's object goes through releaseNode.
    bool removeNode(qint64 localId, bool destroy);
    void removeNodes(const QList<TessaryNode*>& nodes, bool destroy) override;

    // The only way a node object leaves the drive; callable on any page for
    // nodes of any page (a page's own object, a shared one, a picker copy).
    // Takes the nodes, everything inside released folders and the picker
    // copies of released real folders out of every page (node map, folders,
    // model, selection, pending deletes, orphans, queues, batches, search
    // lists), moves pages that show a folder that goes to the nearest folder
    // that stays, then deletes the objects later (deleteLater). Page roots
    // are never released; stored rows are left to the caller. Never delete a
    // node object any other way.
    void releaseNode(TessaryNode* node);
    void releaseNodes(const QList<TessaryNode*>& nodes);
    // The object the my-drive or trash page holds for a server id, or null.
    // Looked up in memory, so a node saved a moment ago (and not written
    // yet) is found; callable on any page.
    TessaryNode* nodeByServerId(const QString& nodeId) const;
    // Call after giving a node of the my-drive or trash page a server id.
    void indexNodeId(TessaryNode* node);
    // Lists a file, or every file under a folder, on the recent page.
    void appendToRecentHandler(TessaryNode* node);
    void setNodeTypes();

    // The server's node lists and pushes (my-drive page): every node is
    // found or made, saved, and placed in the tree or the trash, or leaves
    // every page when the server deleted it.
    void updateNodeInfo(const google::protobuf::RepeatedPtrField<parlo::DriveNode>& nodes) override;
    // Applies one server node to one object; false when its content did
    // not decrypt or parse (name, star and file records then stay).
    bool parsePbNode(TessaryNode* node, const parlo::DriveNode& pbNode);
    // Adopts the orphans waiting for parent, recursively, into list.
    void updateFullPath(TessaryNode* parent, QList<TessaryNode*>& list);
    // Resumes the work earlier sessions left unfinished (my drive and
    // trash); one run per page at a time.
    void startOfflineProcess() override;
    // A resume run of this page is reading the store or doing its work.
    bool resumeRunning() const { return m_resumeRunning; }
    // While held, a resume run of this page stops after reading the store
    // and does its work once released (tests order the two pages' runs).
    void setResumeHeld(bool held);
    // A held run has read the store and waits to be released.
    bool resumeWaiting() const { return m_heldResumeRows.has_value(); }
    void removeDelayDeleteNode(const QList<TessaryNode*>& nodes) override;
    void deleteTimeout(const QList<qint64>& keepIds, bool discard) override;

    // The creation checks; false with operationError where the check fails.
    bool checkCreate(TessaryFolder* folder, short type, const QStringList& names);
    bool checkMove(TessaryFolder* folder, short type);

    // Deleting, by page: into the trash with an undo window (the nodes of
    // ids held by folder), for good from the trash, off the transfer lists.
    bool deleteDelay(TessaryFolder* folder, const QList<qint64>& ids, bool settlePending);
    // The result of the delete request (false when no server id was left).
    bool deleteCompletely(TessaryFolder* folder, const QList<qint64>& ids);
    void deleteUploadNode(const QList<qint64>& ids);
    void deleteDownloadNode(const QList<qint64>& ids, bool deleteLocalFiles);
    void deleteSearchNode(const QList<qint64>& ids);
    void updateNodeByUndo(TessaryNode* node, QList<TessaryNode*>& starred, QList<TessaryNode*>& recent);
    void updateNodeByDelete(const QList<TessaryNode*>& nodes);
    // The undo window of a delayed delete (5000 ms).
    void setDeleteWindow(int msec);
    int deleteWindow() const { return m_deleteWindow; }

    // The node as the server takes it, content still plain; false for a
    // null argument or a file node that is no TessaryFile.
    static bool toProtocolNode(TessaryNode* node, parlo::DriveNode* out);
    // Queues new nodes for command 312 (what is sent is taken now).
    void addCreateProcess(const QList<TessaryNode*>& nodes, bool alone = false);
    void createNodeFailed(const QList<TessaryNode*>& nodes, int code, const QString& errorMsg);
    // Marks a changed node Updating, saves it and queues command 316.
    void updateNode(TessaryNode* node);
    // Syncing and Updating, unless other work of the node is under way.
    static void markUpdating(TessaryNode* node);
    // Back to rest from Updating (or Normal); other work keeps its state.
    static void settleUpdating(TessaryNode* node);
    // Queues command 316 with the node as given, carrying the ticket's
    // changes.
    void queueUpdate(const std::shared_ptr<parlo::DriveNode>& pb, const TessaryChangeLedger::Ticket& ticket = {});
    void updateFolderInfo(const QList<qint64>& fullPath, bool syncing);

    // nodeCountChanged about 30 ms from now, unless the page is gone by then.
    void emitNodeCountChangedLater();
    // How long the create worker waits for more nodes once its queue ran
    // empty (3000 ms).
    void setCreateBatchDelay(int msec);
    int createBatchDelay() const { return m_createBatchDelay; }
    // A worker of the page is at work or waiting within its work (for more
    // nodes to create, for server ids).
    bool workersRunning();

    // Sets the exit flag, wakes the workers and waits for them. The manager
    // calls it on every page before any of its objects goes.
    void stopWorkers();
    // Adds every node object this page holds (tree, list, replicas, nodes
    // being handed over by the upload worker) to held.
    void collectNodes(QSet<TessaryNode*>& held);

public slots:
    void setCurrentLocalId(qint64 localId);
    void setSortType(int type);
    void setSortOrder(bool order);

    bool addFileNodes(const QStringList& filePath, TessaryFolder* parent);
    bool addFileNodes(const QStringList& filePath);
    bool addFolderNode(const QString& name, TessaryFolder* parent);
    bool addFolderNode(const QString& name);
    bool duplicateNode(TessaryFile* node);
    bool renameNode(qint64 localId, const QString& name);
    bool moveNode(TessaryNode* source, TessaryFolder* target, bool sendServer);
    bool moveNode(TessaryNode* source, TessaryFolder* target);
    bool moveSelectNodes(TessaryFolder* target);
    bool deleteNode(TessaryNode* node, bool permanentlyDelete);
    bool deleteSelectNodes();
    bool deleteAll();
    bool setStarred(TessaryNode* node, bool starred);
    bool fileItemUploadToCloud(const QList<FileItemPtr>& files, qint64 localId);
    bool selectNodeHasTrash();
    bool selectNodeHasHybrid();
    void undoDelete();
    qint64 fileCountFromType(qint64 fileType);
    qint64 rootLocalId();
    void selectItem(qint64 localId, bool isSelected);
    void rangeSelection(qint64 firstLocalId, qint64 lastLocalId);
    void clearSelectItems();
    QList<qint64> allSelectedIds();
    void setPathIndex(int index);
    bool appendPath(const QList<qint64>& path, bool clearSelected);
    bool appendPath(const QList<qint64>& path);
    void fallbackPath();
    void search(const QVariantMap& searchInfo);
    void resetSearch();
    void loadBefore(int loadCount);
    void loadBefore();
    void loadAfter(int loadCount);
    void loadAfter();
    void showInFolder(qint64 localId);
    TessaryFolder* getCurrentFolder();
    TessaryNode* getNodeByIndex(int index);
    QStringList getFullPathName(const QList<qint64>& fullPath);

signals:
    void currentLocalIdChanged();
    void sortTypeChanged();
    void sortOrderChanged();
    void selectCountChanged();
    void nodeCountChanged();
    void folderPathChanged();
    void operationError(qint64 errorCode);
    void fileItemUploadToCloudFinished(qint64 errorCode, const QString& errorMsg);
    void moveNodesSucess(qint64 count, const QString& firstNodeName, const QList<qint64>& folderPath);
    void deleteNodesSucess(qint64 count, const QString& firstNodeName);
    // The staged load of the my-drive page has built every stored node.
    void treeLoaded();
    // The rows readAhead asked for are read; emitted on the store thread.
    void rowsReadAhead();

private slots:
    void onUploadFinished(qint64 localId, int ret, int code);
    void onFileNodeFileStateChanged(int fileState);
    void onCreateDriveNodeReulst(const QString& cmdId, int code, const QString& receiveData);
    void onDuplicateFilesFinished(qint64 localId, int code);
    void onDeleteTimeout();
    // Answers of commands 313, 314 and 316 (my-drive page).
    void onChangeAnswered(const QString& cmdId, int code, const QString& errorMsg);

private:
    // What the create worker sends for one node: taken on the GUI thread
    // when the node is queued, so the worker never reads a live node.
    struct CreateEntry
    {
        qint64 localId = 0;
        qint64 localParentId = 0;
        std::shared_ptr<parlo::DriveNode> node;
        // Sent in a request of its own: the server's answer must speak of
        // this node alone.
        bool alone = false;
    };
    // Command 316 waiting for the update worker, and what it carries.
    struct UpdateEntry
    {
        std::shared_ptr<parlo::DriveNode> node;
        TessaryChangeLedger::Ticket ticket;
    };
    // Local files waiting for the upload worker, with the facts of their
    // target folder taken when they were queued.
    struct UploadEntry
    {
        QStringList paths;
        qint64 folderLocalId = 0;
        QString folderNodeId;
        QList<qint64> folderPath;
    };

    static void uploadFile(TessaryHandler* self);
    static void createProcess(TessaryHandler* self);
    // The first queued create that may go now, in queue order: the server
    // has its parent, or the parent is earlier in the request being made
    // (first: nothing is in it yet). Creates whose folder is gone are named
    // in orphans. seen gets the queue's change count of this look.
    bool nextReadyCreate(bool first, const QHash<qint64, QString>& batchIds,
                         const QSharedPointer<storage::TessaryStorage>& store, CreateEntry* next, QString* parentId,
                         QList<qint64>* orphans, quint64* seen);
    // Takes the node's create out of this page's queue; false when it was
    // not there.
    bool takeQueuedCreate(qint64 localId);
    // Every page's create worker looks at its queue again.
    void kickCreateWorkers();
    // A new node whose create is unfinished and not queued or on its way.
    bool createUnsent(TessaryNode* node);
    static void updateProcess(TessaryHandler* self);

    struct LoadFeed;

    // Builds loaded rows into nodes of the page and places them; a folder's
    // rows come after its parent's (folderPaths grows with the folders).
    void buildRows(const QList<storage::TessaryInfo>& rows, QHash<qint64, QList<qint64>>& folderPaths);
    void answerCreates();
    // One step of the staged load on this thread: builds what the reader
    // delivered for a few milliseconds, then yields to the event loop.
    void continueLoad();
    void completeLoad();
    // Operations need the whole tree: a staged load still under way ends
    // first.
    void settleLoad();
    // The staged load's rows below the root, read breadth first on the
    // store thread and handed over in parts ending at a parent's last row.
    static void readTree(TessaryHandler* self, const std::shared_ptr<LoadFeed>& feed, QList<qint64> folders);
    static void wakeLoad(TessaryHandler* self, LoadFeed& feed);
    // Stops the record fetches of a staged load and waits for them.
    void stopLoad();

    TessaryHandler* page(short pageType) const;
    QList<TessaryHandler*> allPages() const;
    // Gathers the row writes of one change of many nodes (a folder into the
    // trash and back, a delete from the search results) into one write.
    TessaryNode::SaveBatch actionBatch() const;
    bool isOwnTreePage() const;
    // A search page has been given something to look for.
    bool hasSearch() const;
    // The node by local id on this page, else on the my-drive or trash page.
    TessaryNode* findNode(qint64 localId) const;
    // The release on one page: the page stops showing, listing and
    // naming the nodes.
    void forgetNodes(const QSet<TessaryNode*>& gone);
    // This page's object for a local id: in the node map, else in the
    // folder of the path.
    TessaryNode* heldNode(qint64 localId, const QList<qint64>& path);
    // Into the node map and, on my drive and trash, the server-id index.
    void insertNode(TessaryNode* node);
    // Queued on the store thread after the saves before it.
    void removeStoredRow(qint64 localId);
    // A file node of this tree page from its row, its records rebuilt and
    // its transfers reported to the page.
    TessaryFile* newFileNode(const storage::TessaryInfo& row);
    // The page's paging through the store, breadth first; on the store
    // thread.
    QList<storage::TessaryInfo> readPages(bool byParent);
    void placeLoadedChildren(const QMap<qint64, QList<TessaryNode*>>& children);
    // On the GUI thread, for the create worker: the node learns the server
    // id the worker gave it, before anything saves it again.
    void applyCreatedNodeId(qint64 localId, const QString& nodeId);
    // On the GUI thread, for the create worker: creates that cannot go.
    void failCreates(const QList<qint64>& localIds, int code, const QString& errorMsg);
    // On the GUI thread, for the upload worker: shows a started upload.
    void adoptUploadedNode(TessaryFile* node, qint64 folderLocalId);
    bool waitForExit(QMutex* lock, int msec);
    // Asks the file service for copies of a new file's files; the page
    // hears the end in onDuplicateFilesFinished.
    void startCopy(TessaryFile* node);
    // Shows a node in folder: sorted into the list when the folder is shown,
    // else added to the folder, which is saved and re-sorted.
    void placeInFolder(TessaryNode* node, TessaryFolder* folder);
    // The my-drive page's folder a move into target lands in, or null.
    TessaryFolder* moveTarget(TessaryFolder* target);
    void updateNodeByMove(const QList<qint64>& parentPath, TessaryNode* node);
    // True when a move request may carry the node now.
    bool moveGoesOut(TessaryNode* node);
    // Puts nodes into the trash with an undo window; topLevel for the
    // nodes the user deleted (their descendants follow them inside).
    void trashNodes(TessaryFolder* folder, const QList<TessaryNode*>& nodes, bool topLevel);
    // A tree page holds everything inside the folders it holds: takes the
    // node's descendants into the node map, or out of it.
    void holdDescendants(TessaryNode* node, bool hold);
    // Unselects the node, in the shared selection too.
    void deselectNode(TessaryNode* node);
    // Reports this page's pending delete through reporter, lets the other
    // pages agree and starts the undo window.
    void reportDelayDelete(TessaryHandler* reporter);
    // The delete of the page's kind for ids of the shown folder.
    void dispatchDelete(const QList<qint64>& ids, bool deleteLocalFiles);
    // Stops uploads being deleted and deletes their stored files; the
    // nodes leave this page first and are not touched after the stop.
    void stopUploads(const QList<TessaryFile*>& files);
    // The ledger's changes for what the node notes as pending.
    static int heldChangesOf(const TessaryNode* node);
    // Sends what was held back while the node's create was unanswered.
    void sendHeldChanges(qint64 localId, TessaryNode* node, const TessaryCreateLedger::Held& held);
    // Before a folder the server refused to create goes: what the server
    // has that was moved into it (or into new folders inside it) goes back.
    void returnMovedIn(TessaryFolder* folder);
    // The server has the node (a list or a push names it): a create of it
    // reached the server, whatever became of its answer.
    void createLearned(qint64 localId);
    // The moves into a folder the server has now, of the nodes still in it.
    void sendMovesInto(TessaryNode* folder, const QList<qint64>& localIds);
    // Collects what it deleted in gone, to be released at once.
    bool deleteCompletely(TessaryFolder* folder, const QList<qint64>& ids, QList<TessaryNode*>& gone);
    // Takes the node's create out of every page's queue; true when it was
    // still waiting there (it never reaches the server then).
    bool dropQueuedCreate(qint64 localId);
    void startWorker(int index, void (*task)(TessaryHandler*));
    // The merge's steps for one node: its local parent and path (or the
    // orphan map), its place in the tree, the picker's copy of a folder.
    // The node's local parent and path from the server's parent, when that
    // is a folder the drive shows (else it waits in the orphan map, and
    // awaited names the local id of a parent the drive knows but does not
    // show, by its server id).
    void placeUnderParent(TessaryNode* node, const parlo::DriveNode& pb, const QString& rootNodeId,
                          const QString& trashNodeId, const QMap<QString, TessaryNode*>& placed,
                          const QHash<QString, storage::TessaryInfo>& rows, QHash<QString, qint64>& awaited);
    // The folder is shown on my drive or in the trash, in the folder its
    // path names, all the way up.
    bool folderShown(TessaryNode* folder);
    bool showsNode(TessaryNode* node);
    // Orphans waiting for a folder a placement has just shown (or one
    // inside it) come along, into list.
    void adoptShownParents(QList<TessaryNode*>& list);
    // Orphans whose parent is held out of sight (its rows wait under the
    // temporary row; outOfSight holds such local ids) go with it: their rows
    // wait under the parent's, the objects leave every page. True when any
    // waits.
    bool waitWithParents(const QHash<QString, qint64>& awaited, QSet<qint64>& outOfSight);
    // The local ids of the node and everything inside it.
    static void collectInside(TessaryNode* node, QSet<qint64>& ids);
    // The node shown where its path puts it, in my drive or in the trash,
    // the other pages in step; false when no folder shows that place.
    bool placeInTree(TessaryNode* node);
    bool placeInTrash(TessaryNode* node);
    // On my drive or the trash: the node (with everything inside it) joins
    // the page, or moves within it, to the folder its path names.
    bool showAtPath(TessaryNode* node);
    // What lies inside the folder takes its trash state (its recycled
    // time), and the starred and recent pages follow.
    void shareTrashState(TessaryNode* folder);
    // Back to a place the server has the node in: a folder of my drive, the
    // trash, or a folder in the trash.
    void returnToPlace(TessaryNode* node, const QString& place);
    // The place is a folder held out of sight (its row waits under the
    // temporary row): the node's row waits with it, the object leaves every
    // page, and the drive asks where the folder is.
    void waitWithFolder(TessaryNode* node, const QString& place);
    // The server has the node at place, which its latest applied request
    // named, while the user's newer changes were refused: it goes there.
    void settleAtServerPlace(TessaryNode* node, const QString& place);
    // The server deleted the folder for good: what the user moved into it
    // and the server still has elsewhere goes back there, before the folder
    // and what lies inside it leave the drive.
    void rescueMovedIn(TessaryFolder* folder);
    // Every stored row below the folders, breadth first; on the store
    // thread.
    static QList<storage::TessaryInfo> storedRowsBelow(storage::TessaryStorage& store, const QList<qint64>& folders);
    // A folder built from its stored row takes along what its rows hold
    // (breadth first); rows a page shows already stay where they are.
    // Rows of nodes the merge has an object for already (skip, by server
    // id) stay out: that object is placed where the server has it.
    void buildStoredContents(TessaryFolder* folder, const QList<storage::TessaryInfo>& rows,
                             const QHash<QString, TessaryNode*>& skip);
    // The server deleted the folder for good: what lies inside it, is on
    // the server and is not named deleted by the same list leaves it (into
    // kept; the objects stay on the pages' lists) before the folder goes.
    void keepUnconfirmed(TessaryFolder* folder, const QSet<QString>& namedDeleted, QList<TessaryNode*>& kept);
    // The kept nodes no later entry placed: their rows wait under the
    // temporary row for a list to tell where they are, the objects go
    // (their local ids, and those of what lies inside, into outOfSight).
    // True when any waits.
    bool parkKept(const QList<TessaryNode*>& kept, QSet<qint64>& outOfSight);
    // The node's row waits under the temporary row, outside every page.
    static void parkRow(TessaryNode* node);
    // On my drive or the trash: the node and everything inside it leave the
    // page (the objects stay).
    void leavePage(TessaryNode* node);
    // The node no longer waits for a parent.
    void forgetOrphan(TessaryNode* node);
    // A node whose new place no folder shows stays where it is shown.
    static void keepShownPlace(TessaryNode* node);
    // Why the merge must not apply a server node (empty when it may): a
    // type that contradicts what the drive holds, a second root or trash, a
    // place inside the node itself.
    QString mergeRefusal(const parlo::DriveNode& pb, TessaryNode* held,
                         const QHash<QString, storage::TessaryInfo>& rows, const QMap<QString, TessaryNode*>& placed,
                         const QString& rootNodeId, const QString& trashNodeId) const;
    // The node is the ancestor or lies below it.
    bool liesInside(const TessaryNode* node, qint64 ancestorId) const;
    static void logRefusal(const QString& nodeId, const QString& reason);
    // After a folder moved: its descendants' paths follow it.
    static void refreshDescendantPaths(TessaryFolder* folder);
    void syncPickerCopy(TessaryFolder* folder);
    // Unselects the node on every page that selected it, and in the shared
    // selection.
    void deselect(TessaryNode* node);
    // The resume's work for the rows of one run, on the page's thread.
    void resumeRows(const QList<storage::TessaryInfo>& rows);
    // A create for the node is queued or its request has not been answered.
    bool createPending(qint64 localId);
    bool updateQueued(const QString& nodeId);
    // Updates of the node still waiting for the worker take its content as
    // it is now: the server replaces a node's whole content with what an
    // update carries.
    void refreshQueuedUpdates(TessaryNode* node);

    // Local changes of nodes the server has (TessaryNode::PendingChange):
    // noted in the node's row, sent in requests the change ledger follows,
    // settled by the server's answer or, when it refuses, taken back.
    void notePending(TessaryNode* node, int changes);
    static void dropChanges(TessaryNode* node, int changes);
    bool sendMoves(const QList<TessaryNode*>& nodes, const QString& targetId);
    bool sendTrash(const QList<TessaryNode*>& nodes);
    // One request for those of the nodes the server has, the ledger
    // following each one's change (and the server folder it puts them in)
    // until the answer.
    bool sendTracked(const QList<TessaryNode*>& nodes, int change, const QString& place,
                     const std::function<bool(const QString& cmdId, const QStringList& ids)>& send);
    void takeBackChanges(TessaryNode* node, int changes);
    // Command 313 for good, followed to its answer: the nodes' rows, kept
    // marked deleted, go once the server confirms.
    bool sendForGood(const QList<qint64>& localIds, const QStringList& serverIds);
    void onDeletedForGood(const TessaryChangeLedger::ForGood& nodes, int code, const QString& errorMsg);
    // Removes the confirmed rows, with those confirmed before, once no
    // delete for good is out any more.
    void removeConfirmedRows(const QList<qint64>& localIds);
    // A name given to the node, its file type, record and picker copy.
    void applyName(TessaryNode* node, const QString& name);
    // The starred page lists the node as its star says.
    void listStarred(TessaryNode* node);
    // A node back from the trash, and everything inside it, listed again as
    // starred and recent.
    void listRestored(TessaryNode* node);
    // Out of the trash, back where the server has the node (or into the
    // folder given); and into it, at its top or into a folder of the trash
    // page, from my drive or from inside a folder in the trash.
    void returnFromTrash(TessaryNode* node, TessaryFolder* home = nullptr);
    void returnToTrash(TessaryNode* node, TessaryFolder* folder = nullptr);
    // The my-drive folder with that server id, or null.
    TessaryFolder* treeFolder(const QString& nodeId);
    // The folder with that server id that lies in the trash, or null.
    TessaryFolder* trashFolder(const QString& nodeId);
    // The resume of a node whose pending changes are noted: what no request
    // carries goes again.
    void resumeChanges(TessaryNode* node);
    // The same for every node of my drive and the trash that waits with
    // such changes, on the page that holds it now.
    void resumeAllChanges();
    bool inDeleteWindow(TessaryNode* node) const;
    // The node's move waits for its new folder's create, when that is not
    // answered yet.
    bool holdMoveIntoCreated(TessaryNode* node);
    // The resume's rows, those whose node is to be created first.
    QList<storage::TessaryInfo> createsFirst(const QList<storage::TessaryInfo>& rows) const;
    // The OperataionErrorCode of a server's refusal.
    static int errorCodeOf(int code, const QString& errorMsg);

    // A memory-only folder copying the page's stored top row (root or
    // trash); the row itself belongs to my drive and the trash.
    TessaryFolder* createPageRoot();
    // Search pages: a root listing nothing any more goes; my drive's nodes
    // it listed stay.
    void releasePageRoot(TessaryFolder* root);
    // Search pages: takes a node out of the results (and leaves a folder
    // shown inside it), never out of my drive's folders.
    void dropSearchResult(TessaryNode* node);
    // Re-sorts the shown list; a search page sorts its own rows only, as
    // the folders it lists belong to my drive and keep my drive's order.
    void sortList();

    // Shows a folder of the page and announces it, even when it was shown.
    void showFolder(TessaryFolder* folder);
    // Folder picker: the '../' row leading from folder back to previous.
    void addParentRow(TessaryFolder* folder, TessaryFolder* previous);
    // Folder picker: drops the '../' rows of folders the shown folder is no
    // longer inside (all of them when everything).
    void releaseParentRows(bool everything);

    TessaryManager* m_manager;
    TessaryModel* m_model;
    TessaryFolder* m_rootFolder = nullptr;
    qint64 m_currentLocalId = 0;
    int m_sortType = 0;
    bool m_sortOrder = true;
    short m_page;
    qint64 m_searchBeginTime = 0;
    qint64 m_searchEndTime = 0;
    QList<qint64> m_nodeTypes;
    QList<qint64> m_selectedIds;
    QList<qint64> m_chatImportIds;
    QList<TessaryNode*> m_delayDeleteNodes;
    QMap<qint64, TessaryNode*> m_nodes;
    // Server id to local id of the nodes of m_nodes (my drive and trash);
    // entries may be stale, lookups check them against m_nodes.
    QHash<QString, qint64> m_serverIndex;
    // Local ids of the nodes of each create request in flight, by command id.
    QMap<QString, QList<qint64>> m_createBatches;
    QMap<QString, QList<TessaryNode*>> m_orphanNodes;
    storage::TessaryResultInfo m_resultInfo;
    storage::TessarySearchInfo m_searchInfo;
    QWaitCondition m_createCondition;
    std::atomic_bool m_exitFlag{false};
    // upload, create (its mutex is the create lock), update (its mutex is
    // the update lock, which also guards the upload queue), offline resume.
    ThreadFlag m_threadFlags[4];
    QQueue<UploadEntry> m_uploadQueue;
    QQueue<CreateEntry> m_createQueue;
    // Counts what may let a queued create go (an enqueue, an answer);
    // guarded by the create lock.
    quint64 m_createChanges = 0;
    QQueue<UpdateEntry> m_updateQueue;
    QTimer m_deleteTimer;
    int m_deleteWindow = 5000;

    // Nodes the upload worker made whose hand-over to this thread has not
    // run yet; guarded by the update lock.
    QSet<TessaryNode*> m_handingOver;
    // The staged load under way (my drive), its folders' paths, and
    // whether the resume follows it.
    std::shared_ptr<LoadFeed> m_load;
    QHash<qint64, QList<qint64>> m_loadPaths;
    bool m_loadResumes = false;
    // Rows read ahead for this page (written on the store thread).
    struct ReadAhead;
    std::shared_ptr<ReadAhead> m_readAhead;
    // A resume run is between its start and the end of its work on the
    // page's thread.
    bool m_resumeRunning = false;
    bool m_resumeHeld = false;
    std::optional<QList<storage::TessaryInfo>> m_heldResumeRows;
    std::atomic_int m_createBatchDelay{3000};

    // Folder picker: the '../' row each entered folder holds, by the
    // folder's local id. Weak, as a released folder takes its rows along.
    struct ParentRow
    {
        QPointer<TessaryFolder> folder;
        QPointer<TessaryNode> row;
    };
    QHash<qint64, ParentRow> m_parentRows;
};
