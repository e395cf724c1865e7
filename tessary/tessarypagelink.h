#pragma once

#include "tessary_export.h"

#include <QList>
#include <QtGlobal>

class TessaryNode;
namespace google::protobuf {
template<typename Element>
class RepeatedPtrField;
}
namespace parlo {
class DriveNode;
}

// What the data layer calls on a drive page: server node lists go to the
// merge, a reconnect starts the offline resume, and delayed deletes move
// nodes between pages. The page handler implements it.
class TESSARY_EXPORT TessaryPageLink
{
public:
    virtual ~TessaryPageLink() = default;

    // The merge of a server node list (a list reply or a push).
    virtual void updateNodeInfo(const google::protobuf::RepeatedPtrField<parlo::DriveNode>& nodes) = 0;
    virtual void startOfflineProcess() = 0;
    virtual void appendNodes(const QList<TessaryNode*>& nodes) = 0;
    virtual void removeNodes(const QList<TessaryNode*>& nodes, bool destroy) = 0;
    // Drops nodes from the page's pending delayed delete.
    virtual void removeDelayDeleteNode(const QList<TessaryNode*>& nodes) = 0;
    // Commits (or, with discard, drops) the page's pending delayed delete;
    // nodes in keepIds are not sent.
    virtual void deleteTimeout(const QList<qint64>& keepIds, bool discard) = 0;
};
