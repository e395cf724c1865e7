#pragma once

// A drive without its pages, for the data layer's tests: a signed-in
// account whose requests go to a local drive server, the store object and
// the command sender of a drive, and pages that record what they are asked.
#include "driveserver.h"
#include "tessarycmd.h"
#include "tessarycontext.h"
#include "tessarydao.h"
#include "tessarypagelink.h"
#include "tessarytestaccount.h"

#include "drive.pb.h"

#include <QPointer>
#include <QStringList>

// Records every call the data layer makes on a page, as one line each, in
// a log the pages of one drive share.
class RecordingPage final : public TessaryPageLink
{
public:
    RecordingPage(const QString& name, QStringList* log)
        : m_name(name)
        , m_log(log)
    {
    }

    void updateNodeInfo(const google::protobuf::RepeatedPtrField<parlo::DriveNode>& nodes) override
    {
        QStringList ids;
        for (const parlo::DriveNode& node : nodes)
            ids.append(QString::fromStdString(node.node_id()));
        merged.append(ids);
        record(QStringLiteral("merge"));
    }
    void startOfflineProcess() override { record(QStringLiteral("offline")); }
    void appendNodes(const QList<TessaryNode*>& nodes) override
    {
        record(QStringLiteral("append %1").arg(nodes.size()));
    }
    void removeNodes(const QList<TessaryNode*>& nodes, bool destroy) override
    {
        record(QStringLiteral("remove %1 %2").arg(nodes.size()).arg(destroy));
    }
    void removeDelayDeleteNode(const QList<TessaryNode*>& nodes) override
    {
        record(QStringLiteral("drop pending %1").arg(nodes.size()));
    }
    void deleteTimeout(const QList<qint64>& keepIds, bool discard) override
    {
        record(QStringLiteral("timeout %1 %2").arg(keepIds.size()).arg(discard));
    }

    // Node ids of every merged list.
    QList<QStringList> merged;

private:
    void record(const QString& call) { m_log->append(m_name + QLatin1Char(' ') + call); }

    QString m_name;
    QStringList* m_log;
};

// The drive of one account as its store object and command sender see it.
// Children are made in the manager's order: store object first, command
// sender last.
class TestDrive final : public TessaryContext
{
    Q_OBJECT

public:
    explicit TestDrive(AccountBase* account)
        : m_account(account)
    {
        dao = new TessaryDao(this);
        cmd = new TessaryCmd(this);
    }

    AccountBase* account() const override { return m_account; }
    TessaryDao* getTessaryDao() const override { return dao; }
    TessaryCmd* getTessaryCmd() const override { return cmd; }
    TessaryPageLink* getMyCloudHandler() const override { return &myCloud; }
    TessaryPageLink* getRecentHandler() const override { return &recent; }
    TessaryPageLink* getStarredHandler() const override { return &starred; }
    TessaryPageLink* getTrashHandler() const override { return &trash; }

    QPointer<TessaryDao> dao;
    QPointer<TessaryCmd> cmd;
    // Every call on any page, in order.
    QStringList pageCalls;
    mutable RecordingPage myCloud{QStringLiteral("myCloud"), &pageCalls};
    mutable RecordingPage recent{QStringLiteral("recent"), &pageCalls};
    mutable RecordingPage starred{QStringLiteral("starred"), &pageCalls};
    mutable RecordingPage trash{QStringLiteral("trash"), &pageCalls};

private:
    AccountBase* m_account;
};

// An account served by a local drive server; the server outlives it.
struct ServedAccount
{
    DriveServer server;
    TessaryTestAccount test;

    ServedAccount() { test.account.setRequestTransport(&server); }
    ~ServedAccount() { test.account.setRequestTransport(nullptr); }

    AccountBase* account() { return &test.account; }
    storage::TessaryStorage& store() { return test.store(); }

    // The connection drops: every request fails undelivered, as the host's
    // does without a connection, until it is back (state 0).
    void disconnect()
    {
        test.account.setRequestTransport(nullptr);
        test.account.setState(3);
    }
    void reconnect()
    {
        test.account.setRequestTransport(&server);
        test.account.setState(0);
    }
};

template<typename Message>
Message parsedMessage(const QByteArray& bytes)
{
    Message message;
    if (!message.ParseFromArray(bytes.constData(), int(bytes.size())))
        qWarning("message does not parse");
    return message;
}

template<typename Message>
QByteArray messageBytes(const Message& message)
{
    return QByteArray::fromStdString(message.SerializeAsString());
}
