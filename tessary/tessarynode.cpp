/*
 * Keeps one drive row in memory and sends it to the account's store. Common fields sit directly in
 * the row, the rarer ones in a map that is parsed from the row's JSON on first use and turned back
 * into JSON only when needed. Setters change memory and in many cases signal, but do not store
 * anything: saveToDB or removeFromDB must follow. Those two either join the SaveBatch open on the
 * calling thread or post a single write to TessaryStoreQueue. Further helpers derive the file type
 * from a name's suffix and compare nodes for sorting.
 */
#include "tessarynode.h"

#include "accountbase.h"
#include "drive.pb.h"
#include "jsonutil.h"
#include "tessarydefine.h"
#include "tessarystorage.h"
#include "trackednew.h"
#include "userstorageprovider.h"

#include <QCoreApplication>
#include <QJSEngine>
#include <QMap>
#include <QThread>

#include <utility>

using namespace TessaryDefine;

namespace {

// Suffix lists by file-type class; lookups walk the keys in ascending
// order, so a suffix in two lists ("wma") takes the first.
const QMap<int, QStringList> gformatMap = {
    {File_Pdf, {"pdf"}},
    {File_Doc, {"md", "txt", "pages", "rtf", "doc", "docx", "key", "ppt", "pptx", "html", "xml", "ini"}},
    {File_Excel, {"csv", "numbers", "xls", "xlsx"}},
    {File_Photos, {"bmp", "jpg", "jpeg", "png", "tif", "gif", "pcx", "tga", "exif", "fpx", "svg", "psd",
                   "cdr", "pcd", "dxf", "ufo", "eps", "ai", "raw", "wmf", "webp", "avif", "apng", "qvg"}},
    {File_Video, {"mp4", "avi", "mov", "wmv", "rmvb", "mkv", "m4v", "mpeg", "flv", "rm", "3gp", "wma"}},
    {File_Audio, {"mp3", "aac", "ogg", "ape", "wav", "flac", "ac3", "wma", "m4r", "mp2"}},
    {File_Installation, {"apk", "exe", "dmg", "pkg", "apkg"}},
    {File_Compressed, {"zip", "rar", "gz", "tar", "7z"}},
};

// Characters a node name may not begin with.
const QString g_filterFormat = QStringLiteral("./:\"\\*?<>|");

// These keys are written into the stored JSON of each row. Changing one makes rows stored earlier
// read as if the value had never been set.
const QString g_keyDeleted = QStringLiteral("deleted");
const QString g_keyDetailedState = QStringLiteral("detailedState");
const QString g_keyDuplicateCount = QStringLiteral("duplicateCount");
const QString g_keyRecycledTime = QStringLiteral("recycledTime");
const QString g_keyParentId = QStringLiteral("pid");
const QString g_keyFilePath = QStringLiteral("filePath");
const QString g_keyOldFileId = QStringLiteral("oldFileId");
const QString g_keyPending = QStringLiteral("pending");
const QString g_keyServerParentId = QStringLiteral("serverPid");
const QString g_keyServerName = QStringLiteral("serverName");
const QString g_keyServerStarred = QStringLiteral("serverStarred");
const QString g_keyReadError = QStringLiteral("readError");

// The save batch open on this thread, if any.
thread_local TessaryNode::SaveBatch* t_saveBatch = nullptr;

bool onMainThread()
{
    // Without an application object the answer is false.
    const QCoreApplication* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

bool sameValue(const QVariant& current, const QVariant& value)
{
    // The type of the new value decides, because a number parsed from JSON may come back in
    // another numeric type than the one that was put in. Anything but a bool or a string is
    // compared as a 64-bit integer.
    switch (value.typeId()) {
    case QMetaType::Bool:
        return current.toBool() == value.toBool();
    case QMetaType::QString:
        return current.toString() == value.toString();
    default:
        return current.toLongLong() == value.toLongLong();
    }
}

QSharedPointer<storage::TessaryStorage> driveStore(AccountBase* account)
{
    // A null result means there is nowhere to write; saveToDB and removeFromDB then return without
    // doing anything.
    if (!account || !account->storage())
        return {};
    return account->storage()->tessaryStorage();
}

} // namespace

TessaryNode::TessaryNode(AccountBase* account)
    : m_account(account)
{
    QJSEngine::setObjectOwnership(this, QJSEngine::CppOwnership);
}

TessaryNode::TessaryNode(AccountBase* account, const storage::TessaryInfo& info)
    : m_info(info)
    , m_account(account)
{
    QJSEngine::setObjectOwnership(this, QJSEngine::CppOwnership);
}

TessaryNode::~TessaryNode() = default;

TessaryNode& TessaryNode::operator=(const TessaryNode& other)
{
    // Only the path and the row are taken over; selection, recent flag, old path and save error
    // stay this node's own. Reading through info() brings in attributes the other node has not yet
    // turned into JSON, and resetting both flags drops this node's former map. Nothing is
    // signalled.
    if (this != &other) {
        m_fullPath = other.m_fullPath;
        m_info = other.info();
        m_extraParsed = false;
        m_extraStale = false;
    }
    return *this;
}

const QVariantMap& TessaryNode::extraMap() const
{
    // Parsed once and then kept, so whoever replaces m_info.extraJson must also clear
    // m_extraParsed, as updateOfInfo does.
    if (!m_extraParsed) {
        m_extra = jsonToMap(m_info.extraJson);
        m_extraParsed = true;
    }
    return m_extra;
}

void TessaryNode::setExtraMap(const QVariantMap& map)
{
    // Written into the row when the row is read: a large drive's start
    // sets an attribute on every file and reads few rows.
    m_extra = map;
    m_extraParsed = true;
    m_extraStale = true;
}

const storage::TessaryInfo& TessaryNode::info() const
{
    // m_info.extraJson lags behind the map while this flag is set, so code that needs the JSON has
    // to read the row through here.
    if (m_extraStale) {
        m_info.extraJson = mapToJson(m_extra);
        m_extraStale = false;
    }
    return m_info;
}

QVariant TessaryNode::extraValue(const QString& key, const QVariant& defaultValue) const
{
    return extraMap().value(key, defaultValue);
}

bool TessaryNode::writeExtraValue(const QString& key, const QVariant& value, const QVariant& defaultValue)
{
    // An absent key counts as holding the default, so writing the default to it changes nothing:
    // setDuplicateCount(2) on a fresh node returns false here and signals nothing, while 3 is
    // stored and signalled.
    if (sameValue(extraMap().value(key, defaultValue), value))
        return false;
    QVariantMap map = extraMap();
    map.insert(key, value);
    setExtraMap(map);
    return true;
}

void TessaryNode::writeExtraValueAlways(const QString& key, const QVariant& value)
{
    // Unlike writeExtraValue, this puts the key in even when the value equals the reader's
    // default, and also replaces an equal value of another type.
    const auto present = extraMap().constFind(key);
    if (present != extraMap().constEnd() && present->typeId() == value.typeId() && *present == value)
        return;
    QVariantMap map = extraMap();
    map.insert(key, value);
    setExtraMap(map);
}

bool TessaryNode::deleted() const
{
    return extraValue(g_keyDeleted, false).toBool();
}

qint64 TessaryNode::detailedState() const
{
    return extraValue(g_keyDetailedState, 0).toLongLong();
}

qint64 TessaryNode::duplicateCount() const
{
    // A node that never had a count reads as 2, and setDuplicateCount passes the same default; the
    // two must stay equal, or a write could be dropped as unchanged.
    return extraValue(g_keyDuplicateCount, 2).toLongLong();
}

qint64 TessaryNode::recycledTime() const
{
    return extraValue(g_keyRecycledTime, 0).toLongLong();
}

QString TessaryNode::parentId() const
{
    return extraValue(g_keyParentId, QString()).toString();
}

QString TessaryNode::filePath() const
{
    return extraValue(g_keyFilePath, QString()).toString();
}

QString TessaryNode::oldFileId() const
{
    return extraValue(g_keyOldFileId, QString()).toString();
}

qint64 TessaryNode::pendingChanges() const
{
    return extraValue(g_keyPending, 0).toLongLong();
}

QString TessaryNode::serverParentId() const
{
    return extraValue(g_keyServerParentId, QString()).toString();
}

QString TessaryNode::serverName() const
{
    return extraValue(g_keyServerName, QString()).toString();
}

int TessaryNode::serverStarred() const
{
    // -1 stands for a value never written, which keeps it apart from 0 and 1.
    return extraValue(g_keyServerStarred, -1).toInt();
}

QString TessaryNode::readError() const
{
    return extraValue(g_keyReadError, QString()).toString();
}

void TessaryNode::setSelected(bool selected)
{
    if (m_selected == selected)
        return;
    m_selected = selected;
    emit selectedChanged();
}

void TessaryNode::setStarred(bool starred)
{
    if (m_info.starred == starred)
        return;
    m_info.starred = starred;
    emit starredChanged();
}

void TessaryNode::setRecent(bool recent)
{
    m_recent = recent;
}

void TessaryNode::setFullPath(const QList<qint64>& path)
{
    // An empty path is ignored, so a known path cannot be cleared this way.
    if (path.isEmpty() || path == m_fullPath)
        return;
    m_fullPath = path;
    emit fullPathChanged();
}

void TessaryNode::setOldFullPath(const QList<qint64>& path)
{
    m_oldFullPath = path;
}

void TessaryNode::setNodeId(const QString& nodeId)
{
    if (m_info.nodeId == nodeId)
        return;
    m_info.nodeId = nodeId;
    emit nodeIdChanged();
}

void TessaryNode::setLocalId(qint64 localId)
{
    if (m_info.localId == localId)
        return;
    m_info.localId = localId;
    emit localIdChanged();
}

void TessaryNode::setLocalPid(qint64 localParentId)
{
    // Silent, as are the setters of node type, sync state and file state: views get no signal for
    // these changes.
    m_info.localParentId = localParentId;
}

void TessaryNode::setName(const QString& name)
{
    if (m_info.name == name)
        return;
    m_info.name = name;
    emit nameChanged();
}

void TessaryNode::setSize(qint64 size)
{
    if (m_info.size == size)
        return;
    m_info.size = size;
    emit sizeChanged();
}

void TessaryNode::setNodeType(short nodeType)
{
    m_info.nodeType = nodeType;
}

void TessaryNode::setFileType(short fileType)
{
    if (m_info.fileType == fileType)
        return;
    m_info.fileType = fileType;
    emit fileTypeChanged();
}

void TessaryNode::setSyncState(qint64 syncState)
{
    m_info.syncState = syncState;
}

void TessaryNode::setFileState(qint64 fileState)
{
    m_info.fileState = fileState;
}

void TessaryNode::setCreateTime(qint64 createTime)
{
    if (m_info.createTime == createTime)
        return;
    m_info.createTime = createTime;
    emit createTimeChanged();
}

void TessaryNode::setUpdateTime(qint64 updateTime)
{
    if (m_info.updateTime == updateTime)
        return;
    m_info.updateTime = updateTime;
    emit updateTimeChanged();
}

void TessaryNode::setInfoContent(const QByteArray& content)
{
    m_info.content = content;
}

void TessaryNode::setDeleted(bool deleted)
{
    if (writeExtraValue(g_keyDeleted, deleted, false))
        emit deletedChanged();
}

void TessaryNode::setDetailedState(qint64 state)
{
    if (writeExtraValue(g_keyDetailedState, state, qint64(0)))
        emit deletedChanged();
}

void TessaryNode::setDuplicateCount(qint64 count)
{
    if (writeExtraValue(g_keyDuplicateCount, count, qint64(2)))
        emit deletedChanged();
}

void TessaryNode::setRecycledTime(qint64 time)
{
    if (writeExtraValue(g_keyRecycledTime, time, qint64(0)))
        emit recycledTimeChanged();
}

void TessaryNode::setParentId(const QString& parentId)
{
    if (writeExtraValue(g_keyParentId, parentId, QString()))
        emit parentIdChanged();
}

void TessaryNode::setFilePath(const QString& path)
{
    // This setter and the ones down to setServerStarred drop the result of writeExtraValue, so
    // their changes are not signalled.
    writeExtraValue(g_keyFilePath, path, QString());
}

void TessaryNode::setOldFileId(const QString& fileId)
{
    writeExtraValue(g_keyOldFileId, fileId, QString());
}

void TessaryNode::setPendingChanges(qint64 changes)
{
    writeExtraValue(g_keyPending, changes, qint64(0));
}

void TessaryNode::setServerParentId(const QString& parentId)
{
    writeExtraValue(g_keyServerParentId, parentId, QString());
}

void TessaryNode::setServerName(const QString& name)
{
    writeExtraValue(g_keyServerName, name, QString());
}

void TessaryNode::setServerStarred(int starred)
{
    writeExtraValue(g_keyServerStarred, starred, -1);
}

void TessaryNode::setReadError(const QString& reason)
{
    if (readError() == reason)
        return;
    // Rows that read well carry no trace of it.
    QVariantMap map = extraMap();
    if (reason.isEmpty())
        map.remove(g_keyReadError);
    else
        map.insert(g_keyReadError, reason);
    // The reason becomes part of the row's attributes and is stored with the next save, unlike the
    // save error below.
    setExtraMap(map);
    emit readErrorChanged();
}

void TessaryNode::setSaveError(const QString& reason)
{
    if (m_saveError == reason)
        return;
    // Held in this object only, so it is not written to the store and a replica does not get it.
    m_saveError = reason;
    emit saveErrorChanged();
}

void TessaryNode::updateOfInfo(const storage::TessaryInfo& info)
{
    m_info = info;
    // The old map must go along with the old row. Left marked stale, it would be written over the
    // new extraJson at the next info() call. Attributes set before and not saved are lost here.
    m_extraParsed = false;
    m_extraStale = false;
}

void TessaryNode::setInfoContent()
{
    // Neither setName nor setStarred touches the serialized content, so it is rebuilt here from
    // the current name and star; a caller does this after changing them and before saving.
    parlo::DriveFile file;
    file.set_name(m_info.name.toStdString());
    file.set_starred(m_info.starred);
    m_info.content = QByteArray::fromStdString(file.SerializeAsString());
}

void TessaryNode::updateOfFileInfo(const parlo::DriveFile& file)
{
    Q_UNUSED(file)
}

TessaryNode* TessaryNode::createReplica()
{
    // The replica carries the same local id and account, and starts unselected by this call since
    // the assignment copies only the path and the row. It has no parent, so the caller has to see
    // to its deletion.
    auto* replica = CORBEL_NEW(TessaryNode, m_account);
    *replica = *this;
    return replica;
}

void TessaryNode::updateofPbInfo(const parlo::DriveNode& node)
{
    // Fields are written directly and not through the setters, so nothing here signals.
    m_info.nodeId = QString::fromStdString(node.node_id());
    m_info.nodeType = node.node_type();
    m_info.createTime = node.create_time();
    // The update time only moves forward: with 200 held, a server value of 150 leaves 200, and 250
    // replaces it.
    if (node.update_time() > m_info.updateTime)
        m_info.updateTime = node.update_time();
    // The content stays the last plain content: the server's bytes are
    // encrypted and replace it only once they decrypt and parse.
    QVariantMap map = extraMap();
    // The three attributes go into one copy of the map and are set together, present even when
    // they equal their defaults.
    map.insert(g_keyRecycledTime, qint64(node.recycled_time()));
    map.insert(g_keyDeleted, node.deleted());
    map.insert(g_keyParentId, QString::fromStdString(node.parent_id()));
    setExtraMap(map);
}

void TessaryNode::updateOfFolderInfo(const parlo::DriveFolder& folder)
{
    // Going through the setters signals only what really differs.
    setName(QString::fromStdString(folder.name()));
    setStarred(folder.starred());
}

void TessaryNode::saveToDB()
{
    if (m_memoryOnly)
        return;
    const bool special = m_info.nodeType == Node_Root || m_info.nodeType == Node_Recycled;
    // A root or trash row is not stored until it has its node id from the server.
    if (special && m_info.nodeId.isEmpty())
        return;
    // Local id 0 is the store's "missing row".
    if (m_info.localId == 0)
        return;
    const QSharedPointer<storage::TessaryStorage> store = driveStore(m_account);
    if (!store)
        return;
    // The root, trash and temporary rows stand at the top of the table; every
    // other row is stored only below a stored parent. The check runs on the
    // worker, after every save queued before this one, so a parent saved
    // just before its children counts as stored.
    TessaryStoreQueue::Row row;
    row.info = m_info;
    // While the map is stale, the JSON in the copied row is outdated, so the map travels with it
    // and the flag tells which one counts. This spares the calling thread the conversion.
    row.extraStale = m_extraStale;
    if (m_extraStale)
        row.extra = m_extra;
    // True for a root whatever its parent, and for a trash row only when its local parent id is 0.
    // The rest must have a stored parent.
    row.topRow = m_info.nodeType == Node_Root || (special && m_info.localParentId == 0);
    // Only the innermost batch is looked at, and only if it belongs to the same account; otherwise
    // this save is posted alone.
    if (t_saveBatch && t_saveBatch->m_account == m_account) {
        t_saveBatch->add(std::move(row));
        return;
    }
    TessaryStoreQueue::Writes writes;
    // A single write needs no ranking; 1 is also the first number a batch gives out.
    row.order = 1;
    writes.rows.insert(m_info.localId, std::move(row));
    TessaryStoreQueue::post(store, std::move(writes), onMainThread());
}

void TessaryNode::removeFromDB()
{
    if (m_memoryOnly || m_info.localId == 0)
        return;
    const QSharedPointer<storage::TessaryStorage> store = driveStore(m_account);
    if (!store)
        return;
    if (t_saveBatch && t_saveBatch->m_account == m_account) {
        // The batch also forgets a save of this row gathered earlier.
        t_saveBatch->remove(m_info.localId);
        return;
    }
    TessaryStoreQueue::Writes writes;
    writes.removed.insert(m_info.localId, 1);
    TessaryStoreQueue::post(store, std::move(writes), onMainThread());
}

TessaryNode::SaveBatch::SaveBatch(AccountBase* account)
    : m_account(account)
    , m_outer(t_saveBatch)
{
    // Batches form a chain per thread, so each must end on the thread it was opened on, and in
    // reverse order of opening.
    t_saveBatch = this;
}

TessaryNode::SaveBatch::~SaveBatch()
{
    // Taken off the chain first, so that no later save on this thread reaches a batch that is
    // gone.
    t_saveBatch = m_outer;
    if (m_outer && m_outer->m_account == m_account) {
        // Everything gathered here came after what the outer one holds, in
        // this batch's order.
        QMap<qint64, qint64> removals;
        // Both maps are keyed by local id, so they are turned round to be walked by order. Saves
        // and removals draw from one counter, hence no two share a number and no entry is lost.
        for (auto it = m_writes.removed.cbegin(); it != m_writes.removed.cend(); ++it)
            removals.insert(it.value(), it.key());
        QMap<qint64, TessaryStoreQueue::Row> saves;
        for (auto it = m_writes.rows.begin(); it != m_writes.rows.end(); ++it)
            saves.insert(it.value().order, std::move(it.value()));
        auto removal = removals.cbegin();
        for (auto save = saves.begin(); save != saves.end(); ++save) {
            // Replays the two lists as one sequence. With saves numbered 1 and 3 and a removal
            // numbered 2, the outer batch gets save, removal, save, and if its counter stood at 5
            // they become 6, 7 and 8.
            for (; removal != removals.cend() && removal.key() < save.key(); ++removal)
                m_outer->remove(removal.value());
            m_outer->add(std::move(save.value()));
        }
        for (; removal != removals.cend(); ++removal)
            m_outer->remove(removal.value());
        return;
    }
    post();
}

void TessaryNode::SaveBatch::flushOpen()
{
    QList<SaveBatch*> open;
    for (SaveBatch* batch = t_saveBatch; batch; batch = batch->m_outer)
        open.prepend(batch);
    // Outer ones first: their saves were made before the inner ones opened.
    for (SaveBatch* batch : std::as_const(open))
        batch->post();
}

void TessaryNode::SaveBatch::post()
{
    // The batch is left empty but open: it can gather more after flushOpen, and its destructor
    // then sends only what came since. The order counter runs on.
    TessaryStoreQueue::Writes writes = std::exchange(m_writes, {});
    TessaryStoreQueue::post(driveStore(m_account), std::move(writes), onMainThread());
}

void TessaryNode::SaveBatch::add(TessaryStoreQueue::Row row)
{
    // The last content of a row saved twice.
    const qint64 localId = row.info.localId;
    row.order = ++m_order;
    // A save after a removal wins, so a local id stands in only one of the two maps. The id was
    // read beforehand because the row is moved away below.
    m_writes.removed.remove(localId);
    m_writes.rows.insert(localId, std::move(row));
}

void TessaryNode::SaveBatch::remove(qint64 localId)
{
    // A save gathered before this removal must not bring the row back.
    m_writes.rows.remove(localId);
    m_writes.removed.insert(localId, ++m_order);
}

QString TessaryNode::getFileSuffix(const QString& name)
{
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // Only the part after the last dot counts, in lower case to match the lists: "a.tar.GZ" gives
    // "gz", while "notes" and "notes." both give an empty string.
    return dot < 0 ? QString() : name.mid(dot + 1).toLower();
}

int TessaryNode::fileTypeOfSuffix(const QString& suffix)
{
    if (suffix.isEmpty())
        return File_Unknown;
    for (auto it = gformatMap.constBegin(); it != gformatMap.constEnd(); ++it) {
        // The match is exact and the lists are lower case, so "PDF" finds nothing unless the
        // caller lowers it first.
        if (it.value().contains(suffix))
            return it.key();
    }
    return File_Unknown;
}

void TessaryNode::updateFileInfo(const QVariantMap& media)
{
    int type = File_Unknown;
    // Host file-type codes that decide the class without a suffix.
    switch (media.value(QStringLiteral("type")).toInt()) {
    case 0:
    case 2:
        type = File_Photos;
        break;
    case 4:
        type = File_Video;
        break;
    case 6:
        type = File_Audio;
        break;
    default:
        type = fileTypeOfSuffix(media.value(QStringLiteral("format")).toString());
        break;
    }
    setFileType(short(type));
}

void TessaryNode::updateTypeForRaname()
{
    // Type 5 is not among the codes that decide by themselves, so the suffix does: "a.PDF" gives
    // "pdf" and File_Pdf. The entry cannot be left out, since a missing type reads as 0 and would
    // make the file a photo.
    updateFileInfo({{QStringLiteral("type"), 5}, {QStringLiteral("format"), getFileSuffix(name())}});
}

bool TessaryNode::checkName(const QString& name) const
{
    if (!name.isEmpty() && g_filterFormat.contains(name.front()))
        return false;
    // The new suffix must belong to the class the node already has: for a photo, "b.png" passes
    // and "b.pdf" does not. A class without a list refuses every name, and a name without a suffix
    // is refused too.
    const auto it = gformatMap.constFind(fileType());
    return it != gformatMap.constEnd() && it.value().contains(getFileSuffix(name));
}

bool TessaryNode::sortNameLess(const TessaryNode* a, const TessaryNode* b)
{
    // Compares UTF-16 code units, so "Z" comes before "a".
    return a->name() < b->name();
}

bool TessaryNode::sortNameGreater(const TessaryNode* a, const TessaryNode* b)
{
    // The greater variants swap the operands instead of negating the less variant. Equal nodes
    // thus give false both ways, as the strict ordering std::sort requires; >= would break it.
    return b->name() < a->name();
}

bool TessaryNode::sortSizeLess(const TessaryNode* a, const TessaryNode* b)
{
    return a->size() < b->size();
}

bool TessaryNode::sortSizeGreater(const TessaryNode* a, const TessaryNode* b)
{
    return b->size() < a->size();
}

bool TessaryNode::sortUpdateTimeLess(const TessaryNode* a, const TessaryNode* b)
{
    // Looks at the time alone: keeping folders ahead of files is not done by these comparisons.
    return a->updateTime() < b->updateTime();
}

bool TessaryNode::sortUpdateTimeGreater(const TessaryNode* a, const TessaryNode* b)
{
    return b->updateTime() < a->updateTime();
}
