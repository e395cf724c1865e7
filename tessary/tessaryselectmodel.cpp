/*
 * Keeps one list of selected files over a container folder whose nodes are owned elsewhere. Count
 * and rows change apart: a deselected file leaves the count at once but keeps its row, with its id
 * in a pending list, until updateNodeList runs. Files added by selection are also tracked by
 * pointer and id, so that one released or destroyed early gives up its row and, unless it was
 * pending, its place in the count. Rows need the container, so init comes before the first
 * selection.
 */
#include "tessaryselectmodel.h"

#include "accountbase.h"
#include "downloadfilemgr.h"
#include "ferrel.h"
#include "mediasendermodel.h"
#include "tessarycontext.h"
#include "tessarydao.h"
#include "tessarydefine.h"
#include "tessaryfile.h"
#include "tessaryfolder.h"
#include "tessarystorage.h"
#include "trackednew.h"

#include <utility>

using namespace TessaryDefine;

namespace {

// The download type of a thumbnail fetched for sending.
constexpr int g_thumbDownloadType = 1;
// The sender's "current conversation".
constexpr int g_anyConversation = -1;

} // namespace

TessarySelectModel::TessarySelectModel(TessaryContext* manager)
    : TessaryModel(manager)
    , m_manager(manager)
{
}

TessarySelectModel::~TessarySelectModel()
{
    // The member is cleared first, so a node's end reported from here on is ignored, and the model
    // lets go of the folder before it is deleted.
    TessaryFolder* container = m_container;
    m_container = nullptr;
    setCurrentFolder(nullptr);
    delete container;
}

void TessarySelectModel::init()
{
    if (m_container)
        return;
    storage::TessaryInfo row;
    TessaryDao* dao = m_manager ? m_manager->getTessaryDao() : nullptr;
    if (const QSharedPointer<storage::TessaryStorage> store = dao ? dao->storage() : nullptr) {
        // The call has to block, because the lambda writes into a local variable of this function.
        dao->invoke([&row, store] { row = store->info(TessaryDao::getRootLocalId()); },
                    Qt::BlockingQueuedConnection);
    }
    if (row.localId == 0)
        row.localId = TessaryDao::getTrashLocalId();
    m_container = CORBEL_NEW(TessaryFolder, m_manager ? m_manager->account() : nullptr, row);
    // The container copies the root row, which belongs to the my-drive page.
    m_container->setMemoryOnly(true);
    m_container->setFullPath({row.localId});
    setCurrentFolder(m_container);
}

void TessarySelectModel::setSelectedCount(int count)
{
    if (m_selectedCount == count)
        return;
    m_selectedCount = count;
    emit selectedCountChanged();
}

void TessarySelectModel::nodeSelectChanged(TessaryNode* node)
{
    if (!node)
        return;
    const qint64 id = node->localId();
    // With 3 selected, deselecting one makes its id pending and the count 2; selecting it again
    // before the cleanup takes the id back out and restores 3.
    int count = m_selectedCount;
    // Only real transitions count: a row counts while it is not pending
    // removal, so repeated selects or deselects change nothing.
    if (getIndexByLocalId(id) >= 0) {
        if (node->selected()) {
            if (m_pendingRemovals.removeAll(id) > 0)
                ++count;
        } else if (!m_pendingRemovals.contains(id)) {
            m_pendingRemovals.append(id);
            --count;
        }
    } else if (node->selected() && node->nodeType() == Node_File) {
        appendNodes({node});
        // The row is looked up again because only a node that really got one may be tracked and
        // counted.
        if (getIndexByLocalId(id) >= 0) {
            track(node);
            m_pendingRemovals.removeAll(id);
            ++count;
        }
    }
    setSelectedCount(count);
}

void TessarySelectModel::updateNodeList()
{
    // The count stays as it is, since each pending id was deducted on deselection. Untracking
    // comes before the removal because it finds the node through its row.
    const QList<qint64> pending = std::exchange(m_pendingRemovals, {});
    for (qint64 id : pending) {
        untrack(id);
        removeNode(id, false);
    }
}

