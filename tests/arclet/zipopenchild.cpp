// Started by tst_zipprovider: a fresh process whose archive jobs all open
// their archives at once, with libzip's open interposed.
//
// zipopenchild <race|readonly> <input> <archive>...
// One job per archive packs the input; all are added at once. Each job's
// end prints "finish <job> <code> <entries>", entries being what the archive
// on disk holds at that moment (-1: no archive), and the process ends when
// every job has ended.
//
// race: libzip 1.7 fills two bitmaps on its first open, one after the
// other and without a lock; an open that comes between the two stores finds
// the write bitmap unset and opens its archive read-only. The first open is
// held at that point, and an open that arrives meanwhile is made read-only
// as libzip then makes it. The hold ends when such an open has returned, or
// when no other open can arrive: every other thread of the process asleep,
// without having run, across two looks (they wait for the held open).
//
// readonly: every open comes back read-only.
#include "zipprovider.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <zip.h>

#include <dlfcn.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <map>
#include <thread>

namespace {

enum class Mode { Race, ReadOnly };
Mode g_mode = Mode::Race; // set before any job starts

std::atomic_bool g_firstTaken{false};
std::atomic_bool g_holding{false};
std::atomic_int g_openedDuringHold{0};

// For each other thread of the process: asleep, and how often it has run.
struct ThreadLook
{
    bool asleep = false;
    qint64 switches = 0;

    bool operator==(const ThreadLook& other) const
    {
        return asleep == other.asleep && switches == other.switches;
    }
};

std::map<qint64, ThreadLook> lookAtOtherThreads()
{
    std::map<qint64, ThreadLook> looks;
    const qint64 self = qint64(::gettid());
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString& name : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        if (name.toLongLong() == self)
            continue;
        QFile status(tasks.filePath(name + QStringLiteral("/status")));
        if (!status.open(QIODevice::ReadOnly))
            continue; // it has just ended
        ThreadLook look;
        for (const QByteArray& line : status.readAll().split('\n')) {
            const QByteArray value = line.mid(line.indexOf(':') + 1).trimmed();
            if (line.startsWith("State:"))
                look.asleep = value.startsWith('S');
            else if (line.startsWith("voluntary_ctxt_switches:") || line.startsWith("nonvoluntary_ctxt_switches:"))
                look.switches += value.toLongLong();
        }
        looks.emplace(name.toLongLong(), look);
    }
    return looks;
}

bool allAsleep(const std::map<qint64, ThreadLook>& looks)
{
    for (const auto& entry : looks) {
        if (!entry.second.asleep)
            return false;
    }
    return true;
}

void holdFirstOpen()
{
    g_holding.store(true);
    std::map<qint64, ThreadLook> previous;
    while (g_openedDuringHold.load() == 0) {
        const std::map<qint64, ThreadLook> now = lookAtOtherThreads();
        if (allAsleep(now) && now == previous)
            break;
        previous = now;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    g_holding.store(false);
}

qint64 entriesOnDisk(const QString& path)
{
    int error = ZIP_ER_OK;
    zip_t* archive = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY, &error);
    if (!archive)
        return -1;
    const qint64 count = zip_get_num_entries(archive, 0);
    zip_discard(archive);
    return count;
}

} // namespace

// Found before libzip's own: libzip's zip_open calls it through the PLT.
extern "C" zip_t* zip_open_from_source(zip_source_t* source, int flags, zip_error_t* error)
{
    using Open = zip_t* (*)(zip_source_t*, int, zip_error_t*);
    static const auto libzipOpen = reinterpret_cast<Open>(::dlsym(RTLD_NEXT, "zip_open_from_source"));
    if (g_mode == Mode::ReadOnly)
        return libzipOpen(source, flags | ZIP_RDONLY, error);
    if (!g_firstTaken.exchange(true)) {
        holdFirstOpen();
        return libzipOpen(source, flags, error);
    }
    if (g_holding.load()) {
        zip_t* archive = libzipOpen(source, flags | ZIP_RDONLY, error);
        g_openedDuringHold.fetch_add(1);
        return archive;
    }
    return libzipOpen(source, flags, error);
}

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 4)
        return 2;
    g_mode = args.at(1) == QLatin1String("readonly") ? Mode::ReadOnly : Mode::Race;
    const QString input = args.at(2);
    const QStringList archives = args.mid(3);

    int left = int(archives.size());
    for (int i = 0; i < archives.size(); ++i) {
        const QString archive = archives.at(i);
        auto filter = QSharedPointer<ZipFileFilter>::create();
        filter->fileList = {input};
        filter->zipPath = archive;
        filter->finishCallback = [i, archive, &left](int, int code) {
            std::printf("finish %d %d %lld\n", i, code, entriesOnDisk(archive));
            std::fflush(stdout);
            if (--left == 0)
                QCoreApplication::quit();
        };
        ZipProvider::instance()->addZipFile(QStringLiteral("job%1").arg(i), filter);
    }
    return app.exec();
}
