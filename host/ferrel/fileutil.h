#pragma once

#include "ferrel_export.h"

#include "mediasenddata.h"

#include <QMutex>
#include <QString>
#include <QVariantMap>

// Gathers the facts of a local file that a file message needs (new file
// ids, key, checksum, thumbnail) as the media-facts map of Marrow.
class FERREL_EXPORT FileUtil final
{
public:
    enum ParseError {
        NoError = 0,
        FileNotFound = 1,
        EmptyFile = 2,
        TooLarge = 3,
        Unreadable = 4,
    };
    static constexpr qint64 MaxFileSize = Q_INT64_C(4) * 1024 * 1024 * 1024;

    static FileUtil* getInstance();

    // kind 3 sends images and videos as media, 4 as plain files. On
    // failure facts stays empty and error says why.
    void parseMediaFile(const MediaSendData& data, int kind, QVariantMap& facts, int& error);

    // Where generated thumbnails are written.
    QString thumbnailDirectory() const;
    void setThumbnailDirectory(const QString& directory);

private:
    FileUtil();

    mutable QMutex m_mutex;
    QString m_thumbnailDirectory;
};
