// Moving nodes: one node, or the page's selection in one server request.
// A move always lands in the my-drive tree, whichever page asked.
#include "tessaryhandler.h"

#include "accountbase.h"
#include "tessarycmd.h"
#include "tessarydao.h"
#include "tessarydefine.h"
#include "tessarymanager.h"
#include "util.h"

using namespace TessaryDefine;

namespace {

bool tooDeep(const TessaryFolder* target)
{
    return target->nodeType() < Node_File && target->fullPath().size() > TessaryHandler::MaxPathLength;
}

} // namespace

TessaryFolder* TessaryHandler::moveTarget(TessaryFolder* target)
{
    TessaryHandler* myCloud = page(Page_MyCloud);
    TessaryFolder* holder = myCloud ? myCloud->getFolder(target->fullPath()) : nullptr;
    return holder ? qobject_cast<TessaryFolder*>(holder->getNode(target->localId())) : nullptr;
}

void TessaryHandler::updateNodeByMove(const QList<qint64>& parentPath, TessaryNode* node)
{
    AccountBase* account = m_manager ? m_manager->account() : nullptr;
    deselectNode(node);
    if (account)
        node->setUpdateTime(account->currentTime());
    node->setRecycledTime(0);
    node->setOldFullPath(node->fullPath());
    node->setFullPath(parentPath + QList<qint64>{node->localId()});
    node->saveToDB();
    if (auto* folder = qobject_cast<TessaryFolder*>(node)) {
        for (TessaryNode* child : folder->getNodes()) {
            // The picker's '..' row points back up the tree.
            if (child->localId() != folder->localParentId())
                updateNodeByMove(node->fullPath(), child);
        }
    }
}

bool TessaryHandler::moveNode(TessaryNode* source, TessaryFolder* target, bool sendServer)
{
    const TessaryNode::SaveBatch saves = actionBatch();
    settleLoad();
    if (!source || !target || !m_manager)
        return false;
    TessaryHandler* myCloud = page(Page_MyCloud);
    // The picker's nodes are copies; the move is the real node's.
    if (source->memoryOnly())
        source = myCloud ? myCloud->getNode(source->localId()) : nullptr;
    if (!source)
        return false;
    TessaryDao* dao = m_manager->getTessaryDao();
    // A restore from the trash commits the other pages' pending deletes,
    // without this node.
    if (m_page == Page_Trash && dao)
        dao->deleteTimeout({source->localId()}, false);
    if (source->localId() == target->localId() || source->localParentId() == target->localId())
        return false;
    if (source->nodeType() != Node_Folder && source->nodeType() != Node_File)
        return false;
    if (tooDeep(target)) {
        emit operationError(ErrorCode_OutOfLevel);
        return false;
    }
    TessaryFolder* real = moveTarget(target);
    // Into its own subtree the tree would become a cycle.
    if (!real || !myCloud || real->fullPath().contains(source->localId()))
        return false;

    const qint64 id = source->localId();
    AccountBase* account = m_manager->account();
    deselectNode(source);
    if (account)
        source->setUpdateTime(account->currentTime());
    source->setRecycledTime(0);
    if (m_page != Page_MyCloud && m_page != Page_Trash)
        myCloud->removeNodes({source}, false);
    notePending(source, TessaryNode::PendingMove);
    source->setParentId(real->nodeId());
    source->setLocalPid(real->localId());
    updateFolderInfo(source->fullPath(), false);
    source->setOldFullPath(source->fullPath());
    source->setFullPath(real->fullPath() + QList<qint64>{id});
    markUpdating(source);
    source->saveToDB();
    auto* folder = qobject_cast<TessaryFolder*>(source);
    if (folder) {
        for (TessaryNode* child : folder->getNodes())
            updateNodeByMove(source->fullPath(), child);
    }

    TessaryHandler* picker = page(Page_SelectPath);
    // Out of the folder it was in on this tree page, shown or not.
    auto takeOut = [this, id, source] {
        if (m_model->getIndexByLocalId(id) >= 0)
            m_model->removeNode(id, false);
        else if (TessaryFolder* old = getFolder(source->oldFullPath()))
            old->removeNode(id, false);
    };
    if (m_page == Page_Trash) {
        m_nodes.remove(id);
        takeOut();
        holdDescendants(source, false);
        myCloud->appendNodes({source});
        myCloud->holdDescendants(source, true);
        if (folder && picker)
            picker->appendNodes({folder->createReplica()});
        listRestored(source);
    } else {
        if (m_page == Page_MyCloud) {
            takeOut();
            if (real == m_model->getCurrentFolder()) {
                m_model->appendNodes({source});
            } else {
                real->appendNodes({source}, true);
                real->sortNode(m_sortType, !m_sortOrder);
            }
        } else {
            myCloud->appendNodes({source});
        }
        // The picker's copy of a folder follows it.
        TessaryNode* copy = folder && picker ? picker->getNode(id) : nullptr;
        if (copy && copy != source) {
            picker->removeNode(id, false);
            copy->setParentId(real->nodeId());
            copy->setLocalPid(real->localId());
            updateNodeByMove(real->fullPath(), copy);
            picker->appendNodes({copy});
        }
        appendToRecentHandler(source);
    }

    if (!sendServer)
        return true;
    // Only a request that went out is reported; a node the server does not
    // have yet takes its new place with its create.
    if (!moveGoesOut(source))
        return false;
    // A folder the server does not have yet takes the move with its create.
    if (!m_manager->createLedger()->holdMovesInto(real->localId(), {id}) && !sendMoves({source}, real->nodeId()))
        return false;
    emit moveNodesSucess(1, source->name(), real->fullPath());
    return true;
}

bool TessaryHandler::moveNode(TessaryNode* source, TessaryFolder* target)
{
    return moveNode(source, target, true);
}

bool TessaryHandler::moveSelectNodes(TessaryFolder* target)
{
    const TessaryNode::SaveBatch saves = actionBatch();
    settleLoad();
    if (m_selectedIds.isEmpty() || !target || !m_manager)
        return false;
    if (tooDeep(target)) {
        emit operationError(ErrorCode_OutOfLevel);
        return false;
    }
    TessaryFolder* real = moveTarget(target);
    if (!real)
        return false;
    QList<TessaryNode*> moved;
    QList<qint64> localIds;
    QString firstName;
    const QList<qint64> selected = m_selectedIds;
    for (qint64 id : selected) {
        TessaryNode* node = getNode(id);
        if (!node || !moveNode(node, real, false) || !moveGoesOut(node))
            continue;
        moved.append(node);
        localIds.append(node->localId());
        if (firstName.isEmpty())
            firstName = node->name();
    }
    // A folder the server does not have yet takes the moves with its create.
    const bool sent = !moved.isEmpty()
        && (m_manager->createLedger()->holdMovesInto(real->localId(), localIds) || sendMoves(moved, real->nodeId()));
    if (!sent) {
        moved.clear();
        firstName.clear();
    }
    emit moveNodesSucess(moved.size(), firstName, real->fullPath());
    return sent;
}

bool TessaryHandler::moveGoesOut(TessaryNode* node)
{
    // Still unknown to the server: the move follows once it is created.
    if (m_manager->createLedger()->hold(node->localId(), TessaryCreateLedger::Move, node->nodeId()))
        return false;
    // Never queued for creation in this session: the offline resume sends
    // its create with the new parent.
    return !node->nodeId().isEmpty();
}
