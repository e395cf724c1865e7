// Every file a demo command writes is written whole or not at all: on a
// full disk or past the file-size limit the command fails and says why,
// and the file that was there before is left exactly as it was.
#include "demoprocess.h"
#include "smalldisk.h"

#include <QImage>
#include <QtTest>

#include <memory>

#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace {

// Whether the demo host is built with the command; its list is asked once.
bool hasCommand(const QString& name)
{
    static const QString help = runDemo({QStringLiteral("help")}).standardOutput;
    return help.contains(QStringLiteral("\n  %1 ").arg(name));
}

QByteArray contentOf(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeFile(const QString& path, const QByteArray& content)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size() && file.flush();
}

// Room enough for the earlier file and what the command needs beside it,
// not for what it writes.

} // namespace

class tst_DemoWrites : public QObject
{
    Q_OBJECT

private slots:
    void failedWriteKeepsTheEarlierFile_data();
    void failedWriteKeepsTheEarlierFile();
    void fullDeviceIsAFailure();
};

void tst_DemoWrites::failedWriteKeepsTheEarlierFile_data()
{
    // %1: the folder of the earlier file, %2: a file to pack.
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("earlier"); // its name in the folder
    QTest::addColumn<bool>("fullDisk");   // else past the file-size limit
    QTest::addColumn<QString>("says");

    const struct
    {
        const char* name;
        QStringList args;
        QString earlier;
    } commands[] = {
        {"qr-encode", {"qr-encode", "new", "%1/keep.png"}, "keep.png"},
        {"whiteboard-items", {"whiteboard-items", "%1"}, "whiteboard-items.png"},
        {"whiteboard-window", {"whiteboard-window", "--offscreen-png", "%1/keep.png"}, "keep.png"},
        // Its earlier archive is one it would add to.
        {"zip", {"zip", "%1/keep.zip", "%2"}, "keep.zip"},
    };
    for (const auto& command : commands) {
        QTest::addRow("%s, a full disk", command.name)
            << command.args << command.earlier << true << "No space left on device";
        QTest::addRow("%s, past the file-size limit", command.name)
            << command.args << command.earlier << false << "File too large";
    }
}

void tst_DemoWrites::failedWriteKeepsTheEarlierFile()
{
    QFETCH(QStringList, args);
    QFETCH(QString, earlier);
    QFETCH(bool, fullDisk);
    QFETCH(QString, says);
    if (!hasCommand(args.first()))
        QSKIP("the demo host is built without this command");

    QTemporaryDir work;
    QVERIFY(work.isValid());
    std::unique_ptr<SmallDisk> disk;
    QString folder = work.filePath(QStringLiteral("out"));
    if (fullDisk) {
        disk = std::make_unique<SmallDisk>(256);
        if (!disk->isMounted())
            QSKIP(qPrintable(disk->why()));
        folder = disk->path();
    } else {
        QVERIFY(QDir().mkpath(folder));
    }
    // Bytes that do not compress, more than the limit or the room left.
    const QString input = work.filePath(QStringLiteral("noise.bin"));
    QByteArray noise(64 * 1024, Qt::Uninitialized);
    for (qsizetype i = 0; i < noise.size(); ++i)
        noise[i] = char((i * 2654435761u) >> 13);
    QVERIFY(writeFile(input, noise));

    const QString target = QDir(folder).filePath(earlier);
    if (earlier.endsWith(QLatin1String(".zip"))) {
        const QString small = work.filePath(QStringLiteral("small.txt"));
        QVERIFY(writeFile(small, "small"));
        const DemoRun packed = runDemo({QStringLiteral("zip"), target, small});
        QVERIFY2(packed.status == 0, qPrintable(packed.output()));
    } else {
        QImage picture(40, 30, QImage::Format_RGB32);
        picture.fill(Qt::darkCyan);
        QVERIFY(picture.save(target, "PNG"));
    }
    const QByteArray before = contentOf(target);
    QVERIFY(!before.isEmpty());
    QStringList left{earlier};
    if (fullDisk) {
        QVERIFY(disk->fill());
        left << QStringLiteral("filler");
    }
    left.sort();

    for (QString& arg : args)
        arg.replace(QLatin1String("%1"), folder).replace(QLatin1String("%2"), input);
    QTemporaryDir temporary;
    QVERIFY(temporary.isValid());
    QProcess process;
    QProcessEnvironment environment = temporaryIn(temporary.path());
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    process.setProcessEnvironment(environment);
    if (!fullDisk)
        process.setChildProcessModifier([] { limitFileSize(1024); });
    const DemoRun run = runDemoIn(process, args);
    QVERIFY2(run.status == 1, qPrintable(QString::number(run.status) + u' ' + run.output()));
    QVERIFY2(run.standardError.contains(target) && run.standardError.contains(says), qPrintable(run.output()));
    QVERIFY2(contentOf(target) == before, "the earlier file changed");
    QCOMPARE(entriesOf(folder), left);
    QCOMPARE(entriesOf(temporary.path()), QStringList());
}

void tst_DemoWrites::fullDeviceIsAFailure()
{
    if (!hasCommand(QStringLiteral("qr-encode")))
        QSKIP("the demo host is built without qr-encode");
    // A node of its own, as /dev/full is: a write that went wrong takes it,
    // not the system's.
    QTemporaryDir work;
    QVERIFY(work.isValid());
    const QString full = work.filePath(QStringLiteral("full"));
    if (::mknod(QFile::encodeName(full).constData(), S_IFCHR | 0666, makedev(1, 7)) != 0)
        QSKIP("a device node cannot be made here (not root)");
    const DemoRun run = runDemo({QStringLiteral("qr-encode"), QStringLiteral("new"), full});
    QVERIFY2(run.status == 1, qPrintable(run.output()));
    QCOMPARE(run.standardError, QStringLiteral("cannot write %1: No space left on device\n").arg(full));
    QVERIFY(QFileInfo(full).exists() && !QFileInfo(full).isFile());
    QCOMPARE(entriesOf(work.path()), QStringList{QStringLiteral("full")});
}

QTEST_GUILESS_MAIN(tst_DemoWrites)
#include "tst_demowrites.moc"
