// Local changes of nodes the server has (a name, a star, a move, a delete
// into the trash) stay pending in the node's row until the server answers
// the request that carries them: confirmed, they settle; refused, a move or
// a delete is taken back and the user hears of it; never delivered, they
// wait for the offline resume, also across a restart.
#include "tessaryhandler.h"

#include "accountbase.h"
#include "jsonutil.h"
#include "tessarycmd.h"
#include "tessarydao.h"
#include "tessarydefine.h"
#include "tessarymanager.h"
#include "tessarystorage.h"
#include "util.h"

using namespace TessaryDefine;

namespace {

// The request never reached the server: the connection was down or closed.
bool undelivered(int code)
{
    return code < 0;
}

} // namespace

void TessaryHandler::notePending(TessaryNode* node, int changes)
{
    qint64 pending = node->pendingChanges();
    // The first unconfirmed move or delete remembers where the server has
    // the node.
    if ((changes & TessaryNode::PendingPlace) && !(pending & TessaryNode::PendingPlace))
        node->setServerParentId(node->parentId());
    // Moved out of the trash: a delete the server has not confirmed no
    // longer applies.
    if (changes & TessaryNode::PendingMove)
        pending &= ~TessaryNode::PendingTrash;
    node->setPendingChanges(pending | changes);
    if (m_manager)
        m_manager->changeLedger()->changed(node->localId(), changes);
}

void TessaryHandler::dropChanges(TessaryNode* node, int changes)
{
    const qint64 pending = node->pendingChanges() & ~qint64(changes);
    node->setPendingChanges(pending);
    if (!(pending & TessaryNode::PendingPlace))
        node->setServerParentId(QString());
    if (!(pending & TessaryNode::PendingName))
        node->setServerName(QString());
    if (!(pending & TessaryNode::PendingStar))
        node->setServerStarred(-1);
}

bool TessaryHandler::sendTracked(const QList<TessaryNode*>& nodes, int change, const QString& place,
                                 const std::function<bool(const QString& cmdId, const QStringList& ids)>& send)
{
    TessaryChangeLedger* ledger = m_manager->changeLedger();
    QStringList ids;
    QList<TessaryChangeLedger::Ticket> tickets;
    for (TessaryNode* node : nodes) {
        if (node->nodeId().isEmpty())
            continue;
        ids.append(node->nodeId());
        tickets.append(ledger->carry(node->localId(), change, place));
    }
    if (ids.isEmpty())
        return false;
    const QString cmdId = Util::uuid();
    // Known before it leaves: the answer may come at once.
    ledger->sent(cmdId, tickets, m_page);
    if (send(cmdId, ids))
        return true;
    ledger->unsent(cmdId);
    return false;
}

bool TessaryHandler::sendMoves(const QList<TessaryNode*>& nodes, const QString& targetId)
{
    TessaryCmd* cmd = m_manager ? m_manager->getTessaryCmd() : nullptr;
    if (!cmd || targetId.isEmpty())
        return false;
    return sendTracked(nodes, TessaryNode::PendingMove, targetId,
                       [cmd, &targetId](const QString& cmdId, const QStringList& ids) {
                           return cmd->moveDriveNodes(cmdId, ids, targetId);
                       });
}

bool TessaryHandler::sendTrash(const QList<TessaryNode*>& nodes)
{
    TessaryCmd* cmd = m_manager ? m_manager->getTessaryCmd() : nullptr;
    if (!cmd)
        return false;
    const TessaryHandler* trash = page(Page_Trash);
    const QString trashId = trash && trash->m_rootFolder ? trash->m_rootFolder->nodeId() : QString();
    return sendTracked(nodes, TessaryNode::PendingTrash, trashId, [cmd](const QString& cmdId, const QStringList& ids) {
        return cmd->deleteDriveNodes(cmdId, ids, false);
    });
}

