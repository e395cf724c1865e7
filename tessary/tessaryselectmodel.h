#pragma once

#include "tessary_export.h"

#include "tessarymodel.h"

#include <QHash>
#include <QList>

class MediaSenderModel;
class TessaryContext;

// The files selected on any page of one drive, in one list: QML shows the
// count, and the selection goes to the chat's media sender. Rows live in a
// memory-only container folder; the nodes belong to the pages. A deselected
// file keeps its row until updateNodeList, and a node destroyed elsewhere
// loses its row at once.
class TESSARY_EXPORT TessarySelectModel : public TessaryModel
{
    Q_OBJECT
    Q_PROPERTY(int selectedCount READ selectedCount NOTIFY selectedCountChanged)

public:
    explicit TessarySelectModel(TessaryContext* manager);
    ~TessarySelectModel() override;

    // Creates the container from the stored root row; once, after the
    // pages are loaded.
    void init();

    int selectedCount() const { return m_selectedCount; }
    void setSelectedCount(int count);

    // Follows one node's selection change (its selected flag).
    void nodeSelectChanged(TessaryNode* node);
    // A node that is being released loses its row now.
    void dropNode(TessaryNode* node);
    // Nothing is selected any more: every row goes, the count is 0.
    void clearSelection();

public slots:
    // Hands the selected files to the chat's media sender; false for a
    // null sender.
    bool fileFormartsForSelectedNode(MediaSenderModel* mediaSender);
    // Drops the rows of deselected files.
    void updateNodeList();

signals:
    void selectedCountChanged();

private:
    void track(TessaryNode* node);
    void untrack(qint64 localId);
    void onNodeDestroyed(QObject* object);

    TessaryContext* m_manager;
    int m_selectedCount = 0;
    QList<qint64> m_pendingRemovals;
    TessaryFolder* m_container = nullptr;
    // Rows by node, recorded while the node was alive: a node going away
    // cannot be asked for its id.
    QHash<QObject*, TessaryNode*> m_tracked;
    QHash<QObject*, qint64> m_trackedIds;
};
