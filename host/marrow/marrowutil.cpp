/*
 * Turns message types and media facts into values for chat messages: a type number becomes its
 * text name, and a flat map of facts becomes the content item of a message. deserializeContent
 * reads up to two files from the one map, the source and its thumbnail, through the same helper
 * but under separate keys. A file without an id is left out, so a media item may carry both files,
 * one or none.
 */
#include "marrowutil.h"

#include "fileitem.h"

QString MarrowUtil::messageTypeIntToStr(int messageType)
{
    switch (messageType) {
    case MessageType::Text:
        return QStringLiteral("text");
    case MessageType::Image:
        return QStringLiteral("image");
    case MessageType::Voice:
        return QStringLiteral("voice");
    case MessageType::Video:
        return QStringLiteral("video");
    case MessageType::File:
        return QStringLiteral("file");
    case MessageType::Audio:
        return QStringLiteral("audio");
    default:
        return {};
    }
}

namespace {

// Gives a null pointer when the map has no id under idKey, which is how the caller learns that the
// file is absent. The other facts are optional: a missing size reads as 0, a missing hash or key
// as an empty byte array.
FileDataPtr fileFromFacts(const QVariantMap& facts, const QString& idKey, const QString& pathKey,
                          const QString& sizeKey, const QString& md5Key, const QString& keyKey)
{
    const QString id = facts.value(idKey).toString();
    if (id.isEmpty())
        return {};
    FileDataPtr file(new FileData);
    file->setFileId(id);
    file->setLocalPath(facts.value(pathKey).toString());
    file->setSize(facts.value(sizeKey).toLongLong());
    file->setFileMd5(QByteArray::fromHex(facts.value(md5Key).toString().toLatin1()));
    file->setAesKey(QByteArray::fromHex(facts.value(keyKey).toString().toLatin1()));
    return file;
}

} // namespace

ContentItemPtr deserializeContent(const QVariantMap& facts, int messageType, int origin, AccountBase* account)
{
    Q_UNUSED(origin)
    Q_UNUSED(account)
    switch (messageType) {
    case MessageType::Image:
    case MessageType::Voice:
    case MessageType::Video:
    case MessageType::File:
    case MessageType::Audio:
        break;
    default:
        return ContentItemPtr(new ContentItem(messageType));
    }
    QSharedPointer<FileItem> item(new FileItem(messageType));
    // Without this fact the item counts as a plain file, whatever its message type.
    const int fileType = facts.value(MediaFacts::FileType, int(FileDefines::FileType_File)).toInt();
    item->setFileType(fileType);
    FileDataPtr source = fileFromFacts(facts, MediaFacts::FileId, MediaFacts::FilePath, MediaFacts::FileSize,
                                       MediaFacts::Md5, MediaFacts::AesKey);
    if (source) {
        source->setFileName(facts.value(MediaFacts::FileName).toString());
        source->setFormat(facts.value(MediaFacts::Format).toString());
        source->setFileType(FileDefines::FileType(fileType));
        item->setSourceFile(source);
    }
    FileDataPtr thumb = fileFromFacts(facts, MediaFacts::ThumbFileId, MediaFacts::ThumbPath, MediaFacts::ThumbSize,
                                      MediaFacts::ThumbMd5, MediaFacts::ThumbAesKey);
    if (thumb) {
        // No fact describes the thumbnail's type or format, so both are fixed here.
        thumb->setFileType(FileDefines::FileType_Photo);
        thumb->setFormat(QStringLiteral("jpg"));
        item->setThumbnailFile(thumb);
    }
    item->setThumbBytes(QByteArray::fromBase64(facts.value(MediaFacts::ThumbBytes).toString().toLatin1()));
    return item;
}
