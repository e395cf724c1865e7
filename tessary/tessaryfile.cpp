/*
 * Implements the drive node that stands for a file, tying it to a source record and an optional
 * thumbnail record kept by Ferrel. Records arrive from stored or server content through
 * applyFileRecords, or from a local path through startUpload, and setInfoContent writes them back
 * as a serialized message. Transfers are only started here: results of uploads and duplications
 * return later through the relay, which queues them to the node's thread, where they become
 * signals. Ferrel may be absent, so methods that need it check for null first.
 */
#include "tessaryfile.h"

#include "accountbase.h"
#include "downloadfilemgr.h"
#include "drive.pb.h"
#include "ferrel.h"
#include "filedatamgr.h"
#include "fileitem.h"
#include "fileservicecmd.h"
#include "filetransfermgr.h"
#include "filetransferstate.h"
#include "fileutil.h"
#include "marrowutil.h"
#include "mediasenditem.h"
#include "mediasendermodel.h"
#include "tessarydefine.h"
#include "tessaryproto.h"
#include "trackednew.h"
#include "uploadfilemgr.h"
#include "util.h"

#include <QMutex>

#include <memory>

using namespace TessaryDefine;
using TessaryProto::fillFileInfo;

// Carries transfer results from Ferrel's thread to the node's own thread.
// The node detaches itself when it goes, so a late result finds nothing
// rather than a destroyed node.
class TessaryFile::Relay
{
public:
    explicit Relay(TessaryFile* node)
        : m_node(node)
    {
    }

    // Takes the same lock as post, so it waits for a post under way; after it returns, nothing
    // more can be queued for the node.
    void detach()
    {
        QMutexLocker locker(&m_mutex);
        m_node = nullptr;
    }

    // The call is queued even when the caller is already on the node's thread, so a result never
    // arrives before the method that asked for it has gone on. Calls posted after detach are
    // dropped silently.
    void post(std::function<void(TessaryFile*)> call)
    {
        // Held while the call is queued, not while it runs. A direct call here would run under
        // this non-recursive mutex and lock up as soon as a handler posted again or destroyed the
        // node.
        QMutexLocker locker(&m_mutex);
        if (!m_node)
            return;
        TessaryFile* node = m_node;
        // The node cannot finish dying while the lock is held; once it
        // has, Qt drops the queued call with it.
        QMetaObject::invokeMethod(
            node, [node, call = std::move(call)] { call(node); }, Qt::QueuedConnection);
    }

private:
    QMutex m_mutex;
    TessaryFile* m_node;
};

namespace {

// A failed upload counts too, because its local records are still needed to resume:
// applyFileRecords must not turn them into remote ones.
bool uploadInProgress(qint64 detailedState)
{
    return detailedState == DetailedState_Uploading || detailedState == DetailedState_Upload_Fail;
}

} // namespace

// m_thumb is created at once and setThumbFile ignores null, so the other methods use it without a
// check; only the file inside it may be null.
TessaryFile::TessaryFile(AccountBase* account)
    : TessaryNode(account)
    , m_thumb(new ThumbFile)
    , m_relay(new Relay(this))
{
}

TessaryFile::TessaryFile(AccountBase* account, const storage::TessaryInfo& info)
    : TessaryNode(account, info)
    , m_thumb(new ThumbFile)
    , m_relay(new Relay(this))
{
}

TessaryFile::~TessaryFile()
{
    // Comes first, while the node is still whole, so transfer threads stop reaching it before any
    // member goes.
    m_relay->detach();
}

// The relay is left out on purpose: it points at the node that made it, so a copied one would
// deliver this node's results to the other.
TessaryFile& TessaryFile::operator=(const TessaryFile& other)
{
    if (this != &other) {
        TessaryNode::operator=(other);
        m_fileData = other.m_fileData;
        m_thumb = other.m_thumb;
        m_uploadFilter = other.m_uploadFilter;
    }
    return *this;
}

