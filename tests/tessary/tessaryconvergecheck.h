/*
 * Rebuilds the server's tree from its table and compares it with what the drive's two pages show.
 * serverNodes copies the live nodes, follows the parents of each and opens its content with the
 * account. Checker lets the drive settle, takes that snapshot, walks both pages into one map keyed
 * by server id, and then compares in both directions. Both walks have to come before the
 * comparison, since a node missing from the map counts as not shown.
 */
#pragma once

// Whether a settled drive shows what its server holds. The tests and the
// merge's fuzz target share it: a list of differences, empty when they agree.
//   Every live server node below the root or the trash is shown on the
//   my-drive or trash page, in the folder with the server's parent id, with
//   the server's name, star and trash state.
//   Every node shown has a server id the server holds live.
//   Nothing shown still waits for the server.
#include "tessarytesttree.h"
#include "tessarytreecheck.h"

#include "drivefile.pb.h"

#include <QHash>

namespace ConvergeCheck {

struct ServerNode
{
    QString parentId;
    QString name;
    bool starred = false;
    bool inTrash = false;
};

// The server's live nodes below its root or trash, by id, opened with the
// account's keys.
inline QHash<QString, ServerNode> serverNodes(ManagedDrive& drive)
{
    DriveServer& server = drive.server();
    QHash<QString, parlo::DriveNode> all;
    for (const QString& id : server.liveNodeIds()) {
        parlo::DriveNode node;
        if (server.node(id, &node))
            all.insert(id, node);
    }
    QHash<QString, ServerNode> reached;
    for (auto it = all.cbegin(); it != all.cend(); ++it) {
        if (it.key() == server.rootId() || it.key() == server.trashId())
            continue;
        // Up the parents to the root or the trash; a chain that ends
        // elsewhere (or loops) is reached by no device.
        QString up = QString::fromStdString(it->parent_id());
        // A recycled time on the node or on a folder above it puts it in the trash, even when the
        // chain ends at the root.
        bool inTrash = it->recycled_time() != 0;
        // With T under the trash and t.txt in T, up starts at T, one step makes it the trash and
        // the loop stops. The limit of 64 steps ends a loop of parents; up is then neither top
        // folder, and the node is left out below.
        for (int steps = 0; steps < 64 && up != server.rootId() && up != server.trashId(); ++steps) {
            const auto parent = all.constFind(up);
            if (parent == all.cend()) {
                up.clear();
                break;
            }
            inTrash = inTrash || parent->recycled_time() != 0;
            up = QString::fromStdString(parent->parent_id());
        }
        if (up != server.rootId() && up != server.trashId())
            continue;
        ServerNode node;
        node.parentId = QString::fromStdString(it->parent_id());
        node.inTrash = inTrash || up == server.trashId();
        QByteArray plain;
        // Content that does not open still leaves the node in the result, with an empty name and
        // no star, so a drive that shows it under some name is reported.
        if (drive.account()->decrypt(plain, QByteArray::fromStdString(it->content()), it.key(), 4)) {
            if (it->node_type() == TessaryDefine::Node_Folder) {
                const auto folder = parsedMessage<parlo::DriveFolder>(plain);
                node.name = QString::fromStdString(folder.name());
                node.starred = folder.starred();
            } else {
                const auto file = parsedMessage<parlo::DriveFile>(plain);
                node.name = QString::fromStdString(file.name());
                node.starred = file.starred();
            }
        }
        reached.insert(it.key(), node);
    }
    return reached;
}

// Good for one run: the shown nodes and the violations are not cleared, so a second run on the
// same object would add to the first. differences makes a fresh one per call.
class Checker
{
public:
    explicit Checker(ManagedDrive& drive)
        : m_drive(drive)
    {
    }

