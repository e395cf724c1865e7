#pragma once

#include "arclet_export.h"
#include "ziputil.h"

#include <QList>
#include <QObject>
#include <QString>

#include <atomic>

class QFileInfo;

// Writes one archive job: walks the given files, folders and links into a
// flat entry list, refuses totals over 5 GiB, and writes the entries with
// libzip, reporting progress while libzip compresses and stopping when
// termination() is called from any thread. Progress is the bytes of the
// entries' files libzip has read to write them, out of the walked total.
class ARCLET_EXPORT Arclet final : public QObject
{
    Q_OBJECT

public:
    explicit Arclet(QObject* parent = nullptr);
    ~Arclet() override;

    // Runs the job on the calling thread and returns its ZipResult code.
    int zipArchive(const QList<QString>& paths, const QString& zipPath);

    // Sets the abort flag; a running libzip close stops at its next check.
    void termination();

    void entryInfoLists(const QFileInfo& info, const QString& base, quint64& totalSize,
                        QList<ziputil::ZipFile>& entries);
    void entryInfoLists(const QString& folderPath, const QString& base, quint64& totalSize,
                        QList<ziputil::ZipFile>& entries);

signals:
    void processedProgress(const qulonglong& processedSize, const qulonglong& totalSize);

private:
    // Registered with libzip for the close, with the writer as user data.
    static void progress_callback(zip_t* zip, double fraction, void* writer);
    static int cancel_callback(zip_t* zip, void* writer);

    bool isTerminated() const { return m_terminated.load(std::memory_order_acquire); }
    int writeArchive(const QString& zipPath, const QList<ziputil::ZipFile>& entries);
    // Emits progress once it has moved by the precision since the last
    // report, or, when done, the whole total if that was not reported.
    void reportProgress(bool done);
    bool isArchiveBeingWritten(const QFileInfo& file) const;

    std::atomic_bool m_terminated{false};
    quint64 m_totalSize = 0;
    // Written on the writing thread only.
    quint64 m_bytesRead = 0;
    quint64 m_bytesReported = 0;
    bool m_reported = false;
    zip_t* m_zip = nullptr;
    // The archive being written, when it exists already: it is left out of
    // its own input. Size -1 when there is none.
    qint64 m_archiveSize = -1;
    quint64 m_archiveDevice = 0;
    quint64 m_archiveInode = 0;
};
