/*
 * Tracks each node's create by local id, from queued through assigned to answered, with one mutex
 * guarding the entries and the resume counter. While an entry is pending, hold and holdMovesInto
 * collect later changes in it. answered hands them back and keeps the entry only for a created
 * node with a server id, which parent can then give to children.
 */
#include "tessarycreateledger.h"

#include <utility>

void TessaryCreateLedger::queued(qint64 localId)
{
    QMutexLocker locker(&m_mutex);
    Entry& entry = m_entries[localId];
    entry.pending = true;
    entry.undelivered = false;
    entry.resumes = m_resumesAsked;
}

void TessaryCreateLedger::resumeAsked()
{
    QMutexLocker locker(&m_mutex);
    ++m_resumesAsked;
}

bool TessaryCreateLedger::undelivered(qint64 localId)
{
    QMutexLocker locker(&m_mutex);
    auto it = m_entries.find(localId);
    if (it == m_entries.end())
        return false;
    // Still to be created: children and moves into it keep waiting.
    it->undelivered = true;
    // Queued at resume count 2 with one resume asked since, 2 != 3 gives true; with none since,
    // false.
    return it->resumes != m_resumesAsked;
}

void TessaryCreateLedger::assigned(qint64 localId, const QString& nodeId)
{
    QMutexLocker locker(&m_mutex);
    m_entries[localId].nodeId = nodeId;
}

TessaryCreateLedger::Held TessaryCreateLedger::answered(qint64 localId, bool created)
{
    QMutexLocker locker(&m_mutex);
    auto it = m_entries.find(localId);
    if (it == m_entries.end())
        return {};
    const Held held = std::exchange(it->held, Held());
    // A refused create loses its held changes with the entry. A created node without a recorded id
    // still gets them back, but parent then reports Unknown.
    if (!created || it->nodeId.isEmpty()) {
        m_entries.erase(it);
        return created ? held : Held();
    }
    it->pending = false;
    return held;
}

bool TessaryCreateLedger::hold(qint64 localId, int changes, const QString& nodeId)
{
    QMutexLocker locker(&m_mutex);
    auto it = m_entries.find(localId);
    if (it == m_entries.end() || !it->pending)
        return false;
    // Flags add up: Update (1), then Move (2), gives 3.
    it->held.changes |= changes;
    if (!nodeId.isEmpty())
        it->held.nodeId = nodeId;
    return true;
}

bool TessaryCreateLedger::holdMovesInto(qint64 folderLocalId, const QList<qint64>& localIds)
{
    QMutexLocker locker(&m_mutex);
    auto it = m_entries.find(folderLocalId);
    if (it == m_entries.end() || !it->pending)
        return false;
    for (qint64 id : localIds) {
        if (!it->held.movedIn.contains(id))
            it->held.movedIn.append(id);
    }
    return true;
}

bool TessaryCreateLedger::awaitingAnswer(qint64 localId) const
{
    QMutexLocker locker(&m_mutex);
    const auto it = m_entries.constFind(localId);
    return it != m_entries.constEnd() && it->pending;
}

TessaryCreateLedger::Parent TessaryCreateLedger::parent(qint64 localId, QString* nodeId) const
{
    QMutexLocker locker(&m_mutex);
    const auto it = m_entries.constFind(localId);
    if (it == m_entries.constEnd())
        return Parent::Unknown;
    // Tested before the id, which assigned records while the request is still unanswered.
    if (it->pending)
        return Parent::Pending;
    if (it->nodeId.isEmpty())
        return Parent::Unknown;
    if (nodeId)
        *nodeId = it->nodeId;
    return Parent::Ready;
}

// Unlike awaitingAnswer, false for an undelivered create, although its entry stays pending.
bool TessaryCreateLedger::pending(qint64 localId) const
{
    QMutexLocker locker(&m_mutex);
    const auto it = m_entries.constFind(localId);
    return it != m_entries.constEnd() && it->pending && !it->undelivered;
}