bool TessaryHandler::sendForGood(const QList<qint64>& localIds, const QStringList& serverIds)
{
    TessaryCmd* cmd = m_manager ? m_manager->getTessaryCmd() : nullptr;
    if (!cmd || serverIds.isEmpty())
        return false;
    const QString cmdId = Util::uuid();
    // Known before it leaves: the answer may come at once.
    m_manager->changeLedger()->sentForGood(cmdId, {localIds, serverIds});
    if (cmd->deleteDriveNodes(cmdId, serverIds, true))
        return true;
    m_manager->changeLedger()->answeredForGood(cmdId);
    // Rows confirmed earlier may have waited for this one.
    removeConfirmedRows({});
    return false;
}

void TessaryHandler::removeConfirmedRows(const QList<qint64>& localIds)
{
    TessaryDao* dao = m_manager ? m_manager->getTessaryDao() : nullptr;
    const QSharedPointer<storage::TessaryStorage> store = dao ? dao->storage() : nullptr;
    const QList<qint64> gone = m_manager ? m_manager->changeLedger()->confirmedForGood(localIds) : QList<qint64>();
    if (store && !gone.isEmpty())
        dao->invoke([store, gone] { store->removeWithIds(gone); }, Qt::QueuedConnection);
}

void TessaryHandler::onDeletedForGood(const TessaryChangeLedger::ForGood& nodes, int code, const QString& errorMsg)
{
    const QList<qint64>& localIds = nodes.localIds;
    const bool confirmed = code == 0;
    // A list sent before the delete cannot bring them back.
    if (confirmed && m_manager)
        m_manager->changeLedger()->goneForGood(nodes.nodeIds);
    removeConfirmedRows(confirmed ? localIds : QList<qint64>());
    // Undelivered, the rows stay marked deleted and the next offline resume
    // sends the delete again: the user was told they are gone.
    if (confirmed || undelivered(code))
        return;
    TessaryDao* dao = m_manager ? m_manager->getTessaryDao() : nullptr;
    const QSharedPointer<storage::TessaryStorage> store = dao ? dao->storage() : nullptr;
    emit operationError(errorCodeOf(code, errorMsg));
    if (!store)
        return;
    // Refused: the server keeps the nodes, as a refused move or delete
    // leaves a node where the server has it. Their rows no longer carry the
    // delete, and a list from the start brings them back in the server's
    // places (the merge builds a node no page holds from its row).
    dao->invoke(
        [store, localIds] {
            QList<storage::TessaryInfo> rows;
            for (qint64 id : localIds) {
                storage::TessaryInfo row = store->info(id);
                if (row.localId == 0)
                    continue;
                QVariantMap extra = jsonToMap(row.extraJson);
                // What the delete and the changes it dropped left behind.
                for (const char* key : {"deleted", "pending", "serverPid", "serverName", "serverStarred"})
                    extra.remove(QLatin1String(key));
                extra.insert(QStringLiteral("detailedState"), int(DetailedState_Normal));
                row.extraJson = mapToJson(extra);
                row.syncState = SyncState_Finished;
                rows.append(row);
            }
            store->save(rows);
        },
        Qt::QueuedConnection);
    dao->listNodesFromService(0);
}

