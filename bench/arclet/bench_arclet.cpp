// Packs one generated tree with ZipProvider and with Info-ZIP's zip -r at the
// same compression level, with 1 to 4 concurrent jobs, and inflates a large
// gzip file with the codec and with gzip -dc. Prints each figure and the
// ratio to the peer, all measured in the same run. Last, measures the peak
// resident size while the codec refuses or accepts bombs around its default
// limit of 10^9 bytes.
#include "gziputil.h"
#include "residentsize.h"
#include "zipprovider.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTextStream>
#include <QThread>

#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <stdexcept>
#include <vector>

namespace {

// Shared by all parts of the run. The stream buffers its text, so the explicit flushes are what
// make finished figures show up while the next slow step is running.
QTextStream out(stdout);

// The sizes of one run. The option defaults in main repeat these numbers and overwrite them, so a
// default has to be changed in both places.
struct Settings
{
    int files = 2000;
    qint64 treeBytes = 200LL * 1000 * 1000;
    qint64 gzipBytes = 400LL * 1000 * 1000;
    int repeats = 3;
    int maxJobs = 4;
};

// Deterministic content: noise, or text made of words drawn from a small
// vocabulary, which deflate shrinks to about a third.
void fill(QByteArray& data, quint32 seed, bool compressible)
{
    static const char* const words[] = {
        "the", "sticker", "archive", "message", "folder", "upload", "quick", "brown", "fox", "jumps",
        "over", "lazy", "dog", "client", "server", "drive", "notes", "photo", "holiday", "meeting",
        "tomorrow", "reminder", "board", "shape", "arrow", "line", "text", "image", "search", "page",
        "account", "secure"};
    // The multiplication spreads neighbouring seeds apart. Setting the lowest bit keeps the state
    // from being zero, a value the xorshift steps below could never leave.
    quint32 state = seed * 2654435761u | 1;
    const auto next = [&state] {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state;
    };
    qsizetype i = 0;
    while (i < data.size()) {
        const quint32 r = next();
        if (!compressible) {
            data[i++] = char(r);
            continue;
        }
        // The low five bits pick one of the 32 words, so the table must not get shorter without
        // changing the modulus. The bound on i cuts the last word off where the buffer ends.
        for (const char* w = words[r % 32]; *w && i < data.size(); ++w)
            data[i++] = *w;
        // Bits from 8 up choose the separator, apart from the bits that chose the word; about one
        // word in twelve ends a line.
        if (i < data.size())
            data[i++] = (r >> 8) % 12 == 0 ? '\n' : ' ';
    }
}

// Returns the bytes really written. The sizes only scatter around the average, so the sum can
// differ from the size asked for, and throughput has to be worked out from this value.
qint64 makeTree(const QString& root, const Settings& s)
{
    qint64 total = 0;
    const qint64 average = s.treeBytes / s.files;
    for (int i = 0; i < s.files; ++i) {
        // 20 and 7 share no factor, so the files spread over 140 folders before the pattern
        // repeats; file 23 goes to d3/e2. As 20 is even, the compressible files, those with even
        // i, all land in folders with an even d number.
        const QString folder = QStringLiteral("%1/d%2/e%3").arg(root).arg(i % 20).arg(i % 7);
        QDir().mkpath(folder);
        // Sizes from a quarter to one and three quarters of the average.
        const qint64 size = average / 4 + (qint64(i) * 7919 % (average * 3 / 2));
        // With the default settings the average is 100000, so file 1 gets 25000 + 7919 = 32919
        // bytes, and file 20 gets 25000 + 158380 % 150000 = 33380.
        QByteArray data(size, Qt::Uninitialized);
        fill(data, quint32(i + 1), i % 2 == 0);
        QFile file(QStringLiteral("%1/f%2.dat").arg(folder).arg(i));
        if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size())
            throw std::runtime_error("cannot write the tree");
        total += size;
    }
    return total;
}

// Sorts its own copy. For an even count it gives the upper of the two middle values, the third
// smallest of four. The list must not be empty, which main ensures by running at least one repeat.
double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Keeps the first three fields, the averages over 1, 5 and 15 minutes. Where /proc cannot be read
// it gives a question mark, so the benchmark still runs.
QString loadAverage()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("?");
    return QString::fromLatin1(file.readLine()).section(QLatin1Char(' '), 0, 2);
}

