/*
 * Answers drive commands from a node table in memory. A request is taken under the mutex, answered
 * by a scripted override or by the table, written to the state file if it changed something,
 * logged, and then replied to or held. Two tables carry the state: entries maps an id to its node,
 * and bySequence orders the same ids by latest change, which is what paged listing walks. Every
 * change to a node goes through store(), which keeps the two in step. Signals and replies are
 * given only after the mutex is released, since it is not recursive and a receiver may call back
 * in.
 */
#include "driveserver.h"

#include "drive.pb.h"
#include "drivefile.pb.h"
#include "drivenotif.pb.h"

#include "util.h"
#include "wholefile.h"

#include <QDataStream>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QLoggingCategory>
#include <QMultiHash>
#include <QSet>
#include <QUuid>

#include <map>
#include <optional>

Q_LOGGING_CATEGORY(lcDriveServer, "driveserver")

namespace {

enum Command {
    CreateIds = 311,
    CreateNodes = 312,
    DeleteNodes = 313,
    MoveNodes = 314,
    ListNodes = 315,
    UpdateNode = 316,
};

// Only Folder and File are accepted from a create request; Root and Trash belong to the two nodes
// the constructor makes.
enum NodeType { Root = 0, Folder = 1, File = 2, Trash = 3 };

// The most ids one 311 request may ask for.
constexpr int g_maxIdCount = 1000;
// A parent chain longer than this is a cycle in the table.
constexpr int g_maxDepth = 100000;
// A folder whose path (root included) is longer than this takes no
// sub-folder; a move or create that would need one is out of level.
constexpr int g_maxFolderPath = 8;
constexpr int g_outOfLevel = 22001;

// Code 0 means success, so a handler with nothing to return gives back a default Answer. Any other
// code counts as a refusal and is not followed by a write of the state.
struct Answer
{
    int code = 0;
    QByteArray data;
};

Answer error(const char* text)
{
    return {400, QByteArray(text)};
}

// The buffer may start uninitialized because it is sized by ByteSizeLong() and SerializeToArray
// then fills that many bytes.
template<typename Message>
QByteArray serialized(const Message& message)
{
    QByteArray bytes(qsizetype(message.ByteSizeLong()), Qt::Uninitialized);
    message.SerializeToArray(bytes.data(), int(bytes.size()));
    return bytes;
}

template<typename Message>
bool parse(Message* message, const QByteArray& bytes)
{
    return message->ParseFromArray(bytes.constData(), int(bytes.size()));
}

QString idOf(const std::string& id)
{
    return QString::fromStdString(id);
}

} // namespace

// The finished answer is kept beside the callback. Holding delays only the reply: the request has
// already taken effect on the tables.
struct DriveServerHeldReply
{
    int command = 0;
    Answer answer;
    RequestTransport::Reply reply;
};

class DriveServer::Private
{
public:
    // A node with its place in the order of changes. The sequence is also the node's key in
    // bySequence, so the two must change together.
    struct Entry
    {
        parlo::DriveNode node;
        qint64 sequence = 0;
    };

    // Root and trash are ordinary entries without a parent, made first: on a new server they get
    // id numbers 1 and 2 and sequences 1 and 2. Their empty parent id is what ends an upward walk
    // in isWithin().
    Private()
        : prefix(QUuid::createUuid().toString(QUuid::Id128).left(8))
    {
        rootId = newId();
        trashId = newId();
        parlo::DriveNode root;
        root.set_node_id(rootId.toStdString());
        root.set_node_type(Root);
        root.set_create_time(now());
        root.set_update_time(root.create_time());
        store(root);
        parlo::DriveNode trash = root;
        trash.set_node_id(trashId.toStdString());
        trash.set_node_type(Trash);
        store(trash);
    }

    static qint64 now() { return QDateTime::currentMSecsSinceEpoch(); }

    // The number is padded to six digits, so prefix 1a2b3c4d with lastId at 6 gives
    // 1a2b3c4d-000007; larger numbers just grow longer. Both prefix and lastId are part of the
    // saved state, so numbering goes on after a restart instead of handing out an id twice.
    QString newId() { return QStringLiteral("%1-%2").arg(prefix).arg(++lastId, 6, 10, QLatin1Char('0')); }

