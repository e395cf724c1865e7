// The archive service in the demo host: pack paths into a zip archive with a
// progress bar (Ctrl-C cancels the job), and print a sticker file's content.
#include "democommand.h"
#include "demolog.h"
#include "signalcleanup.h"
#include "wholefile.h"
#include "zipprovider.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QTextStream>

#include <zip.h>
#include <zlib.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Why an archive cannot be made at path, as far as can be told before trying.
QString cannotCreateReason(const QString& path)
{
    const QFileInfo archive(path);
    if (archive.isDir())
        return QStringLiteral("the archive cannot be created: a folder of that name is in the way");
    // The archive is written beside itself and renamed over the old one.
    const QByteArray folder = QFile::encodeName(archive.absolutePath());
    const bool folderWritable = ::access(folder.constData(), W_OK | X_OK) == 0;
    if (archive.exists()) {
        return folderWritable ? QStringLiteral("the file there is not a zip archive that can be added to")
                              : QStringLiteral("the archive cannot be added to: its folder is not writable");
    }
    return QStringLiteral("the archive cannot be created: its folder is missing or not writable");
}

// writeError: libzip's own text for a failed write, when it gave one.
QString describe(int code, const QString& cannotCreate, const QString& writeError)
{
    switch (code) {
    case ZipResult::Done:
        return QStringLiteral("done");
    case ZipResult::Cancelled:
        return QStringLiteral("cancelled");
    case ZipResult::TooLarge:
        return QStringLiteral("the files add up to more than 5 GiB; nothing written");
    case ZipResult::CannotCreate:
        return cannotCreate;
    default:
        if (!writeError.isEmpty())
            return QStringLiteral("writing failed: ") + writeError;
        return QStringLiteral("writing failed (libzip error %1)").arg(code - ZipResult::LibraryErrorBase);
    }
}

// Entries in the archive at path; -1 when there is none to read.
qint64 archiveEntryCount(const QString& path)
{
    int error = ZIP_ER_OK;
    zip_t* archive = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY, &error);
    if (!archive)
        return -1;
    const qint64 count = zip_get_num_entries(archive, 0);
    zip_discard(archive);
    return count;
}

QString plural(qint64 count, const char* one, const char* many)
{
    return QStringLiteral("%1 %2").arg(count).arg(QLatin1String(count == 1 ? one : many));
}

// What the archive library says it left out, by reason, and why it could
// not write the archive.
class LeftOut
{
public:
    explicit LeftOut(const QString& zipPath)
        : m_cannotWrite(QStringLiteral("cannot write ") + zipPath + QStringLiteral(" - "))
    {
        zip_error_t exists;
        zip_error_init_with_code(&exists, ZIP_ER_EXISTS);
        const QString existsText = QString::fromUtf8(zip_error_strerror(&exists));
        zip_error_fini(&exists);
        // The library's reasons, as the ends of its lines; the last takes any other.
        m_reasons = {
            {QStringLiteral(" - ") + existsText, "already in the archive", "already in the archive"},
            {QStringLiteral(" - not readable"), "not readable", "not readable"},
            {QStringLiteral(" - a pipe"), "pipe", "pipes"},
            {QStringLiteral(" - a socket"), "socket", "sockets"},
            {QStringLiteral(" - a device"), "device", "devices"},
            {QStringLiteral(" - a link that points nowhere"), "link that points nowhere", "links that point nowhere"},
            {QString(), "refused by the archive (see above)", "refused by the archive (see above)"},
        };
    }

    // On the library's pool thread. True when the message is the archive's
    // write error, which the command reports in its own words.
    bool note(QtMsgType type, const QString& message)
    {
        if (type != QtWarningMsg)
            return false;
        QMutexLocker locker(&m_mutex);
        if (message.startsWith(m_cannotWrite)) {
            m_writeError = message.mid(m_cannotWrite.size());
            return true;
        }
        if (message.startsWith(QLatin1String("left out the content of "))) {
            ++m_emptyFolders;
            return false;
        }
        if (!message.startsWith(QLatin1String("left out ")))
            return false; // a failure of the whole archive, reported by its code
        for (Reason& reason : m_reasons) {
            if (reason.suffix.isEmpty() || message.endsWith(reason.suffix)) {
                ++reason.count;
                break;
            }
        }
        return false;
    }