void TessaryHandler::onChangeAnswered(const QString& cmdId, int code, const QString& errorMsg)
{
    // One answer may settle every node of a large delete: its rows go in
    // one write, not one each.
    const TessaryNode::SaveBatch saves = actionBatch();
    if (const std::optional<TessaryChangeLedger::ForGood> forGood =
            m_manager ? m_manager->changeLedger()->answeredForGood(cmdId) : std::nullopt) {
        TessaryHandler* trash = page(Page_Trash);
        (trash ? trash : this)->onDeletedForGood(*forGood, code, errorMsg);
        return;
    }
    const std::optional<TessaryChangeLedger::Answer> answer =
        m_manager ? m_manager->changeLedger()->answered(cmdId, code == 0) : std::nullopt;
    if (!answer)
        return;
    // It never arrived: what it carried stays pending for the resume. A
    // resume that ran while it was out left it alone; its changes go
    // again now, once.
    if (undelivered(code)) {
        if (answer->resumeMissed) {
            for (const TessaryChangeLedger::Ticket& ticket : answer->tickets) {
                TessaryHandler* holder = page(Page_Trash);
                if (!holder || !holder->getNode(ticket.localId))
                    holder = this;
                if (TessaryNode* node = holder->getNode(ticket.localId); node && node->pendingChanges() != 0)
                    holder->resumeChanges(node);
            }
        }
        return;
    }
    for (const TessaryChangeLedger::Ticket& ticket : answer->tickets) {
        TessaryNode* node = findNode(ticket.localId);
        const int changes = node ? int(node->pendingChanges()) & ticket.changes : 0;
        // The server has the node where this request put it, also when the
        // user has moved or deleted it again since: a refusal of that newer
        // change returns it here. A list or push that came after the
        // request left knows better.
        const bool placed = node && code == 0 && !ticket.place.isEmpty()
            && (node->pendingChanges() & TessaryNode::PendingPlace);
        if (placed && !ticket.placeOvertaken) {
            node->setServerParentId(ticket.place);
            if (!changes)
                node->saveToDB();
        } else if (node && ticket.latestPlace && !changes && !ticket.placeOvertaken) {
            // A newer move or delete of the user's was answered first, and
            // refused: the node went back to where the server had it before
            // this request, which has put it elsewhere since.
            settleAtServerPlace(node, ticket.place);
        }
        if (!changes)
            continue;
        if (placed && ticket.placeOvertaken && node->serverParentId() != ticket.place
            && (changes & TessaryNode::PendingPlace)) {
            // Done, and undone since by another device: the node goes where
            // the server has it now.
            takeBackChanges(node, changes);
            settleUpdating(node);
            node->saveToDB();
            continue;
        }
        if (code == 0) {
            // Done, and changed since by another device: a list sent after
            // this request told the server's name and star, which stay.
            if (const int content = changes & TessaryNode::PendingContent; content && ticket.contentOvertaken)
                takeBackChanges(node, content);
            // The server has it in its trash now; a move it was to make
            // went with the delete.
            if (changes & TessaryNode::PendingTrash) {
                TessaryHandler* trash = page(Page_Trash);
                if (trash && trash->m_rootFolder && !trash->m_rootFolder->nodeId().isEmpty())
                    node->setParentId(trash->m_rootFolder->nodeId());
                dropChanges(node, changes | TessaryNode::PendingMove);
            } else {
                dropChanges(node, changes);
            }
        } else {
            // An update carries the node's whole content: a name or star a
            // later update also carries waits for that one's answer.
            const int later = m_manager->changeLedger()->carried(node->localId()) & TessaryNode::PendingContent;
            takeBackChanges(node, changes & ~later);
        }
        settleUpdating(node);
        node->saveToDB();
    }
    if (code != 0) {
        TessaryHandler* origin = page(answer->page);
        TessaryHandler* reporter = origin ? origin : this;
        emit reporter->operationError(errorCodeOf(code, errorMsg));
    }
}

void TessaryHandler::takeBackChanges(TessaryNode* node, int changes)
{
    const qint64 pending = node->pendingChanges();
    if (changes & TessaryNode::PendingTrash) {
        returnFromTrash(node);
        // What it was to be moved to went with the delete.
        changes |= TessaryNode::PendingMove;
    } else if ((changes & TessaryNode::PendingMove) && !(pending & TessaryNode::PendingTrash)) {
        // Back where the server still has it: a folder, the trash it was to
        // be restored from, or a folder that went to the trash meanwhile. A
        // node the user has put into the trash since stays there; that
        // delete decides.
        returnToPlace(node, node->serverParentId());
    }
    // A refused name or star goes back to the server's, as a refused move
    // goes back to the server's place: no list names the node again.
    if ((changes & TessaryNode::PendingName) && !node->serverName().isEmpty() && node->serverName() != node->name())
        applyName(node, node->serverName());
    if ((changes & TessaryNode::PendingStar) && node->serverStarred() >= 0
        && (node->serverStarred() != 0) != node->starred()) {
        node->setStarred(node->serverStarred() != 0);
        listStarred(node);
    }
    dropChanges(node, changes);
}

