/*
 * Builds a send record from a local path by looking only at the file's attributes and suffix, and
 * passes errors and chosen files on as signals. mediaFormat() checks the path, fills a
 * MediaSendData and gets its type from fileTypeForFormat(). The media kind then follows from that
 * type, so the suffix decides both.
 */
#include "mediasendermodel.h"

#include "mediasenditem.h"

#include <QFileInfo>
#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcFerrel)

namespace {

const QStringList g_imageFormats{"bmp", "gif", "jpeg", "jpg", "png", "webp"};
const QStringList g_videoFormats{"3gp", "avi", "m4v", "mkv", "mov", "mp4", "mpeg"};
const QStringList g_audioFormats{"aac", "flac", "m4a", "mp3", "ogg", "wav"};

} // namespace

MediaSenderModel* MediaSenderModel::getInstance()
{
    static MediaSenderModel model;
    return &model;
}

int MediaSenderModel::fileTypeForFormat(const QString& format)
{
    // The lists hold lower-case suffixes and the match is case-sensitive: "jpg" gives a photo,
    // "JPG" falls through to FileType_File.
    if (g_imageFormats.contains(format))
        return FileDefines::FileType_Photo;
    if (g_videoFormats.contains(format))
        return FileDefines::FileType_Video;
    if (g_audioFormats.contains(format))
        return FileDefines::FileType_Audio;
    return FileDefines::FileType_File;
}

MediaSendItem* MediaSenderModel::mediaFormat(const QString& localPath, int kind)
{
    Q_UNUSED(kind)
    const QFileInfo info(localPath);
    if (localPath.isEmpty() || !info.isFile() || !info.isReadable())
        return nullptr;
    MediaSendData data;
    data.fileName = info.fileName();
    data.sourcePath = info.absoluteFilePath();
    data.sendPath = data.sourcePath;
    // suffix() takes what follows the last dot, so "Trip.old.PNG" gives "png". A name without a
    // dot gives an empty format, which ends up as a plain file.
    data.format = info.suffix().toLower();
    data.size = info.size();
    data.fileType = fileTypeForFormat(data.format);
    // Audio has no media kind of its own: an "mp3" keeps FileType_Audio but travels as Media_File.
    data.mediaKind = data.fileType == FileDefines::FileType_Photo ? MediaSendData::Media_Image
        : data.fileType == FileDefines::FileType_Video            ? MediaSendData::Media_Video
                                                                  : MediaSendData::Media_File;
    return new MediaSendItem(data);
}

void MediaSenderModel::notifyError(int errorCode)
{
    qCWarning(lcFerrel) << "cannot send the file, error" << errorCode;
    emit errorNotified(errorCode);
}

void MediaSenderModel::fileFormats(const QList<MediaSendData>& files, int conversationIndex)
{
    emit filesToSend(files, conversationIndex);
}
