/*
 * Runs uploads, downloads, copies and deletions as file operations between local files and a
 * folder of stored files. Starting a transfer puts a job in m_uploads or m_downloads, sets the
 * record's state and posts a task that knows the job by its file id. The task later takes the job
 * out of the table and ends it; whoever removes the job owns its end, so a cancel and a queued
 * task cannot both finish it. m_mutex guards the tables, outcomes and saved paths, and is released
 * before tasks are posted or record states set.
 */
#include "ferrel.h"

#include "accountbase.h"
#include "downloadfilemgr.h"
#include "drive.pb.h"
#include "fileitem.h"
#include "filedatamgr.h"
#include "fileservicecmd.h"
#include "filetransfermgr.h"
#include "filetransferstate.h"
#include "serialexecutor.h"
#include "uploadfilemgr.h"
#include "util.h"
#include "wholefile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QSemaphore>

#include <algorithm>

Q_LOGGING_CATEGORY(lcFerrel, "ferrel")

namespace {

// Result codes an upload reports besides 0 (stored) and 1 (cancelled).
constexpr int UploadSourceMissing = 2;
constexpr int UploadWriteFailed = 3;

// Takes a job off its table; a paused one stays when skipPaused is set.
template<typename Job>
bool takeJob(QMutex& mutex, QHash<QString, Job>& jobs, const QString& fileId, bool skipPaused, Job* job)
{
    // Finding, checking and erasing share one lock, so of several callers racing for an id only
    // one gets the job. After a cancel, for instance, the task still queued gets false and does
    // nothing.
    QMutexLocker locker(&mutex);
    auto it = jobs.find(fileId);
    if (it == jobs.end() || (skipPaused && it->paused))
        return false;
    *job = it.value();
    jobs.erase(it);
    return true;
}

// Copies to a side file first and then swaps it in, so a failed copy leaves an existing target
// untouched.
bool copyReplacing(const QString& from, const QString& to)
{
    QDir().mkpath(QFileInfo(to).absolutePath());
    const QString partial = to + QStringLiteral(".part");
    QFile::remove(partial);
    if (!QFile::copy(from, partial))
        return false;
    // QFile::rename does not replace an existing file, so the target has to go first.
    QFile::remove(to);
    if (!QFile::rename(partial, to)) {
        QFile::remove(partial);
        return false;
    }
    return true;
}

void setState(const FileDataPtr& record, int state)
{
    if (record)
        record->setFileState(state);
}

} // namespace

Ferrel::Ferrel(AccountBase* account)
    : QObject(account)
    , m_account(account)
    , m_servicePath(QDir(account->dataPath()).filePath(QStringLiteral("fileservice")))
    , m_downloadPath(QDir(account->dataPath()).filePath(QStringLiteral("downloads")))
    , m_savedPathsFile(QDir(account->dataPath()).filePath(QStringLiteral("fileinfos.json")))
    , m_executor(std::make_unique<SerialExecutor>(QStringLiteral("ferrel_transfer"), SerialExecutor::OnStop::Discard))
    , m_uploadMgr(std::make_unique<UploadFileMgr>(this))
    , m_downloadMgr(std::make_unique<DownloadFileMgr>(this))
    , m_serviceCmd(std::make_unique<FileServiceCmd>(this))
    , m_dataMgr(std::make_unique<FileDataMgr>(this))
    , m_transferMgr(std::make_unique<FileTransferMgr>())
{
    QDir().mkpath(m_servicePath);
    QDir().mkpath(m_downloadPath);
    QFile saved(m_savedPathsFile);
    if (saved.open(QIODevice::ReadOnly)) {
        // A missing or malformed file yields no entries. The object maps file ids to local paths.
        const QJsonObject paths = QJsonDocument::fromJson(saved.readAll()).object();
        for (auto it = paths.begin(); it != paths.end(); ++it)
            m_savedLocalPaths.insert(it.key(), it.value().toString());
    }
    account->setTransferManager(this);
}

Ferrel::~Ferrel()
{
    // Stopped first because queued tasks use this object: the job tables and the mutex are
    // declared after the executor, so they would otherwise be destroyed before it.
    m_executor.reset();
    if (m_account->transferManager() == this)
        m_account->setTransferManager(nullptr);
}

