// Changes to one node the user asks for: a copy of a file, a new name, a
// star.
#include "tessaryhandler.h"

#include "accountbase.h"
#include "ferrel.h"
#include "filedatamgr.h"
#include "tessarydao.h"
#include "tessarydefine.h"
#include "tessarymanager.h"
#include "trackednew.h"

using namespace TessaryDefine;

namespace {

// "report.pdf" with 2 gives "report 2.pdf"; "notes" gives "notes 2".
QString duplicateName(const QString& name, qint64 count)
{
    const QString mark = QStringLiteral(" %1").arg(count);
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? name + mark : name.left(dot) + mark + name.mid(dot);
}

} // namespace

bool TessaryHandler::duplicateNode(TessaryFile* node)
{
    settleLoad();
    if (!node || !m_manager)
        return false;
    AccountBase* account = m_manager->account();
    TessaryDao* dao = m_manager->getTessaryDao();
    Ferrel* ferrel = account ? account->transferManager() : nullptr;
    const FileDataPtr record = node->fileData();
    // A file whose content never opened has nothing to copy.
    if (!dao || !ferrel || !record)
        return false;

    const qint64 count = node->duplicateCount();
    node->setDuplicateCount(count + 1);
    node->saveToDB();

    auto* copy = qobject_cast<TessaryFile*>(node->createReplica());
    if (!copy)
        return false;
    copy->setNodeId(dao->getNodeId());
    copy->setDuplicateCount(2);
    copy->setLocalId(dao->getLocalId());
    const qint64 now = account->currentTime();
    copy->setCreateTime(now);
    copy->setUpdateTime(now);
    QList<qint64> path = node->fullPath();
    if (path.isEmpty())
        path.append(copy->localId());
    else
        path.last() = copy->localId();
    copy->setFullPath(path);
    copy->setName(duplicateName(node->name(), count));
    copy->setSyncState(SyncState_Syncing);
    copy->setDetailedState(DetailedState_Duplicate);
    if (copy->fileState() == FileState_Upload)
        copy->setFileState(FileState_Normal);
    copy->setSelected(false);
    copy->setStarred(false);

    FileDataMgr* records = ferrel->fileDataMgr();
    copy->setFileData(records->copyFile(record));
    TessaryFile::ThumbFilePtr thumb(CORBEL_NEW(TessaryFile::ThumbFile));
    const TessaryFile::ThumbFilePtr sourceThumb = node->thumbFilePtr();
    if (sourceThumb && sourceThumb->file && !sourceThumb->file->fileId().isEmpty()) {
        thumb->file = records->copyFile(sourceThumb->file);
        thumb->width = sourceThumb->width;
        thumb->height = sourceThumb->height;
        thumb->bytes = sourceThumb->bytes;
    }

    insertNode(copy);
    copy->setThumbFile(thumb);
    copy->setInfoContent();
    copy->saveToDB();
    startCopy(copy);
    return true;
}

bool TessaryHandler::renameNode(qint64 localId, const QString& name)
{
    settleLoad();
    TessaryNode* node = getNode(localId);
    // A content that did not open is not known whole: one rebuilt from what
    // is shown would replace it on the server.
    if (!node || !node->readError().isEmpty())
        return false;
    auto* file = node->nodeType() == Node_File ? qobject_cast<TessaryFile*>(node) : nullptr;
    if (file && !node->checkName(name))
        return false;
    if (name == node->name())
        return false;
    // What a refusal goes back to.
    if (!(node->pendingChanges() & TessaryNode::PendingName))
        node->setServerName(node->name());
    applyName(node, name);
    notePending(node, TessaryNode::PendingName);
    updateNode(node);
    return true;
}

bool TessaryHandler::setStarred(TessaryNode* node, bool starred)
{
    settleLoad();
    if (!node || node->starred() == starred || !node->readError().isEmpty())
        return false;
    if (!(node->pendingChanges() & TessaryNode::PendingStar))
        node->setServerStarred(node->starred() ? 1 : 0);
    node->setStarred(starred);
    notePending(node, TessaryNode::PendingStar);
    updateNode(node);
    listStarred(node);
    return true;
}

void TessaryHandler::applyName(TessaryNode* node, const QString& name)
{
    node->setName(name);
    if (auto* file = node->nodeType() == Node_File ? qobject_cast<TessaryFile*>(node) : nullptr) {
        file->updateTypeForRaname();
        // A file whose content never opened has no record to rename.
        if (const FileDataPtr record = file->fileData())
            record->setFileName(file->name());
    } else if (TessaryHandler* picker = page(Page_SelectPath); picker && picker != this) {
        if (TessaryNode* copy = picker->getNode(node->localId()); copy && copy != node)
            copy->setName(name);
    }
}

void TessaryHandler::listStarred(TessaryNode* node)
{
    TessaryHandler* starredPage = page(Page_Starred);
    if (!starredPage)
        return;
    // What lies in the trash, or out of sight, is never listed as starred.
    const TessaryHandler* myCloud = page(Page_MyCloud);
    const bool shown = myCloud && myCloud->getNode(node->localId()) == node;
    if (!node->starred() || !shown)
        starredPage->removeNodes({node}, false);
    else if (node->recycledTime() == 0)
        starredPage->appendNodes({node});
}

void TessaryHandler::listRestored(TessaryNode* node)
{
    // Whatever lies inside comes back with the folder, however deep: the
    // starred page lists its starred nodes again, the recent page its files.
    QList<TessaryNode*> starred;
    std::function<void(TessaryNode*)> walk = [&starred, &walk](TessaryNode* inner) {
        if (inner->starred() && inner->recycledTime() == 0)
            starred.append(inner);
        auto* folder = qobject_cast<TessaryFolder*>(inner);
        if (!folder || inner->nodeType() != Node_Folder)
            return;
        for (TessaryNode* child : folder->getNodes()) {
            // The picker's '..' row points back up the tree.
            if (child->localId() != folder->localParentId())
                walk(child);
        }
    };
    walk(node);
    if (TessaryHandler* starredPage = page(Page_Starred); starredPage && !starred.isEmpty())
        starredPage->appendNodes(starred);
    appendToRecentHandler(node);
}
