// The demo host's drive and drive-store commands: a later run on the same
// folder goes on from the earlier one, a folder, store or server state that
// cannot serve is refused at once, with the reason, and a signal leaves no
// temporary drive behind.
#include "demoprocess.h"

#include <QDirIterator>
#include <QTemporaryDir>
#include <QtTest>

namespace {

bool copyFolder(const QString& from, const QString& to)
{
    QDirIterator it(from, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString target = to + path.mid(from.size());
        if (it.fileInfo().isDir() ? !QDir().mkpath(target) : !QFile::copy(path, target))
            return false;
    }
    return true;
}

bool overwrite(const QString& path, const QByteArray& data)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(data) == data.size();
}

// Whether the run stopped before it started the drive.
bool stoppedAtOnce(const DemoRun& run)
{
    return !run.output().contains(QStringLiteral("listing the server"));
}

} // namespace

class tst_TessaryDemo : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void driveGoesOnFromAnEarlierRun();
    void driveRefusesAtOnce_data();
    void driveRefusesAtOnce();
    void driveStoreShowsAnEarlierRun();
    void driveStoreRefusesAtOnce();
    void signalRemovesTheTemporaryDrive_data();
    void signalRemovesTheTemporaryDrive();

private:
    // A folder holding the drive of one finished run.
    QTemporaryDir m_earlier;
};

void tst_TessaryDemo::initTestCase()
{
    QVERIFY(m_earlier.isValid());
    const DemoRun run = runDemo({QStringLiteral("drive"), m_earlier.path()});
    QVERIFY2(run.status == 0, qPrintable(run.output()));
    QVERIFY2(run.standardOutput.contains(QStringLiteral("folder and file created on the server")),
             qPrintable(run.output()));
}

void tst_TessaryDemo::driveGoesOnFromAnEarlierRun()
{
    QTemporaryDir tmp;
    QVERIFY(copyFolder(m_earlier.path(), tmp.path()));
    const DemoRun run = runDemo({QStringLiteral("drive"), tmp.path()});
    QVERIFY2(run.status == 0, qPrintable(run.output()));
    const QString& out = run.standardOutput;
    QVERIFY2(out.contains(QStringLiteral("going on with the drive of an earlier run")), qPrintable(out));
    QVERIFY2(out.contains(QStringLiteral("the server's list is taken in")), qPrintable(out));
    // What the earlier run left, nothing made again.
    QVERIFY2(out.contains(QStringLiteral("server: 4 live nodes")), qPrintable(out));
    QVERIFY2(!out.contains(QStringLiteral("created on the server")), qPrintable(out));
    QVERIFY2(out.contains(QStringLiteral("my drive (root 1): 1 rows\n    file   plan v2.txt")), qPrintable(out));
    QVERIFY2(out.contains(QStringLiteral("trash (root 2): 1 rows\n    folder Projects  [normal, on the server]")),
             qPrintable(out));
    QVERIFY2(out.contains(QStringLiteral("starred (root 1): 1 rows\n    file   plan v2.txt")), qPrintable(out));
    QVERIFY2(!run.standardError.contains(QStringLiteral("operation error")), qPrintable(run.output()));
}

void tst_TessaryDemo::driveRefusesAtOnce_data()
{
    QTest::addColumn<QString>("damage"); // what is done to a copy of the earlier run's folder
    QTest::addColumn<QString>("says");

    QTest::newRow("a file, not a folder") << "file" << "not a folder";
    QTest::newRow("no server state") << "remove driveserver.state"
                                     << "holds the drive of an earlier run without driveserver.state, so the local "
                                        "drive server cannot serve it";
    QTest::newRow("no account key") << "remove demo-drive.key" << "without demo-drive.key";
    QTest::newRow("a server state that is no state")
        << "garble driveserver.state" << "the local drive server's state does not open: not a drive server state file";
    QTest::newRow("a state without a drive") << "remove demo-drive" << "holds driveserver.state but no drive";
    QTest::newRow("a store that is no database") << "garble demo-drive/tessary.db"
                                                 << "does not open: exec failed: file is not a database";
    QTest::newRow("a key that is no key") << "garble demo-drive.key" << "not an account key";
    QTest::newRow("unreadable settings") << "garble demo-drive/datainfo.json" << "ignoring unreadable settings";
}

