#pragma once

#include "marrow_export.h"

#include "basefile.h"
#include "filedefines.h"

#include <QSharedPointer>

// The host's record of one stored file: what the file service knows of it
// plus where its local copy lives.
class MARROW_EXPORT FileData : public BaseFile
{
    Q_OBJECT
    Q_PROPERTY(QString fileName READ fileName CONSTANT)
    Q_PROPERTY(QString localPath READ localPath CONSTANT)

public:
    explicit FileData(QObject* parent = nullptr);
    ~FileData() override;

    qint64 fileSize() const { return size(); }
    virtual QString fileName() const;
    void setFileName(const QString& name);
    virtual FileDefines::FileType fileType() const;
    void setFileType(FileDefines::FileType type);
    // The suffix, lower case, without the dot.
    virtual QString format() const;
    void setFormat(const QString& format);
    QString localPath() const;
    void setLocalPath(const QString& path);
    virtual bool localFileExists() const;

    // Every fact of other but its transfer state.
    void copyFactsFrom(const FileData& other);

private:
    QString m_fileName;
    QString m_format;
    QString m_localPath;
    FileDefines::FileType m_fileType = FileDefines::FileType_File;
};

using FileDataPtr = QSharedPointer<FileData>;