    QStringList run()
    {
        TreeCheck::settle(m_drive);
        const QHash<QString, ServerNode> server = serverNodes(m_drive);
        walk(m_drive.manager->getMyCloudHandler(), false);
        walk(m_drive.manager->getTrashHandler(), true);
        // The stored rows do not decide whether something is wrong. They only tell, in the message
        // for a node that is not shown, whether the drive's store has a row for it.
        const QHash<qint64, TreeCheck::StoredRow> rows = TreeCheck::storedRows(m_drive);
        QHash<QString, qint64> storedIds;
        for (const TreeCheck::StoredRow& row : rows)
            storedIds.insert(row.nodeId, row.localId);
        for (auto it = server.cbegin(); it != server.cend(); ++it) {
            const Shown shown = m_shown.value(it.key());
            if (!shown.node) {
                fail(QStringLiteral("server node %1 '%2' is not shown (%3)")
                         .arg(it.key(), it->name,
                              storedIds.contains(it.key()) ? QStringLiteral("its row is stored")
                                                           : QStringLiteral("no row")));
                // The comparisons below read through the node pointer, which is null here.
                continue;
            }
            if (shown.parentId != it->parentId)
                fail(QStringLiteral("node %1 '%2' shown under %3, the server has it under %4")
                         .arg(it.key(), it->name, shown.parentId, it->parentId));
            if (shown.node->name() != it->name)
                fail(QStringLiteral("node %1 shown as '%2', the server names it '%3'")
                         .arg(it.key(), shown.node->name(), it->name));
            // The two flags differ, so the shown state is the opposite of the server's: a star on
            // the server gives "not starred".
            if (shown.node->starred() != it->starred)
                fail(QStringLiteral("node %1 '%2' shown %3starred").arg(it.key(), it->name,
                                                                        it->starred ? QStringLiteral("not ")
                                                                                    : QString()));
            if (shown.inTrash != it->inTrash)
                fail(QStringLiteral("node %1 '%2' shown %3 the trash").arg(it.key(), it->name,
                                                                           shown.inTrash ? QStringLiteral("in")
                                                                                         : QStringLiteral("out of")));
        }
        // The server map holds only nodes whose parents lead to a top folder, so a shown node with
        // a broken chain on the server is reported here too.
        for (auto it = m_shown.cbegin(); it != m_shown.cend(); ++it) {
            if (!server.contains(it.key()))
                fail(QStringLiteral("node %1 '%2' is shown, the server does not hold it")
                         .arg(it.key(), it->node->name()));
        }
        return m_violations;
    }

private:
    struct Shown
    {
        TessaryNode* node = nullptr;
        QString parentId;
        bool inTrash = false;
    };

    void fail(const QString& what) { m_violations.append(what); }

    void walk(TessaryHandler* page, bool inTrash)
    {
        auto* top = qobject_cast<TessaryFolder*>(page->getNode(page->rootLocalId()));
        // Nothing is recorded without a top folder, and the server's nodes on that page then come
        // out as not shown.
        if (!top)
            return;
        const QString topId = inTrash ? m_drive.server().trashId() : m_drive.server().rootId();
        std::function<void(TessaryFolder*, const QString&)> visit = [&](TessaryFolder* folder, const QString& id) {
            for (TessaryNode* child : folder->getNodes()) {
                // The map is keyed by server id, so a node without one cannot be compared. If it
                // is a folder, its children are not visited either.
                if (child->nodeId().isEmpty()) {
                    fail(QStringLiteral("node %1 '%2' is shown without a server id")
                             .arg(child->localId())
                             .arg(child->name()));
                    continue;
                }
                // MergeFeed's settling loop searches these lines for "still waits" to decide on
                // another round, so the wording matters. The node is recorded all the same, and
                // its place, name and star are compared as well.
                if (child->syncState() != TessaryDefine::SyncState_Finished || child->pendingChanges() != 0
                    || child->detailedState() != TessaryDefine::DetailedState_Normal)
                    fail(QStringLiteral("node %1 '%2' still waits (sync %3, state %4, changes %5)")
                             .arg(child->nodeId(), child->name())
                             .arg(child->syncState())
                             .arg(child->detailedState())
                             .arg(child->pendingChanges()));
                // An id met twice keeps the later entry; the trash is walked second, so its entry
                // replaces one from my drive.
                m_shown.insert(child->nodeId(), {child, id, inTrash});
                if (auto* inner = qobject_cast<TessaryFolder*>(child))
                    visit(inner, child->nodeId());
            }
        };
        visit(top, topId);
    }

    ManagedDrive& m_drive;
    QHash<QString, Shown> m_shown;
    QStringList m_violations;
};

inline QStringList differences(ManagedDrive& drive)
{
    return Checker(drive).run();
}

} // namespace ConvergeCheck
