#pragma once

#include "tessary_export.h"

#include <QHash>
#include <QList>
#include <QMutex>
#include <QString>

// The creates of one drive on their way to the server, across every page's
// create worker: which server id each new node was given and whether the
// server has answered its request. A child may only be sent once the server
// has its parent (or the parent travels in the same request): a request the
// server refuses whole takes the parent's create back, and a child sent
// after it would be refused for good. The child needs the parent's server
// id, which the parent's object may not know yet. A change the user makes
// while a node's create is unanswered (rename, star, move, delete) cannot
// reach the server before the node does: the ledger holds it until the
// answer. Thread-safe.
class TESSARY_EXPORT TessaryCreateLedger final
{
public:
    enum class Parent {
        Ready,   // the server has created the parent
        Pending, // the parent's create is queued, on its way or unanswered
        Unknown, // no create of the parent passed through here
    };

    // Changes held for a node whose create is unanswered; flags.
    enum Change {
        Update = 1,
        Move = 2,
        Delete = 4,
        PermanentDelete = 8,
    };
    struct Held
    {
        int changes = 0;
        // The node's server id, for a change whose node is gone by then.
        QString nodeId;
        // Nodes moved into this folder meanwhile, by local id: the server
        // takes the move once it has the folder.
        QList<qint64> movedIn;
    };

    // A create of the node was queued (again).
    void queued(qint64 localId);
    // An offline resume was asked for: it leaves alone the creates that are
    // on their way.
    void resumeAsked();
    // A worker sends the node with this server id.
    void assigned(qint64 localId, const QString& nodeId);
    // It never reached the server: the node waits for the offline resume
    // to queue it again, still holding what waits for it. True when a
    // resume was asked for while it was on its way: that one left it alone,
    // so it is to be queued again now.
    bool undelivered(qint64 localId);
    // The server answered; a created node's id stays known to its children.
    // Returns the changes held for the node (to send now when created).
    Held answered(qint64 localId, bool created);
    // Holds changes until the node's create is answered; false (nothing
    // held) when no create of the node awaits an answer.
    bool hold(qint64 localId, int changes, const QString& nodeId = QString());
    // Holds moves into the folder until its create is answered; false
    // (nothing held) when no create of the folder awaits an answer.
    bool holdMovesInto(qint64 folderLocalId, const QList<qint64>& localIds);
    bool awaitingAnswer(qint64 localId) const;

    // A create of the node is queued, being gathered or unanswered (not
    // one that was undelivered).
    bool pending(qint64 localId) const;

    // What a child of localId may do now; nodeId gets the parent's server id
    // when it is Ready.
    Parent parent(qint64 localId, QString* nodeId) const;

private:
    struct Entry
    {
        QString nodeId;
        bool pending = true;
        bool undelivered = false;
        // The resumes asked for when it was queued.
        quint64 resumes = 0;
        Held held;
    };

    mutable QMutex m_mutex;
    QHash<qint64, Entry> m_entries;
    quint64 m_resumesAsked = 0;
};
