#pragma once

#include "tessary_export.h"

#include <QHash>
#include <QList>
#include <QMutex>
#include <QSet>
#include <QString>
#include <QStringList>

#include <array>
#include <optional>

// The changes of nodes the server has (a name, a star, a move, a delete into
// the trash; TessaryNode::PendingChange flags) on their way there in
// commands 313, 314 and 316: which changes each request carries, from the
// moment it is queued to the server's answer. The offline resume sends only
// what no request carries, and an answer settles or takes back only what its
// request carried and the user has not changed again since.
//
// The server takes a connection's requests in the order they are sent, and
// its lists tell its tree as it was when their request arrived; answers,
// lists and pushes may come back in any order. So every request and every
// list or push gets a place in one order of sending (a push counts as sent
// when it arrives): a list sent after a change request already holds what
// that request did, and what it tells of the node is newer than the
// request's answer. Thread-safe.
class TESSARY_EXPORT TessaryChangeLedger final
{
public:
    // What one request carries for one node.
    struct Ticket
    {
        qint64 localId = 0;
        int changes = 0;
        std::array<quint64, 4> generations{};
        // Where the request puts the node on the server (a move's target
        // folder, the trash); empty for a request that does not move it.
        QString place;
        // Set in an answer: the server's place (or name and star) of the
        // node was learned from a list or push sent after the request, and
        // is newer than what the request made it.
        bool placeOvertaken = false;
        bool contentOvertaken = false;
        // The request's place in the order of sending (set when it is sent).
        quint64 sentOrder = 0;
        // Requests that place the node count up in the order they are sent.
        quint64 placeOrder = 0;
        // In an answer: the server applied it, and no request sent after it
        // that places the node was applied before. The node is where this
        // request put it, unless the user has moved it again since.
        bool latestPlace = false;
    };
    struct Answer
    {
        // Each ticket cut to the changes not made again since it was taken.
        QList<Ticket> tickets;
        // The page that sent the request.
        short page = 0;
        // An offline resume was asked for while it was out: the resume
        // left its changes to it.
        bool resumeMissed = false;
    };

    // The user changed the node (again): requests carrying the earlier
    // change no longer settle it.
    void changed(qint64 localId, int changes);
    // A request will carry these changes of the node (and put it in place).
    Ticket carry(qint64 localId, int changes, const QString& place = QString());
    // The request carrying the tickets goes out as cmdId, from page.
    void sent(const QString& cmdId, const QList<Ticket>& tickets, short page);
    // It did not go after all.
    void unsent(const QString& cmdId);
    // Tickets of a request that never got a command id.
    void dropped(const QList<Ticket>& tickets);
    // The server answered cmdId (and applied it, or not); nothing for a
    // command not sent through here.
    std::optional<Answer> answered(const QString& cmdId, bool applied);
    // The changes of the node that a queued or unanswered request carries.
    int carried(qint64 localId) const;
    // An offline resume was asked for (run or not).
    void resumeAsked();

    // The next place in the order of sending: for a list request when it
    // goes out, for a push when it arrives.
    quint64 nextOrder();
    // The list or push being merged now was sent at order; 0 (the default)
    // takes it as sent now. Returns the order it replaces.
    quint64 setMergeOrder(quint64 order);
    // The list or push being merged told where the server has the node, or
    // its name and star (TessaryNode::PendingChange flags). False when a
    // list or push sent later already told it: what this one tells is
    // older.
    bool learned(qint64 localId, int changes);
    // The server applied a request for the node that was sent after the
    // list being merged: what the list tells of the node is older than what
    // the server holds, also once nothing of the user's is on its way. The
    // merge is then marked outdated.
    bool appliedSinceMerge(qint64 localId);
    // Whether a merge was marked outdated since the last call.
    bool takeMergeOutdated();

    // A delete for good of these nodes goes out as cmdId. Their rows stay,
    // marked deleted, until the server confirms it.
    struct ForGood
    {
        QList<qint64> localIds;
        QStringList nodeIds;
    };
    void sentForGood(const QString& cmdId, const ForGood& nodes);
    // The server answered cmdId; nothing for another command.
    std::optional<ForGood> answeredForGood(const QString& cmdId);
    // The server confirmed the delete for good of these rows. They leave the
    // store with the rows of the deletes for good still out (emptying a
    // trash sends one per folder level): every row to remove now once none
    // is out, else none.
    QList<qint64> confirmedForGood(const QList<qint64>& localIds);

    // The server deleted these nodes for good: a list sent before that, or
    // a push late on its way, cannot bring them back. Kept for the session;
    // server ids are never given again.
    void goneForGood(const QStringList& nodeIds);
    bool isGoneForGood(const QString& nodeId) const;

private:
    struct Entry
    {
        std::array<quint64, 4> generations{};
        std::array<int, 4> carried{};
        // The newest list or push (by order of sending) that told the
        // node's place, and its name and star.
        quint64 placeLearnedAt = 0;
        quint64 contentLearnedAt = 0;
        // The newest request placing the node that the server applied.
        quint64 placeApplied = 0;
    };

    struct Request
    {
        Answer answer;
        quint64 resumesAsked = 0;
    };

    void release(const Ticket& ticket);

    mutable QMutex m_mutex;
    QHash<qint64, Entry> m_entries;
    QHash<QString, Request> m_requests;
    QHash<QString, ForGood> m_forGood;
    QList<qint64> m_confirmedForGood;
    QSet<QString> m_goneForGood;
    quint64 m_resumesAsked = 0;
    quint64 m_placeOrder = 0;
    quint64 m_order = 0;
    quint64 m_mergeOrder = 0;
    bool m_mergeOutdated = false;
    // By node: the place in the order of sending of the newest request for
    // it that the server applied. Kept for the session: an answer may come
    // before a list sent earlier.
    QHash<qint64, quint64> m_appliedAt;
};
