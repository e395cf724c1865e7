/*
 * Saves a board's picture in stages that each return their reason on failure: export under the
 * target's file name into a temporary folder, decode the result from memory, then write those same
 * bytes to the target.
 */
#include "boardexport.h"

#include "signalcleanup.h"
#include "whiteboardview.h"
#include "wholefile.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>

QString BoardExport::save(WhiteboardView* board, const QString& path) const
{
    if (!board)
        return QStringLiteral("no board");
    const SignalCleanup::TemporaryDir temporary(QStringLiteral("parlo-export-XXXXXX"));
    if (!temporary.isValid())
        return temporary.errorString();
    // Named as the file, whose suffix picks the format.
    const QString exported = temporary.filePath(QFileInfo(path).fileName());
    if (!board->exportScene(exported))
        return QStringLiteral("the board gave no picture (nothing drawn yet, or no room for it in %1)")
            .arg(temporary.path());
    QFile file(exported);
    if (!file.open(QIODevice::ReadOnly))
        return file.errorString();
    // Read once, so the bytes decoded below are the very ones written to path.
    QByteArray picture = file.readAll();
    // The board's own write may have been cut short without its knowing.
    QBuffer buffer(&picture);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    // Decodes the pixels too, since a truncated file can still have a header that looks right.
    if (reader.read().isNull())
        return QStringLiteral("the board's picture was cut short in %1: %2").arg(temporary.path(), reader.errorString());
    return WholeFile::write(path, picture);
}
