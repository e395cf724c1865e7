// The search pages: the query record and update-time window a search map
// asks for, and the memory-only root each search lists its results in.
#include "tessaryhandler.h"

#include "accountbase.h"
#include "tessarydao.h"
#include "tessarydefine.h"
#include "tessarymanager.h"

#include <QDateTime>

#include <utility>

using namespace TessaryDefine;

namespace {

const QLatin1String g_searchType("fileType");
const QLatin1String g_searchModifyTimeType("timeType");
const QLatin1String g_searchCustomTimeBeginTime("beginTime");
const QLatin1String g_searchCustomTimeEndTime("endTime");
const QLatin1String g_searchText("text");
const QLatin1String g_searchLocation("location");
const QLatin1String g_searchIsTrash("trash");

// Local calendar days: a day across a daylight-saving change lasts 23 or
// 25 hours, and some zones skip midnight itself, so days are never counted
// as 24 hours of milliseconds.
QDate localDate(qint64 msecs)
{
    return QDateTime::fromMSecsSinceEpoch(msecs, Qt::LocalTime).date();
}

// A time outside what QDateTime represents gives the fallback.
qint64 msecsOr(const QDateTime& time, qint64 fallback)
{
    return time.isValid() ? time.toMSecsSinceEpoch() : fallback;
}

} // namespace

void TessaryHandler::search(const QVariantMap& searchInfo)
{
    const int fileType = searchInfo.value(g_searchType, -1).toInt();
    if (fileType == File_Folder) {
        m_searchInfo.nodeType = Node_Folder;
        m_searchInfo.fileType = File_Folder;
    } else if (fileType == -1) {
        m_searchInfo.nodeType = 0;
        m_searchInfo.fileType = 0;
    } else {
        m_searchInfo.nodeType = Node_File;
        m_searchInfo.fileType = fileType == File_All ? 0 : fileType;
    }

    AccountBase* account = m_manager ? m_manager->account() : nullptr;
    const QDate today = localDate(account ? account->currentTime() : QDateTime::currentMSecsSinceEpoch());
    const qint64 todayStart = msecsOr(today.startOfDay(), 0);
    const qint64 tomorrow = msecsOr(today.addDays(1).startOfDay(), todayStart);
    m_searchEndTime = tomorrow;
    const auto daysBack = [&today](int days) { return msecsOr(today.addDays(-days).startOfDay(), 0); };
    switch (searchInfo.value(g_searchModifyTimeType, ModifyTime_All_Time).toInt()) {
    case ModifyTime_All_Time:
        m_searchBeginTime = 0;
        break;
    case ModifyTime_Today:
        m_searchBeginTime = todayStart;
        break;
    case ModifyTime_Yesterday:
        // Its last millisecond, as a custom range ends: the store's end is
        // inclusive, and midnight belongs to today.
        m_searchBeginTime = daysBack(1);
        m_searchEndTime = msecsOr(today.addDays(-1).endOfDay(), todayStart);
        break;
    case ModifyTime_Last_7_days:
        m_searchBeginTime = daysBack(7);
        break;
    case ModifyTime_Last_30_days:
        m_searchBeginTime = daysBack(30);
        break;
    case ModifyTime_Last_90_days:
        m_searchBeginTime = daysBack(90);
        break;
    case ModifyTime_Custom: {
        const qint64 begin = searchInfo.value(g_searchCustomTimeBeginTime, 0).toLongLong();
        const qint64 end = searchInfo.value(g_searchCustomTimeEndTime, 0).toLongLong();
        m_searchBeginTime = msecsOr(localDate(begin).startOfDay(), 0);
        if (end != 0)
            m_searchEndTime = msecsOr(localDate(end).endOfDay(), tomorrow);
        break;
    }
    default:
        // The previous search's begin stays.
        break;
    }
    m_searchInfo.time = m_searchEndTime;
    m_resultInfo.sortField = storage::TessaryResultInfo::UpdateTime;
    m_resultInfo.resetCursor();
    m_searchInfo.text = searchInfo.value(g_searchText).toString();
    m_searchInfo.parentIds = {searchInfo.value(g_searchLocation, TessaryDao::getRootLocalId()).toLongLong()};
    if (searchInfo.value(g_searchIsTrash, false).toBool())
        m_searchInfo.parentIds.append(TessaryDao::getTrashLocalId());

    // Every search lists into a root of its own; the former one goes, and
    // only the model's reset tells QML, unless the page showed a folder.
    TessaryFolder* former = m_rootFolder;
    const bool wasShowingRoot = m_model->getCurrentFolder() == former;
    TessaryFolder* root = createPageRoot();
    insertNode(root);
    m_model->setCurrentFolder(root);
    m_rootFolder = root;
    const qint64 formerId = std::exchange(m_currentLocalId, root->localId());
    releasePageRoot(former);
    initHandler(false);
    if (!wasShowingRoot || formerId != m_currentLocalId) {
        emit folderPathChanged();
        emit currentLocalIdChanged();
    }
}

void TessaryHandler::resetSearch()
{
    // Only the page's own root is emptied: a folder the page may show
    // belongs to my drive.
    if (m_rootFolder && m_model->getCurrentFolder() != m_rootFolder)
        showFolder(m_rootFolder);
    m_model->clearAll(false);
    m_nodes.clear();
}

void TessaryHandler::releasePageRoot(TessaryFolder* root)
{
    if (!root)
        return;
    if (m_nodes.value(root->localId()) == root)
        m_nodes.remove(root->localId());
    if (m_model->getCurrentFolder() == root)
        m_model->setCurrentFolder(nullptr);
    if (m_rootFolder == root)
        m_rootFolder = nullptr;
    // The rows are my drive's nodes: let go of them, never delete them.
    root->clearAll(false);
    delete root;
}

void TessaryHandler::dropSearchResult(TessaryNode* node)
{
    const qint64 id = node->localId();
    TessaryFolder* current = m_model->getCurrentFolder();
    if (m_rootFolder && current && current != m_rootFolder && current->fullPath().contains(id))
        showFolder(m_rootFolder);
    if (!m_rootFolder || m_rootFolder->getNode(id) != node || node == m_rootFolder)
        return;
    if (m_model->getCurrentFolder() == m_rootFolder)
        m_model->removeNode(id, false);
    else
        m_rootFolder->removeNode(id, false);
}
