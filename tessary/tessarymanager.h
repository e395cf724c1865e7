#pragma once

#include "tessary_export.h"

#include "marrow.h"
#include "tessarychangeledger.h"
#include "tessarycontext.h"
#include "tessarycreateledger.h"
#include "tessaryhandler.h"
#include "tessaryselectmodel.h"

#include <QByteArray>
#include <QSet>

class AccountBase;
class TessaryStoreWatch;

// The drive of one signed-in account, as the host creates it: owns the
// store object, the ten pages, the shared selection model and the command
// sender, publishes them to QML, keeps the quota and password flag in the
// account's settings and takes the server's pushes in. Lives on the thread
// that created it.
class TESSARY_EXPORT TessaryManager : public TessaryContext, public Marrow
{
    Q_OBJECT
    Q_PROPERTY(TessaryHandler* recentHandler READ getRecentHandler CONSTANT)
    Q_PROPERTY(TessaryHandler* myCloudHandler READ getMyCloudHandler CONSTANT)
    Q_PROPERTY(TessaryHandler* starredHandler READ getStarredHandler CONSTANT)
    Q_PROPERTY(TessaryHandler* downloadHandler READ getDownloadHandler CONSTANT)
    Q_PROPERTY(TessaryHandler* trashHandler READ getTrashHandler CONSTANT)
    Q_PROPERTY(TessaryHandler* searchHandler READ getSearchHandler CONSTANT)
    Q_PROPERTY(TessaryHandler* uploadHandler READ getUploadHandler CONSTANT)
    Q_PROPERTY(TessaryHandler* selectPathHandler READ getSelectPathHandler CONSTANT)
    Q_PROPERTY(TessaryHandler* globalSearchHandler READ getGlobalSearchHandler CONSTANT)
    Q_PROPERTY(TessarySelectModel* sharedSelectedModel READ getSharedSelectedModel NOTIFY sharedHandlerChanged)
    Q_PROPERTY(TessaryHandler* sharedSearchHandler READ getSharedSearchHandler CONSTANT)
    Q_PROPERTY(qint64 capacity READ capacity NOTIFY capacityChanged)
    Q_PROPERTY(qint64 useCapacity READ useCapacity NOTIFY useCapacityChanged)
    Q_PROPERTY(bool enablePassword READ enablePassword WRITE setEnablePassword NOTIFY enablePasswordChanged)
    Q_PROPERTY(QString storeError READ storeError NOTIFY storeErrorChanged)

public:
    // A child of the account.
    explicit TessaryManager(AccountBase* account);
    // Stops every page's workers, then destroys the store object, the
    // pages, the selection model, the command sender and the node objects.
    ~TessaryManager() override;

    // The drive's metatypes and the uncreatable QML type "TessaryDefine".
    static void registerMetaType(const char* uri);

    AccountBase* account() const override { return m_account; }
    TessaryDao* getTessaryDao() const override { return m_dao; }
    TessaryCmd* getTessaryCmd() const override { return m_cmd; }
    TessaryHandler* getRecentHandler() const override { return m_recentHandler; }
    TessaryHandler* getMyCloudHandler() const override { return m_myCloudHandler; }
    TessaryHandler* getStarredHandler() const override { return m_starredHandler; }
    TessaryHandler* getUploadHandler() const { return m_uploadHandler; }
    TessaryHandler* getTrashHandler() const override { return m_trashHandler; }
    TessaryHandler* getSearchHandler() const { return m_searchHandler; }
    TessaryHandler* getDownloadHandler() const { return m_downloadHandler; }
    TessaryHandler* getSelectPathHandler() const { return m_selectPathHandler; }
    TessaryHandler* getSharedSearchHandler() const { return m_sharedSearchHandler; }
    TessaryHandler* getGlobalSearchHandler() const { return m_globalSearchHandler; }
    TessarySelectModel* getSharedSelectedModel() const { return m_sharedSelectedModel; }
    // The creates of this drive on their way to the server, for the pages'
    // create workers.
    TessaryCreateLedger* createLedger() { return &m_createLedger; }
    // The changes of existing nodes on their way to the server.
    TessaryChangeLedger* changeLedger() override { return &m_changeLedger; }

