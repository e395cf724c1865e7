#pragma once

#include "marrow_export.h"

#include "contentitem.h"

#include <QString>
#include <QVariantMap>

class AccountBase;

// Chat message types by number.
namespace MessageType {
enum : int {
    Text = 1,
    Image = 2,
    Voice = 3,
    Video = 4,
    File = 5,
    Audio = 6,
};
}

// Keys of the media facts that the file library gathers for a file to be
// sent and that deserializeContent reads back.
namespace MediaFacts {
inline const QString MessageType = QStringLiteral("msgType");
inline const QString TypeName = QStringLiteral("type");
inline const QString FileId = QStringLiteral("fileId");
inline const QString FileName = QStringLiteral("fileName");
inline const QString FilePath = QStringLiteral("filePath");
inline const QString FileSize = QStringLiteral("fileSize");
inline const QString Format = QStringLiteral("format");
inline const QString FileType = QStringLiteral("fileType");
inline const QString Md5 = QStringLiteral("md5");       // hex
inline const QString AesKey = QStringLiteral("aesKey"); // hex
inline const QString ThumbFileId = QStringLiteral("thumbFileId");
inline const QString ThumbPath = QStringLiteral("thumbPath");
inline const QString ThumbSize = QStringLiteral("thumbSize");
inline const QString ThumbMd5 = QStringLiteral("thumbMd5");
inline const QString ThumbAesKey = QStringLiteral("thumbAesKey");
inline const QString ThumbWidth = QStringLiteral("thumbWidth");
inline const QString ThumbHeight = QStringLiteral("thumbHeight");
inline const QString ThumbBytes = QStringLiteral("thumbBytes"); // base64
} // namespace MediaFacts

class MARROW_EXPORT MarrowUtil final
{
public:
    // "text", "image", "voice", "video", "file", "audio"; empty for others.
    static QString messageTypeIntToStr(int messageType);
};

// The content item that a message of messageType with these media facts
// carries: a FileItem for image, voice, video, file and audio messages,
// a plain ContentItem for the rest. origin tells where the message comes
// from (4: the user's own drive); it does not change the result.
MARROW_EXPORT ContentItemPtr deserializeContent(const QVariantMap& facts, int messageType, int origin,
                                                AccountBase* account);