    // Stores the node as the latest change.
    void store(const parlo::DriveNode& node)
    {
        const QString id = idOf(node.node_id());
        auto it = entries.find(id);
        // The old position must go before the new one is added, so that a node appears once in
        // bySequence, at its latest change. With root at 1 and trash at 2, storing root again
        // leaves trash at 2 and root at 3, and a list from 0 gives trash first.
        if (it != entries.end())
            bySequence.erase(it->sequence);
        Entry& entry = entries[id];
        entry.node = node;
        entry.sequence = ++lastSequence;
        bySequence.emplace(entry.sequence, id);
    }

    // Null for an unknown id as well as for a node deleted for good, whose entry stays in the
    // table. A node in the trash is still live. The pointer leads into entries, so callers copy
    // the node before they change and store it.
    const parlo::DriveNode* live(const QString& id) const
    {
        const auto it = entries.constFind(id);
        return it == entries.constEnd() || it->node.deleted() ? nullptr : &it->node;
    }

    // The trash is left out on purpose: nodes get there through command 313, which also sets the
    // recycled time, and not by a create or a move.
    static bool holdsChildren(const parlo::DriveNode& node)
    {
        return node.node_type() == Root || node.node_type() == Folder;
    }

    bool isSpecial(const QString& id) const { return id == rootId || id == trashId; }

    // Elements of the node's path, root (or trash) included; parents may be
    // looked up in a batch first. 0 when the chain breaks.
    int pathLength(const QString& id, const QHash<QString, QString>& batchParents = {}) const
    {
        // Walks upward and counts the starting node as 1. For root > A > B, the length of B is 3:
        // B at 1, A at 2, root at 3. The batch is asked before the table because its nodes are not
        // stored yet.
        QString current = id;
        for (int length = 1; length < g_maxDepth; ++length) {
            if (isSpecial(current))
                return length;
            const auto inBatch = batchParents.constFind(current);
            if (inBatch != batchParents.constEnd()) {
                current = inBatch.value();
                continue;
            }
            const parlo::DriveNode* node = live(current);
            if (!node)
                return 0;
            current = idOf(node->parent_id());
        }
        return 0;
    }

    // Levels of folders a node brings along: 1 for an empty folder, 0 for
    // a file.
    int folderHeight(const QString& id) const
    {
        const parlo::DriveNode* node = live(id);
        if (!node || node->node_type() != Folder)
            return 0;
        // Only folders enter the map, since files add no level. The map is built anew from the
        // whole table on each call, so the cost grows with the table and not with the folder.
        QMultiHash<QString, QString> children;
        for (auto it = entries.constBegin(); it != entries.constEnd(); ++it) {
            if (!it->node.deleted() && it->node.node_type() == Folder)
                children.insert(idOf(it->node.parent_id()), it.key());
        }
        int height = 1;
        // Each pending folder carries its own level, and the deepest one seen is the result: a
        // folder holding a folder that holds another gives 3.
        QList<std::pair<QString, int>> pending{{id, 1}};
        while (!pending.isEmpty()) {
            const auto [folder, level] = pending.takeLast();
            height = std::max(height, level);
            for (const QString& child : children.values(folder))
                pending.append({child, level + 1});
        }
        return height;
    }

    // Bytes of the stored files the nodes name, each file once.
    qint64 storedBytes(const QList<parlo::DriveNode>& nodes) const
    {
        // Without a file store there are no sizes to look up, so files count as empty and the
        // quota check sees 0 new bytes.
        if (fileStore.isEmpty())
            return 0;
        QSet<QString> counted;
        qint64 bytes = 0;
        for (const parlo::DriveNode& node : nodes) {
            for (const std::string& rawId : node.file_ids()) {
                const QString fileId = idOf(rawId);
                if (fileId.isEmpty() || counted.contains(fileId))
                    continue;
                counted.insert(fileId);
                // QFileInfo gives size 0 for a file that does not exist, so a node naming a file
                // not in the store adds nothing.
                bytes += QFileInfo(QDir(fileStore).filePath(Util::safeFileName(fileId))).size();
            }
        }
        return bytes;
    }

