#pragma once

// Between an account and its local drive server: the drive's requests reach
// the server unless a fault is armed for the next request of a command. A
// reply can be held back and given later (in order or reversed), the request
// lost (nothing applied), the reply lost after the server applied it, or the
// request refused. The merge's fuzz target steers it.
#include "driveserver.h"
#include "requesttransport.h"

#include <QList>
#include <QMutex>

#include <algorithm>
#include <utility>

class FaultyTransport final : public RequestTransport
{
public:
    enum Fault { None, Hold, LoseRequest, LoseReply, Refuse };

    explicit FaultyTransport(DriveServer* server)
        : m_server(server)
    {
    }

    void arm(int command, Fault fault)
    {
        QMutexLocker locker(&m_mutex);
        m_armed.append({command, fault});
    }

    void disarm()
    {
        QMutexLocker locker(&m_mutex);
        m_armed.clear();
    }

    int heldCount()
    {
        QMutexLocker locker(&m_mutex);
        return int(m_held.size());
    }

    void request(int command, const QByteArray& data, Reply reply) override
    {
        Fault fault = None;
        {
            QMutexLocker locker(&m_mutex);
            const auto armed = std::find_if(m_armed.begin(), m_armed.end(),
                                            [command](const auto& entry) { return entry.first == command; });
            if (armed != m_armed.end()) {
                fault = armed->second;
                m_armed.erase(armed);
            }
        }
        switch (fault) {
        case LoseRequest:
            reply(-1, QByteArrayLiteral("connection closed"));
            return;
        case Refuse:
            // The server's answer: it waits while the server holds replies.
            m_server->refuse(command, data, 400, QByteArrayLiteral("node is locked"), reply);
            return;
        case LoseReply:
            m_server->request(command, data, [](int, const QByteArray&) {});
            reply(-1, QByteArrayLiteral("connection closed"));
            return;
        case Hold:
            m_server->request(command, data, [this, reply](int code, const QByteArray& bytes) {
                QMutexLocker locker(&m_mutex);
                m_held.append({code, bytes, reply});
            });
            return;
        case None:
            m_server->request(command, data, reply);
            return;
        }
    }

    // Gives the held replies, in arrival order or reversed.
    void release(bool reversed = false)
    {
        QList<Held> out;
        {
            QMutexLocker locker(&m_mutex);
            out.swap(m_held);
        }
        if (reversed)
            std::reverse(out.begin(), out.end());
        for (const Held& held : std::as_const(out))
            held.reply(held.code, held.data);
    }

    // The connection closes: held replies fail (the server kept what it
    // applied).
    void failHeld()
    {
        QList<Held> out;
        {
            QMutexLocker locker(&m_mutex);
            out.swap(m_held);
        }
        for (const Held& held : std::as_const(out))
            held.reply(-1, QByteArrayLiteral("connection closed"));
    }

    // The program quits: held replies never arrive.
    void dropHeld()
    {
        QMutexLocker locker(&m_mutex);
        m_held.clear();
    }

private:
    struct Held
    {
        int code = 0;
        QByteArray data;
        Reply reply;
    };

    DriveServer* m_server;
    QMutex m_mutex;
    QList<std::pair<int, Fault>> m_armed;
    QList<Held> m_held;
};
