#pragma once

#include "tessary_export.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>

class TessaryContext;

namespace google::protobuf {
class MessageLite;
}

// The drive's command sender: builds and sends the server commands through
// the account's request call and announces every reply as a signal. It keeps
// no record of requests in flight; callers match replies by their command
// id. Signals come from whatever thread delivers the reply; a reply that
// arrives after the sender is gone is dropped.
class TESSARY_EXPORT TessaryCmd : public QObject
{
    Q_OBJECT

public:
    enum Command {
        Cmd_CreateDriveID = 311,
        Cmd_CreateDriveNode = 312,
        Cmd_DeleteDriveNodes = 313,
        Cmd_MoveDriveNodes = 314,
        Cmd_ListDriveNodes = 315,
        Cmd_UpdateDriveNode = 316,
    };

    explicit TessaryCmd(TessaryContext* manager);
    ~TessaryCmd() override;

    // Each takes a fresh command id that only travels back with the reply.
    // False when nothing was sent.
    bool createDriveID(const QString& cmdId, int count);
    // data: a serialized parlo::file::CreateDriveNodeReq.
    bool createDriveNode(const QString& cmdId, const QByteArray& data);
    bool deleteDriveNodes(const QString& cmdId, const QStringList& ids, bool permanent);
    bool moveDriveNodes(const QString& cmdId, const QStringList& ids, const QString& targetId);
    bool listDriveNodes(const QString& cmdId, qint64 offset);
    // data: a serialized parlo::file::UpdateDriveNodeReq.
    bool updateDriveNode(const QString& cmdId, const QByteArray& data);

signals:
    // The reply bytes of a successful 311.
    void createDriveIdResp(const QByteArray& ids);
    // Just before driveListDriveNodesChanged, the same bytes with the
    // command id: the store object learns which request a list answers.
    void nodesListed(const QString& cmdId, const QByteArray& nodes);
    // The reply bytes of a successful 315.
    void driveListDriveNodesChanged(const QByteArray& nodes);
    // Every reply of 312.
    void createDriveNodeReulst(const QString& cmdId, int code, const QString& receiveData);
    // Every reply of 311, 313, 314, 315 and 316.
    void cmdResultsOfEnforcement(const QString& cmdId, int cmdCode, const QString& errorMsg);
    // The quota comes from the store object; declared for the meta-object.
    void driveQuotaChanged(qint64 total, qint64 use);

private:
    struct Guard;

    bool sendMessage(int command, const google::protobuf::MessageLite& request, const QString& cmdId);
    bool send(int command, const QByteArray& data, const QString& cmdId);
    void announce(int command, const QString& cmdId, int code, const QByteArray& data);

    TessaryContext* m_manager;
    std::shared_ptr<Guard> m_guard;
};