    // True when node lies at or below ancestor.
    bool isWithin(const QString& node, const QString& ancestor) const
    {
        QString id = node;
        // The walk ends at an empty parent id, which root and trash have, or at the depth limit if
        // the parents form a cycle. The node itself counts as within, so moving a folder onto
        // itself is caught too.
        for (int depth = 0; !id.isEmpty() && depth < g_maxDepth; ++depth) {
            if (id == ancestor)
                return true;
            const parlo::DriveNode* current = live(id);
            if (!current)
                return false;
            id = idOf(current->parent_id());
        }
        return false;
    }

    // Parent id to the ids of its live children.
    QMultiHash<QString, QString> liveChildren() const
    {
        QMultiHash<QString, QString> children;
        for (auto it = entries.constBegin(); it != entries.constEnd(); ++it) {
            if (!it->node.deleted())
                children.insert(idOf(it->node.parent_id()), it.key());
        }
        return children;
    }

    // Gives the ids below the node, without the node itself, each parent before its children. The
    // seen set keeps the walk finite even when parent ids form a cycle, which addNode() could
    // store because it does not check parents.
    static QStringList liveDescendants(const QString& id, const QMultiHash<QString, QString>& children)
    {
        QStringList found;
        QStringList pending{id};
        QSet<QString> seen{id};
        while (!pending.isEmpty()) {
            const QString parent = pending.takeLast();
            for (const QString& child : children.values(parent)) {
                if (!seen.contains(child)) {
                    seen.insert(child);
                    found.append(child);
                    pending.append(child);
                }
            }
        }
        return found;
    }

    // Runs with the server's mutex held. Each handler checks its request completely before the
    // first store(), so a refusal leaves the tables as they were.
    Answer answer(int command, const QByteArray& data)
    {
        switch (command) {
        case CreateIds:
            return createIds(data);
        case CreateNodes:
            return createNodes(data);
        case DeleteNodes:
            return deleteNodes(data);
        case MoveNodes:
            return moveNodes(data);
        case ListNodes:
            return listNodes(data);
        case UpdateNode:
            return updateNode(data);
        default:
            return {404, QByteArrayLiteral("unknown command")};
        }
    }

    Answer createIds(const QByteArray& data)
    {
        parlo::file::CreateDriveIDReq request;
        if (!parse(&request, data))
            return error("bad request");
        // 1 to 1000 ids are accepted; 0 and 1001 are both refused. Ids are only counted here, not
        // reserved in entries: a create later needs an id that is unused, not one that came from
        // this command.
        if (request.count() < 1 || request.count() > g_maxIdCount)
            return error("bad id count");
        parlo::file::CreateDriveIDResp response;
        for (int i = 0; i < request.count(); ++i)
            response.add_ids(newId().toStdString());
        return {0, serialized(response)};
    }

    Answer createNodes(const QByteArray& data)
    {
        parlo::file::CreateDriveNodeReq request;
        if (!parse(&request, data))
            return error("bad request");
        if (request.drive_nodes_size() == 0)
            return error("no nodes");
        // Contents are sealed with keys that only the device messages carry
        // to the account's devices; without them nobody could open them.
        if (request.device_messages_size() == 0)
            return error("node keys missing");
        // The batch is checked whole before anything is stored: a parent
        // may come earlier in the same batch.
        QHash<QString, int> batchTypes;
        QHash<QString, QString> batchParents;
        for (const parlo::DriveNode& node : request.drive_nodes()) {
            const QString id = idOf(node.node_id());
            if (id.isEmpty())
                return error("node id is empty");
            // Entries keep nodes deleted for good, so their ids stay taken. The second test
            // catches an id used twice within this batch.
            if (entries.contains(id) || batchTypes.contains(id))
                return error("node id exists");
            if (node.node_type() != Folder && node.node_type() != File)
                return error("bad node type");
            const QString parentId = idOf(node.parent_id());
            const parlo::DriveNode* parent = live(parentId);
            // File is the default for an id the batch does not know, so an unknown parent fails
            // the same way as a parent that is a file. A child listed before its parent fails too,
            // because only earlier nodes of the batch are known.
            const bool parentHoldsChildren = parent ? holdsChildren(*parent)
                                                    : batchTypes.value(parentId, File) == Folder;
            if (!parentHoldsChildren)
                return error("parent not found");
            // A parent at length 8 takes a sub-folder, which then lies at 9; a parent at 9 does
            // not. Files are not tested, so they may be created in a folder at the deepest level.
            if (node.node_type() == Folder && pathLength(parentId, batchParents) > g_maxFolderPath)
                return {g_outOfLevel, QByteArrayLiteral("out of level")};
            batchTypes.insert(id, node.node_type());
            batchParents.insert(id, parentId);
        }
        // Counted only after every node has passed, and added to the used bytes only if the whole
        // batch fits. With a total of 100 and 90 used, 10 new bytes are accepted and 11 are
        // refused.
        const qint64 bytes = storedBytes({request.drive_nodes().begin(), request.drive_nodes().end()});
        if (quota && quota->used() + bytes > quota->total())
            return error("no enough space");
        if (quota)
            quota->set_used(quota->used() + bytes);
        for (parlo::DriveNode node : request.drive_nodes()) {
            // A new node starts live and outside the trash whatever the request says; its other
            // fields are stored as sent.
            node.set_deleted(false);
            node.set_recycled_time(0);
            store(node);
        }
        return {};
    }

