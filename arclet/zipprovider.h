#pragma once

#include "arclet_export.h"
#include "zipfilefilter.h"

#include <QMap>
#include <QObject>
#include <QRecursiveMutex>
#include <QSharedPointer>
#include <QThreadPool>

#include <string>

class ZipTask;

// The archive service: packs files and folders into zip archives on a pool
// of at most four threads, under keys the caller chooses, and reads
// gzip-compressed sticker files.
//
// The finish and progress callbacks run on the thread that first called
// instance(), whose event loop must run; the one exception is the
// finishCallback(3, 1) of a cancel, which runs at once on the cancelling
// thread. A job that then ends as cancelled reports nothing more.
//
// At exit (when the application object is destroyed, or at process exit
// without one) waiting jobs are dropped and running ones cancelled; every job
// whose end the caller has not heard of then reports it once, on the exiting
// thread: finishCallback(3, 1), or the real code of a job that had ended.
class ARCLET_EXPORT ZipProvider final : public QObject
{
    Q_OBJECT

public:
    static ZipProvider* instance();

    // Starts a job; a job already under key keeps running but can no
    // longer be reached by key.
    void addZipFile(const QString& key, const QSharedPointer<ZipFileFilter>& filter);
    void cancelZip(const QString& key);
    // Cancels every job without callbacks, drops the jobs not yet started
    // and waits for the running ones.
    void clearData();

    // The gzip-inflated content of a file; empty when it cannot be opened.
    // Throws std::runtime_error for data the codec refuses; a file larger
    // than the codec takes is refused before it is read.
    std::string unzipTgs(const QString& path);

private slots:
    void doFinish(const QString& key, int resultCode);
    void doProgress(const QString& key, qulonglong processedSize, qulonglong totalSize);

private:
    ZipProvider();
    ~ZipProvider() override;

    void addTask(const QString& key, const QSharedPointer<ZipFileFilter>& filter);
    void cancelTask(const QString& key);
    void stopAll();
    static void stopAtExit();

    QMap<QString, ZipTask*> m_tasks;
    // Every job not yet ended and handled, in the order added; a job whose
    // key was reused is here but no longer in m_tasks.
    QList<ZipTask*> m_jobs;
    QThreadPool m_pool;
    QRecursiveMutex m_mutex;
};
