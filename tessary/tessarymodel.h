#pragma once

#include "tessary_export.h"

#include <QAbstractListModel>
#include <QDate>
#include <QHash>
#include <QList>
#include <QPointer>

class TessaryFolder;
class TessaryNode;

// A drive page as QML lists it: the children of one folder, in the folder's
// display order, with the node object and a date section per row. New
// nodes are inserted where the page's sort puts them, folders before files.
// The model holds no copy of the rows and owns neither the folder nor the
// nodes.
class TESSARY_EXPORT TessaryModel : public QAbstractListModel
{
    Q_OBJECT
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    enum Roles {
        NodeDataRole = 257,
        SectionTypeRole = 258,
    };

    explicit TessaryModel(QObject* parent = nullptr);
    ~TessaryModel() override;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    int count() const;

    // Resets the model around the change; countChanged follows every call.
    void setCurrentFolder(TessaryFolder* folder);
    TessaryFolder* getCurrentFolder() const;
    // Kept for the sorted insertion; nothing is re-sorted.
    void setSortType(int sortType, bool ascending);
    int sortType() const { return m_sortType; }
    bool ascending() const { return m_ascending; }
    // Sorts the folder (and its sub-folders unless subFolders is false)
    // inside a model reset.
    void sortNode(int sortType, bool ascending, bool subFolders = true);

    // Appends at the end, saving the folder.
    void appendNodes(const QList<TessaryNode*>& nodes);
    // Inserts where the sort puts it, saving the folder.
    void appendNode(TessaryNode* node);
    // True when a belongs after b in the current sort.
    bool compareLessNode(const TessaryNode* a, const TessaryNode* b) const;
    void removeNode(qint64 localId, bool destroy);
    void clearAll(bool destroy);
    void setChildSyncing(const QList<qint64>& localIds, bool syncing);
    int getIndexByLocalId(qint64 localId) const;
    TessaryNode* getNode(qint64 localId) const;
    QList<qint64> getChildNodes() const;

    // The section of a row updated at updateTime (ms since the epoch), in
    // local time, as seen on the day today.
    static int sectionType(qint64 updateTime, const QDate& today);

public slots:
    TessaryNode* getNodeByIndex(int index) const;

signals:
    void countChanged();

private:
    void onFolderDestroyed();

    int m_sortType;
    bool m_ascending = true;
    QPointer<TessaryFolder> m_folder;
    QMetaObject::Connection m_folderDestroyed;
    QHash<int, QByteArray> m_roleNames;
};