    Answer deleteNodes(const QByteArray& data)
    {
        parlo::file::DeleteDriveNodesReq request;
        if (!parse(&request, data))
            return error("bad request");
        if (request.node_ids_size() == 0)
            return error("no nodes");
        // Checked in a pass of its own, so an empty id late in the list refuses the request before
        // any earlier id is deleted.
        for (const std::string& rawId : request.node_ids()) {
            if (rawId.empty())
                return error("node id is empty");
        }
        const qint64 time = now();
        // Built once per request: a request may name many folders.
        const QMultiHash<QString, QString> children = request.permanent() ? liveChildren() : QMultiHash<QString, QString>();
        // Unknown and already deleted ids are skipped: a delete is repeated
        // safely.
        for (const std::string& rawId : request.node_ids()) {
            const QString id = idOf(rawId);
            const parlo::DriveNode* current = live(id);
            if (!current || isSpecial(id))
                continue;
            if (request.permanent()) {
                // The map shows the tree as it was before the request. If B lies in A and the
                // request names B and then A, B is still found below A and is skipped by the live
                // check. The folder itself is stored last, so its deletion gets a later sequence
                // than those of its descendants.
                QStringList gone = liveDescendants(id, children);
                gone.append(id);
                for (const QString& descendant : std::as_const(gone)) {
                    // Gone already through an earlier id of this request.
                    if (!live(descendant))
                        continue;
                    parlo::DriveNode node = *live(descendant);
                    node.set_deleted(true);
                    // The later of the two times is kept, so a node stamped ahead of this clock
                    // does not go back: with 500 stored and the clock at 400, it stays 500.
                    node.set_update_time(std::max<qint64>(node.update_time(), time));
                    store(node);
                }
            } else if (current->recycled_time() == 0) {
                parlo::DriveNode node = *current;
                node.set_parent_id(trashId.toStdString());
                node.set_recycled_time(time);
                node.set_update_time(std::max<qint64>(node.update_time(), time));
                store(node);
            }
        }
        return {};
    }

    Answer moveNodes(const QByteArray& data)
    {
        parlo::file::MoveDriveNodesReq request;
        if (!parse(&request, data))
            return error("bad request");
        const QString targetId = idOf(request.target_id());
        if (targetId.isEmpty() || request.node_ids_size() == 0)
            return error("no nodes");
        const parlo::DriveNode* target = live(targetId);
        if (!target || !holdsChildren(*target))
            return error("target not found");
        for (const std::string& rawId : request.node_ids()) {
            const QString id = idOf(rawId);
            if (!live(id) || isSpecial(id))
                return error("node not found");
            // Asks whether the target lies at or below the moved node. Such a move would cut the
            // subtree off from the root and close a cycle.
            if (isWithin(targetId, id))
                return error("cannot move a folder into itself");
        }
        // One length serves all the nodes: none of them is an ancestor of the target, as checked
        // above, so moving them does not change the target's own path.
        const int targetLength = pathLength(targetId);
        for (const std::string& rawId : request.node_ids()) {
            // The deepest folder brought along may end at length 9. Into a target at 8, a folder
            // of height 1 fits (8 + 1 = 9), while one holding a sub-folder does not (8 + 2 = 10).
            if (targetLength > g_maxFolderPath
                || targetLength + folderHeight(idOf(rawId)) > g_maxFolderPath + 1)
                return {g_outOfLevel, QByteArrayLiteral("out of level")};
        }
        const qint64 time = now();
        for (const std::string& rawId : request.node_ids()) {
            // Each node is looked up and copied anew, so an id named twice is simply stored twice.
            // Clearing the recycled time is what takes a node out of the trash when it is moved
            // back to a folder.
            parlo::DriveNode node = *live(idOf(rawId));
            node.set_parent_id(request.target_id());
            node.set_recycled_time(0);
            node.set_update_time(std::max<qint64>(node.update_time(), time));
            store(node);
        }
        return {};
    }

