#pragma once

#include "marrow_export.h"

#include "contentitem.h"

#include <QByteArray>
#include <QMetaType>

// A chat message that carries a file, and perhaps its thumbnail.
class MARROW_EXPORT FileItem : public ContentItem
{
public:
    explicit FileItem(int messageType);
    ~FileItem() override;

    FileDataPtr sourceFilePtr() const { return m_source; }
    FileData* sourceFile() const { return m_source.data(); }
    void setSourceFile(const FileDataPtr& file) { m_source = file; }
    FileDataPtr thumbnailFilePtr() const { return m_thumbnail; }
    FileData* thumbnailFile() const { return m_thumbnail.data(); }
    void setThumbnailFile(const FileDataPtr& file) { m_thumbnail = file; }
    // A thumbnail stored on its own (not the placeholder that names the
    // source file itself).
    bool validThumbFile() const;
    virtual bool hasThumbBytes() const;
    QByteArray thumbBytes() const { return m_thumbBytes; }
    void setThumbBytes(const QByteArray& bytes) { m_thumbBytes = bytes; }
    // The chat's media type code.
    int fileType() const { return m_fileType; }
    void setFileType(int type) { m_fileType = type; }

    QList<FileDataPtr> files() const override;

    // The thumbnail id that stands for "the source file is its own
    // thumbnail" (no separate thumbnail stored).
    static QString placeholderThumbId(const QString& sourceFileId);

private:
    FileDataPtr m_source;
    FileDataPtr m_thumbnail;
    QByteArray m_thumbBytes;
    int m_fileType = FileDefines::FileType_File;
};

using FileItemPtr = QSharedPointer<FileItem>;

Q_DECLARE_METATYPE(FileItemPtr)