void TessarySelectModel::track(TessaryNode* node)
{
    m_tracked.insert(node, node);
    m_trackedIds.insert(node, node->localId());
    // The unique connection keeps a node tracked twice from reporting its end twice.
    connect(node, &QObject::destroyed, this, &TessarySelectModel::onNodeDestroyed, Qt::UniqueConnection);
}

void TessarySelectModel::untrack(qint64 localId)
{
    TessaryNode* node = getNode(localId);
    if (!node || node == m_container || !m_tracked.contains(node))
        return;
    disconnect(node, &QObject::destroyed, this, &TessarySelectModel::onNodeDestroyed);
    m_tracked.remove(node);
    m_trackedIds.remove(node);
}

void TessarySelectModel::dropNode(TessaryNode* node)
{
    if (!node || !m_tracked.contains(node))
        return;
    const qint64 id = m_trackedIds.value(node);
    // Disconnecting here keeps the node's later destruction from lowering the count a second time.
    disconnect(node, &QObject::destroyed, this, &TessarySelectModel::onNodeDestroyed);
    m_tracked.remove(node);
    m_trackedIds.remove(node);
    if (getNode(id) == node)
        removeNode(id, false);
    // A pending node has already left the count: with 2 selected and 1 pending, dropping the
    // pending one leaves 2.
    if (m_pendingRemovals.removeAll(id) == 0)
        setSelectedCount(m_selectedCount - 1);
}

void TessarySelectModel::clearSelection()
{
    // Rows that go are no longer followed: their end must not count again.
    for (auto it = m_tracked.cbegin(); it != m_tracked.cend(); ++it)
        disconnect(it.key(), &QObject::destroyed, this, &TessarySelectModel::onNodeDestroyed);
    m_tracked.clear();
    m_trackedIds.clear();
    m_pendingRemovals.clear();
    clearAll(false);
    setSelectedCount(0);
}

void TessarySelectModel::onNodeDestroyed(QObject* object)
{
    // By the time this signal arrives only the QObject part is left, so the stored pointer serves
    // for comparison and is not dereferenced, and the id comes from the hash.
    TessaryNode* node = m_tracked.take(object);
    const qint64 id = m_trackedIds.take(object);
    if (!node || !m_container)
        return;
    QList<TessaryNode*> rest = m_container->getNodes();
    const int row = int(rest.indexOf(node));
    if (row < 0)
        return;
    rest.removeAt(row);
    // The folder's own removal reads the node, which is already gone, so
    // the container is refilled with the others.
    beginRemoveRows(QModelIndex(), row, row);
    m_container->clearAll(false);
    m_container->appendNodes(rest, false);
    endRemoveRows();
    emit countChanged();
    if (m_pendingRemovals.removeAll(id) == 0)
        setSelectedCount(m_selectedCount - 1);
}

bool TessarySelectModel::fileFormartsForSelectedNode(MediaSenderModel* mediaSender)
{
    if (!mediaSender)
        return false;
    AccountBase* account = m_manager ? m_manager->account() : nullptr;
    Ferrel* transfers = account ? account->transferManager() : nullptr;
    QList<MediaSendData> files;
    for (int row = 0; row < count(); ++row) {
        auto* file = qobject_cast<TessaryFile*>(getNodeByIndex(row));
        // Deselected files can still have rows here, so the flag is checked again.
        if (!file || !file->selected() || file->nodeType() != Node_File || !file->fileData())
            continue;
        MediaSendData data;
        data.sourceFile = file->fileData();
        data.fileType = file->fileData()->fileType();
        const TessaryFile::ThumbFilePtr thumb = file->thumbFilePtr();
        if (thumb && thumb->file) {
            data.thumbFile = thumb->file;
            data.thumbBytes = thumb->bytes;
            data.thumbWidth = thumb->width;
            data.thumbHeight = thumb->height;
            // The download is only started; the thumbnail record goes to the sender without
            // waiting for its file.
            if (!thumb->file->localFileExists() && transfers)
                transfers->downloadFileMgr()->download(thumb->file, false, g_thumbDownloadType);
        }
        files.append(data);
    }
    // With nothing selected the sender still gets an empty list, and the result is true.
    mediaSender->fileFormats(files, g_anyConversation);
    return true;
}
