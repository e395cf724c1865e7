/*
 * Turns a local file chosen for sending into a map of facts: ids, name, size, MD5 and key, plus a
 * thumbnail for images. parseMediaFile checks the file, hashes it, builds the map aside and hands
 * it over only on success. The thumbnail folder is shared state of the single instance, so it is
 * read and set under a mutex.
 */
#include "fileutil.h"

#include "aeadcipher.h"
#include "fileitem.h"
#include "marrowutil.h"
#include "util.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>

namespace {

constexpr int ThumbnailSide = 240;
// The preview carried inside messages is kept tiny.
constexpr int PreviewSide = 48;

// Reads the file as a stream, so it is not held in memory whole. An empty result means that it
// could not be opened or read.
QByteArray md5Of(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QCryptographicHash hash(QCryptographicHash::Md5);
    if (!hash.addData(&file))
        return {};
    return hash.result();
}

// Shrinks to fit a square of side pixels; never enlarges.
QImage fitted(const QImage& image, int side)
{
    if (image.width() <= side && image.height() <= side)
        return image;
    // The longer side becomes side pixels: 1920 by 1080 gives 240 by 135 for the thumbnail and 48
    // by 27 for the preview.
    return image.scaled(side, side, Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

QByteArray jpegBytes(const QImage& image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 80);
    return bytes;
}

} // namespace

FileUtil::FileUtil()
    : m_thumbnailDirectory(QDir::temp().filePath(QStringLiteral("parlo-thumbnails")))
{
}

FileUtil* FileUtil::getInstance()
{
    // C++ runs this initialisation once, even when threads race for it.
    static FileUtil util;
    return &util;
}

QString FileUtil::thumbnailDirectory() const
{
    QMutexLocker locker(&m_mutex);
    return m_thumbnailDirectory;
}

void FileUtil::setThumbnailDirectory(const QString& directory)
{
    QMutexLocker locker(&m_mutex);
    m_thumbnailDirectory = directory;
}

void FileUtil::parseMediaFile(const MediaSendData& data, int kind, QVariantMap& facts, int& error)
{
    // Callers get an empty map with each error, because facts is filled only at the end.
    facts.clear();
    const QFileInfo info(data.sendPath.isEmpty() ? data.sourcePath : data.sendPath);
    if (!info.isFile()) {
        error = FileNotFound;
        return;
    }
    if (info.size() == 0) {
        error = EmptyFile;
        return;
    }
    // Checked before hashing, which reads the whole file.
    if (info.size() > MaxFileSize) {
        error = TooLarge;
        return;
    }
    const QByteArray md5 = md5Of(info.absoluteFilePath());
    const QByteArray key = AeadCipher::generateKey();
    if (md5.isEmpty() || key.isEmpty()) {
        error = Unreadable;
        return;
    }
    // With another kind an image gets the type File, yet it still gets a thumbnail below, since
    // that branch looks only at mediaKind.
    const bool asMedia = kind == 3;
    int messageType = MessageType::File;
    if (asMedia && data.mediaKind == MediaSendData::Media_Image)
        messageType = MessageType::Image;
    else if (asMedia && data.mediaKind == MediaSendData::Media_Video)
        messageType = MessageType::Video;

    const QString fileId = Util::uuid();
    QVariantMap result;
    result.insert(MediaFacts::MessageType, messageType);
    result.insert(MediaFacts::FileId, fileId);
    result.insert(MediaFacts::FileName, data.fileName.isEmpty() ? info.fileName() : data.fileName);
    result.insert(MediaFacts::FilePath, info.absoluteFilePath());
    result.insert(MediaFacts::FileSize, info.size());
    result.insert(MediaFacts::Format, data.format.isEmpty() ? info.suffix().toLower() : data.format);
    result.insert(MediaFacts::FileType, data.fileType);
    result.insert(MediaFacts::Md5, QString::fromLatin1(md5.toHex()));
    result.insert(MediaFacts::AesKey, QString::fromLatin1(key.toHex()));

    if (data.mediaKind == MediaSendData::Media_Image) {
        QImageReader reader(info.absoluteFilePath());
        // Applies the orientation stored in the image; without it a photo could come out on its
        // side, with width and height swapped.
        reader.setAutoTransform(true);
        const QImage image = reader.read();
        if (!image.isNull()) {
            const QImage thumbnail = fitted(image, ThumbnailSide);
            const QString thumbId = Util::uuid();
            const QString directory = thumbnailDirectory();
            QDir().mkpath(directory);
            const QString thumbPath = QDir(directory).filePath(thumbId + QStringLiteral(".jpg"));
            const QByteArray thumbBytes = jpegBytes(thumbnail);
            QFile thumbFile(thumbPath);
            // Thumbnail facts are added only when the full byte count was written. If decoding or
            // writing fails they are missing, but the call still succeeds with the file's own
            // facts.
            if (thumbFile.open(QIODevice::WriteOnly) && thumbFile.write(thumbBytes) == thumbBytes.size()) {
                thumbFile.close();
                result.insert(MediaFacts::ThumbFileId, thumbId);
                result.insert(MediaFacts::ThumbPath, thumbPath);
                result.insert(MediaFacts::ThumbSize, qint64(thumbBytes.size()));
                result.insert(MediaFacts::ThumbMd5,
                              QString::fromLatin1(QCryptographicHash::hash(thumbBytes, QCryptographicHash::Md5).toHex()));
                result.insert(MediaFacts::ThumbAesKey, QString::fromLatin1(AeadCipher::generateKey().toHex()));
                result.insert(MediaFacts::ThumbWidth, thumbnail.width());
                result.insert(MediaFacts::ThumbHeight, thumbnail.height());
                // Scaled from the full image, not from the thumbnail, and kept in the map as
                // base64 text instead of a file.
                const QImage preview = fitted(image, PreviewSide);
                result.insert(MediaFacts::ThumbBytes, QString::fromLatin1(jpegBytes(preview).toBase64()));
            }
        }
    } else if (data.mediaKind == MediaSendData::Media_Video) {
        // Without a decoder the video has no frame to show; it names itself.
        result.insert(MediaFacts::ThumbFileId, FileItem::placeholderThumbId(fileId));
    }
    error = NoError;
    facts = result;
}