    Answer listNodes(const QByteArray& data)
    {
        parlo::file::ListDriveNodesReq request;
        if (!parse(&request, data))
            return error("bad request");
        parlo::file::ListDriveNodesResp response;
        qint64 offset = request.offset();
        // Starts at the first change after the offset. With sequences 1, 2 and 5 and a page size
        // of 2, offset 0 gives 1 and 2, returns offset 2 and has more; offset 2 then gives 5 and
        // is done. Nodes deleted for good are listed too, which is how a client learns of the
        // deletion. An empty page returns the offset it was asked with.
        auto it = bySequence.upper_bound(offset);
        for (int rows = 0; it != bySequence.end() && rows < pageSize; ++it, ++rows) {
            *response.add_drive_nodes() = entries.constFind(it->second)->node;
            offset = it->first;
        }
        response.set_offset(offset);
        response.set_has_more(it != bySequence.end());
        if (quota)
            *response.mutable_quota() = *quota;
        return {0, serialized(response)};
    }

    Answer updateNode(const QByteArray& data)
    {
        parlo::file::UpdateDriveNodeReq request;
        if (!parse(&request, data))
            return error("bad request");
        const parlo::DriveNode* current = live(idOf(request.node_id()));
        if (!current)
            return error("node not found");
        // The request carries one field at a time, and content is the only one handled here; any
        // other, or none, is refused.
        if (request.field_case() != parlo::file::UpdateDriveNodeReq::kContent)
            return error("nothing to update");
        parlo::DriveNode node = *current;
        node.set_content(request.content());
        // The time comes from the request here, not from the server's clock, but it still cannot
        // move the stored one back.
        node.set_update_time(std::max<qint64>(node.update_time(), request.update_time()));
        store(node);
        return {};
    }

    // The tables, in a file of its own: a tag, a version, then the fields.
    static constexpr quint32 StateTag = 0x50445356; // "PDSV"
    static constexpr quint32 StateVersion = 1;

    // The order and types of these fields must match what restore() reads; a change to either
    // needs a new StateVersion. The stream version is fixed so that the encoding does not follow
    // the Qt version in use. Page size, file store, request log, held replies and overrides are
    // not saved.
    QByteArray state() const
    {
        QByteArray bytes;
        QDataStream out(&bytes, QIODevice::WriteOnly);
        out.setVersion(QDataStream::Qt_6_0);
        out << StateTag << StateVersion << prefix << lastId << lastSequence << rootId << trashId
            << bool(quota) << qint64(quota ? quota->total() : 0) << qint64(quota ? quota->used() : 0)
            << quint32(bySequence.size());
        for (const auto& [sequence, id] : bySequence)
            out << sequence << serialized(entries.constFind(id)->node);
        return bytes;
    }

