#pragma once

#include "tessary_export.h"

#include "filedata.h"
#include "tessarynode.h"
#include "uploadmultifilefilter.h"

#include <QByteArray>
#include <QMap>
#include <QSharedPointer>

class Ferrel;
namespace parlo {
class FileInfo;
class FileThumb;
} // namespace parlo

// The node of one drive file. Its bytes live in the host's file service:
// the node holds the file record, a thumbnail record and the request of
// its last upload, writes them into its content and rebuilds them from it,
// and drives uploads, downloads and server-side copies through Ferrel.
class TESSARY_EXPORT TessaryFile : public TessaryNode
{
    Q_OBJECT
    Q_PROPERTY(FileData* sourceFile READ sourceFile NOTIFY sourceFileChanged)
    Q_PROPERTY(FileData* thumbFile READ thumbFile NOTIFY thumbFileChanged)

public:
    struct ThumbFile
    {
        FileDataPtr file;
        int width = 0;
        int height = 0;
        // A small image carried inside the content message.
        QByteArray bytes;
    };
    using ThumbFilePtr = QSharedPointer<ThumbFile>;

    explicit TessaryFile(AccountBase* account);
    TessaryFile(AccountBase* account, const storage::TessaryInfo& info);
    ~TessaryFile() override;

    // The node assignment, then the records are shared with other.
    TessaryFile& operator=(const TessaryFile& other);

    FileDataPtr fileData() const { return m_fileData; }
    FileData* sourceFile() const { return m_fileData.data(); }
    FileData* thumbFile() const { return m_thumb->file.data(); }
    ThumbFilePtr thumbFilePtr() const { return m_thumb; }
    UploadMultiFileFilterPtr uploadFilter() const { return m_uploadFilter; }

    void setFileData(const FileDataPtr& record);
    // Replaces the thumbnail record; a null record is ignored.
    void setThumbFile(const ThumbFilePtr& thumb);
    // Puts the file into the current thumbnail record, which copies of the
    // node share; a null file is ignored.
    void setThumbFile(const FileDataPtr& file);

    // Rebuilds the records from the stored content.
    void parseInfoContent();
    using TessaryNode::setInfoContent;
    void setInfoContent() override;
    void updateOfFileInfo(const parlo::DriveFile& file) override;
    TessaryNode* createReplica() override;

    bool uploadFile(const FileDataPtr& source, const UploadMultiFileFilterPtr& filter);

    // The file-type code Ferrel files this node's records under.
    int transferFileType() const;
    static int transferFileTypeOf(int fileType);

    // The records a node built from row takes, fetched now on any thread
    // (with their disk check) and handed to the GUI thread; while the
    // caller holds them the node finds them without looking at the disk.
    static QList<FileDataPtr> fetchRecords(Ferrel* transfers, const storage::TessaryInfo& row);

public slots:
    void duplicateFile();
    bool startUpload();
    bool pauseUpload(bool isPause);
    bool stopUpload();
    bool startDownload();
    bool pauseDownload(bool isPause);
    bool cancelDownload();
    bool downloadThumbFile();

signals:
    void sourceFileChanged();
    void thumbFileChanged();
    void fileStateChanged(int fileState);
    void uploadFinished(qint64 localId, int ret, int code);
    void duplicateFilesFinished(qint64 localId, int code);

private:
    class Relay;

    Ferrel* ferrel() const;
    void applyFileRecords(const parlo::FileInfo& source, const parlo::FileThumb& thumb);
    void finishDuplicate(const QMap<QString, QString>& newIds, int code);

    FileDataPtr m_fileData;
    ThumbFilePtr m_thumb;
    UploadMultiFileFilterPtr m_uploadFilter;
    QSharedPointer<Relay> m_relay;
};