    QString writeError() const
    {
        QMutexLocker locker(&m_mutex);
        return m_writeError;
    }

    qint64 entries() const
    {
        qint64 total = 0;
        for (const Reason& reason : m_reasons)
            total += reason.count;
        return total;
    }

    // Empty when nothing was left out.
    QString summary() const
    {
        QStringList why;
        for (const Reason& reason : m_reasons) {
            if (reason.count)
                why << plural(reason.count, reason.one, reason.many);
        }
        QStringList parts;
        if (!why.isEmpty())
            parts << QStringLiteral("left out %1: %2").arg(plural(entries(), "entry", "entries"),
                                                          why.join(QStringLiteral(", ")));
        if (m_emptyFolders)
            parts << QStringLiteral("stored %1 empty, %2 not readable")
                         .arg(plural(m_emptyFolders, "folder", "folders"),
                              QLatin1String(m_emptyFolders == 1 ? "its content" : "their content"));
        return parts.join(QStringLiteral("; "));
    }

private:
    struct Reason
    {
        QString suffix; // empty: any reason
        const char* one;
        const char* many;
        qint64 count = 0;
    };

    const QString m_cannotWrite;
    mutable QMutex m_mutex;
    QList<Reason> m_reasons;
    qint64 m_emptyFolders = 0;
    QString m_writeError;
};

void drawBar(qulonglong done, qulonglong total)
{
    constexpr int Width = 40;
    const double fraction = total ? qBound(0.0, double(done) / double(total), 1.0) : 1.0;
    const int filled = int(fraction * Width);
    std::fprintf(stdout, "\r[%s%s] %3d%%  %.1f / %.1f MB", QByteArray(filled, '#').constData(),
                 QByteArray(Width - filled, '.').constData(), int(fraction * 100), done / 1e6, total / 1e6);
    std::fflush(stdout);
}

// Why the archive service cannot pack path; empty when it can: anything
// that exists, and any link. A link named here is stored as a link even when
// it points nowhere; inside a folder, such a link is left out.
QString missingReason(const QString& path)
{
    if (path.trimmed().isEmpty())
        return QStringLiteral("no such file or folder");
    struct stat st;
    if (::lstat(QFile::encodeName(path).constData(), &st) == 0)
        return QString();
    return errno == ENOENT || errno == ENOTDIR ? QStringLiteral("no such file or folder")
                                               : QString::fromLocal8Bit(std::strerror(errno));
}

