// What QML asks of a page beyond loading it: creating folders and uploading
// files, and the entry points of the operations that are not available yet.
// Those refuse (false) or change nothing, so QML never hears of a success
// that did not happen.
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

namespace {

// Folders nest at most this deep below the root.
constexpr int g_maxPathLength = 8;

bool notAvailable(const char* operation)
{
    qWarning("TessaryHandler::%s is not available yet", operation);
    return false;
}

} // namespace

bool TessaryHandler::checkCreate(TessaryFolder* folder, short type, const QStringList& names)
{
    if (!folder)
        return false;
    if (type == Node_Folder) {
        if (folder->fullPath().size() > g_maxPathLength) {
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
            continue;
        }
        const QFileInfo info(path);
        if (!info.exists()) {
            emit operationError(ErrorCode_FileNotExist);
            return false;
        }
        // Each file against the free quota on its own.
        if (m_manager && info.size() + m_manager->useCapacity() > m_manager->capacity()) {
            emit operationError(ErrorCode_NotEnoughSpace);
            return false;
        }
    }
    return true;
}

bool TessaryHandler::checkMove(TessaryFolder* folder, short type)
{
    if (type >= Node_File)
        return true;
    if (folder && folder->fullPath().size() > g_maxPathLength) {
        emit operationError(ErrorCode_OutOfLevel);
        return false;
    }
    return true;
}

bool TessaryHandler::addFolderNode(const QString& name, TessaryFolder* parent)
{
    TessaryFolder* folder = parent ? parent : m_model->getCurrentFolder();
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
    node->setFullPath(folder->fullPath() + QList<qint64>{row.localId});
    node->setParentId(folder->nodeId());
    node->saveToDB();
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
    if (m_exitFlag)
        return false;
    TessaryFolder* folder = parent ? parent : m_model->getCurrentFolder();
    if (!checkCreate(folder, Node_File, filePath))
        return false;
    ThreadFlag& flag = m_threadFlags[0];
    bool start = false;
    {
        QMutexLocker locker(&m_threadFlags[2].mutex);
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

void TessaryHandler::removeDelayDeleteNode(const QList<TessaryNode*>& nodes)
{
    for (TessaryNode* node : nodes)
        m_delayDeleteNodes.removeOne(node);
}

void TessaryHandler::deleteTimeout(const QList<qint64>& keepIds, bool discard)
{
    Q_UNUSED(keepIds)
    // Nothing is ever pending while pages cannot delete; a discard still
    // empties the list.
    if (discard)
        m_delayDeleteNodes.clear();
}

void TessaryHandler::onDeleteTimeout()
{
    deleteTimeout({}, false);
}

void TessaryHandler::onDuplicateFilesFinished(qint64 localId, int code)
{
    Q_UNUSED(localId)
    Q_UNUSED(code)
}

bool TessaryHandler::duplicateNode(TessaryFile* node)
{
    Q_UNUSED(node)
    return notAvailable("duplicateNode");
}

bool TessaryHandler::renameNode(qint64 localId, const QString& name)
{
    Q_UNUSED(localId)
    Q_UNUSED(name)
    return notAvailable("renameNode");
}

bool TessaryHandler::moveNode(TessaryNode* source, TessaryFolder* target, bool sendServer)
{
    Q_UNUSED(source)
    Q_UNUSED(target)
    Q_UNUSED(sendServer)
    return notAvailable("moveNode");
}

bool TessaryHandler::moveNode(TessaryNode* source, TessaryFolder* target)
{
    return moveNode(source, target, true);
}

bool TessaryHandler::moveSelectNodes(TessaryFolder* target)
{
    Q_UNUSED(target)
    return notAvailable("moveSelectNodes");
}

bool TessaryHandler::deleteNode(TessaryNode* node, bool permanentlyDelete)
{
    Q_UNUSED(node)
    Q_UNUSED(permanentlyDelete)
    return notAvailable("deleteNode");
}

bool TessaryHandler::deleteSelectNodes()
{
    return notAvailable("deleteSelectNodes");
}

bool TessaryHandler::deleteAll()
{
    return notAvailable("deleteAll");
}

void TessaryHandler::undoDelete()
{
    notAvailable("undoDelete");
}

bool TessaryHandler::setStarred(TessaryNode* node, bool starred)
{
    Q_UNUSED(node)
    Q_UNUSED(starred)
    return notAvailable("setStarred");
}

bool TessaryHandler::fileItemUploadToCloud(const QList<FileItemPtr>& files, qint64 localId)
{
    Q_UNUSED(files)
    Q_UNUSED(localId)
    return notAvailable("fileItemUploadToCloud");
}

