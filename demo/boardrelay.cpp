/*
 * Passes each board's outgoing messages to the other as bytes: both sendData signals lead to
 * carry(), which queues a zero timer per message and parses a fresh message when it fires.
 */
#include "boardrelay.h"

#include "whiteboard.pb.h"
#include "whiteboardview.h"

#include <QPointer>
#include <QTimer>

#include <string>

BoardRelay::BoardRelay(WhiteboardView* a, WhiteboardView* b, QObject* parent)
    : QObject(parent)
{
    const auto relay = [this](WhiteboardView* to) {
        return [this, to](parlo::whiteboard::TransferData* data) {
            std::string bytes;
            const bool written = data->SerializeToString(&bytes);
            // Only the bytes travel on, so the sender's message is freed here whether or not it
            // serialized.
            delete data;
            if (written)
                carry(QByteArray::fromStdString(bytes), to);
        };
    };
    connect(a, &WhiteboardView::sendData, this, relay(b));
    connect(b, &WhiteboardView::sendData, this, relay(a));
}

void BoardRelay::carry(const QByteArray& bytes, WhiteboardView* to)
{
    // The board may be gone before the timer fires; the pointer then reads null and the message is
    // dropped.
    const QPointer<WhiteboardView> target(to);
    ++m_pending;
    QTimer::singleShot(0, this, [this, target, bytes] {
        // Counted down ahead of the early returns, so a dropped message does not stay pending.
        --m_pending;
        if (!target)
            return;
        auto* message = new parlo::whiteboard::TransferData;
        if (!message->ParseFromArray(bytes.constData(), int(bytes.size()))) {
            delete message;
            return;
        }
        ++m_carried;
        target->receiveData(message);
    });
}
