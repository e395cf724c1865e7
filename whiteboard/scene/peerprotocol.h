#pragma once

#include "graphicitem.h"
#include "whiteboard_export.h"

#include "whiteboard.pb.h"

#include <QList>
#include <QPointF>
#include <QString>

#include <functional>

namespace whiteboard {

// Builds the transfers a participant sends to the others of a board, and
// keeps the server clock offset that stamps them. It builds only: it sends
// nothing and knows nothing of the board beyond what each call is given.
//
// Every builder returns a new message on the heap, without an arena. It is
// handed over through a sendData signal to exactly one receiver, which owns
// and deletes it from then on; a sender with no receiver connected deletes
// it itself.
class WHITEBOARD_EXPORT PeerProtocol final
{
public:
    // Local milliseconds since the epoch.
    using Clock = std::function<qint64()>;

    // clock defaults to the system clock.
    explicit PeerProtocol(Clock clock = {});

    // Local clock minus server clock; 0 until the join.
    qint64 serverClockOffset() const { return m_offset; }
    // Now on the server's clock: every outbound time, and the time of every
    // item drawn here.
    qint64 serverTimestamp() const;

    // A transfer with only the board id set.
    parlo::whiteboard::TransferData* pbTransferData(const QString& boardId) const;
    // One graphic-action entry carrying item in its shape list.
    parlo::whiteboard::TransferData* pbGraphicActionTransferData(const QString& boardId,
                                                                 parlo::whiteboard::GraphicActionType type,
                                                                 const GraphicItemPtr& item) const;
    // One entry per item, in list order, all with one timestamp. Null
    // handles are skipped.
    parlo::whiteboard::TransferData* pbBatchOperationGraphicData(const QString& boardId,
                                                                 parlo::whiteboard::GraphicActionType type,
                                                                 const QList<GraphicItemPtr>& items) const;
    // A clear command from accountId, the sender's own account.
    parlo::whiteboard::TransferData* pbClearSceneData(const QString& boardId,
                                                      parlo::whiteboard::UserOperation_Type type,
                                                      qint64 accountId) const;
    // The sender's pointer at a board position.
    parlo::whiteboard::TransferData* pbUserMouseInfoData(const QString& boardId, qint64 accountId,
                                                         const QString& userName, const QPointF& position) const;
    // Takes the server's time as the clock offset's reference, then builds
    // the join record: the oldest committed item's timestamp, 1 when there
    // is none.
    parlo::whiteboard::TransferData* pbUserJoinData(const QString& boardId, qint64 serverTime,
                                                    const QList<GraphicItemPtr>& committedItems);

private:
    parlo::whiteboard::TransferData* pbBatchTransferData(const QString& boardId) const;
    void appendGraphicEntry(parlo::whiteboard::MultiWhiteboardData* batch, parlo::whiteboard::GraphicActionType type,
                            GraphicItem& item, qint64 timestamp) const;
    // One entry holding only a time, with its payload.
    void appendUserEntry(parlo::whiteboard::TransferData* transfer, const parlo::whiteboard::WhiteboardData& payload,
                         qint64 timestamp) const;

    Clock m_clock;
    qint64 m_offset = 0;
};

} // namespace whiteboard
