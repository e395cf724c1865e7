#pragma once

#include "driveserver_export.h"

#include "requesttransport.h"

#include <QByteArray>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>

namespace parlo {
class DriveNode;
}

// The drive's server on this machine, in place of the one the host's
// connection reaches. It keeps one account's node table in memory and
// answers the drive's commands from it: 311 hands out new node ids, 312
// creates nodes (unique ids, existing parent folders, the node keys' device
// messages present, folders at most 9 levels deep counting the root, the
// stored files within the quota), 313 moves nodes to the trash or deletes
// them for good (no empty id), 314 moves them (not into themselves, within
// the depth), 315 lists what changed after an offset in pages, 316 replaces
// a node's content. Contents stay encrypted: the server stores and returns
// them as they came. Refusals come as the real server gives them: 400 with
// a text ("no enough space" over the quota), 22001 beyond the depth.
//
// Tests and the demo steer it: replies can be held back and released later,
// the next reply of a command can be replaced (an error, or any bytes), every
// request is logged, and pushes can be sent from any thread.
//
// Plug it into an account with AccountBase::setRequestTransport; it must
// outlive that use (detach it, or destroy the account first). Thread-safe.
class DRIVESERVER_EXPORT DriveServer final : public QObject, public RequestTransport
{
    Q_OBJECT

public:
    static constexpr int AllCommands = 0;

    struct Request
    {
        int command = 0;
        QByteArray data;
        // The code it was answered with: 0, or the refusal's.
        int code = 0;
    };

    explicit DriveServer(QObject* parent = nullptr);
    // Replies still held are answered with -1, as a closing connection would.
    ~DriveServer() override;

    void request(int command, const QByteArray& data, Reply reply) override;

    // Ids of the root and trash nodes, made with the server.
    QString rootId() const;
    QString trashId() const;

    // Rows per list reply; at least 1.
    void setPageSize(int rows);
    // From now on list replies and pushes carry the quota, and creates
    // whose stored files do not fit are refused; the used bytes grow with
    // each create.
    void setQuota(qint64 total, qint64 used);
    // The file service's folder of stored files (named by file id), where
    // the sizes of created files' bytes are looked up; unset, files count
    // as empty.
    void setFileStore(const QString& path);

    // Puts a node into the table as another device of the account would
    // have created it, without the checks of command 312. False for an
    // empty id.
    bool addNode(const parlo::DriveNode& node);
    // The node's current state (deleted ones included); false when unknown.
    bool node(const QString& nodeId, parlo::DriveNode* out) const;
    // Nodes not deleted for good, root and trash included.
    int liveNodeCount() const;
    // Their ids, in no particular order.
    QStringList liveNodeIds() const;
    // The position of the latest change; a list from here is empty.
    qint64 lastOffset() const;

    // Replies to the command (or every command) wait from now on.
    void holdReplies(int command = AllCommands);
    // Gives the held replies of the command (or all), in arrival order, and
    // stops holding it; returns how many were given.
    int releaseReplies(int command = AllCommands);
    int heldReplyCount() const;
    // The next request of the command changes nothing and is answered with
    // code and data instead (a server error, or bytes of any kind).
    void overrideNextReply(int command, int code, const QByteArray& data);
    // This request of the command changes nothing and is answered with code
    // and data, as a refusal is: logged, and held while the command's
    // replies are held.
    void refuse(int command, const QByteArray& request, int code, const QByteArray& data, Reply reply);

    QList<Request> requests() const;
    QList<QByteArray> requestsOf(int command) const;
    int requestCount(int command = AllCommands) const;
    // Requests of the command (or all) answered with an error.
    int refusalCount(int command = AllCommands) const;
    void clearRequests();

    // Keeps the server's state in the file from now on, as a server keeps
    // its tables across restarts: reads it when the file exists, writes it
    // at once when not, and again after every request that changes it. The
    // file is only ever replaced whole. A request whose new state cannot be
    // written changes nothing and is refused with 500 and the reason, as a
    // server whose tables cannot be written refuses it. False, with the
    // reason, when the file cannot be read, holds no server state, or
    // cannot be written; the server is then left as it was.
    bool keepStateIn(const QString& filePath, QString* error = nullptr);

    // Sends the current state of the nodes (and the quota, once set) as a
    // parlo::notif::DriveNodeUpdatedNotif through nodesPushed, on the
    // calling thread; returns the bytes. Unknown ids are left out.
    QByteArray push(const QStringList& nodeIds);

signals:
    void nodesPushed(const QByteArray& notif);
    // On the thread that sent the request, after it was logged.
    void requestReceived(int command);

private:
    class Private;

    // With m_mutex held: writes the tables as they are now to the state
    // file; when they cannot be written, takes them back to what the file
    // holds and says why (empty when written, or kept nowhere).
    QString keepState();

    mutable QMutex m_mutex;
    std::unique_ptr<Private> d;
    QString m_stateFile;
    // What the file holds: the state a request that cannot be kept goes
    // back to.
    QByteArray m_keptState;
};