int packArchive(const QString& zipPath, const QStringList& paths)
{
    QStringList inputs;
    for (const QString& path : paths) {
        const QString missing = missingReason(path);
        if (missing.isEmpty())
            inputs << path;
        else
            QTextStream(stderr) << "skipped " << path << ": " << missing << '\n';
    }
    if (inputs.isEmpty()) {
        QTextStream(stderr) << zipPath << ": nothing archived, none of the inputs can be packed\n";
        return 1;
    }

    const QString key = QStringLiteral("demo:") + zipPath;
    auto filter = QSharedPointer<ZipFileFilter>::create();
    filter->fileList = inputs;
    filter->zipPath = QFileInfo(zipPath).absoluteFilePath();
    const QString cannotCreate = cannotCreateReason(filter->zipPath);
    const qint64 entriesBefore = archiveEntryCount(filter->zipPath);
    // The library names every entry it leaves out, and why, in its log.
    LeftOut leftOut(filter->zipPath);
    const DemoLog arcletLog("arclet", [&leftOut](QtMsgType type, const QString& message) {
        return leftOut.note(type, message);
    });

    QEventLoop loop;
    int result = -1;
    int lastPercent = -1;
    filter->progressCallback = [&](qulonglong done, qulonglong total) {
        const int percent = total ? int(100.0 * double(done) / double(total)) : 100;
        if (percent != lastPercent) {
            lastPercent = percent;
            drawBar(done, total);
        }
    };
    filter->finishCallback = [&](int, int code) {
        result = code;
        loop.quit();
    };

    // Ctrl-C, SIGTERM or SIGHUP cancel the job, which removes what it began;
    // a second one ends the demo at once, the job's temporary file with it.
    const SignalCleanup::WrittenBeside written(filter->zipPath);
    const SignalCleanup::Cancel cancel([&key] { ZipProvider::instance()->cancelZip(key); });
    ZipProvider::instance()->addZipFile(key, filter);
    if (result < 0)
        loop.exec();
    if (result == ZipResult::Cancelled) {
        // The cancel is reported at once; wait for the job itself to stop.
        ZipProvider::instance()->clearData();
        QCoreApplication::sendPostedEvents();
    }

    QTextStream out(stdout);
    if (lastPercent >= 0)
        out << '\n';
    out.flush();
    QTextStream err(stderr);
    if (result != ZipResult::Done) {
        err << filter->zipPath << ": " << describe(result, cannotCreate, leftOut.writeError()) << '\n';
        return 1;
    }
    const qint64 added = qMax<qint64>(0, archiveEntryCount(filter->zipPath)) - qMax<qint64>(0, entriesBefore);
    const QString leftOutSummary = leftOut.summary();
    if (added <= 0) {
        err << filter->zipPath << ": nothing "
            << (entriesBefore >= 0 ? "added to the archive" : "archived") << ", "
            << (leftOutSummary.isEmpty() ? QStringLiteral("the inputs hold nothing to pack") : leftOutSummary)
            << '\n';
        return 1;
    }
    out << filter->zipPath << ": done, " << plural(added, "entry", "entries") << " added, "
        << QFileInfo(filter->zipPath).size() << " bytes\n";
    out.flush();
    if (!leftOutSummary.isEmpty())
        err << filter->zipPath << ": " << leftOutSummary << '\n';
    return 0;
}

// Why the file cannot be handed to the sticker reader; empty when it can.
// Only regular files are: opening a pipe would wait for a writer.
QString unreadableReason(const QString& path)
{
    const QFileInfo info(path);
    if (!info.exists())
        return info.isSymLink() ? QStringLiteral("a link to nothing") : QStringLiteral("no such file");
    if (info.isDir())
        return QStringLiteral("a folder");
    if (!info.isFile())
        return QStringLiteral("not a regular file");
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return file.errorString();
    return QString();
}

int printSticker(const QString& path)
{
    const QString reason = unreadableReason(path);
    if (!reason.isEmpty()) {
        QTextStream(stderr) << path << ": cannot read it: " << reason << '\n';
        return 1;
    }
    try {
        const std::string content = ZipProvider::instance()->unzipTgs(path);
        // A sticker is an animation; nothing at all is no sticker.
        if (content.empty()) {
            QTextStream(stderr) << path << ": not a sticker file: "
                                << (QFileInfo(path).size() == 0 ? "it is empty" : "it inflates to nothing") << '\n';
            return 1;
        }
        std::fwrite(content.data(), 1, content.size(), stdout);
        if (content.back() != '\n')
            std::fputc('\n', stdout);
        std::fflush(stdout);
        return 0;
    } catch (const std::runtime_error& e) {
        QTextStream(stderr) << path << ": not a sticker file: " << e.what() << '\n';
        return 1;
    } catch (const std::bad_alloc&) {
        QTextStream(stderr) << path << ": cannot read it: not enough memory\n";
        return 1;
    }
}

QByteArray gzip(const QByteArray& data)
{
    z_stream stream{};
    deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
    QByteArray out(int(deflateBound(&stream, uLong(data.size()))) + 32, Qt::Uninitialized);
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.constData()));
    stream.avail_in = uInt(data.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = uInt(out.size());
    deflate(&stream, Z_FINISH);
    out.resize(int(stream.total_out));
    deflateEnd(&stream);
    return out;
}