QString Ferrel::storedPath(const QString& fileId) const
{
    return QDir(m_servicePath).filePath(Util::safeFileName(fileId));
}

// Gives each file id its own folder, so files of the same name do not collide: id f1 with name
// report.pdf gives f1/report.pdf, and f1/f1 when the name is empty.
QString Ferrel::localCopyPath(const QString& fileId, const QString& name) const
{
    const QString base = Util::safeFileName(name.isEmpty() ? fileId : name);
    return QDir(m_downloadPath).filePath(Util::safeFileName(fileId) + QLatin1Char('/') + base);
}

void Ferrel::post(std::function<void()> task)
{
    m_executor->post(std::move(task));
}

// Looks for a live record, builds one without the lock if there is none, then looks again before
// inserting. A live record is returned as it is; the name and type given here are then ignored.
FileDataPtr Ferrel::getFile(const parlo::FileInfo& info, const QString& name, int fileType, int origin)
{
    Q_UNUSED(origin)
    const QString fileId = QString::fromStdString(info.file_id());
    if (fileId.isEmpty())
        return {};
    QString saved;
    {
        QMutexLocker locker(&m_mutex);
        if (FileDataPtr existing = m_records.value(fileId).toStrongRef())
            return existing;
        saved = m_savedLocalPaths.value(fileId);
    }
    // Built, and its local copy looked for, without the lock: other
    // threads' look-ups do not wait for the disk.
    FileDataPtr record(new FileData);
    const QString fileName = name.isEmpty() ? fileId : Util::safeFileName(name);
    record->setFileId(fileId);
    record->setAesKey(QByteArray::fromStdString(info.aes_key()));
    record->setFileMd5(QByteArray::fromStdString(info.md5()));
    record->setSize(info.size());
    record->setFileName(fileName);
    record->setFileType(FileDefines::FileType(fileType));
    record->setFormat(QFileInfo(fileName).suffix().toLower());
    // A path saved by an earlier upload wins while its file exists; otherwise the record points to
    // where a download would put the file.
    record->setLocalPath(Util::fileExists(saved) ? saved : localCopyPath(fileId, fileName));
    // A new record's state says whether the file is on this machine, so
    // its holders need not look at the disk again.
    record->setFileState(record->localFileExists() ? FileTransferState::Downloaded : FileTransferState::Remote);
    QMutexLocker locker(&m_mutex);
    // Another thread may have made the record meanwhile: one per file id.
    if (FileDataPtr existing = m_records.value(fileId).toStrongRef())
        return existing;
    // Drop entries whose records are gone before the table grows; sweeping
    // again only once it has doubled keeps insertion cheap with many
    // records alive.
    if (m_records.size() >= m_recordsSweepAt) {
        for (auto it = m_records.begin(); it != m_records.end();)
            it = it.value().isNull() ? m_records.erase(it) : std::next(it);
        // With 900 records left after the sweep the next one waits for 1800 entries, with 300 left
        // for 1024.
        m_recordsSweepAt = std::max<qsizetype>(1024, 2 * m_records.size());
    }
    m_records.insert(fileId, record);
    return record;
}

UploadMultiFileFilterPtr Ferrel::makeFilter(const FileDataPtr& source, const FileDataPtr& thumbnail)
{
    if (!source)
        return {};
    return UploadMultiFileFilterPtr(new UploadMultiFileFilter(source, thumbnail, {}));
}

UploadMultiFileFilterPtr Ferrel::makeFilter(const ContentItemPtr& content)
{
    const auto item = content.dynamicCast<FileItem>();
    if (!item || !item->sourceFilePtr())
        return {};
    const FileDataPtr thumbnail = item->validThumbFile() ? item->thumbnailFilePtr() : FileDataPtr();
    return UploadMultiFileFilterPtr(new UploadMultiFileFilter(item->sourceFilePtr(), thumbnail, content));
}