void tst_TessaryDemo::driveRefusesAtOnce()
{
    QFETCH(QString, damage);
    QFETCH(QString, says);

    QTemporaryDir tmp;
    QVERIFY(copyFolder(m_earlier.path(), tmp.path()));
    QString folder = tmp.path();
    const QString target = tmp.filePath(damage.section(u' ', 1));
    if (damage == QLatin1String("file")) {
        folder = tmp.filePath(QStringLiteral("plan.txt"));
    } else if (damage.startsWith(QLatin1String("remove"))) {
        QVERIFY(QFileInfo(target).isDir() ? QDir(target).removeRecursively() : QFile::remove(target));
    } else {
        // The write-ahead log would let SQLite find the database again.
        QFile::remove(target + QStringLiteral("-wal"));
        QFile::remove(target + QStringLiteral("-shm"));
        QVERIFY(overwrite(target, QByteArray("garbled, not what the file held").repeated(200)));
    }
    const qint64 stateSize = QFileInfo(tmp.filePath(QStringLiteral("driveserver.state"))).size();

    const DemoRun run = runDemo({QStringLiteral("drive"), folder});
    QVERIFY2(run.status == 1, qPrintable(run.output()));
    QVERIFY2(run.standardError.contains(says), qPrintable(run.output()));
    QVERIFY2(stoppedAtOnce(run), qPrintable(run.output()));
    // The server's state was not written over.
    QCOMPARE(QFileInfo(tmp.filePath(QStringLiteral("driveserver.state"))).size(), stateSize);
}

void tst_TessaryDemo::driveStoreShowsAnEarlierRun()
{
    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    const DemoRun first = runDemo({QStringLiteral("drive-store"), tmp.path()});
    QVERIFY2(first.status == 0, qPrintable(first.output()));
    QVERIFY2(!first.standardOutput.contains(QStringLiteral("earlier run")), qPrintable(first.output()));

    for (int run = 2; run <= 3; ++run) {
        const DemoRun later = runDemo({QStringLiteral("drive-store"), tmp.path()});
        QVERIFY2(later.status == 0, qPrintable(later.output()));
        const QString& out = later.standardOutput;
        QVERIFY2(out.contains(QStringLiteral("it holds the folder and files of an earlier run; showing them")),
                 qPrintable(out));
        QCOMPARE(out.count(QStringLiteral("Report_final.pdf")), 2); // its page and the search
        QVERIFY2(out.contains(QStringLiteral("PDF files below My drive: 1\n")), qPrintable(out));
        QVERIFY2(out.contains(QStringLiteral("Documents holds 5 nodes")), qPrintable(out));
    }
}

void tst_TessaryDemo::driveStoreRefusesAtOnce()
{
    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    const QString file = tmp.filePath(QStringLiteral("a file"));
    QVERIFY(overwrite(file, "text"));
    DemoRun run = runDemo({QStringLiteral("drive-store"), file});
    QVERIFY2(run.status == 1, qPrintable(run.output()));
    QVERIFY2(run.standardError.contains(QStringLiteral("a file: not a folder")), qPrintable(run.output()));

    QVERIFY(QDir(tmp.path()).mkpath(QStringLiteral("demo")));
    QVERIFY(overwrite(tmp.filePath(QStringLiteral("demo/tessary.db")), QByteArray("not a database").repeated(300)));
    run = runDemo({QStringLiteral("drive-store"), tmp.path()});
    QVERIFY2(run.status == 1, qPrintable(run.output()));
    QVERIFY2(run.standardError.contains(QStringLiteral("does not open")), qPrintable(run.output()));
    QVERIFY2(!run.standardOutput.contains(QStringLiteral("Documents")), qPrintable(run.output()));
}

void tst_TessaryDemo::signalRemovesTheTemporaryDrive_data()
{
    QTest::addColumn<int>("signal");
    QTest::newRow("SIGINT") << SIGINT;
    QTest::newRow("SIGTERM") << SIGTERM;
}

void tst_TessaryDemo::signalRemovesTheTemporaryDrive()
{
    QFETCH(int, signal);
    QTemporaryDir temporary;
    QVERIFY(temporary.isValid());
    QProcess demo;
    demo.setProcessEnvironment(temporaryIn(temporary.path()));
    demo.start(QStringLiteral(PARLO_DEMO), {QStringLiteral("drive")});
    // Its key and store are made; the server's answers take seconds more
    // (the create worker alone waits three for further nodes).
    QByteArray seen;
    QVERIFY2(waitForOutput(demo, "account folder: ", seen), seen.constData());
    QCOMPARE(signalAndWait(demo, signal), 128 + signal);
    QCOMPARE(entriesOf(temporary.path()), QStringList());
}

QTEST_GUILESS_MAIN(tst_TessaryDemo)
#include "tst_tessarydemo.moc"