// Null when the node has no account or the account has no transfer manager.
Ferrel* TessaryFile::ferrel() const
{
    return account() ? account()->transferManager() : nullptr;
}

// Photos and videos keep a type of their own; documents, audio, archives and the rest all become
// the general file type. Thumbnails don't pass through here, as applyFileRecords always asks for a
// photo.
int TessaryFile::transferFileType() const
{
    switch (fileType()) {
    case File_Photos:
        return FileDefines::FileType_Photo;
    case File_Video:
        return FileDefines::FileType_Video;
    default:
        return FileDefines::FileType_File;
    }
}

// Null is accepted: it drops the old record and stores an empty source id.
void TessaryFile::setFileData(const FileDataPtr& record)
{
    // Without this the node would go on forwarding state changes of a record it no longer holds.
    if (m_fileData && m_fileData != record)
        disconnect(m_fileData.data(), &BaseFile::fileStateChanged, this, &TessaryFile::fileStateChanged);
    m_fileData = record;
    writeExtraValueAlways(QStringLiteral("sourceFileId"), record ? record->fileId() : QString());
    emit sourceFileChanged();
    // The unique connection matters when the same record is set again: the disconnect above is
    // skipped then, and a second connection would emit each change twice.
    if (record)
        connect(record.data(), &BaseFile::fileStateChanged, this, &TessaryFile::fileStateChanged,
                Qt::UniqueConnection);
}

// Replaces the thumbnail as a whole, with its size and bytes. One without a file is accepted, but
// then the stored id stays as it was.
void TessaryFile::setThumbFile(const ThumbFilePtr& thumb)
{
    if (!thumb)
        return;
    m_thumb = thumb;
    if (m_thumb->file)
        writeExtraValueAlways(QStringLiteral("thumbFileId"), m_thumb->file->fileId());
    emit thumbFileChanged();
}

// Swaps only the file and keeps width, height and bytes. finishDuplicate relies on that, since a
// copy looks the same; callers with a new picture set the rest afterwards.
void TessaryFile::setThumbFile(const FileDataPtr& file)
{
    if (!file)
        return;
    m_thumb->file = file;
    writeExtraValueAlways(QStringLiteral("thumbFileId"), file->fileId());
    emit thumbFileChanged();
}

void TessaryFile::setInfoContent()
{
    parlo::DriveFile file;
    file.set_name(name().toStdString());
    file.set_starred(starred());
    // A record without an id is left out, so the message holds no source that a later parse could
    // not look up.
    if (m_fileData && !m_fileData->fileId().isEmpty())
        fillFileInfo(file.mutable_source(), *m_fileData);
    if (m_thumb->file && !m_thumb->file->fileId().isEmpty()) {
        parlo::FileThumb* thumb = file.mutable_thumb();
        thumb->set_width(m_thumb->width);
        thumb->set_height(m_thumb->height);
        // The length is passed explicitly because the bytes are binary and may contain zeros.
        thumb->set_thumb_data(m_thumb->bytes.constData(), size_t(m_thumb->bytes.size()));
        fillFileInfo(thumb->mutable_file(), *m_thumb->file);
    }
    TessaryNode::setInfoContent(QByteArray::fromStdString(file.SerializeAsString()));
}

// Restores only the file records; the name and the star in the message are not applied, unlike in
// updateOfFileInfo.
void TessaryFile::parseInfoContent()
{
    const QByteArray content = info().content;
    // Protobuf can read zero bytes as a message with nothing set, which would then be applied as
    // blank records.
    if (content.isEmpty())
        return;
    parlo::DriveFile file;
    // Content that is no file content builds no records.
    if (!file.ParseFromArray(content.constData(), int(content.size())))
        return;
    applyFileRecords(file.source(), file.thumb());
}