void TessaryHandler::returnToPlace(TessaryNode* node, const QString& home)
{
    TessaryHandler* trash = page(Page_Trash);
    TessaryHandler* myCloud = page(Page_MyCloud);
    const qint64 id = node->localId();
    const bool inMyDrive = myCloud && myCloud->getNode(id) == node;
    // Inside a folder the user has put into the trash since: that delete
    // took it along only here.
    const bool inTrash = trash && trash->getNode(id) == node;
    TessaryFolder* folder = nullptr;
    TessaryFolder* trashed = nullptr;
    if (trash && trash->m_rootFolder && !home.isEmpty() && home == trash->m_rootFolder->nodeId()) {
        if (inMyDrive || (inTrash && node->localParentId() != TessaryDao::getTrashLocalId()))
            returnToTrash(node);
    } else if ((folder = treeFolder(home)) && folder != node) {
        if (inMyDrive)
            myCloud->moveNode(node, folder, false);
        else if (inTrash)
            returnFromTrash(node, folder);
    } else if ((trashed = trashFolder(home)) && (inMyDrive || inTrash) && trashed->getNode(id) != node
               && !trashed->fullPath().contains(id)) {
        returnToTrash(node, trashed);
    } else if (!trashed && !folder && (inMyDrive || inTrash)) {
        waitWithFolder(node, home);
    }
}

void TessaryHandler::waitWithFolder(TessaryNode* node, const QString& place)
{
    TessaryDao* dao = m_manager ? m_manager->getTessaryDao() : nullptr;
    const QSharedPointer<storage::TessaryStorage> store = dao ? dao->storage() : nullptr;
    if (!store || place.isEmpty())
        return;
    storage::TessaryInfo row;
    bool outOfSight = false;
    dao->invoke(
        [&row, &outOfSight, &place, store] {
            row = store->infoWithNodeId(place);
            outOfSight = row.localId != 0 && row.nodeType == Node_Folder
                && store->path(row.localId).startsWith(QStringLiteral("/%1/").arg(TessaryDao::getTemporaryLocalId()));
        },
        Qt::BlockingQueuedConnection);
    // A folder the drive does not know: the next list tells where it is.
    if (!outOfSight)
        return;
    // Its row waits under the folder's, shown with it once a list places
    // the folder.
    node->setParentId(place);
    node->setLocalPid(row.localId);
    node->saveToDB();
    releaseNode(node);
    dao->askWhereParked();
}

void TessaryHandler::settleAtServerPlace(TessaryNode* node, const QString& place)
{
    TessaryHandler* trash = page(Page_Trash);
    const bool inTrash = trash && trash->getNode(node->localId()) == node;
    const bool trashPlace = trash && trash->m_rootFolder && place == trash->m_rootFolder->nodeId();
    // Already there.
    if (trashPlace ? inTrash && node->localParentId() == TessaryDao::getTrashLocalId()
                   : !inTrash && node->parentId() == place)
        return;
    returnToPlace(node, place);
    // Put back, not changed by the user: nothing of it is to be sent.
    dropChanges(node, TessaryNode::PendingMove);
    settleUpdating(node);
    node->saveToDB();
}

