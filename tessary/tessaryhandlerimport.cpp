// Copies of stored files: files of chat messages imported into a drive
// folder, and the end of every server-side file copy (imports and
// duplicates alike), after which the new node is created on the drive.
#include "tessaryhandler.h"

#include "accountbase.h"
#include "ferrel.h"
#include "filedatamgr.h"
#include "tessarydao.h"
#include "tessarydefine.h"
#include "tessarymanager.h"

using namespace TessaryDefine;

// Turns file messages into drive nodes without sending their bytes again: each stored file record
// is copied, a node is built around the copy, saved and shown under the target folder, and a
// server-side copy is started on it. That copy answers through a signal, and the answer either
// moves the node on to the create request or takes it out of the store and the page. The list of
// import ids ties the two halves together, so that a failed import can be told apart from a failed
// duplicate.
bool TessaryHandler::fileItemUploadToCloud(const QList<FileItemPtr>& files, qint64 localId)
{
    if (files.isEmpty() || localId == 0 || !m_manager)
        return false;
    auto* folder = qobject_cast<TessaryFolder*>(getNode(localId));
    if (!folder || (folder->nodeType() != Node_Folder && folder->nodeType() != Node_Root))
        return false;
    AccountBase* account = m_manager->account();
    TessaryDao* dao = m_manager->getTessaryDao();
    Ferrel* ferrel = account ? account->transferManager() : nullptr;
    if (!dao || !ferrel)
        return false;
    FileDataMgr* records = ferrel->fileDataMgr();

    QList<FileItemPtr> stored;
    for (const FileItemPtr& item : files) {
        const FileDataPtr source = item ? item->sourceFilePtr() : FileDataPtr();
        // A message file never uploaded by the chat has nothing to copy.
        if (source && !source->fileId().isEmpty())
            stored.append(item);
    }
    // One id request for the whole import when the pool runs short.
    QStringList nodeIds = dao->getNodeIds(int(stored.size()));
    for (const FileItemPtr& item : std::as_const(stored)) {
        // Copied before an id is taken from the list, so a file whose record can't be copied is
        // skipped without using up a node id.
        const FileDataPtr copy = records->copyFile(item->sourceFilePtr());
        if (!copy)
            continue;
        storage::TessaryInfo row;
        // With fewer ids than files, the remaining nodes start with an empty server id and are
        // still saved and copied.
        row.nodeId = nodeIds.isEmpty() ? QString() : nodeIds.takeFirst();
        row.name = copy->fileName();
        row.localId = dao->getLocalId();
        row.localParentId = folder->localId();
        row.createTime = row.updateTime = account->currentTime();
        row.syncState = SyncState_Syncing;
        row.nodeType = Node_File;
        TessaryFile* node = newFileNode(row);
        node->setParentId(folder->nodeId());
        node->setDetailedState(DetailedState_Duplicate);
        node->setFileData(copy);
        // The path runs from the top folder down to the node itself: a folder at {1, 7} and a new
        // local id 12 give {1, 7, 12}.
        node->setFullPath(folder->fullPath() + QList<qint64>{row.localId});
        node->setSelected(false);
        node->setStarred(false);
        node->updateFileInfo({{QStringLiteral("type"), item->fileType()}, {QStringLiteral("format"), copy->format()}});
        node->setSize(copy->fileSize());
        const FileDataPtr thumb = item->thumbnailFilePtr();
        if (item->validThumbFile() && thumb && !thumb->fileId().isEmpty()) {
            node->thumbFilePtr()->bytes = item->thumbBytes();
            node->setThumbFile(records->copyFile(thumb));
        }
        // Noted before the copy starts, so the id is already there whenever the answer comes.
        m_chatImportIds.append(row.localId);
        node->setInfoContent();
        node->saveToDB();
        // Must come before startCopy: onDuplicateFilesFinished ignores a node that getNode doesn't
        // find.
        insertNode(node);
        startCopy(node);
    }
    // Also true when no file qualified or some were skipped; later copy failures are told by
    // fileItemUploadToCloudFinished.
    return true;
}

// Connects before starting the copy, so no answer is missed; the unique connections keep a second
// start on the same node from running the slots twice.
void TessaryHandler::startCopy(TessaryFile* node)
{
    connect(node, &TessaryFile::fileStateChanged, this, &TessaryHandler::onFileNodeFileStateChanged,
            Qt::UniqueConnection);
    connect(node, &TessaryFile::duplicateFilesFinished, this, &TessaryHandler::onDuplicateFilesFinished,
            Qt::UniqueConnection);
    node->duplicateFile();
}

void TessaryHandler::onDuplicateFilesFinished(qint64 localId, int code)
{
    auto* node = qobject_cast<TessaryFile*>(sender());
    if (!node || getNode(localId) != node)
        return;
    if (code == 0) {
        node->setDetailedState(DetailedState_Creating);
        node->setInfoContent();
        node->saveToDB();
        TessaryHandler* myCloud = page(Page_MyCloud);
        if (m_page == Page_MyCloud || m_page == Page_Trash || !myCloud) {
            // The folder on screen is preferred when it is the parent, as placeInFolder then goes
            // through the model.
            TessaryFolder* current = m_model->getCurrentFolder();
            TessaryFolder* folder = current && node->localParentId() == current->localId()
                ? current
                : getFolder(node->fullPath());
            if (folder)
                placeInFolder(node, folder);
        } else {
            // The other pages list my drive's nodes: the copy joins the
            // my-drive tree, and this page finds it there when the create
            // is answered.
            m_nodes.remove(localId);
            myCloud->appendNodes({node});
        }
        addCreateProcess({node});
        return;
    }
    // Only an import's id is in the list, so a failed duplicate is removed without this signal.
    // The name is read here, while the node still exists.
    if (m_chatImportIds.removeAll(localId) > 0)
        emit fileItemUploadToCloudFinished(ErrorCode_FileNotExist, node->name() + QLatin1Char('\n'));
    removeStoredRow(localId);
    m_nodes.remove(localId);
    releaseNode(node);
}

// The folder must not be null. The one on screen changes through the model; another takes the node
// directly and is sorted here.
void TessaryHandler::placeInFolder(TessaryNode* node, TessaryFolder* folder)
{
    if (folder == m_model->getCurrentFolder()) {
        m_model->appendNode(node);
    } else {
        folder->appendNodes({node}, true);
        folder->sortNode(m_sortType, !m_sortOrder);
    }
}
