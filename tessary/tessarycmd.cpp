/*
 * Turns drive operations into numbered account requests and their replies into signals. Operations
 * with typed arguments fill a protobuf message and go through sendMessage, while those given ready
 * bytes go straight to send. The reply callback captures the guard and the command details instead
 * of the object, and calls announce only while the guard still points to it; announce then picks
 * the signals by command number.
 */
#include "tessarycmd.h"

#include "accountbase.h"
#include "drivefile.pb.h"
#include "tessarycontext.h"
#include "tessaryproto.h"

#include <QDebug>
#include <QRecursiveMutex>

using TessaryProto::serialize;

// Lets a late reply find out, safely from any thread, whether its sender
// still exists. Recursive, so a receiver that destroys the sender from
// inside a signal delivered on the same thread does not deadlock.
struct TessaryCmd::Guard
{
    QRecursiveMutex mutex;
    TessaryCmd* cmd = nullptr;
};

TessaryCmd::TessaryCmd(TessaryContext* manager)
    : QObject(manager)
    , m_manager(manager)
    , m_guard(std::make_shared<Guard>())
{
    m_guard->cmd = this;
}

// Waits for a reply being announced on another thread, because the callback holds the same mutex
// throughout announce. Callbacks that get the lock afterwards find a null cmd and do nothing.
TessaryCmd::~TessaryCmd()
{
    QMutexLocker locker(&m_guard->mutex);
    m_guard->cmd = nullptr;
}

bool TessaryCmd::createDriveID(const QString& cmdId, int count)
{
    if (count < 1)
        return false;
    parlo::file::CreateDriveIDReq request;
    request.set_count(count);
    return sendMessage(Cmd_CreateDriveID, request, cmdId);
}

bool TessaryCmd::createDriveNode(const QString& cmdId, const QByteArray& data)
{
    return send(Cmd_CreateDriveNode, data, cmdId);
}

bool TessaryCmd::deleteDriveNodes(const QString& cmdId, const QStringList& ids, bool permanent)
{
    if (ids.isEmpty())
        return false;
    parlo::file::DeleteDriveNodesReq request;
    for (const QString& id : ids)
        request.add_node_ids(id.toStdString());
    request.set_permanent(permanent);
    return sendMessage(Cmd_DeleteDriveNodes, request, cmdId);
}

bool TessaryCmd::moveDriveNodes(const QString& cmdId, const QStringList& ids, const QString& targetId)
{
    if (ids.isEmpty() || targetId.isEmpty())
        return false;
    parlo::file::MoveDriveNodesReq request;
    request.set_target_id(targetId.toStdString());
    for (const QString& id : ids)
        request.add_node_ids(id.toStdString());
    return sendMessage(Cmd_MoveDriveNodes, request, cmdId);
}

bool TessaryCmd::listDriveNodes(const QString& cmdId, qint64 offset)
{
    parlo::file::ListDriveNodesReq request;
    request.set_offset(offset);
    return sendMessage(Cmd_ListDriveNodes, request, cmdId);
}

bool TessaryCmd::updateDriveNode(const QString& cmdId, const QByteArray& data)
{
    return send(Cmd_UpdateDriveNode, data, cmdId);
}

// A message that fails to serialize never reaches the account, so no signal follows for its cmdId;
// the false return is the only notice.
bool TessaryCmd::sendMessage(int command, const google::protobuf::MessageLite& request, const QString& cmdId)
{
    QByteArray bytes;
    if (!serialize(request, &bytes)) {
        qDebug() << "=====Serialize proto buffer failed";
        return false;
    }
    return send(command, bytes, cmdId);
}

bool TessaryCmd::send(int command, const QByteArray& data, const QString& cmdId)
{
    AccountBase* account = m_manager ? m_manager->account() : nullptr;
    if (!account)
        return false;
    std::weak_ptr<Guard> guard = m_guard;
    account->sendRequest(
        command, data,
        [guard, command, cmdId](int code, const QByteArray& reply) {
            // Held until the lambda returns: if a receiver destroys the sender during announce,
            // this reference keeps the mutex in existence until the locker, which is destroyed
            // first, has unlocked it.
            const std::shared_ptr<Guard> alive = guard.lock();
            if (!alive)
                return;
            QMutexLocker locker(&alive->mutex);
            if (alive->cmd)
                alive->cmd->announce(command, cmdId, code, reply);
        },
        0, QVariantMap());
    return true;
}

void TessaryCmd::announce(int command, const QString& cmdId, int code, const QByteArray& data)
{
    const QString text = data.isNull() ? QString() : QString::fromUtf8(data);
    // A list reply with code 0 emits nodesListed, driveListDriveNodesChanged and then
    // cmdResultsOfEnforcement. TessaryDao relies on that order: its onListAnswered forgets the
    // request, so run first it would leave onNodesListed no send order to look up. With code 5
    // only the last signal is emitted.
    switch (command) {
    case Cmd_CreateDriveNode:
        emit createDriveNodeReulst(cmdId, code, text);
        return;
    case Cmd_CreateDriveID:
        if (code == 0)
            emit createDriveIdResp(data);
        break;
    case Cmd_ListDriveNodes:
        if (code == 0) {
            emit nodesListed(cmdId, data);
            emit driveListDriveNodesChanged(data);
        }
        break;
    default:
        break;
    }
    emit cmdResultsOfEnforcement(cmdId, code, text);
}
