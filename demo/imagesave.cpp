#include "imagesave.h"

#include "wholefile.h"

#include <QBuffer>
#include <QFileInfo>
#include <QImage>
#include <QImageWriter>

QString saveImage(const QImage& image, const QString& path, const char* format)
{
    // Encoded in memory first: the file then gets all of it or none, and an
    // earlier file stays as it was when the write fails.
    QByteArray encoded;
    QBuffer buffer(&encoded);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format ? QByteArray(format) : QFileInfo(path).suffix().toLatin1());
    if (!writer.write(image))
        return writer.errorString();
    buffer.close();
    return WholeFile::write(path, encoded);
}
