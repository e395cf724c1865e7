#pragma once

#include "tessary_export.h"

#include <QHash>
#include <QList>
#include <QMutex>
#include <QString>

// The creates of one drive on their way to the server, across every page's
// create worker: which server id each new node was given and whether its
// request has left. A child may only be sent once its parent has been sent
// (or travels in the same request), and it needs the parent's server id,
// which the parent's object may not know yet. Thread-safe.
class TESSARY_EXPORT TessaryCreateLedger final
{
public:
    enum class Parent {
        Ready,   // the server has the parent, or its request has left
        Pending, // the parent's create has not left yet
        Unknown, // no create of the parent passed through here
    };

    // A create of the node was queued (again).
    void queued(qint64 localId);
    // A worker gave the node a server id.
    void assigned(qint64 localId, const QString& nodeId);
    // The request carrying these nodes has been handed to the server.
    void sent(const QList<qint64>& localIds);
    // The server answered; a created node's id stays known to its children.
    void answered(qint64 localId, bool created);

    // A create of the node is queued, being gathered or unanswered.
    bool pending(qint64 localId) const;

    // What a child of localId may do now; nodeId gets the parent's server id
    // when it is Ready.
    Parent parent(qint64 localId, QString* nodeId) const;

private:
    struct Entry
    {
        QString nodeId;
        bool pending = true;
        bool sent = false;
    };

    mutable QMutex m_mutex;
    QHash<qint64, Entry> m_entries;
};