    // Replaces the tables with the saved ones; false, and nothing changed,
    // when the bytes are not a whole, consistent state.
    bool restore(const QByteArray& bytes, QString* error)
    {
        QDataStream in(bytes);
        in.setVersion(QDataStream::Qt_6_0);
        quint32 tag = 0;
        quint32 version = 0;
        in >> tag >> version;
        if (tag != StateTag) {
            *error = QStringLiteral("not a drive server state file");
            return false;
        }
        if (version != StateVersion) {
            *error = QStringLiteral("state file version %1, this server reads %2").arg(version).arg(StateVersion);
            return false;
        }
        QString savedPrefix, savedRoot, savedTrash;
        qint64 savedLastId = 0, savedLastSequence = 0, total = 0, used = 0;
        bool hasQuota = false;
        quint32 count = 0;
        in >> savedPrefix >> savedLastId >> savedLastSequence >> savedRoot >> savedTrash >> hasQuota >> total >> used
            >> count;
        QHash<QString, Entry> savedEntries;
        std::map<qint64, QString> savedBySequence;
        // The count comes from the file, so the loop also stops at the first failed read; a count
        // larger than the data ends there and is reported as cut short.
        for (quint32 i = 0; i < count && in.status() == QDataStream::Ok; ++i) {
            Entry entry;
            QByteArray node;
            in >> entry.sequence >> node;
            if (in.status() != QDataStream::Ok)
                break;
            // A record that does not parse gets an empty id and is refused with the other bad
            // ones. Sequences must be unique and lie within 1 to the saved last one: store()
            // continues from that number, so a higher one could collide with a later change.
            const QString id = parse(&entry.node, node) ? idOf(entry.node.node_id()) : QString();
            if (id.isEmpty() || savedEntries.contains(id) || entry.sequence < 1 || entry.sequence > savedLastSequence
                || savedBySequence.count(entry.sequence)) {
                *error = QStringLiteral("damaged: a bad node record");
                return false;
            }
            savedBySequence.emplace(entry.sequence, id);
            savedEntries.insert(id, entry);
        }
        if (in.status() != QDataStream::Ok || !in.atEnd()) {
            *error = QStringLiteral("damaged: cut short or with bytes to spare");
            return false;
        }
        // Root and trash must be among the nodes, because path walks end at their ids and deletes
        // put nodes under the trash.
        if (savedPrefix.isEmpty() || savedLastId < 0 || !savedEntries.contains(savedRoot)
            || !savedEntries.contains(savedTrash)) {
            *error = QStringLiteral("damaged: no root or trash node");
            return false;
        }
        prefix = savedPrefix;
        lastId = savedLastId;
        lastSequence = savedLastSequence;
        rootId = savedRoot;
        trashId = savedTrash;
        // Reset first, so that a quota set before the restore does not survive a state that has
        // none.
        quota.reset();
        if (hasQuota) {
            quota.emplace();
            quota->set_total(total);
            quota->set_used(used);
        }
        entries = std::move(savedEntries);
        bySequence = std::move(savedBySequence);
        return true;
    }

    bool holds(int command) const
    {
        return heldCommands.contains(AllCommands) || heldCommands.contains(command);
    }

    QString prefix;
    qint64 lastId = 0;
    qint64 lastSequence = 0;
    QString rootId;
    QString trashId;
    int pageSize = 100;
    QString fileStore;
    std::optional<parlo::DriveQuota> quota;
    QHash<QString, Entry> entries;
    std::map<qint64, QString> bySequence;

    QList<Request> requests;
    QList<int> heldCommands;
    QList<DriveServerHeldReply> held;
    // Scripted answers in the order they were added; each is used once, by the next request of its
    // command.
    QList<std::pair<int, Answer>> overrides;
};

DriveServer::DriveServer(QObject* parent)
    : QObject(parent)
    , d(std::make_unique<Private>())
{
}

DriveServer::~DriveServer()
{
    // The list is taken out under the lock and answered after it, so a callback that asks the
    // server something does not wait on a mutex its own thread holds.
    QList<DriveServerHeldReply> held;
    {
        QMutexLocker locker(&m_mutex);
        held.swap(d->held);
    }
    for (const DriveServerHeldReply& entry : std::as_const(held))
        entry.reply(-1, QByteArrayLiteral("connection closed"));
}

void DriveServer::request(int command, const QByteArray& data, Reply reply)
{
    Answer answer;
    bool hold = false;
    {
        QMutexLocker locker(&m_mutex);
        // The first match is taken, so several overrides of one command are used up in the order
        // they were given. An override skips both the handler and the write of the state, but the
        // request is still logged and can still be held.
        const auto scripted = std::find_if(d->overrides.begin(), d->overrides.end(),
                                           [command](const auto& entry) { return entry.first == command; });
        if (scripted != d->overrides.end()) {
            answer = scripted->second;
            d->overrides.erase(scripted);
        } else {
            answer = d->answer(command, data);
            // Lists change nothing, and neither does a refusal.
            if (answer.code == 0 && command != ListNodes) {
                // Handing out ids is written as well, since it advances lastId. On a failed write
                // the tables are already back at the kept state, and the 500 replaces the success,
                // so the caller never hears of a change that was undone.
                if (const QString failure = keepState(); !failure.isEmpty())
                    answer = {500, QStringLiteral("the server cannot keep its state: %1").arg(failure).toUtf8()};
            }
        }
        d->requests.append({command, data, answer.code});
        hold = d->holds(command);
        if (hold)
            d->held.append({command, answer, reply});
    }
    // The signal comes before the reply, on the sending thread. A held reply is given later, on
    // the thread that calls releaseReplies().
    emit requestReceived(command);
    if (!hold && reply)
        reply(answer.code, answer.data);
}