// The job enters the table before the task is posted, since the task finds it there by id. The
// states are set before that too, or Uploading could overwrite the final state of a fast upload.
// The priority has no effect.
bool Ferrel::uploadMultiFile(const UploadMultiFileFilterPtr& filter, int priority)
{
    Q_UNUSED(priority)
    if (!filter || !filter->source())
        return false;
    QString fileId = filter->fileId();
    if (fileId.isEmpty())
        fileId = filter->source()->fileId();
    if (fileId.isEmpty())
        return false;
    {
        QMutexLocker locker(&m_mutex);
        m_uploads.insert(fileId, Upload{filter, false});
    }
    setState(filter->source(), FileTransferState::Uploading);
    setState(filter->thumbnail(), FileTransferState::Uploading);
    scheduleUpload(fileId);
    return true;
}

// The outcome is read now and carried in the task, so a later change does not touch tasks already
// queued. With Hold nothing is posted, and the job waits for finishUpload or cancelUpload.
void Ferrel::scheduleUpload(const QString& fileId)
{
    Outcome outcome;
    int failureCode;
    {
        QMutexLocker locker(&m_mutex);
        outcome = m_uploadOutcome;
        failureCode = m_uploadFailureCode;
    }
    if (outcome == Outcome::Complete)
        post([this, fileId] { endUpload(fileId, 1, 0, true); });
    else if (outcome == Outcome::Fail)
        post([this, fileId, failureCode] { endUpload(fileId, 1, failureCode, false); });
}

// Runs on the transfer thread.
void Ferrel::endUpload(const QString& fileId, int ret, int code, bool store)
{
    Upload upload;
    // A paused job stays in the table and this task is spent; resuming posts a new one.
    if (!takeJob(m_mutex, m_uploads, fileId, true, &upload))
        return;
    const FileDataPtr source = upload.filter->source();
    const FileDataPtr thumbnail = upload.filter->thumbnail();
    // The first failure sets the code: a missing source gives 2, a failed copy of source or
    // thumbnail gives 3. A thumbnail without a local file or an id is skipped and does not fail
    // the upload.
    if (store) {
        if (!source->localFileExists()) {
            code = UploadSourceMissing;
        } else if (!copyReplacing(source->localPath(), storedPath(fileId))) {
            code = UploadWriteFailed;
        } else if (thumbnail && thumbnail->localFileExists() && !thumbnail->fileId().isEmpty()
                   && !copyReplacing(thumbnail->localPath(), storedPath(thumbnail->fileId()))) {
            code = UploadWriteFailed;
        }
        if (code != 0)
            qCWarning(lcFerrel) << "upload of" << fileId << "failed with" << code;
    }
    // Any other ret leaves the record states alone and is only passed on. With ret 1, code 0 gives
    // Uploaded, 1 Cancelled, and others, such as 3, UploadFailed.
    if (ret == 1) {
        const int state = code == 0 ? FileTransferState::Uploaded
            : code == 1             ? FileTransferState::Cancelled
                                    : FileTransferState::UploadFailed;
        setState(source, state);
        setState(thumbnail, state);
    }
    upload.filter->finish(ret, code);
}

// A paused upload keeps its place in the queue and its Uploading state.
bool Ferrel::pauseUpload(const QString& fileId, bool pause)
{
    {
        QMutexLocker locker(&m_mutex);
        auto it = m_uploads.find(fileId);
        if (it == m_uploads.end() || it->paused == pause)
            return false;
        it->paused = pause;
    }
    // The task queued before the pause may have run and skipped the job, so a fresh one is needed.
    // If both are still queued, the first ends the job and the second finds nothing.
    if (!pause)
        scheduleUpload(fileId);
    return true;
}

bool Ferrel::cancelUpload(const QString& fileId)
{
    Upload upload;
    if (!takeJob(m_mutex, m_uploads, fileId, false, &upload))
        return false;
    setState(upload.filter->source(), FileTransferState::Cancelled);
    setState(upload.filter->thumbnail(), FileTransferState::Cancelled);
    // Posted, not called here, so the completion runs on the transfer thread as for other uploads.
    // The task holds the filter because the table has dropped it.
    post([filter = upload.filter] { filter->finish(1, 1); });
    return true;
}

