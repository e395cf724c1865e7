#pragma once

#include "arclet_export.h"
#include "zipfilefilter.h"

#include <QMutex>
#include <QObject>
#include <QRunnable>
#include <QSharedPointer>
#include <QStringList>

#include <atomic>

class Arclet;

// One archive job, run once on the provider's pool. The provider deletes
// it when it has handled the job's end.
class ARCLET_EXPORT ZipTask final : public QObject, public QRunnable
{
    Q_OBJECT

public:
    ZipTask(const QString& key, const QSharedPointer<ZipFileFilter>& filter);
    ~ZipTask() override;

    void run() override;
    // Safe from any thread; stops the job at its next check.
    void cancel();

    QSharedPointer<ZipFileFilter> fileFilter() const { return m_filter; }
    QString zipPath() const { return m_zipPath; }
    // The job's result code once run() has ended, else -1.
    int result() const { return m_result.load(std::memory_order_acquire); }

    // Whether the caller has already been told that the job was cancelled;
    // kept by the provider under its lock.
    bool cancelReported() const { return m_cancelReported; }
    void setCancelReported() { m_cancelReported = true; }

signals:
    void finish(const QString& key, int resultCode);
    void progress(const QString& key, qulonglong processedSize, qulonglong totalSize);

public slots:
    void doProcessedProgress(const qulonglong& processedSize, const qulonglong& totalSize);

private:
    const QString m_key;
    const QStringList m_fileList;
    const QSharedPointer<ZipFileFilter> m_filter;
    Arclet* const m_arclet;
    const QString m_zipPath;
    // Held while run() emits finish: the provider may handle that end on its
    // own thread at once, and must not delete the job mid-emission.
    QMutex m_runGuard;
    std::atomic_int m_result{-1};
    bool m_cancelReported = false;
};