// Wall seconds for `jobs` concurrent ZipProvider jobs packing the tree.
double runProvider(const QString& tree, const QString& outDir, int jobs)
{
    // The callbacks hold references to these locals, so the function must not return before each
    // job has reported. The report that brings pending to zero ends the loop; a job that never
    // reports would keep it waiting for good.
    int pending = jobs;
    int failures = 0;
    QEventLoop loop;
    std::vector<QSharedPointer<ZipFileFilter>> filters;
    QElapsedTimer timer;
    timer.start();
    for (int j = 0; j < jobs; ++j) {
        auto filter = QSharedPointer<ZipFileFilter>::create();
        filter->fileList = {tree};
        filter->zipPath = QStringLiteral("%1/arclet%2.zip").arg(outDir).arg(j);
        QFile::remove(filter->zipPath);
        filter->finishCallback = [&](int, int code) {
            failures += code != 0;
            if (--pending == 0)
                loop.quit();
        };
        filters.push_back(filter);
        // Each job has its own id and its own output file, so concurrent jobs share nothing but
        // the tree they read.
        ZipProvider::instance()->addZipFile(QStringLiteral("bench%1").arg(j), filter);
    }
    loop.exec();
    const double seconds = timer.nsecsElapsed() / 1e9;
    // Looked at only after the loop has ended: throwing at the first failure would leave the other
    // jobs with callbacks into a dead stack frame.
    if (failures)
        throw std::runtime_error("an archive job failed");
    return seconds;
}

// Wall seconds for `jobs` concurrent `zip -r -q -9` processes: the archive
// writer keeps libzip's defaults, and libzip deflates at level 9 by default.
double runInfoZip(const QString& zip, const QString& parent, const QString& outDir, int jobs)
{
    std::vector<std::unique_ptr<QProcess>> processes;
    QElapsedTimer timer;
    timer.start();
    for (int j = 0; j < jobs; ++j) {
        const QString archive = QStringLiteral("%1/infozip%2.zip").arg(outDir).arg(j);
        // zip updates an archive that already exists, so one left over from an earlier run would
        // change the work being timed.
        QFile::remove(archive);
        auto process = std::make_unique<QProcess>();
        // Started from the parent folder, zip can be given the relative name "tree" and stores its
        // entries under that name.
        process->setWorkingDirectory(parent);
        process->start(zip, {QStringLiteral("-r"), QStringLiteral("-q"), QStringLiteral("-9"), archive,
                             QStringLiteral("tree")});
        processes.push_back(std::move(process));
    }
    // All processes are started before the first wait, so they run side by side and the total is
    // the time of the slowest. The -1 turns off the default timeout of 30 seconds, which a large
    // tree could exceed.
    for (auto& process : processes) {
        if (!process->waitForFinished(-1) || process->exitCode() != 0)
            throw std::runtime_error("zip failed");
    }
    return timer.nsecsElapsed() / 1e9;
}

// Compresses `bytes` of generated content (zeros for a bomb) into a gzip
// file, or zlib data with windowBits 15, a block at a time.
void writeCompressed(const QString& path, qint64 bytes, int windowBits = 15 + 16, bool zeros = false)
{
    z_stream stream{};
    // Adding 16 to the window bits makes zlib write a gzip header and trailer instead of its own;
    // 15 alone gives zlib data. Zeros are packed at the highest level, which keeps a bomb's input
    // small next to its output.
    deflateInit2(&stream, zeros ? 9 : 6, Z_DEFLATED, windowBits, zeros ? 9 : 8, Z_DEFAULT_STRATEGY);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw std::runtime_error("cannot write the gzip file");
    QByteArray block(1 << 20, Qt::Uninitialized);
    // Sized for the worst case of one block, so one deflate call per block is normally enough.
    QByteArray compressed(int(deflateBound(&stream, uLong(block.size()))) + 64, Qt::Uninitialized);
    // Zeros never change, so they are filled in once; other content is generated afresh for each
    // block.
    if (zeros)
        block.fill('\0');
    for (qint64 done = 0, n = 0; done < bytes; done += block.size(), ++n) {
        if (!zeros)
            fill(block, quint32(n + 77), n % 2 == 0);
        stream.next_in = reinterpret_cast<Bytef*>(block.data());
        // The last block may be a partial one: for 1500000 bytes the second pass feeds 451424.
        stream.avail_in = uInt(qMin<qint64>(block.size(), bytes - done));
        const bool last = done + block.size() >= bytes;
        // A full output buffer means deflate may be holding more, so it is called again with the
        // same flush mode until it leaves room. On the last block this also drains the end of the
        // stream, trailer included.
        do {
            stream.next_out = reinterpret_cast<Bytef*>(compressed.data());
            stream.avail_out = uInt(compressed.size());
            deflate(&stream, last ? Z_FINISH : Z_NO_FLUSH);
            file.write(compressed.constData(), compressed.size() - qint64(stream.avail_out));
        } while (stream.avail_out == 0);
    }
    deflateEnd(&stream);
}

