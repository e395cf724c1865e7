#include "imagesave.h"

#include <QFileInfo>
#include <QImage>
#include <QImageWriter>
#include <QSaveFile>

QString saveImage(const QImage& image, const QString& path, const char* format)
{
    QSaveFile file(path);
    // A file the user may write in a folder they may not.
    file.setDirectWriteFallback(true);
    if (!file.open(QIODevice::WriteOnly))
        return file.errorString();
    QImageWriter writer(&file, format ? QByteArray(format) : QFileInfo(path).suffix().toLatin1());
    if (!writer.write(image)) {
        // A device error says more than the writer's own text.
        const QString reason = file.error() != QFileDevice::NoError ? file.errorString() : writer.errorString();
        file.cancelWriting();
        return reason;
    }
    return file.commit() ? QString() : file.errorString();
}
