/*
 * Builds the messages a board sends its peers: graphic actions, clears, pointer positions and the
 * join record. Apart from the join record, each message is a batch whose entries carry a
 * WhiteboardData payload already serialized to bytes, so the outer entry can be handled without
 * parsing what is inside. The builders share one piece of state, the clock offset, which
 * pbUserJoinData sets and serverTimestamp applies to every later stamp. Messages are allocated
 * here and handed out as raw pointers that this class neither keeps nor deletes.
 */
#include "peerprotocol.h"

#include <QDateTime>
#include <QDebug>

#include <limits>

namespace whiteboard {

namespace {

// Written into the payload's kind next to the one submessage that is filled, so kind and
// submessage must change together. The numbers are part of the serialized data.
enum PayloadKind { GraphicActionKind = 0, UserActionKind = 1, UserOperationKind = 2 };
constexpr int PointerPositionAction = 2;
// The join record of an empty board.
constexpr qint64 EmptyBoardTimestamp = 1;

} // namespace

// An empty clock falls back to the system time in milliseconds since the epoch; server times
// passed in must use the same unit as the clock.
PeerProtocol::PeerProtocol(Clock clock)
    : m_clock(clock ? std::move(clock) : Clock(&QDateTime::currentMSecsSinceEpoch))
{
}

qint64 PeerProtocol::serverTimestamp() const
{
    // The offset is local minus server time. If the clock read 10500 when the server said 10000,
    // the offset is 500, and a reading of 12000 later gives 11500.
    return m_clock() - m_offset;
}

parlo::whiteboard::TransferData* PeerProtocol::pbTransferData(const QString& boardId) const
{
    auto* transfer = new parlo::whiteboard::TransferData;
    transfer->set_id(boardId.toStdString());
    return transfer;
}

parlo::whiteboard::TransferData* PeerProtocol::pbGraphicActionTransferData(const QString& boardId,
                                                                           parlo::whiteboard::GraphicActionType type,
                                                                           const GraphicItemPtr& item) const
{
    return pbBatchOperationGraphicData(boardId, type, {item});
}

parlo::whiteboard::TransferData* PeerProtocol::pbBatchOperationGraphicData(
    const QString& boardId, parlo::whiteboard::GraphicActionType type, const QList<GraphicItemPtr>& items) const
{
    parlo::whiteboard::TransferData* transfer = pbBatchTransferData(boardId);
    parlo::whiteboard::MultiWhiteboardData* batch = transfer->mutable_multi_whiteboard_data();
    batch->mutable_entries()->Reserve(int(items.size()));
    // Read once, so all entries of the batch carry the same time however long serializing takes.
    const qint64 timestamp = serverTimestamp();
    for (const GraphicItemPtr& item : items) {
        // A null item is left out, so the batch can hold fewer entries than the list, or none.
        if (!item) {
            qWarning() << "skipping a null item in a graphic action";
            continue;
        }
        appendGraphicEntry(batch, type, *item, timestamp);
    }
    return transfer;
}

parlo::whiteboard::TransferData* PeerProtocol::pbClearSceneData(const QString& boardId,
                                                                parlo::whiteboard::UserOperation_Type type,
                                                                qint64 accountId) const
{
    parlo::whiteboard::TransferData* transfer = pbBatchTransferData(boardId);
    // The same reading stamps the operation and the entry around it, so the two agree.
    const qint64 timestamp = serverTimestamp();
    parlo::whiteboard::WhiteboardData payload;
    payload.set_kind(UserOperationKind);
    parlo::whiteboard::UserOperation* operation = payload.mutable_user_operation();
    operation->set_account_id(accountId);
    operation->set_timestamp(timestamp);
    operation->set_type(type);
    appendUserEntry(transfer, payload, timestamp);
    return transfer;
}

parlo::whiteboard::TransferData* PeerProtocol::pbUserMouseInfoData(const QString& boardId, qint64 accountId,
                                                                   const QString& userName,
                                                                   const QPointF& position) const
{
    parlo::whiteboard::TransferData* transfer = pbBatchTransferData(boardId);
    const qint64 timestamp = serverTimestamp();
    parlo::whiteboard::WhiteboardData payload;
    payload.set_kind(UserActionKind);
    parlo::whiteboard::UserAction* action = payload.mutable_user_action();
    action->set_account_id(accountId);
    action->set_timestamp(timestamp);
    action->set_action(PointerPositionAction);
    parlo::whiteboard::UserMouseInfoData* mouse = action->mutable_mouse_info();
    mouse->set_user_name(userName.toStdString());
    parlo::whiteboard::Point* point = mouse->mutable_position();
    // Narrowed to single precision, about seven significant digits, so the position sent may
    // differ slightly from the one passed in.
    point->set_x(float(position.x()));
    point->set_y(float(position.y()));
    appendUserEntry(transfer, payload, timestamp);
    return transfer;
}

// Not const, unlike the other builders: it also resets the clock offset, so messages built before
// it carry stamps from the previous offset.
parlo::whiteboard::TransferData* PeerProtocol::pbUserJoinData(const QString& boardId, qint64 serverTime,
                                                              const QList<GraphicItemPtr>& committedItems)
{
    m_offset = m_clock() - serverTime;

    // The oldest item whatever order the list comes in.
    qint64 oldest = std::numeric_limits<qint64>::max();
    for (const GraphicItemPtr& item : committedItems) {
        if (item)
            oldest = std::min(oldest, item->timestamp());
    }
    // The maximum is still there when the list is empty or holds only null items; both count as an
    // empty board.
    const bool empty = oldest == std::numeric_limits<qint64>::max();

    parlo::whiteboard::TransferData* transfer = pbTransferData(boardId);
    transfer->mutable_user_join_data()->set_timestamp(empty ? EmptyBoardTimestamp : oldest);
    return transfer;
}

parlo::whiteboard::TransferData* PeerProtocol::pbBatchTransferData(const QString& boardId) const
{
    parlo::whiteboard::TransferData* transfer = pbTransferData(boardId);
    // Touching the field creates it, so even a batch without entries is present in the message.
    transfer->mutable_multi_whiteboard_data();
    return transfer;
}

// Time, type and gid go both on the entry and into the action inside its payload; keep the two
// copies equal.
void PeerProtocol::appendGraphicEntry(parlo::whiteboard::MultiWhiteboardData* batch,
                                      parlo::whiteboard::GraphicActionType type, GraphicItem& item,
                                      qint64 timestamp) const
{
    const std::string gid = item.gid().toStdString();
    parlo::whiteboard::SingleWhiteboardData* entry = batch->add_entries();
    entry->set_gid(gid);
    entry->set_timestamp(timestamp);
    entry->set_type(type);

    parlo::whiteboard::WhiteboardData payload;
    payload.set_kind(GraphicActionKind);
    parlo::whiteboard::GraphicAction* action = payload.mutable_graphic_action();
    action->set_timestamp(timestamp);
    action->set_type(type);
    action->set_gid(gid);
    item.serializeToActionData(action);
    // Comes last because it copies the payload as it stands; a later change to the action would
    // not reach the entry.
    payload.SerializeToString(entry->mutable_data());
}

// Sets neither gid nor type on the entry, since a user's action concerns no single item; what it
// means is found only inside the payload.
void PeerProtocol::appendUserEntry(parlo::whiteboard::TransferData* transfer,
                                   const parlo::whiteboard::WhiteboardData& payload, qint64 timestamp) const
{
    parlo::whiteboard::SingleWhiteboardData* entry = transfer->mutable_multi_whiteboard_data()->add_entries();
    entry->set_timestamp(timestamp);
    payload.SerializeToString(entry->mutable_data());
}

} // namespace whiteboard
