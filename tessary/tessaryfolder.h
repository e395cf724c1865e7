#pragma once

#include "tessary_export.h"

#include "tessarynode.h"

#include <QHash>
#include <QList>

// The node of a folder, and of the root and trash rows that pages show as
// their top folder. It lists its direct children in display order (folders
// before files once sorted) and by local id, keeps its size equal to their
// number, and marks children whose server work is still running. It does
// not own its children.
class TESSARY_EXPORT TessaryFolder : public TessaryNode
{
    Q_OBJECT
    Q_PROPERTY(bool childsIsSyncing READ childsIsSyncing NOTIFY childsIsSyncingChanged)

public:
    explicit TessaryFolder(AccountBase* account);
    TessaryFolder(AccountBase* account, const storage::TessaryInfo& info);
    ~TessaryFolder() override;

    bool childsIsSyncing() const { return !m_syncingChildren.isEmpty(); }

    // Display index of the child, -1 if none.
    int getIndexByLocalId(qint64 localId) const;
    // This folder for its own id, else the direct child with that id.
    TessaryNode* getNode(qint64 localId);
    TessaryNode* getNodebyIndex(int index) const;
    QList<TessaryNode*> getNodes() const { return m_children; }
    QList<qint64> getChildNodes() const { return m_childrenById.keys(); }
    int childCount() const { return int(m_children.size()); }

    // Adds at the end (the folder's own parent row goes first); nodes whose
    // local id is present are skipped.
    void appendNodes(const QList<TessaryNode*>& nodes, bool save);
    // Inserts at a display index, 0 to the number of children.
    void appendNode(int index, TessaryNode* node, bool save);
    void updateInfo(bool save);
    // Removal always saves a changed count; destroy deletes the node.
    void removeNode(qint64 localId, bool destroy);
    void removeNode(int index, bool destroy);
    void clearAll(bool destroy);
    void setChildSyncing(const QList<qint64>& localIds, bool syncing);
    // Folders first, each group by the sort type; sub-folders recursively
    // unless subFolders is false.
    void sortNode(int sortType, bool ascending, bool subFolders = true);

    // A memory-only copy holding memory-only copies of the sub-folders.
    TessaryNode* createReplica() override;
    static void updateFolder(TessaryFolder* target, const QList<TessaryNode*>& nodes);

signals:
    void childsIsSyncingChanged();

private:
    void trackUploading(TessaryNode* node);
    void syncSize(bool save);

    bool m_needsFullSort = true;
    QHash<qint64, TessaryNode*> m_childrenById;
    QList<TessaryNode*> m_children;
    QList<qint64> m_syncingChildren;
};
