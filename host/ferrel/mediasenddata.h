#pragma once

#include "ferrel_export.h"

#include "filedata.h"
#include "filedefines.h"

#include <QByteArray>
#include <QMetaType>
#include <QString>

// One file on its way into a chat message.
struct FERREL_EXPORT MediaSendData
{
    // Kinds of media a file was recognised as.
    enum MediaKind { Media_Image = 2, Media_File = 4, Media_Video = 5 };

    QString fileName;
    QString sourcePath;
    // The file actually sent; a converted copy when it differs from sourcePath.
    QString sendPath;
    QString format;
    qint64 size = 0;
    int fileType = FileDefines::FileType_File;
    int mediaKind = Media_File;

    FileDataPtr sourceFile;
    FileDataPtr thumbFile;
    QByteArray thumbBytes;
    int thumbWidth = 0;
    int thumbHeight = 0;
};

Q_DECLARE_METATYPE(MediaSendData)