bool Ferrel::download(const FileDataPtr& record)
{
    if (!record || record->fileId().isEmpty())
        return false;
    const QString fileId = record->fileId();
    {
        QMutexLocker locker(&m_mutex);
        auto it = m_downloads.find(fileId);
        // A second record for a file already on its way joins the job, and gets its path and final
        // state with the rest when the job ends.
        if (it != m_downloads.end()) {
            if (!it->records.contains(record))
                it->records.append(record);
            return true;
        }
        m_downloads.insert(fileId, Download{{record}, false});
    }
    record->setFileState(FileTransferState::Downloading);
    scheduleDownload(fileId);
    return true;
}

void Ferrel::scheduleDownload(const QString& fileId)
{
    Outcome outcome;
    {
        QMutexLocker locker(&m_mutex);
        outcome = m_downloadOutcome;
    }
    if (outcome == Outcome::Complete)
        post([this, fileId] { endDownload(fileId, true); });
    else if (outcome == Outcome::Fail)
        post([this, fileId] { endDownload(fileId, false); });
}

// Runs on the transfer thread.
void Ferrel::endDownload(const QString& fileId, bool success)
{
    Download job;
    if (!takeJob(m_mutex, m_downloads, fileId, true, &job))
        return;
    QString target;
    if (success) {
        // The first record names the local copy, and the records that joined later get the same
        // path. The list is not empty, since a job is created with its first record.
        target = localCopyPath(fileId, job.records.first()->fileName());
        success = isStored(fileId) && copyReplacing(storedPath(fileId), target);
        if (!success)
            qCWarning(lcFerrel) << "download of" << fileId << "failed";
    }
    for (const FileDataPtr& record : std::as_const(job.records)) {
        if (success)
            record->setLocalPath(target);
        record->setFileState(success ? FileTransferState::Downloaded : FileTransferState::DownloadFailed);
    }
}

bool Ferrel::pauseDownload(const QString& fileId, bool pause)
{
    // Copied under the lock so that states can be set without it: m_mutex is not recursive, and
    // code that reacted to a state by calling back here would block.
    QList<FileDataPtr> records;
    {
        QMutexLocker locker(&m_mutex);
        auto it = m_downloads.find(fileId);
        if (it == m_downloads.end() || it->paused == pause)
            return false;
        it->paused = pause;
        records = it->records;
    }
    for (const FileDataPtr& record : std::as_const(records))
        record->setFileState(pause ? FileTransferState::DownloadPaused : FileTransferState::Downloading);
    if (!pause)
        scheduleDownload(fileId);
    return true;
}

// Takes queued, held and paused downloads and returns their records to Remote. One already taken
// by its end task is out of reach, and the result is false.
bool Ferrel::cancelDownload(const QString& fileId, int, int, int cancelType)
{
    Q_UNUSED(cancelType)
    Download job;
    if (!takeJob(m_mutex, m_downloads, fileId, false, &job))
        return false;
    for (const FileDataPtr& record : std::as_const(job.records))
        record->setFileState(FileTransferState::Remote);
    return true;
}

void Ferrel::duplicateFiles(const QStringList& fileIds,
                            std::function<void(const QMap<QString, QString>&, int)> completion)
{
    // One failure does not stop the rest: of three ids with one not stored, the map gets two
    // entries and the code is 2. An empty list also gives 2.
    post([this, fileIds, completion = std::move(completion)] {
        QMap<QString, QString> newIds;
        int code = fileIds.isEmpty() ? 2 : 0;
        for (const QString& fileId : fileIds) {
            const QString newId = Util::uuid();
            if (isStored(fileId) && QFile::copy(storedPath(fileId), storedPath(newId)))
                newIds.insert(fileId, newId);
            else
                code = 2;
        }
        if (completion)
            completion(newIds, code);
    });
}

void Ferrel::deleteStoredFiles(const QStringList& fileIds)
{
    // Queued like the transfers, so a deletion does not overtake an upload posted earlier.
    post([this, fileIds] {
        for (const QString& fileId : fileIds) {
            if (!fileId.isEmpty())
                QFile::remove(storedPath(fileId));
        }
    });
}