// Follows the same path as request() after the answer is known, without touching the tables or
// using up an override.
void DriveServer::refuse(int command, const QByteArray& request, int code, const QByteArray& data, Reply reply)
{
    bool hold = false;
    {
        QMutexLocker locker(&m_mutex);
        d->requests.append({command, request, code});
        hold = d->holds(command);
        if (hold)
            d->held.append({command, Answer{code, data}, reply});
    }
    emit requestReceived(command);
    if (!hold && reply)
        reply(code, data);
}

QString DriveServer::rootId() const
{
    QMutexLocker locker(&m_mutex);
    return d->rootId;
}

QString DriveServer::trashId() const
{
    QMutexLocker locker(&m_mutex);
    return d->trashId;
}

void DriveServer::setPageSize(int rows)
{
    QMutexLocker locker(&m_mutex);
    d->pageSize = std::max(1, rows);
}

void DriveServer::setQuota(qint64 total, qint64 used)
{
    QMutexLocker locker(&m_mutex);
    parlo::DriveQuota quota;
    quota.set_total(total);
    quota.set_used(used);
    d->quota = quota;
}

void DriveServer::setFileStore(const QString& path)
{
    QMutexLocker locker(&m_mutex);
    d->fileStore = path;
}

// Stores the node as a new change, so the next list shows it; a known id is overwritten. The state
// file is not written here; the node reaches it with the next request that is kept.
bool DriveServer::addNode(const parlo::DriveNode& node)
{
    if (node.node_id().empty())
        return false;
    QMutexLocker locker(&m_mutex);
    d->store(node);
    return true;
}

bool DriveServer::node(const QString& nodeId, parlo::DriveNode* out) const
{
    QMutexLocker locker(&m_mutex);
    const auto it = d->entries.constFind(nodeId);
    if (it == d->entries.constEnd())
        return false;
    if (out)
        *out = it->node;
    return true;
}

int DriveServer::liveNodeCount() const
{
    QMutexLocker locker(&m_mutex);
    return int(std::count_if(d->entries.cbegin(), d->entries.cend(),
                             [](const Private::Entry& entry) { return !entry.node.deleted(); }));
}

QStringList DriveServer::liveNodeIds() const
{
    QMutexLocker locker(&m_mutex);
    QStringList ids;
    for (auto it = d->entries.cbegin(); it != d->entries.cend(); ++it) {
        if (!it->node.deleted())
            ids.append(it.key());
    }
    return ids;
}

qint64 DriveServer::lastOffset() const
{
    QMutexLocker locker(&m_mutex);
    return d->lastSequence;
}

void DriveServer::holdReplies(int command)
{
    QMutexLocker locker(&m_mutex);
    if (!d->heldCommands.contains(command))
        d->heldCommands.append(command);
}

int DriveServer::releaseReplies(int command)
{
    // Replies are collected under the lock and called after it, so a callback may send its next
    // request at once.
    QList<DriveServerHeldReply> released;
    {
        QMutexLocker locker(&m_mutex);
        if (command == AllCommands) {
            d->heldCommands.clear();
            released.swap(d->held);
        } else {
            d->heldCommands.removeAll(command);
            // Erasing gives the next position, so the loop only steps forward itself when nothing
            // was removed. Replies of other commands stay held in their order.
            for (auto it = d->held.begin(); it != d->held.end();) {
                if (it->command == command) {
                    released.append(*it);
                    it = d->held.erase(it);
                } else {
                    ++it;
                }
            }
        }
    }
    for (const DriveServerHeldReply& entry : std::as_const(released)) {
        if (entry.reply)
            entry.reply(entry.answer.code, entry.answer.data);
    }
    return int(released.size());
}

