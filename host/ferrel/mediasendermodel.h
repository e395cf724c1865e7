#pragma once

#include "ferrel_export.h"

#include "mediasenddata.h"

#include <QList>
#include <QObject>

class MediaSendItem;

// The chat's sending flow: recognises local files, shows sending errors
// and takes the files the user chose to send.
class FERREL_EXPORT MediaSenderModel final : public QObject
{
    Q_OBJECT

public:
    static MediaSenderModel* getInstance();

    // A new item for a readable regular file, null otherwise; the caller
    // owns it. kind 4 sends the file as it is.
    MediaSendItem* mediaFormat(const QString& localPath, int kind);
    void notifyError(int errorCode);
    // Hands files to the chat's composer.
    void fileFormats(const QList<MediaSendData>& files, int conversationIndex);

    static int fileTypeForFormat(const QString& format);

signals:
    void errorNotified(int errorCode);
    void filesToSend(const QList<MediaSendData>& files, int conversationIndex);

private:
    MediaSenderModel() = default;
};
