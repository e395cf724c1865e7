#pragma once

// A whole drive of one account over a local drive server, for the
// end-to-end tests of the manager, the pages and their workers.
#include "tessarytestdrive.h"

#include "datainfomodel.h"
#include "drivefile.pb.h"
#include "jsonutil.h"
#include "tessarydefine.h"
#include "tessarymanager.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QSignalSpy>
#include <QTest>
#include <QThreadPool>

#include <functional>

struct ManagedDrive
{
    ServedAccount served;
    // A child of the account; destroyed first.
    TessaryManager* manager = nullptr;

    ~ManagedDrive() { delete manager; }

    AccountBase* account() { return served.account(); }
    storage::TessaryStorage& store() { return served.store(); }
    DriveServer& server() { return served.server; }
    Ferrel* ferrel() { return served.test.ferrel; }

    // The special rows of a drive that has met this server before.
    void seedSpecialRows()
    {
        QList<storage::TessaryInfo> rows{specialRow(1, server().rootId()), specialRow(2, server().trashId()),
                                         specialRow(3, QString())};
        store().save(rows);
    }

    // Stops the account's clock at msecs since the epoch.
    void setClock(qint64 msecs) { served.test.account.now = msecs; }

    // Server ids fetched in advance by an earlier session.
    void seedPool(int count)
    {
        QStringList ids;
        for (int i = 0; i < count; ++i)
            ids.append(QStringLiteral("pool-%1-%2").arg(account()->accountId()).arg(i));
        account()->dataInfoModel()->saveTessaryPrefetchIds(stringListToJson(ids));
    }

    TessaryManager* start(bool init = true)
    {
        manager = new TessaryManager(account());
        if (init)
            this->init();
        return manager;
    }

    // The program quits and starts again on the same store.
    TessaryManager* restart()
    {
        delete manager;
        manager = nullptr;
        return start();
    }

    // Starts the drive and waits until every page is loaded (the start
    // builds most of the tree through the event loop).
    void init()
    {
        QSignalSpy loaded(manager, &TessaryManager::pagesLoaded);
        manager->initTessary();
        if (!manager->isLoaded())
            loaded.wait(60000);
    }

    // Until the resume runs of my drive and the trash have done their work
    // and every page's workers have sent what they queued, within one time
    // limit. This thread runs its events all along: the resume's work and
    // much of the workers' is handed to it, so a wait in the drive that
    // needs this thread is not stretched by the fixture. A worker waiting
    // within its work counts as busy, so a wait that does not end fails the
    // wait instead of being hidden.
    bool waitForResume(int msec = 30000)
    {
        const auto idle = [this] {
            for (TessaryHandler* page : pages()) {
                if (page->resumeRunning() || page->workersRunning())
                    return false;
            }
            return QThreadPool::globalInstance()->activeThreadCount() == 0;
        };
        const QDeadlineTimer deadline(msec);
        do {
            if (!QTest::qWaitFor(idle, int(deadline.remainingTime())))
                return false;
            // What the last task handed over may start more work.
            QCoreApplication::sendPostedEvents();
        } while (!idle());
        return true;
    }

    // Every page's create worker batches for at most msec.
    void setBatchDelay(int msec)
    {
        for (TessaryHandler* page : pages())
            page->setCreateBatchDelay(msec);
    }

    QList<TessaryHandler*> pages() const
    {
        return {manager->getRecentHandler(),   manager->getMyCloudHandler(),   manager->getStarredHandler(),
                manager->getUploadHandler(),   manager->getTrashHandler(),     manager->getSearchHandler(),
                manager->getDownloadHandler(), manager->getSelectPathHandler(), manager->getSharedSearchHandler(),
                manager->getGlobalSearchHandler()};
    }

    // The row as it is once every save queued so far has been written.
    storage::TessaryInfo storedRow(qint64 localId)
    {
        flushSharedWorker();
        manager->getTessaryDao()->invoke([] {}, Qt::BlockingQueuedConnection);
        return store().info(localId);
    }
};

// Runs push, which hands a push to the drive, and waits until the drive has
// merged it. The push crosses a queued call and its merge announces the count
// 30 ms later: a count still due from an earlier merge must not stand for it.
inline void awaitMerged(ManagedDrive& drive, const std::function<void()>& push)
{
    QSignalSpy counted(drive.manager->getMyCloudHandler(), &TessaryHandler::nodeCountChanged);
    push();
    QCoreApplication::sendPostedEvents(drive.manager->getTessaryDao(), QEvent::MetaCall);
    counted.clear();
    QVERIFY(counted.wait(60000)); // a hang guard
}

// A stored row of a drive that is in step with the server.
inline storage::TessaryInfo nodeRow(qint64 localId, qint64 parent, const QString& name, int nodeType,
                                    qint64 updateTime, int fileType = 0)
{
    storage::TessaryInfo row;
    row.localId = localId;
    row.localParentId = parent;
    row.nodeId = QStringLiteral("srv-%1").arg(localId);
    row.name = name;
    row.nodeType = nodeType;
    row.fileType = fileType != 0 ? fileType : (nodeType == TessaryDefine::Node_Folder ? TessaryDefine::File_Folder
                                                                                        : TessaryDefine::File_Doc);
    row.updateTime = row.createTime = updateTime;
    row.syncState = TessaryDefine::SyncState_Finished;
    return row;
}

inline QStringList modelNames(const TessaryModel* model)
{
    QStringList names;
    for (int row = 0; row < model->count(); ++row)
        names.append(model->getNodeByIndex(row)->name());
    return names;
}

inline TessaryNode* childNamed(const TessaryModel* model, const QString& name)
{
    for (int row = 0; row < model->count(); ++row) {
        if (model->getNodeByIndex(row)->name() == name)
            return model->getNodeByIndex(row);
    }
    return nullptr;
}

inline QString writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        return {};
    return path;
}

// The create requests the server received, as sent.
inline QList<parlo::file::CreateDriveNodeReq> createRequests(const DriveServer& server)
{
    QList<parlo::file::CreateDriveNodeReq> requests;
    for (const QByteArray& bytes : server.requestsOf(312))
        requests.append(parsedMessage<parlo::file::CreateDriveNodeReq>(bytes));
    return requests;
}
