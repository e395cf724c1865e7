/*
 * Counts, per node and kind of change, which requests are on their way and how often the user
 * changed the node since, so that an answer settles only what is still current. A ticket starts in
 * carry, is stamped by sent and ends in answered, unsent or dropped, which release its counts. The
 * shared counter m_order tells older news from newer, while deletes for good have tables of their
 * own. Public methods lock the non-recursive mutex and so must not call one another; release
 * expects it held.
 */
#include "tessarychangeledger.h"

#include "tessarynode.h"

#include <algorithm>
#include <utility>

namespace {

// Each kind is a bit of the change mask and an index into the arrays of Ticket and Entry, so this
// must equal their size.
constexpr int g_changeKinds = 4;

bool has(int changes, int kind)
{
    return (changes & (1 << kind)) != 0;
}

} // namespace

void TessaryChangeLedger::changed(qint64 localId, int changes)
{
    QMutexLocker locker(&m_mutex);
    // Without an entry no ticket is out to outdate.
    const auto it = m_entries.find(localId);
    if (it == m_entries.end())
        return;
    for (int kind = 0; kind < g_changeKinds; ++kind) {
        // A ticket taken at generation 0 no longer matches once this reaches 1, so its answer
        // leaves that kind unsettled.
        if (has(changes, kind))
            ++it->generations[kind];
    }
}

TessaryChangeLedger::Ticket TessaryChangeLedger::carry(qint64 localId, int changes, const QString& place)
{
    QMutexLocker locker(&m_mutex);
    Entry& entry = m_entries[localId];
    for (int kind = 0; kind < g_changeKinds; ++kind) {
        if (has(changes, kind))
            ++entry.carried[kind];
    }
    Ticket ticket{localId, changes, entry.generations, place};
    // The counter's first value is 1, which keeps 0 free to mean a request that does not place the
    // node.
    if (!place.isEmpty())
        ticket.placeOrder = ++m_placeOrder;
    return ticket;
}

void TessaryChangeLedger::sent(const QString& cmdId, const QList<Ticket>& tickets, short page)
{
    QMutexLocker locker(&m_mutex);
    const quint64 order = ++m_order;
    Request request{{tickets, page}, m_resumesAsked};
    for (Ticket& ticket : request.answer.tickets)
        ticket.sentOrder = order;
    m_requests.insert(cmdId, request);
}

void TessaryChangeLedger::unsent(const QString& cmdId)
{
    QMutexLocker locker(&m_mutex);
    // An unknown id yields a request without tickets, so nothing is released.
    const Request request = m_requests.take(cmdId);
    for (const Ticket& ticket : request.answer.tickets)
        release(ticket);
}

void TessaryChangeLedger::dropped(const QList<Ticket>& tickets)
{
    QMutexLocker locker(&m_mutex);
    for (const Ticket& ticket : tickets)
        release(ticket);
}

std::optional<TessaryChangeLedger::Answer> TessaryChangeLedger::answered(const QString& cmdId, bool applied)
{
    QMutexLocker locker(&m_mutex);
    const auto request = m_requests.find(cmdId);
    if (request == m_requests.end())
        return std::nullopt;
    Answer answer = request->answer;
    answer.resumeMissed = request->resumesAsked != m_resumesAsked;
    m_requests.erase(request);
    for (Ticket& ticket : answer.tickets) {
        // Answers may come in another order than their requests: the
        // server's place is the one of the newest request it applied.
        if (const auto it = m_entries.find(ticket.localId);
            applied && ticket.placeOrder != 0 && it != m_entries.end() && ticket.placeOrder > it->placeApplied) {
            // If move 2 is answered first, this becomes 2, and the later answer to move 1 is not
            // marked latest. The entry lasts that long because move 1 still holds a count.
            it->placeApplied = ticket.placeOrder;
            ticket.latestPlace = true;
        }
        if (applied) {
            // Kept outside the entry, which release may erase. The maximum stops a late answer to
            // an older request from lowering it.
            quint64& at = m_appliedAt[ticket.localId];
            at = std::max(at, ticket.sentOrder);
        }
        // A copy, because the generations are compared after release may have erased the entry.
        const Entry entry = m_entries.value(ticket.localId);
        ticket.placeOvertaken = entry.placeLearnedAt > ticket.sentOrder;
        ticket.contentOvertaken = entry.contentLearnedAt > ticket.sentOrder;
        // Must run before the mask is cut: a kind cut first would never have its count lowered,
        // and carried would report it for good.
        release(ticket);
        for (int kind = 0; kind < g_changeKinds; ++kind) {
            if (entry.generations[kind] != ticket.generations[kind])
                ticket.changes &= ~(1 << kind);
        }
    }
    return answer;
}

