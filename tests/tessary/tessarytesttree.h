#pragma once

// A drive that has met its server before: folders and files stored in the
// account's store and on the local drive server under the same ids, each
// sealed with its own node key, files with their bytes in the file service.
#include "tessarytestmanager.h"

#include <QDir>
#include <QHash>

struct TreeNode
{
    qint64 localId = 0;
    qint64 parent = 1;
    QString name;
    int type = TessaryDefine::Node_File;
    bool starred = false;
    // A file without a source record (its content never opened).
    bool noRecord = false;
};

inline QString seededId(qint64 localId)
{
    return QStringLiteral("seed-%1").arg(localId);
}

inline QString seededFileId(qint64 localId)
{
    return QStringLiteral("file-%1").arg(localId);
}

// Nodes in parent-first order.
inline void seedTree(ManagedDrive& drive, const QList<TreeNode>& nodes, qint64 time = 1700000000000)
{
    drive.seedSpecialRows();
    QHash<qint64, QString> ids{{1, drive.server().rootId()}, {2, drive.server().trashId()}};
    QList<storage::TessaryInfo> rows;
    for (const TreeNode& seed : nodes) {
        const QString id = seededId(seed.localId);
        ids.insert(seed.localId, id);
        storage::TessaryInfo row;
        row.localId = seed.localId;
        row.localParentId = seed.parent;
        row.nodeId = id;
        row.name = seed.name;
        row.nodeType = seed.type;
        row.starred = seed.starred;
        row.syncState = TessaryDefine::SyncState_Finished;
        row.createTime = time;
        row.updateTime = time + seed.localId;
        QByteArray plain;
        if (seed.type == TessaryDefine::Node_Folder) {
            row.fileType = TessaryDefine::File_Folder;
            parlo::DriveFolder content;
            content.set_name(seed.name.toStdString());
            content.set_starred(seed.starred);
            plain = messageBytes(content);
        } else {
            row.fileType = TessaryNode::fileTypeOfSuffix(TessaryNode::getFileSuffix(seed.name));
            parlo::DriveFile content;
            content.set_name(seed.name.toStdString());
            content.set_starred(seed.starred);
            if (!seed.noRecord) {
                const QByteArray bytes = "bytes of " + seed.name.toUtf8();
                writeFile(QDir(drive.ferrel()->fileServicePath()).filePath(seededFileId(seed.localId)), bytes);
                parlo::FileInfo* source = content.mutable_source();
                source->set_file_id(seededFileId(seed.localId).toStdString());
                source->set_size(bytes.size());
                source->set_aes_key(std::string(32, 'k'));
                row.size = bytes.size();
            }
            plain = messageBytes(content);
        }
        row.content = plain;
        rows.append(row);

        parlo::DriveNode pb;
        pb.set_node_id(id.toStdString());
        pb.set_parent_id(ids.value(seed.parent).toStdString());
        pb.set_node_type(seed.type);
        pb.set_create_time(row.createTime);
        pb.set_update_time(row.updateTime);
        QByteArray cipher;
        drive.account()->encrypt(cipher, plain, id, 4);
        pb.set_content(cipher.toStdString());
        drive.server().addNode(pb);
    }
    QVERIFY(drive.store().save(rows));
}

// Starts the drive and waits until the server's first list is merged and
// the start's resume runs are done, so that neither a stale list nor a late
// resume lands on top of what a test does next.
inline void startListed(ManagedDrive& drive)
{
    const qint64 offset = drive.server().lastOffset();
    drive.start();
    QTRY_COMPARE_WITH_TIMEOUT(drive.manager->getTessaryDao()->listNodeOffset(), offset, 60000);
    QVERIFY(drive.waitForResume());
}

// What the server holds for a node, opened with the node's key.
inline QString serverName(ManagedDrive& drive, const QString& nodeId)
{
    parlo::DriveNode node;
    if (!drive.server().node(nodeId, &node))
        return QStringLiteral("<unknown>");
    QByteArray plain;
    if (!drive.account()->decrypt(plain, QByteArray::fromStdString(node.content()), nodeId, 4))
        return QStringLiteral("<no key>");
    if (node.node_type() == TessaryDefine::Node_Folder)
        return QString::fromStdString(parsedMessage<parlo::DriveFolder>(plain).name());
    return QString::fromStdString(parsedMessage<parlo::DriveFile>(plain).name());
}

inline QString serverParent(ManagedDrive& drive, const QString& nodeId)
{
    parlo::DriveNode node;
    drive.server().node(nodeId, &node);
    return QString::fromStdString(node.parent_id());
}

template<typename Message>
QList<Message> requestsOf(const DriveServer& server, int command)
{
    QList<Message> list;
    for (const QByteArray& bytes : server.requestsOf(command))
        list.append(parsedMessage<Message>(bytes));
    return list;
}

inline QStringList idsOf(const google::protobuf::RepeatedPtrField<std::string>& ids)
{
    QStringList list;
    for (const std::string& id : ids)
        list.append(QString::fromStdString(id));
    return list;
}
