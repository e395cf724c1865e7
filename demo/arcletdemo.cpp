// The archive service in the demo host: pack paths into a zip archive with a
// progress bar (Ctrl-C cancels the job), and print a sticker file's content.
#include "democommand.h"
#include "zipprovider.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QSocketNotifier>
#include <QTemporaryDir>
#include <QTextStream>

#include <zlib.h>

#include <csignal>
#include <cstdio>
#include <stdexcept>
#include <unistd.h>

namespace {

QString describe(int code)
{
    switch (code) {
    case ZipResult::Done:
        return QStringLiteral("done");
    case ZipResult::Cancelled:
        return QStringLiteral("cancelled");
    case ZipResult::TooLarge:
        return QStringLiteral("the files add up to more than 5 GiB; nothing written");
    case ZipResult::CannotCreate:
        return QStringLiteral("the archive cannot be created");
    default:
        return QStringLiteral("writing failed (libzip error %1)").arg(code - ZipResult::LibraryErrorBase);
    }
}

void drawBar(qulonglong done, qulonglong total)
{
    constexpr int Width = 40;
    const double fraction = total ? qBound(0.0, double(done) / double(total), 1.0) : 1.0;
    const int filled = int(fraction * Width);
    std::fprintf(stdout, "\r[%s%s] %3d%%  %.1f / %.1f MB", QByteArray(filled, '#').constData(),
                 QByteArray(Width - filled, '.').constData(), int(fraction * 100), done / 1e6, total / 1e6);
    std::fflush(stdout);
}

// Ctrl-C reaches the event loop through a pipe: a signal handler may do
// little more than write(2).
int g_interruptPipe[2] = {-1, -1};

void onInterrupt(int)
{
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(g_interruptPipe[1], &byte, 1);
}

// An input the archive service can pack: anything that exists, and links
// even when they point nowhere (they are stored as links).
bool inputExists(const QString& path)
{
    const QFileInfo info(path);
    return !path.trimmed().isEmpty() && (info.exists() || info.isSymLink());
}

int packArchive(const QString& zipPath, const QStringList& paths)
{
    QStringList inputs;
    for (const QString& path : paths) {
        if (inputExists(path))
            inputs << path;
        else
            QTextStream(stderr) << "no such file or folder, skipped: " << path << '\n';
    }
    if (inputs.isEmpty()) {
        QTextStream(stderr) << zipPath << ": nothing archived, none of the inputs exists\n";
        return 1;
    }

    const QString key = QStringLiteral("demo:") + zipPath;
    auto filter = QSharedPointer<ZipFileFilter>::create();
    filter->fileList = inputs;
    filter->zipPath = QFileInfo(zipPath).absoluteFilePath();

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

    if (::pipe(g_interruptPipe) != 0)
        return 1;
    QSocketNotifier notifier(g_interruptPipe[0], QSocketNotifier::Read);
    QObject::connect(&notifier, &QSocketNotifier::activated, &loop, [&] {
        char byte;
        [[maybe_unused]] const ssize_t got = ::read(g_interruptPipe[0], &byte, 1);
        ZipProvider::instance()->cancelZip(key);
    });
    struct sigaction action = {};
    struct sigaction previous = {};
    action.sa_handler = onInterrupt;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, &previous);

    ZipProvider::instance()->addZipFile(key, filter);
    if (result < 0)
        loop.exec();
    if (result == ZipResult::Cancelled) {
        // The cancel is reported at once; wait for the job itself to stop.
        ZipProvider::instance()->clearData();
        QCoreApplication::sendPostedEvents();
    }

    sigaction(SIGINT, &previous, nullptr);
    notifier.setEnabled(false);
    ::close(g_interruptPipe[0]);
    ::close(g_interruptPipe[1]);

    QTextStream out(stdout);
    if (lastPercent >= 0)
        out << '\n';
    // With nothing to pack (say, only pipes or sockets) libzip writes no file.
    if (result == ZipResult::Done && !QFileInfo::exists(filter->zipPath)) {
        out << filter->zipPath << ": nothing archived, the inputs hold nothing to pack\n";
        return 1;
    }
    out << filter->zipPath << ": " << describe(result);
    if (result == ZipResult::Done)
        out << ", " << QFileInfo(filter->zipPath).size() << " bytes";
    out << '\n';
    return result == ZipResult::Done ? 0 : 1;
}

int printSticker(const QString& path)
{
    if (!QFileInfo(path).isReadable()) {
        QTextStream(stderr) << "cannot open " << path << '\n';
        return 1;
    }
    try {
        const std::string content = ZipProvider::instance()->unzipTgs(path);
        std::fwrite(content.data(), 1, content.size(), stdout);
        if (!content.empty() && content.back() != '\n')
            std::fputc('\n', stdout);
        std::fflush(stdout);
        return 0;
    } catch (const std::runtime_error& e) {
        QTextStream(stderr) << path << ": " << e.what() << '\n';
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

bool writeFile(const QString& path, const QByteArray& data)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(data) == data.size();
}

int zipTour()
{
    QTemporaryDir tmp;
    const QString folder = tmp.filePath(QStringLiteral("holiday"));
    QDir().mkpath(folder + QStringLiteral("/notes"));
    QByteArray photo(3 * 1000 * 1000, Qt::Uninitialized);
    quint32 state = 12345;
    for (char& c : photo) {
        state = state * 1103515245u + 12345u;
        c = char(state >> 24);
    }
    writeFile(folder + QStringLiteral("/beach.raw"), photo);
    writeFile(folder + QStringLiteral("/notes/day one.txt"), QByteArray("Sunny, 24 degrees.\n").repeated(2000));
    writeFile(folder + QStringLiteral("/notes/päckliste.txt"), "towel\nsunscreen\n");
    QTextStream(stdout) << "packing " << folder << '\n';
    return packArchive(tmp.filePath(QStringLiteral("holiday.zip")), {folder});
}

int tgsTour()
{
    QTemporaryDir tmp;
    const QString sticker = tmp.filePath(QStringLiteral("wave.tgs"));
    const QByteArray lottie = R"({"v":"5.5.2","fr":60,"ip":0,"op":60,"w":512,"h":512,"nm":"wave","layers":[]})";
    writeFile(sticker, gzip(lottie));
    QTextStream(stdout) << sticker << " (" << QFileInfo(sticker).size() << " bytes gzip):\n";
    return printSticker(sticker);
}

const DemoCommand::Registrar zipCommand({
    QStringLiteral("zip"),
    QStringLiteral("<archive> <paths...>"),
    QStringLiteral("pack files and folders into a zip archive with a progress bar; Ctrl-C cancels"),
    [](const QStringList& args) {
        if (args.size() < 2) {
            QTextStream(stderr) << "usage: parlo-demo zip <archive> <paths...>\n";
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