// False, having said why, when the file could not be written whole.
bool writeFile(const QString& path, const QByteArray& data)
{
    const QString why = WholeFile::write(path, data);
    if (!why.isEmpty())
        QTextStream(stderr) << "cannot write " << path << ": " << why << '\n';
    return why.isEmpty();
}

int zipTour()
{
    const SignalCleanup::TemporaryDir tmp;
    if (!tmp.isValid()) {
        QTextStream(stderr) << tmp.errorString() << '\n';
        return 1;
    }
    const QString folder = tmp.filePath(QStringLiteral("holiday"));
    QByteArray photo(3 * 1000 * 1000, Qt::Uninitialized);
    quint32 state = 12345;
    for (char& c : photo) {
        state = state * 1103515245u + 12345u;
        c = char(state >> 24);
    }
    if (!QDir().mkpath(folder + QStringLiteral("/notes"))) {
        QTextStream(stderr) << "cannot make " << folder << "/notes\n";
        return 1;
    }
    if (!writeFile(folder + QStringLiteral("/beach.raw"), photo)
        || !writeFile(folder + QStringLiteral("/notes/day one.txt"), QByteArray("Sunny, 24 degrees.\n").repeated(2000))
        || !writeFile(folder + QStringLiteral("/notes/päckliste.txt"), "towel\nsunscreen\n"))
        return 1;
    QTextStream(stdout) << "packing " << folder << '\n';
    return packArchive(tmp.filePath(QStringLiteral("holiday.zip")), {folder});
}

int tgsTour()
{
    const SignalCleanup::TemporaryDir tmp;
    if (!tmp.isValid()) {
        QTextStream(stderr) << tmp.errorString() << '\n';
        return 1;
    }
    const QString sticker = tmp.filePath(QStringLiteral("wave.tgs"));
    const QByteArray lottie = R"({"v":"5.5.2","fr":60,"ip":0,"op":60,"w":512,"h":512,"nm":"wave","layers":[]})";
    if (!writeFile(sticker, gzip(lottie)))
        return 1;
    QTextStream(stdout) << sticker << " (" << QFileInfo(sticker).size() << " bytes gzip):\n";
    return printSticker(sticker);
}

const DemoCommand::Registrar zipCommand({
    QStringLiteral("zip"),
    QStringLiteral("[--] <archive> <paths...>"),
    QStringLiteral("pack files and folders into a zip archive with a progress bar; Ctrl-C cancels. A name that "
                   "begins with \"-\" is given as ./-name or after --"),
    [](const QStringList& words) {
        QTextStream err(stderr);
        const char* const usage = "usage: parlo-demo zip [--] <archive> <paths...>\n";
        // A word beginning with "-" is no name unless it follows "--": taken
        // for one, -r would name the archive or --help be packed.
        const qsizetype names = words.indexOf(QStringLiteral("--"));
        for (qsizetype i = 0; i < (names < 0 ? words.size() : names); ++i) {
            if (words.at(i).startsWith(u'-')) {
                err << "unknown option \"" << words.at(i) << "\": a file whose name begins with \"-\" is given as ./"
                    << words.at(i) << " or after --\n"
                    << usage;
                return 2;
            }
        }
        QStringList args = words;
        if (names >= 0)
            args.removeAt(names);
        if (args.size() < 2 || args.first().isEmpty()) {
            if (args.size() >= 2)
                err << "no archive name was given (the first argument is empty)\n";
            err << usage;
            return 2;
        }
        return packArchive(args.first(), args.mid(1));
    },
    zipTour,
});

const DemoCommand::Registrar tgsCommand({
    QStringLiteral("tgs"),
    QStringLiteral("<file>"),
    QStringLiteral("print the inflated content of an animated-sticker file"),
    [](const QStringList& args) {
        if (args.size() != 1) {
            QTextStream(stderr) << "usage: parlo-demo tgs <file>\n";
            return 2;
        }
        return printSticker(args.first());
    },
    tgsTour,
});

} // namespace
