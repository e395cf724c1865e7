#pragma once

#include "ferrel_export.h"

#include "contentitem.h"
#include "filedata.h"
#include "uploadmultifilefilter.h"

#include <QHash>
#include <QMutex>
#include <QObject>
#include <QSet>
#include <QStringList>
#include <QWeakPointer>

#include <memory>

class AccountBase;
class DownloadFileMgr;
class FileDataMgr;
class FileServiceCmd;
class FileTransferMgr;
class SerialExecutor;
class UploadFileMgr;
namespace parlo {
class FileInfo;
}

// The account's file transfers. On this machine the file service is a
// folder of stored files named by file id; uploads copy a local file into
// it, downloads copy a stored file into the account's download folder.
// Transfers run on the "ferrel_transfer" thread and report there.
//
// Tests choose how transfers end: at once (Complete), with a failure code
// (Fail), or only when finishUpload/finishDownload is called (Hold).
class FERREL_EXPORT Ferrel : public QObject
{
    Q_OBJECT

public:
    enum class Outcome { Complete, Fail, Hold };

    // A child of the account, and its transfer manager from now on.
    explicit Ferrel(AccountBase* account);
    ~Ferrel() override;

    QString fileServicePath() const { return m_servicePath; }
    QString downloadPath() const { return m_downloadPath; }

    // The record of a stored file; null when info names no file. Records
    // of one file id are shared while anyone holds them.
    FileDataPtr getFile(const parlo::FileInfo& info, const QString& name, int fileType, int origin);
    // Null without a source record.
    UploadMultiFileFilterPtr makeFilter(const FileDataPtr& source, const FileDataPtr& thumbnail);
    // Null unless the content is a file item with a source record.
    UploadMultiFileFilterPtr makeFilter(const ContentItemPtr& content);
    // Starts the upload named by the filter's file id (the source's id when
    // unset); its completion runs once when it ends.
    bool uploadMultiFile(const UploadMultiFileFilterPtr& filter, int priority);
    virtual bool pauseDownload(const QString& fileId, bool pause);
    virtual bool cancelDownload(const QString& fileId, int, int, int cancelType);

    UploadFileMgr* uploadFileMgr() const { return m_uploadMgr.get(); }
    DownloadFileMgr* downloadFileMgr() const { return m_downloadMgr.get(); }
    FileServiceCmd* fileServiceCmd() const { return m_serviceCmd.get(); }
    FileDataMgr* fileDataMgr() const { return m_dataMgr.get(); }
    FileTransferMgr* fileTransferMgr() const { return m_transferMgr.get(); }

    void setUploadOutcome(Outcome outcome, int failureCode = 3);
    void setDownloadOutcome(Outcome outcome);
    // Ends a held upload with (ret, code); code 0 with ret 1 stores the file.
    bool finishUpload(const QString& fileId, int ret, int code);
    bool finishDownload(const QString& fileId, bool success);
    QStringList activeUploads() const;
    QStringList activeDownloads() const;
    bool isStored(const QString& fileId) const;
    // Blocks until the transfer work queued so far has run.
    void waitForIdle();

private:
    friend class UploadFileMgr;
    friend class DownloadFileMgr;
    friend class FileServiceCmd;
    friend class FileDataMgr;

    struct Upload
    {
        UploadMultiFileFilterPtr filter;
        bool paused = false;
    };
    struct Download
    {
        QList<FileDataPtr> records;
        bool paused = false;
    };

    QString storedPath(const QString& fileId) const;
    QString localCopyPath(const QString& fileId, const QString& name) const;
    void post(std::function<void()> task);

    void scheduleUpload(const QString& fileId);
    void endUpload(const QString& fileId, int ret, int code, bool store);
    bool pauseUpload(const QString& fileId, bool pause);
    bool cancelUpload(const QString& fileId);
    bool download(const FileDataPtr& record);
    void scheduleDownload(const QString& fileId);
    void endDownload(const QString& fileId, bool success);
    void duplicateFiles(const QStringList& fileIds,
                        std::function<void(const QMap<QString, QString>&, int)> completion);
    void deleteStoredFiles(const QStringList& fileIds);
    FileDataPtr duplicateFile(const FileDataPtr& record, const QString& newFileId);
    void deleteLocalCopies(const QList<FileDataPtr>& records);
    void saveFileInfos(const QList<FileDataPtr>& records);

    AccountBase* m_account;
    const QString m_servicePath;
    const QString m_downloadPath;
    // Where the local files of started uploads are kept across sessions,
    // as the host keeps its file records, so a later session resumes them.
    const QString m_savedPathsFile;
    std::unique_ptr<SerialExecutor> m_executor;
    std::unique_ptr<UploadFileMgr> m_uploadMgr;
    std::unique_ptr<DownloadFileMgr> m_downloadMgr;
    std::unique_ptr<FileServiceCmd> m_serviceCmd;
    std::unique_ptr<FileDataMgr> m_dataMgr;
    std::unique_ptr<FileTransferMgr> m_transferMgr;

    mutable QMutex m_mutex;
    Outcome m_uploadOutcome = Outcome::Complete;
    int m_uploadFailureCode = 3;
    Outcome m_downloadOutcome = Outcome::Complete;
    QHash<QString, Upload> m_uploads;
    QHash<QString, Download> m_downloads;
    QHash<QString, QWeakPointer<FileData>> m_records;
    qsizetype m_recordsSweepAt = 1024;
    QHash<QString, QString> m_savedLocalPaths;
};