double mbps(double bytes, double seconds) { return bytes / 1e6 / seconds; }

QByteArray readAll(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("cannot read a generated file");
    return file.readAll();
}

// Peak resident growth while gziputil::decompress (limit 10^9) takes bombs
// of zeros just under and just over its limit.
void runBombs(const QString& dir)
{
    constexpr qint64 Limit = 1000000000;
    struct Bomb
    {
        const char* name;
        qint64 inflated;
        int windowBits;
        bool claimsUnder; // four trailing bytes state a size just under the limit
    };
    // The cases over the limit exceed it by a single byte, while those under it leave 4 MB of
    // room. A gzip file ends with its inflated size modulo 2^32; zlib data states no size, so
    // there the output has to be counted.
    const Bomb bombs[] = {
        {"gzip just under", Limit - 4000000, 15 + 16, false},
        {"gzip just over", Limit + 1, 15 + 16, false},
        {"zlib just under", Limit - 4000000, 15, false},
        {"zlib just over", Limit + 1, 15, false},
        {"over, trailer claims under", Limit + 1, 15 + 16, true},
    };
    out << "\ngzip bombs around the default limit of " << Limit / 1e6 << " MB: peak resident growth\n";
    out << "bomb                        input MB  result    peak MB  peak/limit  seconds\n";
    for (const Bomb& bomb : bombs) {
        const QString path = dir + QStringLiteral("/bomb.z");
        writeCompressed(path, bomb.inflated, bomb.windowBits, true);
        QByteArray input = readAll(path);
        QFile::remove(path);
        if (bomb.claimsUnder) {
            // The step is twice the input's length once the four bytes are added, and the claim is
            // the largest multiple of it within the limit. An input of 970000 bytes gives a step
            // of 1940008 and a claim of 515 * 1940008 = 999104120.
            const qint64 step = 2 * (input.size() + 4);
            const quint32 claimed = quint32(Limit / step * step);
            // Least significant byte first, as gzip stores its size field. The real trailer stays
            // in place in front of these bytes.
            for (int i = 0; i < 4; ++i)
                input.append(char(claimed >> (8 * i)));
        }
        // Read after the input is loaded, so the compressed data belongs to the baseline and not
        // to the growth. Without the reset that follows, the peak of an earlier bomb would still
        // stand and hide a smaller one.
        const qint64 before = residentBytes("VmRSS");
        if (!resetPeakResidentSize())
            throw std::runtime_error("cannot reset the peak resident size");
        QElapsedTimer timer;
        timer.start();
        QString result = QStringLiteral("accepted");
        try {
            const std::string inflated = gziputil::decompress(input.constData(), std::size_t(input.size()));
            if (qint64(inflated.size()) != bomb.inflated)
                throw std::runtime_error("a bomb inflated to the wrong size");
        } catch (const std::runtime_error& e) {
            // A bomb under the limit has to inflate, so an error there ends the benchmark; over
            // the limit the error is an expected result and goes into the table.
            if (bomb.inflated <= Limit - 4000000)
                throw;
            result = QStringLiteral("refused");
        }
        const double seconds = timer.nsecsElapsed() / 1e9;
        // The inflated string is already freed here, but the high-water mark still holds the peak
        // reached while it existed.
        const qint64 peak = residentBytes("VmHWM") - before;
        // A field width stays in force for each later item, so it is set again per column and put
        // back to 0 before the newline, which would otherwise be padded too.
        out << qSetFieldWidth(28) << Qt::left << bomb.name << Qt::right << qSetFieldWidth(8) << input.size() / 1e6
            << qSetFieldWidth(10) << result << qSetFieldWidth(11) << peak / 1e6 << qSetFieldWidth(12)
            << double(peak) / Limit << qSetFieldWidth(9) << seconds << qSetFieldWidth(0) << '\n';
        out.flush();
    }
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    parser.addOption({QStringLiteral("files"), QStringLiteral("Files in the tree."), QStringLiteral("n"), QStringLiteral("2000")});
    parser.addOption({QStringLiteral("megabytes"), QStringLiteral("Tree size in MB."), QStringLiteral("mb"), QStringLiteral("200")});
    parser.addOption({QStringLiteral("gzip-megabytes"), QStringLiteral("Inflated size of the gzip file in MB."), QStringLiteral("mb"), QStringLiteral("400")});
    parser.addOption({QStringLiteral("repeats"), QStringLiteral("Runs per figure (the median is shown)."), QStringLiteral("n"), QStringLiteral("3")});
    parser.addOption({QStringLiteral("jobs"), QStringLiteral("Most concurrent jobs."), QStringLiteral("n"), QStringLiteral("4")});
    parser.addOption({QStringLiteral("only"), QStringLiteral("Run one part: pack, inflate or bombs."), QStringLiteral("part")});
    parser.process(app);
    const QString only = parser.value(QStringLiteral("only"));
    // Without the option all parts run. A name that matches no part runs none, and only the load
    // averages are printed.
    const auto runs = [&only](const char* part) { return only.isEmpty() || only == QLatin1String(part); };

    Settings s;
    // Text that is not a number converts to 0, which the lower bounds here and below lift to a
    // usable value: "--files abc" gives one file.
    s.files = qMax(1, parser.value(QStringLiteral("files")).toInt());
    // At least one byte per file keeps the average at 1 or more, and with it the divisor in
    // makeTree's size formula above zero.
    s.treeBytes = qMax<qint64>(s.files, parser.value(QStringLiteral("megabytes")).toLongLong() * 1000 * 1000);
    // At least one byte, because writeCompressed finishes the stream inside its block loop and
    // would write nothing for a length of 0.
    s.gzipBytes = qMax<qint64>(1, parser.value(QStringLiteral("gzip-megabytes")).toLongLong() * 1000 * 1000);
    s.repeats = qMax(1, parser.value(QStringLiteral("repeats")).toInt());
    s.maxJobs = qBound(1, parser.value(QStringLiteral("jobs")).toInt(), 4);

    const QString zip = QStandardPaths::findExecutable(QStringLiteral("zip"));
    const QString gzip = QStandardPaths::findExecutable(QStringLiteral("gzip"));
    if (zip.isEmpty() || gzip.isEmpty()) {
        out << "zip and gzip are needed (scripts/install-deps.sh installs them)\n";
        return 1;
    }

    try {
        // Removes the tree, the archives and the gzip file when the block is left, by an exception
        // as well.
        QTemporaryDir work;
        out << "cores: " << QThread::idealThreadCount() << ", load average before: " << loadAverage() << '\n';
        if (runs("pack")) {
            const QString tree = work.filePath(QStringLiteral("tree"));
            const QString outDir = work.filePath(QStringLiteral("out"));
            QDir().mkpath(outDir);
            const qint64 treeBytes = makeTree(tree, s);
            out << "tree: " << s.files << " files, " << treeBytes / 1e6 << " MB, half compressible\n";
            // One untimed run of each warms the page cache.
            runInfoZip(zip, work.path(), outDir, 1);
            runProvider(tree, outDir, 1);
            out << "archive sizes: arclet " << QFileInfo(outDir + QStringLiteral("/arclet0.zip")).size() / 1e6
                << " MB, Info-ZIP " << QFileInfo(outDir + QStringLiteral("/infozip0.zip")).size() / 1e6 << " MB\n\n";
            out.flush();

            out << "packing at level 9 (libzip's default deflate level; zip -9), median of " << s.repeats << " runs, throughput = jobs x tree / wall time\n";
            out << "jobs  arclet s  arclet MB/s  Info-ZIP s  Info-ZIP MB/s  arclet/Info-ZIP  arclet scaling\n";
            double single = 0;
            for (int jobs = 1; jobs <= s.maxJobs; ++jobs) {
                std::vector<double> ours, theirs;
                // The two packers take turns within each repeat, so a slow drift in machine load
                // falls on both rather than on one.
                for (int r = 0; r < s.repeats; ++r) {
                    ours.push_back(runProvider(tree, outDir, jobs));
                    theirs.push_back(runInfoZip(zip, work.path(), outDir, jobs));
                }
                // Each job packs the whole tree, so the bytes count once per job: two jobs on 200
                // MB in 4 seconds make 100 MB/s.
                const double a = mbps(double(treeBytes) * jobs, median(ours));
                const double b = mbps(double(treeBytes) * jobs, median(theirs));
                // The one-job figure comes first and is the base of the scaling column, where 2
                // would mean twice its throughput.
                if (jobs == 1)
                    single = a;
                out << qSetFieldWidth(4) << jobs << qSetFieldWidth(10) << median(ours) << qSetFieldWidth(13) << a
                    << qSetFieldWidth(12) << median(theirs) << qSetFieldWidth(15) << b << qSetFieldWidth(17) << a / b
                    << qSetFieldWidth(16) << a / single << qSetFieldWidth(0) << '\n';
                out.flush();
            }

        }
        if (runs("inflate")) {
            const QString gz = work.filePath(QStringLiteral("big.gz"));
            writeCompressed(gz, s.gzipBytes);
            const double gzSize = QFileInfo(gz).size();
            out << "\ninflating a " << gzSize / 1e6 << " MB gzip file to " << s.gzipBytes / 1e6 << " MB, median of "
                << s.repeats << " runs\n";
            // Loaded before the timing starts, so that the codec's own figure contains no file
            // reading.
            QByteArray compressed;
            {
                QFile file(gz);
                file.open(QIODevice::ReadOnly);
                compressed = file.readAll();
            }
            std::vector<double> ours, codecOnly, theirs;
            for (int r = 0; r < s.repeats; ++r) {
                QElapsedTimer timer;
                timer.start();
                const std::string inflated = ZipProvider::instance()->unzipTgs(gz);
                ours.push_back(timer.nsecsElapsed() / 1e9);
                if (qint64(inflated.size()) < s.gzipBytes)
                    throw std::runtime_error("short inflate");

                timer.restart();
                const std::string again = gziputil::decompress(compressed.constData(), std::size_t(compressed.size()));
                codecOnly.push_back(timer.nsecsElapsed() / 1e9);
                // Compared after the clock has been read, so the check does not count towards the
                // codec's time.
                if (again != inflated)
                    throw std::runtime_error("inflates differ");

                QProcess process;
                // Set before the start, so the output goes straight to the null device and no time
                // is spent passing it through a pipe to this process.
                process.setStandardOutputFile(QProcess::nullDevice());
                // The peer's time includes starting its process, which weighs more the smaller the
                // file is.
                timer.restart();
                process.start(gzip, {QStringLiteral("-dc"), gz});
                if (!process.waitForFinished(-1) || process.exitCode() != 0)
                    throw std::runtime_error("gzip -dc failed");
                theirs.push_back(timer.nsecsElapsed() / 1e9);
            }
            // Rates count inflated bytes, not compressed ones, so they do not depend on how well
            // the content packed.
            const double a = mbps(double(s.gzipBytes), median(ours));
            const double b = mbps(double(s.gzipBytes), median(theirs));
            const double c = mbps(double(s.gzipBytes), median(codecOnly));
            out << "unzipTgs (file read + inflate) " << median(ours) << " s, " << a << " MB/s out\n"
                << "gziputil::decompress (in memory) " << median(codecOnly) << " s, " << c << " MB/s out\n"
                << "gzip -dc > /dev/null " << median(theirs) << " s, " << b << " MB/s out\n"
                << "ratio unzipTgs / gzip -dc " << a / b << '\n';
        }
        if (runs("bombs"))
            runBombs(work.path());
        out << "load average after: " << loadAverage() << '\n';
    } catch (const std::exception& e) {
        out << "benchmark failed: " << e.what() << '\n';
        return 1;
    }
    return 0;
}
