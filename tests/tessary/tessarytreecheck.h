#pragma once

// What a user relies on in the drive's tree, checked in memory, in the
// store and between the two. The tests and the merge's fuzz target share it:
// a list of violations, empty when the drive is one tree.
//   In memory (my drive and the trash): no node in two folders, each node's
//   local parent is the folder that holds it, its path is its folder's path
//   and its own id, the page's node map holds it, no cycles, nothing both in
//   my drive and in the trash, no server id on two objects.
//   In the store: every parent exists and is no file, no parent cycles,
//   paths agree with parents, no server id on two rows.
//   Between the two: every node shown has a row naming the same parent.
#include "tessarytestmanager.h"

#include <QCoreApplication>
#include <QHash>
#include <QSet>

#include <functional>
#include <sqlite3.h>

namespace TreeCheck {

struct StoredRow
{
    qint64 localId = 0;
    qint64 parent = 0;
    qint64 type = 0;
    QString nodeId;
    QString path;
    QString name;
};

inline QString idPath(const QList<qint64>& path)
{
    QStringList parts;
    for (qint64 id : path)
        parts.append(QString::number(id));
    return parts.join(QLatin1Char('/'));
}

// Deferred deletes done and every queued save and removal written.
inline void settle(ManagedDrive& drive)
{
    QCoreApplication::sendPostedEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    flushSharedWorker();
    drive.manager->getTessaryDao()->invoke([] {}, Qt::BlockingQueuedConnection);
}

// Every row, read past the store's own interface so that nothing it would
// filter out hides.
inline QHash<qint64, StoredRow> storedRows(ManagedDrive& drive)
{
    QHash<qint64, StoredRow> rows;
    sqlite3* db = nullptr;
    const QByteArray path = drive.store().databasePath().toUtf8();
    if (sqlite3_open_v2(path.constData(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        return rows;
    }
    sqlite3_stmt* q = nullptr;
    sqlite3_prepare_v2(db, "SELECT local_id, parent_id, node_type, node_id, path, name FROM tessary_nodes", -1, &q,
                       nullptr);
    auto text = [&q](int column) {
        return QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(q, column)));
    };
    while (q && sqlite3_step(q) == SQLITE_ROW) {
        StoredRow row;
        row.localId = sqlite3_column_int64(q, 0);
        row.parent = sqlite3_column_int64(q, 1);
        row.type = sqlite3_column_int64(q, 2);
        row.nodeId = text(3);
        row.path = text(4);
        row.name = text(5);
        rows.insert(row.localId, row);
    }
    sqlite3_finalize(q);
    sqlite3_close(db);
    return rows;
}

class Checker
{
public:
    explicit Checker(ManagedDrive& drive)
        : m_drive(drive)
    {
    }

    QStringList run()
    {
        settle(m_drive);
        TessaryHandler* myCloud = m_drive.manager->getMyCloudHandler();
        TessaryHandler* trash = m_drive.manager->getTrashHandler();
        walkPage(myCloud, QStringLiteral("my drive"));
        const QHash<qint64, qint64> inDrive = std::exchange(m_shown, {});
        walkPage(trash, QStringLiteral("the trash"));
        for (auto it = m_shown.cbegin(); it != m_shown.cend(); ++it) {
            if (inDrive.contains(it.key()))
                fail(QStringLiteral("node %1 both in my drive and in the trash").arg(it.key()));
        }
        m_shown.insert(inDrive);
        checkStore();
        return m_violations;
    }

private:
    void fail(const QString& what) { m_violations.append(what); }

    void walkPage(TessaryHandler* page, const QString& name)
    {
        auto* top = qobject_cast<TessaryFolder*>(page->getNode(page->rootLocalId()));
        if (!top) {
            fail(name + QStringLiteral(" has no top folder"));
            return;
        }
        QHash<qint64, qint64> holder;
        std::function<void(TessaryFolder*, int)> visit = [&](TessaryFolder* folder, int depth) {
            if (depth > 64) {
                fail(QStringLiteral("folder %1 nested beyond 64 levels (a cycle)").arg(folder->localId()));
                return;
            }
            for (TessaryNode* child : folder->getNodes()) {
                const qint64 id = child->localId();
                if (holder.contains(id)) {
                    fail(QStringLiteral("node %1 '%2' in two folders of %3: %4 and %5")
                             .arg(id)
                             .arg(child->name(), name)
                             .arg(holder.value(id))
                             .arg(folder->localId()));
                    continue;
                }
                holder.insert(id, folder->localId());
                m_shown.insert(id, child->localParentId());
                if (child->localParentId() != folder->localId())
                    fail(QStringLiteral("node %1 '%2' lies in folder %3 but names parent %4")
                             .arg(id)
                             .arg(child->name())
                             .arg(folder->localId())
                             .arg(child->localParentId()));
                const QList<qint64> expected = folder->fullPath() + QList<qint64>{id};
                if (child->fullPath() != expected)
                    fail(QStringLiteral("node %1 '%2' has path %3, its folder gives %4")
                             .arg(id)
                             .arg(child->name(), idPath(child->fullPath()), idPath(expected)));
                if (page->getNode(id) != child)
                    fail(QStringLiteral("node %1 '%2' shown in %3 is not in its node map").arg(id).arg(child->name(), name));
                if (child->nodeType() != TessaryDefine::Node_Folder && child->nodeType() != TessaryDefine::Node_File)
                    fail(QStringLiteral("node %1 of type %2 inside the tree").arg(id).arg(child->nodeType()));
                if (!child->nodeId().isEmpty()) {
                    const auto other = m_serverIds.constFind(child->nodeId());
                    if (other != m_serverIds.constEnd() && other.value() != id)
                        fail(QStringLiteral("server id %1 on nodes %2 and %3").arg(child->nodeId()).arg(other.value()).arg(id));
                    m_serverIds.insert(child->nodeId(), id);
                }
                if (auto* sub = qobject_cast<TessaryFolder*>(child))
                    visit(sub, depth + 1);
            }
        };
        visit(top, 0);
    }