int TessaryChangeLedger::carried(qint64 localId) const
{
    QMutexLocker locker(&m_mutex);
    const auto it = m_entries.constFind(localId);
    if (it == m_entries.constEnd())
        return 0;
    int changes = 0;
    for (int kind = 0; kind < g_changeKinds; ++kind) {
        if (it->carried[kind] > 0)
            changes |= 1 << kind;
    }
    return changes;
}

void TessaryChangeLedger::resumeAsked()
{
    QMutexLocker locker(&m_mutex);
    ++m_resumesAsked;
}

quint64 TessaryChangeLedger::nextOrder()
{
    QMutexLocker locker(&m_mutex);
    return ++m_order;
}

quint64 TessaryChangeLedger::setMergeOrder(quint64 order)
{
    QMutexLocker locker(&m_mutex);
    return std::exchange(m_mergeOrder, order);
}

bool TessaryChangeLedger::learned(qint64 localId, int changes)
{
    QMutexLocker locker(&m_mutex);
    // Without an entry no request is out that it could overtake.
    const auto it = m_entries.find(localId);
    if (it == m_entries.end())
        return true;
    // A merge with a set order uses that order for all its nodes; otherwise the news takes a fresh
    // number, as if sent now.
    const quint64 order = m_mergeOrder != 0 ? m_mergeOrder : ++m_order;
    bool newest = true;
    for (auto [kinds, at] : {std::pair{int(TessaryNode::PendingPlace), &it->placeLearnedAt},
                             std::pair{int(TessaryNode::PendingContent), &it->contentLearnedAt}}) {
        if (!(changes & kinds))
            continue;
        // Equal orders pass, so one list may tell of the same node twice. Place and content are
        // tracked apart, and either being stale makes the result false.
        newest = newest && order >= *at;
        *at = std::max(*at, order);
    }
    return newest;
}

bool TessaryChangeLedger::appliedSinceMerge(qint64 localId)
{
    QMutexLocker locker(&m_mutex);
    // A push, or a list of no known request, tells the server as it is now.
    if (m_mergeOrder == 0 || m_appliedAt.value(localId) <= m_mergeOrder)
        return false;
    // Stays set across further nodes and merges until takeMergeOutdated clears it.
    m_mergeOutdated = true;
    return true;
}

bool TessaryChangeLedger::takeMergeOutdated()
{
    QMutexLocker locker(&m_mutex);
    return std::exchange(m_mergeOutdated, false);
}

void TessaryChangeLedger::sentForGood(const QString& cmdId, const ForGood& nodes)
{
    QMutexLocker locker(&m_mutex);
    m_forGood.insert(cmdId, nodes);
}

std::optional<TessaryChangeLedger::ForGood> TessaryChangeLedger::answeredForGood(const QString& cmdId)
{
    QMutexLocker locker(&m_mutex);
    const auto it = m_forGood.find(cmdId);
    if (it == m_forGood.end())
        return std::nullopt;
    return m_forGood.take(cmdId);
}

QList<qint64> TessaryChangeLedger::confirmedForGood(const QList<qint64>& localIds)
{
    QMutexLocker locker(&m_mutex);
    m_confirmedForGood += localIds;
    // Call answeredForGood first, as it takes the request out of m_forGood. With two deletes out,
    // the first confirmation then returns nothing and the second returns the rows of both.
    return m_forGood.isEmpty() ? std::exchange(m_confirmedForGood, {}) : QList<qint64>();
}

void TessaryChangeLedger::goneForGood(const QStringList& nodeIds)
{
    QMutexLocker locker(&m_mutex);
    for (const QString& id : nodeIds) {
        // An empty id in the set would make every node without a server id count as gone.
        if (!id.isEmpty())
            m_goneForGood.insert(id);
    }
}

bool TessaryChangeLedger::isGoneForGood(const QString& nodeId) const
{
    QMutexLocker locker(&m_mutex);
    return m_goneForGood.contains(nodeId);
}

void TessaryChangeLedger::release(const Ticket& ticket)
{
    const auto it = m_entries.find(ticket.localId);
    if (it == m_entries.end())
        return;
    bool idle = true;
    for (int kind = 0; kind < g_changeKinds; ++kind) {
        if (has(ticket.changes, kind) && it->carried[kind] > 0)
            --it->carried[kind];
        // Looks at all kinds, not just this ticket's, because another request may still carry one
        // of the others.
        idle = idle && it->carried[kind] == 0;
    }
    // Generations only matter to tickets still out.
    if (idle)
        m_entries.erase(it);
}
