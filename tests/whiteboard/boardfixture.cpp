/*
 * Sets up one scene in a view and captures its outbound messages in sent, until relayTo passes
 * them to another board as bytes. Relaying empties sent, so messages must be inspected before it.
 * The static readers parse twice, since each entry carries its own serialized payload.
 */
#include "boardfixture.h"

#include <QDateTime>

#include <algorithm>

Board::Board(qint64 accountId, const QString& userName)
{
    view.setSize(QSizeF(1080, 720));
    scene = new whiteboard::GraphicScene(&view);
    scene->protocol() = whiteboard::PeerProtocol([this] {
        // If the last tick was 1000 and the system still reads 1000, this gives 1001.
        m_lastTick = std::max(QDateTime::currentMSecsSinceEpoch(), m_lastTick + 1);
        return m_lastTick;
    });
    scene->setCurrentAccountId(accountId);
    scene->setUserName(userName);
    // The list takes ownership of each emitted message.
    connect(scene, &whiteboard::GraphicScene::sendData, this,
            [this](parlo::whiteboard::TransferData* data) { sent.emplace_back(data); });
}

Board::~Board() = default;

whiteboard::GraphicItemPtr Board::commit(whiteboard::GraphicItem* item)
{
    return scene->addItem(whiteboard::AbstractGraphicScene::LayerItems, item);
}

void Board::relayTo(Board& target)
{
    for (const auto& message : sent) {
        // A fresh object, because sent still owns the original.
        auto* copy = new parlo::whiteboard::TransferData;
        copy->ParseFromString(message->SerializeAsString());
        target.scene->receiveData(copy);
    }
    sent.clear();
}

QList<QPair<int, QString>> Board::actions(const parlo::whiteboard::TransferData& data)
{
    QList<QPair<int, QString>> result;
    for (const auto& entry : data.multi_whiteboard_data().entries()) {
        parlo::whiteboard::WhiteboardData decoded;
        decoded.ParseFromString(entry.data());
        // Other entries are skipped, so result positions may not match entry positions.
        if (decoded.has_graphic_action())
            result.append({int(decoded.graphic_action().type()),
                           QString::fromStdString(decoded.graphic_action().gid())});
    }
    return result;
}

parlo::whiteboard::WhiteboardData Board::payload(const parlo::whiteboard::TransferData& data)
{
    parlo::whiteboard::WhiteboardData decoded;
    // Without entries, the caller gets a default message.
    if (data.multi_whiteboard_data().entries_size() > 0)
        decoded.ParseFromString(data.multi_whiteboard_data().entries(0).data());
    return decoded;
}