TessaryFolder* TessaryHandler::treeFolder(const QString& nodeId)
{
    TessaryHandler* myCloud = page(Page_MyCloud);
    if (!myCloud || !myCloud->m_rootFolder || nodeId.isEmpty())
        return nullptr;
    if (myCloud->m_rootFolder->nodeId() == nodeId)
        return myCloud->m_rootFolder;
    TessaryNode* node = myCloud->nodeByServerId(nodeId);
    auto* folder = qobject_cast<TessaryFolder*>(node);
    return folder && myCloud->getNode(folder->localId()) == folder ? folder : nullptr;
}

TessaryFolder* TessaryHandler::trashFolder(const QString& nodeId)
{
    TessaryHandler* trash = page(Page_Trash);
    auto* folder = trash ? qobject_cast<TessaryFolder*>(nodeByServerId(nodeId)) : nullptr;
    return folder && folder->nodeType() == Node_Folder && trash->getNode(folder->localId()) == folder ? folder
                                                                                                      : nullptr;
}

void TessaryHandler::returnFromTrash(TessaryNode* node, TessaryFolder* home)
{
    const TessaryNode::SaveBatch saves = actionBatch();
    TessaryHandler* myCloud = page(Page_MyCloud);
    TessaryHandler* trash = page(Page_Trash);
    if (!myCloud || !myCloud->m_rootFolder || !trash || trash->getNode(node->localId()) != node)
        return;
    // Another device put it into the trash too: the server keeps it there.
    const QString place = node->serverParentId();
    if (!home && !place.isEmpty()
        && ((trash->m_rootFolder && place == trash->m_rootFolder->nodeId()) || trashFolder(place)))
        return;
    // Where the server has it; a folder gone meanwhile leaves the root.
    if (!home)
        home = treeFolder(place);
    if (!home)
        home = myCloud->m_rootFolder;
    trash->removeNodes({node}, false);
    trash->holdDescendants(node, false);
    node->setParentId(home->nodeId());
    node->setLocalPid(home->localId());
    node->setRecycledTime(0);
    node->setOldFullPath(node->fullPath());
    node->setFullPath(home->fullPath() + QList<qint64>{node->localId()});
    node->saveToDB();
    auto* folder = qobject_cast<TessaryFolder*>(node);
    if (folder) {
        for (TessaryNode* child : folder->getNodes())
            updateNodeByMove(node->fullPath(), child);
    }
    myCloud->appendNodes({node});
    myCloud->holdDescendants(node, true);
    listRestored(node);
    if (TessaryHandler* picker = page(Page_SelectPath); picker && folder && node->nodeType() == Node_Folder)
        picker->appendNodes({folder->createReplica()});
}

void TessaryHandler::returnToTrash(TessaryNode* node, TessaryFolder* folder)
{
    const TessaryNode::SaveBatch saves = actionBatch();
    TessaryHandler* myCloud = page(Page_MyCloud);
    TessaryHandler* trash = page(Page_Trash);
    if (!myCloud || !trash || !trash->m_rootFolder)
        return;
    const qint64 id = node->localId();
    const bool inMyDrive = myCloud->getNode(id) == node;
    if (!inMyDrive && trash->getNode(id) != node)
        return;
    if (!folder)
        folder = trash->m_rootFolder;
    if (inMyDrive) {
        for (short other : {Page_Recent, Page_Starred}) {
            if (TessaryHandler* list = page(other))
                list->removeNodes({node}, false);
        }
        if (TessaryHandler* picker = page(Page_SelectPath); picker && node->nodeType() == Node_Folder) {
            TessaryNode* copy = picker->heldNode(id, node->fullPath());
            if (copy && copy != node)
                picker->releaseNode(copy);
        }
    }
    // Out of where it is shown, my drive or a folder in the trash.
    TessaryHandler* holder = inMyDrive ? myCloud : trash;
    holder->removeNodes({node}, false);
    holder->holdDescendants(node, false);
    AccountBase* account = m_manager ? m_manager->account() : nullptr;
    qint64 recycled = account ? account->currentTime() : 0;
    // Inside a trashed folder: in the trash since that folder is.
    if (folder != trash->m_rootFolder && folder->recycledTime() != 0)
        recycled = folder->recycledTime();
    // The node and what lies inside, as a delete leaves them.
    std::function<void(TessaryNode*, const QList<qint64>&)> intoTrash = [&](TessaryNode* inner,
                                                                             const QList<qint64>& parentPath) {
        inner->setRecycledTime(recycled);
        inner->setOldFullPath(inner->fullPath());
        inner->setFullPath(parentPath + QList<qint64>{inner->localId()});
        inner->saveToDB();
        if (auto* holder = qobject_cast<TessaryFolder*>(inner)) {
            for (TessaryNode* child : holder->getNodes()) {
                if (child->localId() != holder->localParentId())
                    intoTrash(child, inner->fullPath());
            }
        }
    };
    node->setParentId(folder->nodeId());
    node->setLocalPid(folder->localId());
    intoTrash(node, folder->fullPath());
    trash->appendNodes({node});
    trash->holdDescendants(node, true);
}