int DriveServer::heldReplyCount() const
{
    QMutexLocker locker(&m_mutex);
    return int(d->held.size());
}

void DriveServer::overrideNextReply(int command, int code, const QByteArray& data)
{
    QMutexLocker locker(&m_mutex);
    d->overrides.append({command, Answer{code, data}});
}

QList<DriveServer::Request> DriveServer::requests() const
{
    QMutexLocker locker(&m_mutex);
    return d->requests;
}

QList<QByteArray> DriveServer::requestsOf(int command) const
{
    QMutexLocker locker(&m_mutex);
    QList<QByteArray> list;
    for (const Request& request : std::as_const(d->requests)) {
        if (request.command == command)
            list.append(request.data);
    }
    return list;
}

int DriveServer::requestCount(int command) const
{
    QMutexLocker locker(&m_mutex);
    if (command == AllCommands)
        return int(d->requests.size());
    return int(std::count_if(d->requests.cbegin(), d->requests.cend(),
                             [command](const Request& request) { return request.command == command; }));
}

int DriveServer::refusalCount(int command) const
{
    QMutexLocker locker(&m_mutex);
    return int(std::count_if(d->requests.cbegin(), d->requests.cend(), [command](const Request& request) {
        return request.code != 0 && (command == AllCommands || request.command == command);
    }));
}

void DriveServer::clearRequests()
{
    QMutexLocker locker(&m_mutex);
    d->requests.clear();
}

// An existing file wins over the tables in memory, root and trash included, so ids read from
// rootId() or trashId() before this call may no longer be valid. An empty reason marks success all
// the way through.
bool DriveServer::keepStateIn(const QString& filePath, QString* error)
{
    QString reason;
    QMutexLocker locker(&m_mutex);
    QFile file(filePath);
    QByteArray bytes;
    if (file.exists()) {
        if (!file.open(QIODevice::ReadOnly))
            reason = file.errorString();
        else if (bytes = file.readAll(); file.error() != QFileDevice::NoError)
            reason = file.errorString();
        else
            d->restore(bytes, &reason);
    } else {
        bytes = d->state();
        if (const QString failure = WholeFile::write(filePath, bytes); !failure.isEmpty())
            reason = filePath + QStringLiteral(": ") + failure;
    }
    if (!reason.isEmpty()) {
        if (error)
            *error = reason;
        return false;
    }
    // Set only on success, so after a failure the server goes on with the state file it had
    // before, or with none.
    m_stateFile = filePath;
    m_keptState = bytes;
    return true;
}

// Called after a handler has already changed the tables, with the whole state written each time.
// The kept bytes are updated only after a successful write, so they match the file and can undo
// the latest change.
QString DriveServer::keepState()
{
    if (m_stateFile.isEmpty())
        return QString();
    const QByteArray bytes = d->state();
    const QString failure = WholeFile::write(m_stateFile, bytes);
    if (failure.isEmpty()) {
        m_keptState = bytes;
        return QString();
    }
    // The kept bytes came from state() or from a file that restore() accepted, so the message is
    // not looked at; the write failure is what gets reported.
    QString ignored;
    d->restore(m_keptState, &ignored);
    qCWarning(lcDriveServer).noquote() << "cannot keep the server's state:" << m_stateFile << failure;
    return m_stateFile + QStringLiteral(": ") + failure;
}

QByteArray DriveServer::push(const QStringList& nodeIds)
{
    QByteArray bytes;
    {
        QMutexLocker locker(&m_mutex);
        parlo::notif::DriveNodeUpdatedNotif notif;
        // Nodes go out in the order asked for, and deleted ones are included, so a deletion can be
        // pushed as well.
        for (const QString& id : nodeIds) {
            const auto it = d->entries.constFind(id);
            if (it != d->entries.constEnd())
                *notif.add_drive_nodes() = it->node;
        }
        if (d->quota)
            *notif.mutable_quota() = *d->quota;
        bytes = serialized(notif);
    }
    // Emitted after the lock is released, from bytes that are already complete, so a receiver may
    // call the server and a change made meanwhile does not alter this push.
    emit nodesPushed(bytes);
    return bytes;
}