// Looks up the records for the source and the thumbnail and attaches those it gets; a lookup that
// gives null leaves the node's current one in place. Used for both stored content and server
// updates.
void TessaryFile::applyFileRecords(const parlo::FileInfo& source, const parlo::FileThumb& thumb)
{
    Ferrel* transfers = ferrel();
    if (!transfers)
        return;
    const qint64 state = detailedState();
    // The name becomes the local copy's file name.
    const QString localName = Util::safeFileName(name());
    if (FileDataPtr record = transfers->getFile(source, localName, transferFileType(), 4)) {
        const int transfer = record->fileState();
        // Marked remote only when there is no local copy and nothing is moving: a running or
        // paused download, or an upload in state 1 or 2, would otherwise lose its state each time
        // the server sends the node again.
        if (!record->localFileExists() && !uploadInProgress(state) && transfer != FileTransferState::Downloading
            && transfer != FileTransferState::DownloadPaused)
            record->setFileState(FileTransferState::Remote);
        setFileData(record);
        setSize(source.size());
    }
    if (FileDataPtr record = transfers->getFile(thumb.file(), localName, FileDefines::FileType_Photo, 4)) {
        if (!record->localFileExists() && !uploadInProgress(state))
            record->setFileState(FileTransferState::Remote);
        setThumbFile(record);
        m_thumb->width = thumb.width();
        m_thumb->height = thumb.height();
        m_thumb->bytes = QByteArray::fromStdString(thumb.thumb_data());
    }
}

void TessaryFile::updateOfFileInfo(const parlo::DriveFile& file)
{
    // Name and type are brought up to date first, since applyFileRecords takes the local file name
    // from name() and the transfer type from fileType().
    setName(QString::fromStdString(file.name()));
    setStarred(file.starred());
    updateTypeForRaname();
    applyFileRecords(file.source(), file.thumb());
}

// The constructor takes the info row, and the assignment adds the records and upload filter that
// the row does not carry. The replica keeps its own relay, so its results come to itself.
TessaryNode* TessaryFile::createReplica()
{
    auto* replica = CORBEL_NEW(TessaryFile, account(), info());
    *replica = *this;
    return replica;
}

// Asks the file service for new ids and returns at once; finishDuplicate swaps the records when
// the answer comes. The outcome is told by duplicateFilesFinished, with 0 for success and 3 for
// failure.
void TessaryFile::duplicateFile()
{
    Ferrel* transfers = ferrel();
    const QSharedPointer<Relay> relay = m_relay;
    if (!transfers || !m_fileData) {
        // Nothing to copy: a failure, reported like any other so the
        // caller's wait ends.
        relay->post([](TessaryFile* node) { emit node->duplicateFilesFinished(node->localId(), 3); });
        return;
    }
    QStringList fileIds{m_fileData->fileId()};
    // A thumbnail that shares the source's id is not asked for twice: source a with thumbnail b
    // sends [a, b], while a with a sends [a], and finishDuplicate finds both under the one key.
    if (m_thumb->file && !m_thumb->file->fileId().isEmpty() && m_thumb->file->fileId() != fileIds.first())
        fileIds.append(m_thumb->file->fileId());
    // Captures the relay and not the node, which may be gone by the time the service answers.
    transfers->fileServiceCmd()->duplicateFiles(fileIds, [relay](const QMap<QString, QString>& newIds, int code) {
        relay->post([newIds, code](TessaryFile* node) { node->finishDuplicate(newIds, code); });
    });
}

