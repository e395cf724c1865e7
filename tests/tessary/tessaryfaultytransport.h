#pragma once

// Between an account and its local drive server: the drive's requests reach
// the server unless a fault is armed for the next request of a command. A
// reply can be held back and given later (in order, reversed, or only the
// newest or oldest), the request lost (nothing applied), the reply lost
// after the server applied it, or the request refused (or found out of
// level). Every reply (but those of command 311) can be held until further
// notice. The merge's fuzz target steers it.
#include "accountbase.h"
#include "driveserver.h"
#include "drivefile.pb.h"
#include "requesttransport.h"

#include <QList>
#include <QMutex>
#include <QStringList>

#include <algorithm>
#include <string>
#include <utility>

class FaultyTransport final : public RequestTransport
{
public:
    // LoseRequestLate: lost, and the failure told only when held replies
    // are given.
    enum Fault { None, Hold, LoseRequest, LoseReply, Refuse, OutOfLevel, LoseRequestLate };

    explicit FaultyTransport(DriveServer* server)
        : m_server(server)
    {
    }

    // Between the account and the server for this object's life; the
    // account speaks to the server directly again afterwards.
    FaultyTransport(DriveServer* server, AccountBase* account)
        : m_server(server)
        , m_account(account)
    {
        m_account->setRequestTransport(this);
    }

    ~FaultyTransport() override
    {
        if (m_account)
            m_account->setRequestTransport(m_server);
    }

    FaultyTransport(const FaultyTransport&) = delete;
    FaultyTransport& operator=(const FaultyTransport&) = delete;

    void arm(int command, Fault fault)
    {
        QMutexLocker locker(&m_mutex);
        m_armed.append({command, fault});
    }

    void disarm()
    {
        QMutexLocker locker(&m_mutex);
        m_armed.clear();
        m_holdAll = false;
    }

    // Every reply but those of command 311 is held from now on (or no
    // longer).
    void holdAll(bool on)
    {
        QMutexLocker locker(&m_mutex);
        m_holdAll = on;
    }

    // The ids of the nodes that requests which reached the server named,
    // since the last call: what the server may push back.
    QStringList takeTouched()
    {
        QMutexLocker locker(&m_mutex);
        return std::exchange(m_touched, {});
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
            if (fault == None && m_holdAll && command != 311)
                fault = Hold;
            if (fault == None || fault == Hold || fault == LoseReply)
                touch(command, data);
        }
        switch (fault) {
        case LoseRequest:
            reply(-1, QByteArrayLiteral("connection closed"));
            return;
        case LoseRequestLate: {
            QMutexLocker locker(&m_mutex);
            m_held.append({-1, QByteArrayLiteral("connection closed"), reply});
            return;
        }
        case Refuse:
            // The server's answer: it waits while the server holds replies.
            m_server->refuse(command, data, 400, QByteArrayLiteral("node is locked"), reply);
            return;
        case OutOfLevel:
            m_server->refuse(command, data, 22001, QByteArrayLiteral("out of level"), reply);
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

    // Gives only the newest held reply, or only the oldest.
    void releaseOne(bool newest)
    {
        Held one;
        {
            QMutexLocker locker(&m_mutex);
            if (m_held.isEmpty())
                return;
            one = newest ? m_held.takeLast() : m_held.takeFirst();
        }
        one.reply(one.code, one.data);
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

    template<typename Ids>
    void touchAll(const Ids& ids)
    {
        for (const std::string& id : ids)
            m_touched.append(QString::fromStdString(id));
    }

    void touch(int command, const QByteArray& data)
    {
        switch (command) {
        case 312: {
            parlo::file::CreateDriveNodeReq request;
            if (request.ParseFromArray(data.constData(), int(data.size()))) {
                for (const parlo::DriveNode& node : request.drive_nodes())
                    m_touched.append(QString::fromStdString(node.node_id()));
            }
            break;
        }
        case 313: {
            parlo::file::DeleteDriveNodesReq request;
            if (request.ParseFromArray(data.constData(), int(data.size())))
                touchAll(request.node_ids());
            break;
        }
        case 314: {
            parlo::file::MoveDriveNodesReq request;
            if (request.ParseFromArray(data.constData(), int(data.size())))
                touchAll(request.node_ids());
            break;
        }
        case 316: {
            parlo::file::UpdateDriveNodeReq request;
            if (request.ParseFromArray(data.constData(), int(data.size())))
                m_touched.append(QString::fromStdString(request.node_id()));
            break;
        }
        default:
            break;
        }
    }

    DriveServer* m_server;
    AccountBase* m_account = nullptr;
    QMutex m_mutex;
    QList<std::pair<int, Fault>> m_armed;
    QList<Held> m_held;
    bool m_holdAll = false;
    QStringList m_touched;
};
