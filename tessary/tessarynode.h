#pragma once

#include "tessary_export.h"

#include "tessaryinfo.h"
#include "tessarystorequeue.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QVariant>
#include <QVariantMap>

class AccountBase;
namespace storage {
class TessaryStorage;
}
namespace parlo {
class DriveFile;
class DriveFolder;
class DriveNode;
} // namespace parlo

// One drive entry in memory (root, trash row, folder or file): the stored
// row it was loaded from or will be saved as, a few facts that live only in
// memory, and extra attributes kept as JSON inside the row. Nodes have no
// QObject parent and belong to the library, never to QML.
class TESSARY_EXPORT TessaryNode : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool selected READ selected WRITE setSelected NOTIFY selectedChanged)
    Q_PROPERTY(bool starred READ starred WRITE setStarred NOTIFY starredChanged)
    Q_PROPERTY(short nodeType READ nodeType NOTIFY nodeTypeChanged)
    Q_PROPERTY(short fileType READ fileType NOTIFY fileTypeChanged)
    Q_PROPERTY(QString nodeId READ nodeId NOTIFY nodeIdChanged)
    Q_PROPERTY(qint64 localId READ localId NOTIFY localIdChanged)
    Q_PROPERTY(qint64 createTime READ createTime NOTIFY createTimeChanged)
    Q_PROPERTY(qint64 updateTime READ updateTime NOTIFY updateTimeChanged)
    Q_PROPERTY(qint64 size READ size NOTIFY sizeChanged)
    Q_PROPERTY(qint64 recycledTime READ recycledTime NOTIFY recycledTimeChanged)
    Q_PROPERTY(QString parentId READ parentId NOTIFY parentIdChanged)
    Q_PROPERTY(QString name READ name NOTIFY nameChanged)
    Q_PROPERTY(QList<qint64> fullPath READ fullPath NOTIFY fullPathChanged)
    Q_PROPERTY(QString readError READ readError NOTIFY readErrorChanged)
    Q_PROPERTY(QString saveError READ saveError NOTIFY saveErrorChanged)