void TessaryFile::finishDuplicate(const QMap<QString, QString>& newIds, int code)
{
    Ferrel* transfers = ferrel();
    // Read again now, not remembered from the request: if the node got another source meanwhile,
    // its id has no entry in the map and the duplication ends with 3.
    const QString sourceId = m_fileData ? m_fileData->fileId() : QString();
    const bool ok = transfers && code == 0 && !newIds.isEmpty() && !newIds.value(sourceId).isEmpty();
    if (ok) {
        FileDataMgr* records = transfers->fileDataMgr();
        if (FileDataPtr copy = records->duplicateFile(m_fileData, newIds.value(sourceId))) {
            setFileData(copy);
            if (copy->fileType() == FileDefines::FileType_MessageFile)
                copy->setFileType(FileDefines::FileType_File);
        }
        // A missing thumbnail id is tolerated: the node keeps its old thumbnail and the result is
        // still 0, since only the source decides it.
        if (m_thumb->file) {
            const QString thumbId = newIds.value(m_thumb->file->fileId());
            if (!thumbId.isEmpty()) {
                if (FileDataPtr copy = records->duplicateFile(m_thumb->file, thumbId)) {
                    setThumbFile(copy);
                    if (copy->fileType() == FileDefines::FileType_MessageFile)
                        copy->setFileType(FileDefines::FileType_File);
                }
            }
        }
    }
    emit duplicateFilesFinished(localId(), ok ? 0 : 3);
}

// Resumes with the existing records when the source has an id, otherwise builds them from the
// local path. False means that no upload started and no uploadFinished will follow from this call;
// true means the result comes through that signal.
bool TessaryFile::startUpload()
{
    Ferrel* transfers = ferrel();
    if (!transfers)
        return false;
    // An upload started before resumes with its records.
    if (m_fileData && !m_fileData->fileId().isEmpty())
        return uploadFile(m_fileData, transfers->makeFilter(m_fileData, m_thumb->file));

    const QString path = filePath();
    if (path.isEmpty() || !Util::fileExists(path))
        return false;
    std::unique_ptr<MediaSendItem> item(MediaSenderModel::getInstance()->mediaFormat(path, 4));
    if (!item)
        return false;
    MediaSendData media = item->mediaData();
    setName(media.fileName);
    setSize(media.size);
    updateFileInfo({{QStringLiteral("type"), media.fileType}, {QStringLiteral("format"), media.format}});
    // The drive uploads the original, so a separate file prepared for sending is deleted and the
    // path turned back to the source. The comparison is vital: with equal paths the deletion would
    // remove the user's own file.
    if (media.sendPath != media.sourcePath) {
        Util::deleteFile(media.sendPath);
        media.sendPath = media.sourcePath;
    }
    const int kind = media.mediaKind == MediaSendData::Media_Image || media.mediaKind == MediaSendData::Media_Video
        ? 3
        : 4;
    QVariantMap facts;
    int error = 0;
    FileUtil::getInstance()->parseMediaFile(media, kind, facts, error);
    // Empty facts are the sign of failure here; error only says what to show the user.
    if (facts.isEmpty()) {
        MediaSenderModel::getInstance()->notifyError(error);
        return false;
    }
    item.reset();
    const int messageType = facts.value(MediaFacts::MessageType).toInt();
    // The type name is derived from the numeric type and has to be in the facts before they are
    // deserialized.
    facts.insert(MediaFacts::TypeName, MarrowUtil::messageTypeIntToStr(messageType));
    const ContentItemPtr content = deserializeContent(facts, messageType, 4, account());
    // The cast gives null when the content is of another kind than a file, and the upload is given
    // up.
    const auto fileItem = content.dynamicCast<FileItem>();
    if (!fileItem || !fileItem->sourceFilePtr() || fileItem->sourceFilePtr()->fileName().isEmpty())
        return false;
    const FileDataPtr source = fileItem->sourceFilePtr();
    setFileData(source);
    if (fileItem->validThumbFile()) {
        const FileDataPtr thumbnail = fileItem->thumbnailFilePtr();
        setThumbFile(thumbnail);
        if (fileItem->hasThumbBytes())
            m_thumb->bytes = fileItem->thumbBytes();
        m_thumb->width = facts.value(MediaFacts::ThumbWidth).toInt();
        m_thumb->height = facts.value(MediaFacts::ThumbHeight).toInt();
        transfers->fileTransferMgr()->addFileId(thumbnail->fileId());
    }
    transfers->fileTransferMgr()->addFileId(source->fileId());
    const UploadMultiFileFilterPtr filter = transfers->makeFilter(content);
    // Records are saved only once the upload was accepted. The source and its name were checked
    // above, so a null filter is the one reason left for refusal, which is why the return value
    // tests just that.
    if (filter && uploadFile(source, filter))
        transfers->fileDataMgr()->saveFileInfos(content->files());
    return !filter.isNull();
}

