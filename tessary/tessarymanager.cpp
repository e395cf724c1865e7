#include "tessarymanager.h"

#include "accountbase.h"
#include "datainfomodel.h"
#include "tessarycmd.h"
#include "tessarydao.h"
#include "tessarydefine.h"
#include "tessaryfile.h"
#include "tessaryfolder.h"
#include "tessarymodel.h"
#include "trackednew.h"

#include <QJSEngine>
#include <QQmlEngine>

#include <utility>

using namespace TessaryDefine;

TessaryManager::TessaryManager(AccountBase* account)
    : TessaryContext(account)
    , m_account(account)
{
    m_dao = CORBEL_NEW(TessaryDao, this);
    m_recentHandler = CORBEL_NEW(TessaryHandler, this, Page_Recent);
    m_myCloudHandler = CORBEL_NEW(TessaryHandler, this, Page_MyCloud);
    m_starredHandler = CORBEL_NEW(TessaryHandler, this, Page_Starred);
    m_uploadHandler = CORBEL_NEW(TessaryHandler, this, Page_Upload);
    m_trashHandler = CORBEL_NEW(TessaryHandler, this, Page_Trash);
    m_searchHandler = CORBEL_NEW(TessaryHandler, this, Page_Search);
    m_downloadHandler = CORBEL_NEW(TessaryHandler, this, Page_Download);
    m_selectPathHandler = CORBEL_NEW(TessaryHandler, this, Page_SelectPath);
    m_sharedSearchHandler = CORBEL_NEW(TessaryHandler, this, Page_Search);
    m_globalSearchHandler = CORBEL_NEW(TessaryHandler, this, Page_Search);
    m_sharedSelectedModel = CORBEL_NEW(TessarySelectModel, this);
    m_cmd = CORBEL_NEW(TessaryCmd, this);
    QJSEngine::setObjectOwnership(this, QJSEngine::CppOwnership);

    // The host may emit from any thread; the bytes travel with the call.
    connect(this, &TessaryManager::driveNodesChangeds, m_dao, &TessaryDao::onDriveNodesChangeds,
            Qt::QueuedConnection);
    connect(m_dao, &TessaryDao::driveQuotaChanged, this,
            [this](qint64 total, qint64 use) { setCapacity(total, use); });
}

TessaryManager::~TessaryManager()
{
    // No worker may still use the store object or the command sender while
    // they go.
    const QList<TessaryHandler*> all = pages();
    for (TessaryHandler* page : all)
        page->stopWorkers();
    QSet<TessaryNode*> held;
    for (TessaryHandler* page : all)
        page->collectNodes(held);
    held.unite(std::exchange(m_released, {}));

    delete std::exchange(m_dao, nullptr);
    for (TessaryHandler** page :
         {&m_recentHandler, &m_myCloudHandler, &m_starredHandler, &m_uploadHandler, &m_trashHandler, &m_searchHandler,
          &m_downloadHandler, &m_selectPathHandler, &m_sharedSearchHandler, &m_globalSearchHandler})
        delete std::exchange(*page, nullptr);
    delete std::exchange(m_sharedSelectedModel, nullptr);
    delete std::exchange(m_cmd, nullptr);
    // Only now, with no page listing them, do the nodes go.
    qDeleteAll(held);
}

void TessaryManager::deleteNodesLater(const QList<TessaryNode*>& nodes)
{
    for (TessaryNode* node : nodes) {
        if (!node || m_released.contains(node))
            continue;
        m_released.insert(node);
        connect(node, &QObject::destroyed, this, [this, node] { m_released.remove(node); });
        node->deleteLater();
    }
}

QList<TessaryHandler*> TessaryManager::pages() const
{
    QList<TessaryHandler*> all;
    for (TessaryHandler* page :
         {m_recentHandler, m_myCloudHandler, m_starredHandler, m_uploadHandler, m_trashHandler, m_searchHandler,
          m_downloadHandler, m_selectPathHandler, m_sharedSearchHandler, m_globalSearchHandler}) {
        if (page)
            all.append(page);
    }
    return all;
}

void TessaryManager::registerMetaType(const char* uri)
{
    qRegisterMetaType<TessaryManager*>("TessaryManager*");
    qRegisterMetaType<TessaryHandler*>("TessaryHandler*");
    qRegisterMetaType<TessaryNode*>("TessaryNode*");
    qRegisterMetaType<TessaryFile*>("TessaryFile*");
    qRegisterMetaType<TessaryFolder*>("TessaryFolder*");
    qRegisterMetaType<TessaryModel*>("TessaryModel*");
    qmlRegisterUncreatableMetaObject(TessaryDefine::staticMetaObject, uri, 1, 0, "TessaryDefine",
                                     QStringLiteral("TessaryDefineaccess to enums & flags only"));
}

void TessaryManager::initTessary()
{
    if (m_initialized)
        return;
    if (m_dao)
        m_dao->initData();
    for (TessaryHandler* page : {m_myCloudHandler, m_recentHandler, m_uploadHandler, m_trashHandler, m_starredHandler,
                                 m_selectPathHandler, m_downloadHandler}) {
        if (page)
            page->initHandler(true);
    }
    for (TessaryHandler* page : {m_searchHandler, m_sharedSearchHandler, m_globalSearchHandler}) {
        if (page)
            page->initHandler(false);
    }
    if (m_sharedSelectedModel)
        m_sharedSelectedModel->init();
    m_initialized = true;
}

qint64 TessaryManager::capacity() const
{
    DataInfoModel* model = m_account ? m_account->dataInfoModel() : nullptr;
    return model ? model->tessaryCapacity() : 0;
}

qint64 TessaryManager::useCapacity() const
{
    DataInfoModel* model = m_account ? m_account->dataInfoModel() : nullptr;
    return model ? model->tessaryUseCapacity() : 0;
}

bool TessaryManager::enablePassword() const
{
    DataInfoModel* model = m_account ? m_account->dataInfoModel() : nullptr;
    return model && model->tessaryEnablePassword();
}

void TessaryManager::setEnablePassword(bool enable)
{
    DataInfoModel* model = m_account ? m_account->dataInfoModel() : nullptr;
    if (!model || model->tessaryEnablePassword() == enable)
        return;
    model->saveTessaryEnablePassword(enable);
    emit enablePasswordChanged();
}

void TessaryManager::setCapacity(qint64 total, qint64 used)
{
    DataInfoModel* model = m_account ? m_account->dataInfoModel() : nullptr;
    if (!model)
        return;
    if (model->tessaryCapacity() != total) {
        model->saveTessaryCapacity(total);
        emit capacityChanged();
    }
    if (model->tessaryUseCapacity() != used) {
        model->saveTessaryUseCapacity(used);
        emit useCapacityChanged();
    }
}

void TessaryManager::loadLocalData(bool force)
{
    Q_UNUSED(force)
}

void TessaryManager::getNewData() {}

void TessaryManager::prepareToClearData(bool removeFiles)
{
    Q_UNUSED(removeFiles)
    m_clearing = true;
}

void TessaryManager::clearData(bool removeFiles)
{
    Q_UNUSED(removeFiles)
}

void TessaryManager::initData()
{
    m_clearing = false;
}