    // Quota and used bytes, and the password flag, from the account's
    // settings.
    qint64 capacity() const;
    qint64 useCapacity() const;
    bool enablePassword() const;
    void setEnablePassword(bool enable);
    void setCapacity(qint64 total, qint64 used);
    // Why the drive's store could not write what the pages show (each node
    // concerned tells it as its saveError); empty while everything written
    // is stored, and again once later writes stored what had failed.
    QString storeError() const { return m_storeError; }

    bool isInitialized() const { return m_initialized; }
    // initTessary has run and every page is loaded (pagesLoaded was
    // emitted); until then server lists wait and operations finish the
    // load first.
    bool isLoaded() const { return m_initialized && !m_loading; }
    bool pagesLoading() const override { return m_loading; }
    // Loads, now, whatever initTessary left to the event loop.
    void finishLoading();

    // For TessaryHandler::releaseNodes: deletes the nodes later; those still
    // waiting when the drive goes are deleted with it.
    void deleteNodesLater(const QList<TessaryNode*>& nodes);

    void loadLocalData(bool force) override;
    void getNewData() override;
    void prepareToClearData(bool removeFiles) override;
    void clearData(bool removeFiles) override;
    void initData() override;

public slots:
    // Prepares the store and shows the my-drive page's top level at once;
    // the rest loads through the event loop, ending with pagesLoaded. Once.
    void initTessary();

signals:
    // From the host, any thread: a serialized DriveNodeUpdatedNotif.
    void driveNodesChangeds(const QByteArray& nodes);
    // Declared as the selection model's notifier; the model never changes.
    void sharedHandlerChanged();
    void capacityChanged();
    void useCapacityChanged();
    void enablePasswordChanged();
    // Every page is loaded after initTessary.
    void pagesLoaded();
    void storeErrorChanged();
    // A write of the drive's store failed and wrote nothing: the local ids
    // of its rows (none when it was for the whole table), and why.
    void storeWriteFailed(const QList<qint64>& localIds, const QString& reason);
    // Nodes whose content from the server does not open; each one's
    // readError says why.
    void nodesUnreadable(const QList<qint64>& localIds);

public:
    // Every page that exists, in one fixed order.
    QList<TessaryHandler*> pages() const;

private:
    // The pages after the my-drive page, once its tree is built, one per
    // pass of the event loop.
    void loadOtherPages();
    // The next page whose rows are read (a page whose read is still under
    // way is waited for only when wait is set); the last one ends the load.
    void loadNextPage();
    void loadPage(bool wait);
    // The pages other than my drive, in loading order, and whether each
    // resumes unfinished work when loaded.
    QList<std::pair<TessaryHandler*, bool>> otherPages() const;
    // The store's reports: the nodes shown with those rows say it too.
    void onStoreWriteFailed(const QList<qint64>& localIds, const QString& reason);
    void onRowsWritten(const QList<qint64>& localIds);
    TessaryNode* shownNode(qint64 localId) const;
    void markSaveError(qint64 localId, const QString& reason);

    bool m_initialized = false;
    bool m_loading = false;
    QList<std::pair<TessaryHandler*, bool>> m_pagesToLoad;
    // The my-drive tree is built: the other pages may load.
    bool m_otherPagesDue = false;
    AccountBase* m_account;
    TessaryDao* m_dao = nullptr;
    TessaryHandler* m_recentHandler = nullptr;
    TessaryHandler* m_myCloudHandler = nullptr;
    TessaryHandler* m_starredHandler = nullptr;
    TessaryHandler* m_uploadHandler = nullptr;
    TessaryHandler* m_trashHandler = nullptr;
    TessaryHandler* m_searchHandler = nullptr;
    TessaryHandler* m_downloadHandler = nullptr;
    TessaryHandler* m_selectPathHandler = nullptr;
    TessaryHandler* m_sharedSearchHandler = nullptr;
    TessaryHandler* m_globalSearchHandler = nullptr;
    TessarySelectModel* m_sharedSelectedModel = nullptr;
    TessaryCmd* m_cmd = nullptr;
    TessaryCreateLedger m_createLedger;
    TessaryChangeLedger m_changeLedger;
    // Released nodes whose deferred deletion has not run yet.
    QSet<TessaryNode*> m_released;
    TessaryStoreWatch* m_storeWatch = nullptr;
    QString m_storeError;
};