    void checkStore()
    {
        const QHash<qint64, StoredRow> rows = storedRows(m_drive);
        QHash<QString, qint64> byServerId;
        for (const StoredRow& row : rows) {
            if (row.localId > 3 && (row.type == TessaryDefine::Node_Root || row.type == TessaryDefine::Node_Recycled))
                fail(QStringLiteral("stored row %1 has top type %2").arg(row.localId).arg(row.type));
            if (!row.nodeId.isEmpty()) {
                if (byServerId.contains(row.nodeId))
                    fail(QStringLiteral("stored rows %1 and %2 share server id %3")
                             .arg(byServerId.value(row.nodeId))
                             .arg(row.localId)
                             .arg(row.nodeId));
                byServerId.insert(row.nodeId, row.localId);
            }
            if (row.parent == 0)
                continue;
            if (!rows.contains(row.parent)) {
                fail(QStringLiteral("stored row %1 '%2' names missing parent %3").arg(row.localId).arg(row.name).arg(row.parent));
                continue;
            }
            QSet<qint64> seen{row.localId};
            for (qint64 up = row.parent; up != 0 && rows.contains(up); up = rows.value(up).parent) {
                if (seen.contains(up)) {
                    fail(QStringLiteral("stored row %1 '%2' lies in a parent cycle").arg(row.localId).arg(row.name));
                    break;
                }
                seen.insert(up);
            }
            const StoredRow parent = rows.value(row.parent);
            if (parent.type == TessaryDefine::Node_File)
                fail(QStringLiteral("stored row %1 '%2' lies under the file %3").arg(row.localId).arg(row.name).arg(row.parent));
            const QString expected = parent.path + QLatin1Char('/') + QString::number(row.localId);
            if (!parent.path.startsWith(QLatin1Char('~')) && row.path != expected)
                fail(QStringLiteral("stored row %1 '%2' has path %3, its parent gives %4")
                         .arg(row.localId)
                         .arg(row.name, row.path, expected));
        }
        for (auto it = m_shown.cbegin(); it != m_shown.cend(); ++it) {
            if (!rows.contains(it.key()))
                fail(QStringLiteral("node %1 shown has no stored row").arg(it.key()));
            else if (rows.value(it.key()).parent != it.value())
                fail(QStringLiteral("node %1 shown under %2 is stored under %3")
                         .arg(it.key())
                         .arg(it.value())
                         .arg(rows.value(it.key()).parent));
        }
    }

    ManagedDrive& m_drive;
    QStringList m_violations;
    // Local id to local parent of every node shown.
    QHash<qint64, qint64> m_shown;
    QHash<QString, qint64> m_serverIds;
};

inline QStringList violations(ManagedDrive& drive)
{
    return Checker(drive).run();
}

// What the drive shows, one line per node ("my drive 1/4/5 B"), sorted:
// equal before and after a restart on the same store.
inline QStringList shownTree(ManagedDrive& drive)
{
    QStringList lines;
    const std::pair<TessaryHandler*, QString> pages[] = {{drive.manager->getMyCloudHandler(), QStringLiteral("my drive")},
                                                         {drive.manager->getTrashHandler(), QStringLiteral("trash")}};
    for (const auto& [page, name] : pages) {
        std::function<void(TessaryFolder*, int)> visit = [&, name = name](TessaryFolder* folder, int depth) {
            for (TessaryNode* child : folder->getNodes()) {
                lines.append(QStringLiteral("%1 %2 %3").arg(name, idPath(child->fullPath()), child->name()));
                if (auto* sub = qobject_cast<TessaryFolder*>(child); sub && depth < 64)
                    visit(sub, depth + 1);
            }
        };
        if (auto* top = qobject_cast<TessaryFolder*>(page->getNode(page->rootLocalId())))
            visit(top, 0);
    }
    lines.sort();
    return lines;
}

// The violations now, and after the program quits and starts again on the
// same store, where the drive shows what it showed before. The server's
// answers wait until that comparison (the first list may bring news, a
// request the start resends may be refused); the tree is checked once more
// after them.
inline QStringList violationsAcrossRestart(ManagedDrive& drive)
{
    drive.waitForResume();
    QStringList found = violations(drive);
    const QStringList before = shownTree(drive);
    drive.server().holdReplies();
    drive.restart();
    drive.setBatchDelay(0);
    for (const QString& v : violations(drive))
        found.append(QStringLiteral("after a restart: ") + v);
    const QStringList after = shownTree(drive);
    for (const QString& line : before) {
        if (!after.contains(line))
            found.append(QStringLiteral("after a restart the drive no longer shows: ") + line);
    }
    for (const QString& line : after) {
        if (!before.contains(line))
            found.append(QStringLiteral("after a restart the drive shows anew: ") + line);
    }
    drive.server().releaseReplies();
    // The replies cross to the store thread and back, perhaps for more.
    for (int round = 0; round < 4; ++round)
        settle(drive);
    drive.waitForResume();
    for (const QString& v : violations(drive))
        found.append(QStringLiteral("after the answers that follow a restart: ") + v);
    return found;
}

} // namespace TreeCheck
