#pragma once

#include <QObject>

class WhiteboardView;

// Carries every message one board sends to the other, serialized and parsed
// again one event-loop turn later, as the messaging client carries them
// over the network.
class BoardRelay final : public QObject
{
public:
    BoardRelay(WhiteboardView* a, WhiteboardView* b, QObject* parent = nullptr);

    // Messages handed to a board so far, and those still on their way.
    int carried() const { return m_carried; }
    int pending() const { return m_pending; }

private:
    void carry(const QByteArray& bytes, WhiteboardView* to);

    int m_carried = 0;
    int m_pending = 0;
};