bool TessaryFile::uploadFile(const FileDataPtr& source, const UploadMultiFileFilterPtr& filter)
{
    Ferrel* transfers = ferrel();
    if (!transfers || !source || source->fileName().isEmpty() || !filter)
        return false;
    filter->setFileId(source->fileId());
    filter->setKind(4);
    const QSharedPointer<Relay> relay = m_relay;
    // Set before the upload is handed over, so that even an immediate result finds its way back.
    filter->setCompletion([relay](int ret, int code) {
        relay->post([ret, code](TessaryFile* node) { emit node->uploadFinished(node->localId(), ret, code); });
    });
    // stopUpload cancels under this remembered id, and the filter kept below is what pauseUpload
    // and stopUpload need to find the upload.
    setOldFileId(source->fileId());
    m_uploadFilter = filter;
    transfers->uploadMultiFile(filter, 0);
    return true;
}

bool TessaryFile::pauseUpload(bool isPause)
{
    Ferrel* transfers = ferrel();
    if (!transfers || !m_fileData || m_fileData->fileState() != FileTransferState::Uploading || !m_uploadFilter)
        return false;
    transfers->uploadFileMgr()->pauseUpload(m_uploadFilter->fileId(), isPause);
    return true;
}

bool TessaryFile::stopUpload()
{
    Ferrel* transfers = ferrel();
    if (!transfers || !m_fileData || !m_uploadFilter || m_uploadFilter->fileId().isEmpty())
        return false;
    // Cleared before cancelling so the cancellation does not report through the relay as well; the
    // signal below takes its place.
    m_uploadFilter->setCompletion(nullptr);
    transfers->uploadFileMgr()->cancelUpload(oldFileId(), m_fileData, m_thumb->file, 2);
    // Emitted directly, so handlers run before stopUpload returns. In state 1 or 2 listeners get
    // the result 1, 1; in any other state, such as 0, the cancel stays silent.
    if (uploadInProgress(detailedState()))
        emit uploadFinished(localId(), 1, 1);
    return true;
}

// The source is required and the thumbnail optional: true says that the source's download was
// requested, whether or not a thumbnail went with it.
bool TessaryFile::startDownload()
{
    Ferrel* transfers = ferrel();
    if (!transfers || !m_fileData || m_fileData->fileId().isEmpty())
        return false;
    transfers->downloadFileMgr()->download(m_fileData, true, 1);
    if (m_thumb->file && !m_thumb->file->fileId().isEmpty())
        transfers->downloadFileMgr()->download(m_thumb->file, false, 1);
    return true;
}

bool TessaryFile::pauseDownload(bool isPause)
{
    Ferrel* transfers = ferrel();
    if (!transfers || !m_fileData || m_fileData->fileId().isEmpty())
        return false;
    transfers->pauseDownload(m_fileData->fileId(), isPause);
    return true;
}

// True means the request was passed on, not that a download was running; the transfer state is not
// looked at.
bool TessaryFile::cancelDownload()
{
    Ferrel* transfers = ferrel();
    if (!transfers || !m_fileData || m_fileData->fileId().isEmpty())
        return false;
    transfers->cancelDownload(m_fileData->fileId(), 0, 0, 2);
    return true;
}

// Fetches the thumbnail alone and, unlike startDownload, works without a source record.
bool TessaryFile::downloadThumbFile()
{
    Ferrel* transfers = ferrel();
    if (!transfers || !m_thumb->file || m_thumb->file->fileId().isEmpty())
        return false;
    transfers->downloadFileMgr()->download(m_thumb->file, false, 1);
    return true;
}