void TessaryHandler::resumeChanges(TessaryNode* node)
{
    // Within its undo window a delete is still the user's to take back.
    if (inDeleteWindow(node) || !m_manager)
        return;
    const int pending = int(node->pendingChanges()) & ~m_manager->changeLedger()->carried(node->localId());
    if (pending & TessaryNode::PendingTrash)
        sendTrash({node});
    else if ((pending & TessaryNode::PendingMove) && moveGoesOut(node) && !holdMoveIntoCreated(node))
        sendMoves({node}, node->parentId());
    if (pending & TessaryNode::PendingContent)
        updateNode(node);
}

void TessaryHandler::resumeAllChanges()
{
    for (short pageType : {Page_MyCloud, Page_Trash}) {
        TessaryHandler* holder = page(pageType);
        if (!holder)
            continue;
        QList<TessaryNode*> waiting;
        for (TessaryNode* node : std::as_const(holder->m_nodes)) {
            // Other work of the node (a create, an upload) carries its
            // changes along.
            if (node->syncState() == SyncState_Syncing
                && (node->detailedState() == DetailedState_Updating
                    || node->detailedState() == DetailedState_Update_Fail)
                && node->pendingChanges() != 0)
                waiting.append(node);
        }
        for (TessaryNode* node : std::as_const(waiting))
            holder->resumeChanges(node);
    }
}

bool TessaryHandler::inDeleteWindow(TessaryNode* node) const
{
    for (short pageType : {Page_MyCloud, Page_Recent, Page_Starred}) {
        const TessaryHandler* holder = page(pageType);
        if (holder && holder->m_delayDeleteNodes.contains(node))
            return true;
    }
    return false;
}

void TessaryHandler::createLearned(qint64 localId)
{
    TessaryCreateLedger* ledger = m_manager ? m_manager->createLedger() : nullptr;
    if (!ledger || !ledger->awaitingAnswer(localId))
        return;
    TessaryCreateLedger::Held held = ledger->answered(localId, true);
    TessaryNode* node = findNode(localId);
    // The server holds the node as some request carried it: what changed
    // since goes again, held or not.
    if (node)
        held.changes |= heldChangesOf(node);
    sendHeldChanges(localId, node, held);
    // Its children may go now.
    kickCreateWorkers();
}

bool TessaryHandler::holdMoveIntoCreated(TessaryNode* node)
{
    // Into a folder whose create has not been answered the move follows it.
    if (m_manager && m_manager->createLedger()->holdMovesInto(node->localParentId(), {node->localId()}))
        return true;
    // Its create not queued yet (the other page's run came first after a
    // restart): the server would refuse the move. The run of the folder's
    // page queues the create and holds the move with it.
    const TessaryNode* folder = findNode(node->localParentId());
    return folder
        && (folder->detailedState() == DetailedState_Creating || folder->detailedState() == DetailedState_Creat_Fail);
}
