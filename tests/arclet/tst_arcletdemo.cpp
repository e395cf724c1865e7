// The demo host's zip command: a run that archives nothing must say so and
// fail, and missing inputs beside real ones are named but do not stop it.
#include "archivecheck.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

class tst_ArcletDemo : public QObject
{
    Q_OBJECT

private slots:
    void zip_data();
    void zip();
};

void tst_ArcletDemo::zip_data()
{
    QTest::addColumn<QStringList>("inputs"); // relative to the fixture root
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("says");
    QTest::addColumn<QStringList>("entries"); // empty: no archive

    QTest::newRow("the only input is missing") << QStringList{QStringLiteral("nonexistent")} << 1
                                               << QStringLiteral("nothing archived, none of the inputs exists")
                                               << QStringList();
    QTest::newRow("only a pipe") << QStringList{QStringLiteral("pipe")} << 1
                                 << QStringLiteral("nothing archived, the inputs hold nothing to pack")
                                 << QStringList();
    QTest::newRow("one missing beside a file")
        << QStringList{QStringLiteral("nonexistent"), QStringLiteral("a.txt")} << 0
        << QStringLiteral("no such file or folder, skipped: ") << QStringList{QStringLiteral("a.txt")};
}

void tst_ArcletDemo::zip()
{
    QFETCH(QStringList, inputs);
    QFETCH(int, status);
    QFETCH(QString, says);
    QFETCH(QStringList, entries);

    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    QVERIFY(writeFile(tmp.filePath(QStringLiteral("a.txt")), "a"));
    QCOMPARE(::mkfifo(QFile::encodeName(tmp.filePath(QStringLiteral("pipe"))).constData(), 0644), 0);
    const QString zipPath = tmp.filePath(QStringLiteral("out.zip"));
    QStringList args{QStringLiteral("zip"), zipPath};
    for (const QString& input : inputs)
        args << tmp.filePath(input);

    QProcess demo;
    demo.setProcessChannelMode(QProcess::MergedChannels);
    demo.start(QStringLiteral(PARLO_DEMO), args);
    QVERIFY(demo.waitForFinished(120000));
    const QString output = QString::fromLocal8Bit(demo.readAll());
    QCOMPARE(demo.exitStatus(), QProcess::NormalExit);
    QVERIFY2(demo.exitCode() == status, qPrintable(output));
    QVERIFY2(output.contains(says), qPrintable(output));

    QCOMPARE(QFileInfo::exists(zipPath), !entries.isEmpty());
    if (!entries.isEmpty()) {
        QList<ArchiveEntry> archived;
        QVERIFY(readArchive(zipPath, archived));
        QCOMPARE(entryNames(archived), entries);
    }
}

QTEST_GUILESS_MAIN(tst_ArcletDemo)
#include "tst_arcletdemo.moc"