public:
    // Local changes the server has not confirmed yet, kept in the row
    // ("pending") so that they outlive the program: a later list or push
    // leaves them alone and the offline resume sends them again. Rows
    // stored without the key hold none.
    enum PendingChange {
        PendingName = 1,
        PendingStar = 2,
        PendingMove = 4,
        // Into the trash (a delete that can be taken back).
        PendingTrash = 8,
        // What an update (316) carries, and what a move or delete does.
        PendingContent = PendingName | PendingStar,
        PendingPlace = PendingMove | PendingTrash,
    };

    explicit TessaryNode(AccountBase* account);
    TessaryNode(AccountBase* account, const storage::TessaryInfo& info);
    ~TessaryNode() override;

    // Copies the path of local ids and the whole row; flags, the previous
    // path, the account and the memory-only mark stay.
    TessaryNode& operator=(const TessaryNode& other);

    AccountBase* account() const { return m_account; }
    const storage::TessaryInfo& info() const;

    bool selected() const { return m_selected; }
    bool recent() const { return m_recent; }
    QList<qint64> fullPath() const { return m_fullPath; }
    QList<qint64> oldFullPath() const { return m_oldFullPath; }
    bool starred() const { return m_info.starred; }
    bool deleted() const;
    short nodeType() const { return short(m_info.nodeType); }
    short fileType() const { return short(m_info.fileType); }
    QString nodeId() const { return m_info.nodeId; }
    qint64 localId() const { return m_info.localId; }
    qint64 localParentId() const { return m_info.localParentId; }
    qint64 createTime() const { return m_info.createTime; }
    qint64 updateTime() const { return m_info.updateTime; }
    qint64 size() const { return m_info.size; }
    qint64 detailedState() const;
    qint64 duplicateCount() const;
    qint64 fileState() const { return m_info.fileState; }
    qint64 syncState() const { return m_info.syncState; }
    qint64 recycledTime() const;
    QString parentId() const;
    QString name() const { return m_info.name; }
    QString filePath() const;
    QString oldFileId() const;
    qint64 pendingChanges() const;
    // The parent the server has while a move or a delete of the node is
    // unconfirmed: where a refused one takes the node back.
    QString serverParentId() const;
    // The name and star the server has while a change of them is
    // unconfirmed: what a refused one goes back to. -1: not known.
    QString serverName() const;
    int serverStarred() const;
    // Why the server's content of the node could not be read (its key is
    // missing, or it does not open): what the node shows is what was known
    // before, nothing at all for a node new here. Kept in the row; empty
    // once a content opens.
    QString readError() const;
    // Why the node's row could not be written, while it is not stored as
    // shown; in memory only.
    QString saveError() const { return m_saveError; }

    void setSelected(bool selected);
    void setStarred(bool starred);
    void setRecent(bool recent);
    void setFullPath(const QList<qint64>& path);
    void setOldFullPath(const QList<qint64>& path);
    void setNodeId(const QString& nodeId);
    void setLocalId(qint64 localId);
    void setLocalPid(qint64 localParentId);
    void setName(const QString& name);
    void setSize(qint64 size);
    void setNodeType(short nodeType);
    void setFileType(short fileType);
    void setSyncState(qint64 syncState);
    void setFileState(qint64 fileState);
    void setCreateTime(qint64 createTime);
    void setUpdateTime(qint64 updateTime);
    void setInfoContent(const QByteArray& content);

    void setDeleted(bool deleted);
    void setDetailedState(qint64 state);
    void setDuplicateCount(qint64 count);
    void setRecycledTime(qint64 time);
    void setParentId(const QString& parentId);
    void setFilePath(const QString& path);
    void setOldFileId(const QString& fileId);
    void setPendingChanges(qint64 changes);
    void setServerParentId(const QString& parentId);
    void setServerName(const QString& name);
    void setServerStarred(int starred);
    void setReadError(const QString& reason);
    void setSaveError(const QString& reason);

    // Replaces the whole row; nothing else changes, nothing is signalled.
    void updateOfInfo(const storage::TessaryInfo& info);

    // Serializes the node's own content into the row.
    virtual void setInfoContent();
    // Takes the facts of a decrypted file content; files only.
    virtual void updateOfFileInfo(const parlo::DriveFile& file);
    // A new node copied from this one, owned by the caller.
    virtual TessaryNode* createReplica();

    // Takes the facts of one server node; its content is applied apart,
    // once decrypted.
    void updateofPbInfo(const parlo::DriveNode& node);
    void updateOfFolderInfo(const parlo::DriveFolder& folder);

    // Copies (replicas, page roots, containers) live in memory only: their
    // saves and removals never touch the stored rows of the nodes they copy.
    bool memoryOnly() const { return m_memoryOnly; }
    void setMemoryOnly(bool memoryOnly) { m_memoryOnly = memoryOnly; }

    // Writes or deletes the row through the host's shared worker, which
    // runs them in order; a save whose parent row is not stored by then is
    // dropped. The extra attributes are written into the row there, off the
    // caller's thread.
    void saveToDB();
    void removeFromDB();

    // While one is open on a thread, that thread's saves and removals
    // gather and go to the shared worker as one job when it closes (one
    // transaction for the saves, one for the removals): a row is written
    // when its parent is stored or written with it. A user's change of a
    // whole folder, or a large server list, then costs one write instead of
    // one per node. A batch opened inside another of the same account adds
    // to the outer one.
    class TESSARY_EXPORT SaveBatch
    {
    public:
        explicit SaveBatch(AccountBase* account);
        ~SaveBatch();
        SaveBatch(const SaveBatch&) = delete;
        SaveBatch& operator=(const SaveBatch&) = delete;

        // Hands what the batches open on this thread have gathered to the
        // shared worker now, so that work queued after this call (a read
        // of the store, a removal) comes after those saves.
        static void flushOpen();

    private:
        friend class TessaryNode;
        void add(TessaryStoreQueue::Row row);
        void remove(qint64 localId);
        void post();

        AccountBase* m_account;
        SaveBatch* m_outer;
        qint64 m_order = 0;
        TessaryStoreQueue::Writes m_writes;
    };

    // File-type helpers.
    static QString getFileSuffix(const QString& name);
    void updateFileInfo(const QVariantMap& media);
    void updateTypeForRaname();
    bool checkName(const QString& name) const;
    // The file-type class of a suffix, File_Unknown when none has it.
    static int fileTypeOfSuffix(const QString& suffix);

    static bool sortNameLess(const TessaryNode* a, const TessaryNode* b);
    static bool sortNameGreater(const TessaryNode* a, const TessaryNode* b);
    static bool sortSizeLess(const TessaryNode* a, const TessaryNode* b);
    static bool sortSizeGreater(const TessaryNode* a, const TessaryNode* b);
    static bool sortUpdateTimeLess(const TessaryNode* a, const TessaryNode* b);
    static bool sortUpdateTimeGreater(const TessaryNode* a, const TessaryNode* b);

signals:
    void selectedChanged();
    void starredChanged();
    void deletedChanged();
    void nodeTypeChanged();
    void fileTypeChanged();
    void nodeIdChanged();
    void createTimeChanged();
    void updateTimeChanged();
    void sizeChanged();
    void recycledTimeChanged();
    void parentIdChanged();
    void nameChanged();
    void fullPathChanged();
    void localIdChanged();
    void readErrorChanged();
    void saveErrorChanged();

protected:
    QVariant extraValue(const QString& key, const QVariant& defaultValue) const;
    // Writes the value when it differs from the stored one (or the
    // default); true when it did.
    bool writeExtraValue(const QString& key, const QVariant& value, const QVariant& defaultValue);
    void writeExtraValueAlways(const QString& key, const QVariant& value);

private:
    // The extra attributes, parsed once and kept with the row's JSON.
    const QVariantMap& extraMap() const;
    void setExtraMap(const QVariantMap& map);

    bool m_selected = false;
    bool m_recent = false;
    bool m_memoryOnly = false;
    QList<qint64> m_fullPath;
    QList<qint64> m_oldFullPath;
    // Its extra attributes' JSON may lag behind m_extra (m_extraStale);
    // info() brings it up to date.
    mutable storage::TessaryInfo m_info;
    AccountBase* m_account = nullptr;
    mutable QVariantMap m_extra;
    mutable bool m_extraParsed = false;
    mutable bool m_extraStale = false;
    QString m_saveError;
};
