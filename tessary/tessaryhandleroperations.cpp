// New nodes: the creation checks, new folders and uploads of local files.
#include "tessaryhandler.h"

#include "accountbase.h"
#include "drive.pb.h"
#include "tessarydao.h"
#include "tessarydefine.h"
#include "tessarymanager.h"
#include "trackednew.h"
#include "util.h"

#include <QDebug>
#include <QFileInfo>

using namespace TessaryDefine;

// Turns a folder name or a list of local files into new nodes under a chosen folder, or under the
// current one. A new folder becomes a node at once: saved, shown, copied to the picker and handed
// to the create process. Files are checked first and then only queued, with a worker started if
// none is marked running. Most refusals emit an error code, but a null folder fails silently.
bool TessaryHandler::checkCreate(TessaryFolder* folder, short type, const QStringList& names)
{
    if (!folder)
        return false;
    if (type == Node_Folder) {
        // The parent's path is measured, not the new folder's: a parent with exactly MaxPathLength
        // ids passes, and its child's path is one longer.
        if (folder->fullPath().size() > MaxPathLength) {
            emit operationError(ErrorCode_OutOfLevel);
            return false;
        }
        if (names.isEmpty()) {
            emit operationError(ErrorCode_NameIsEmpty);
            return false;
        }
        return true;
    }
    if (type != Node_File)
        return true;
    for (const QString& name : names) {
        const QString path = Util::toLocalFile(name);
        if (path.isEmpty()) {
            emit operationError(ErrorCode_PathIsEmpty);
            // An unusable name is reported without refusing the batch, whereas a missing or too
            // large file refuses all of it.
            continue;
        }
        const QFileInfo info(path);
        if (!info.exists()) {
            emit operationError(ErrorCode_FileNotExist);
            return false;
        }
        // Each file against the free quota on its own. Until the server
        // has reported a quota it is unknown, not zero.
        if (m_manager && m_manager->capacity() > 0
            && info.size() + m_manager->useCapacity() > m_manager->capacity()) {
            // With a capacity of 100 and 60 used, a file of 40 passes and one of 41 is refused;
            // two of 30 both pass.
            emit operationError(ErrorCode_NotEnoughSpace);
            return false;
        }
    }
    return true;
}

// Only folders are limited in depth. A null target passes here, unlike in checkCreate.
bool TessaryHandler::checkMove(TessaryFolder* folder, short type)
{
    if (type >= Node_File)
        return true;
    if (folder && folder->fullPath().size() > MaxPathLength) {
        emit operationError(ErrorCode_OutOfLevel);
        return false;
    }
    return true;
}

bool TessaryHandler::addFolderNode(const QString& name, TessaryFolder* parent)
{
    settleLoad();
    TessaryFolder* folder = parent ? parent : m_model->getCurrentFolder();
    // The picker's folders are copies: the folder is made in my drive, which
    // gives the picker its copy.
    if (m_page == Page_SelectPath || (m_page == Page_MyCloud && folder && folder->memoryOnly())) {
        TessaryHandler* myCloud = page(Page_MyCloud);
        TessaryFolder* real = folder && myCloud ? moveTarget(folder) : nullptr;
        // Runs again on the my-drive page with the real folder, so the node, its row and its
        // create belong to that page.
        return real && myCloud->addFolderNode(name, real);
    }
    TessaryDao* dao = m_manager ? m_manager->getTessaryDao() : nullptr;
    // A page not loaded yet has nowhere to put it.
    if (!folder || !dao)
        return false;
    AccountBase* account = m_manager->account();
    storage::TessaryInfo row;
    row.localId = dao->getLocalId();
    row.nodeId = dao->getNodeId();
    row.localParentId = folder->localId();
    row.name = name;
    row.syncState = SyncState_Syncing;
    row.createTime = row.updateTime = account ? account->currentTime() : 0;
    row.nodeType = Node_Folder;
    row.fileType = File_Folder;
    auto* node = CORBEL_NEW(TessaryFolder, account, row);
    insertNode(node);
    node->setDetailedState(DetailedState_Creating);
    // A path ends with the node's own id: under {1, 7}, id 12 gets {1, 7, 12}.
    node->setFullPath(folder->fullPath() + QList<qint64>{row.localId});
    node->setParentId(folder->nodeId());
    // Saved only once state, path and parent are set, so the row has them before the create is
    // queued.
    node->saveToDB();
    // The folder on show is changed through the model; any other has no rows there to update.
    if (folder == m_model->getCurrentFolder())
        m_model->appendNode(node);
    else
        folder->appendNodes({node}, true);
    TessaryHandler* picker = page(Page_SelectPath);
    if (picker && picker != this)
        picker->appendNodes({node->createReplica()});
    addCreateProcess({node});
    return true;
}

bool TessaryHandler::addFolderNode(const QString& name)
{
    return addFolderNode(name, nullptr);
}

bool TessaryHandler::addFileNodes(const QStringList& filePath, TessaryFolder* parent)
{
    settleLoad();
    if (m_exitFlag)
        return false;
    TessaryFolder* folder = parent ? parent : m_model->getCurrentFolder();
    if (!checkCreate(folder, Node_File, filePath))
        return false;
    ThreadFlag& flag = m_threadFlags[0];
    bool start = false;
    {
        QMutexLocker locker(&m_threadFlags[2].mutex);
        // Ids and path are copied instead of the folder pointer, as the folder may be released
        // before the upload runs.
        m_uploadQueue.enqueue({filePath, folder->localId(), folder->nodeId(), folder->fullPath()});
        start = !flag.running;
        flag.running = true;
    }
    if (start)
        startWorker(0, &TessaryHandler::uploadFile);
    return true;
}

bool TessaryHandler::addFileNodes(const QStringList& filePath)
{
    return addFileNodes(filePath, nullptr);
}