// Works on the calling thread and on local files only; it makes no stored copy under newFileId.
FileDataPtr Ferrel::duplicateFile(const FileDataPtr& record, const QString& newFileId)
{
    if (!record || newFileId.isEmpty())
        return {};
    FileDataPtr copy(new FileData);
    copy->copyFactsFrom(*record);
    copy->setFileId(newFileId);
    const QString target = localCopyPath(newFileId, record->fileName());
    copy->setLocalPath(target);
    if (record->localFileExists() && copyReplacing(record->localPath(), target))
        copy->setFileState(FileTransferState::Downloaded);
    else
        copy->setFileState(FileTransferState::Remote);
    return copy;
}

void Ferrel::deleteLocalCopies(const QList<FileDataPtr>& records)
{
    // Canonical paths have links and dot-dot parts resolved, so real locations are compared. The
    // closing slash keeps a sibling such as downloads-old from matching downloads.
    const QString downloads = QDir(m_downloadPath).canonicalPath() + QLatin1Char('/');
    for (const FileDataPtr& record : records) {
        if (!record)
            continue;
        const QString path = QFileInfo(record->localPath()).canonicalFilePath();
        if (!path.isEmpty() && path.startsWith(downloads) && QFile::remove(path))
            record->setFileState(FileTransferState::Remote);
    }
}

void Ferrel::saveFileInfos(const QList<FileDataPtr>& records)
{
    // Held through the write as well, so two callers cannot write their versions in the wrong
    // order.
    QMutexLocker locker(&m_mutex);
    bool changed = false;
    for (const FileDataPtr& record : records) {
        if (record && !record->fileId().isEmpty() && record->localFileExists()
            && m_savedLocalPaths.value(record->fileId()) != record->localPath()) {
            m_savedLocalPaths.insert(record->fileId(), record->localPath());
            changed = true;
        }
    }
    if (!changed)
        return;
    QJsonObject paths;
    for (auto it = m_savedLocalPaths.cbegin(); it != m_savedLocalPaths.cend(); ++it)
        paths.insert(it.key(), it.value());
    // A failed write is only logged; the entries stay in memory and go out with the next change.
    if (const QString failure = WholeFile::write(m_savedPathsFile, QJsonDocument(paths).toJson(QJsonDocument::Compact));
        !failure.isEmpty())
        qCWarning(lcFerrel).noquote() << "cannot write the file records" << m_savedPathsFile << failure;
}

void Ferrel::setUploadOutcome(Outcome outcome, int failureCode)
{
    // Read when an upload is scheduled or resumed; failureCode counts only with Fail.
    QMutexLocker locker(&m_mutex);
    m_uploadOutcome = outcome;
    m_uploadFailureCode = failureCode;
}

void Ferrel::setDownloadOutcome(Outcome outcome)
{
    QMutexLocker locker(&m_mutex);
    m_downloadOutcome = outcome;
}

bool Ferrel::finishUpload(const QString& fileId, int ret, int code)
{
    {
        QMutexLocker locker(&m_mutex);
        auto it = m_uploads.find(fileId);
        if (it == m_uploads.end())
            return false;
        // endUpload leaves paused jobs alone, so a paused upload would not end without this.
        it->paused = false;
    }
    // True means that the end is queued, not that it has happened.
    post([this, fileId, ret, code] { endUpload(fileId, ret, code, ret == 1 && code == 0); });
    return true;
}

bool Ferrel::finishDownload(const QString& fileId, bool success)
{
    {
        QMutexLocker locker(&m_mutex);
        auto it = m_downloads.find(fileId);
        if (it == m_downloads.end())
            return false;
        it->paused = false;
    }
    post([this, fileId, success] { endDownload(fileId, success); });
    return true;
}

QStringList Ferrel::activeUploads() const
{
    QMutexLocker locker(&m_mutex);
    // A job is listed from its start until its end task or a cancel takes it, paused or not.
    return m_uploads.keys();
}

QStringList Ferrel::activeDownloads() const
{
    QMutexLocker locker(&m_mutex);
    return m_downloads.keys();
}

bool Ferrel::isStored(const QString& fileId) const
{
    return !fileId.isEmpty() && QFileInfo(storedPath(fileId)).isFile();
}

void Ferrel::waitForIdle()
{
    // Tasks run in order, so once this one runs the earlier ones are done. Calling this on the
    // transfer thread would make that thread wait for itself.
    QSemaphore done;
    if (m_executor->post([&done] { done.release(); }))
        done.acquire();
}
