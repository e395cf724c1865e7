// The host utility helpers the drive relies on.
#include "jsonutil.h"
#include "smalldisk.h"
#include "util.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

QByteArray contents(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(unreadable)");
}

} // namespace

class TestCorbelUtil : public QObject
{
    Q_OBJECT

private slots:
    void jsonMapRoundTrip();
    void jsonBadInput_data();
    void jsonBadInput();
    void stringListRoundTrip();
    void toLocalFile_data();
    void toLocalFile();
    void safeFileName_data();
    void safeFileName();
    void fileExistsAndDelete();
    void replaceFileWholeOrNotAtAll_data();
    void replaceFileWholeOrNotAtAll();
};

void TestCorbelUtil::jsonMapRoundTrip()
{
    const QVariantMap map{{"flag", true},
                          {"big", Q_INT64_C(9007199254740993)},
                          {"negative", Q_INT64_C(-42)},
                          {"text", QStringLiteral("é \" \\ /")}};
    const QVariantMap back = jsonToMap(mapToJson(map));
    QCOMPARE(back.value("flag").toBool(), true);
    QCOMPARE(back.value("big").toLongLong(), Q_INT64_C(9007199254740993));
    QCOMPARE(back.value("negative").toLongLong(), Q_INT64_C(-42));
    QCOMPARE(back.value("text").toString(), QStringLiteral("é \" \\ /"));
}

void TestCorbelUtil::jsonBadInput_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("garbage") << QByteArray("{not json");
    QTest::newRow("array, not object") << QByteArray("[1,2]");
    QTest::newRow("binary") << QByteArray("\xff\xfe\x00", 3);
}

void TestCorbelUtil::jsonBadInput()
{
    QFETCH(QByteArray, json);
    QVERIFY(jsonToMap(json).isEmpty());
    QVERIFY(jsonToStringList(json).isEmpty());
}

void TestCorbelUtil::stringListRoundTrip()
{
    const QStringList list{"a", "", "b,c", "\"q\""};
    QCOMPARE(jsonToStringList(stringListToJson(list)), list);
    QCOMPARE(jsonToStringList(R"(["a", 5, "b"])"), (QStringList{"a", "b"}));
}

void TestCorbelUtil::toLocalFile_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("expected");
    QTest::newRow("absolute path") << "/tmp/a/../b.txt" << "/tmp/b.txt";
    QTest::newRow("file url") << "file:///tmp/a%20b.txt" << "/tmp/a b.txt";
    QTest::newRow("relative path") << "docs/x.pdf" << "docs/x.pdf";
    QTest::newRow("web url") << "https://example.org/x.pdf" << "";
    QTest::newRow("resource") << "qrc:/x.png" << "";
    QTest::newRow("empty") << "" << "";
}

void TestCorbelUtil::toLocalFile()
{
    QFETCH(QString, input);
    QFETCH(QString, expected);
    QCOMPARE(Util::toLocalFile(input), expected);
}

void TestCorbelUtil::safeFileName_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("expected");
    QTest::newRow("plain") << "report.pdf" << "report.pdf";
    QTest::newRow("climbing") << "../../etc/passwd" << ".._.._etc_passwd";
    QTest::newRow("dot dot") << ".." << "_";
    QTest::newRow("dot") << "." << "_";
    QTest::newRow("empty") << "" << "_";
    QTest::newRow("backslash") << "a\\b" << "a_b";
    QTest::newRow("control") << QStringLiteral("a\nb") << "a_b";
    QTest::newRow("hidden file stays") << ".profile" << ".profile";
}

void TestCorbelUtil::safeFileName()
{
    QFETCH(QString, name);
    QFETCH(QString, expected);
    QCOMPARE(Util::safeFileName(name), expected);
}

void TestCorbelUtil::fileExistsAndDelete()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("f.txt");
    QVERIFY(!Util::fileExists(path));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    QVERIFY(Util::fileExists(path));
    QVERIFY(!Util::fileExists(dir.path()));
    QVERIFY(!Util::deleteFile(dir.path()));
    QVERIFY(Util::deleteFile(path));
    QVERIFY(!Util::fileExists(path));
    QVERIFY(Util::deleteFile(path));
    QVERIFY(!Util::uuid().isEmpty());
    QVERIFY(Util::uuid() != Util::uuid());
}

void TestCorbelUtil::replaceFileWholeOrNotAtAll_data()
{
    QTest::addColumn<bool>("fullDisk"); // else past a file-size limit
    QTest::addColumn<int>("size");      // of the new content
    QTest::addColumn<QString>("reason");

    // A small content waits in the file's buffer until the commit; a large
    // one is written at once.
    QTest::newRow("full disk, small") << true << 100 << "No space left on device";
    QTest::newRow("full disk, large") << true << 100000 << "No space left on device";
    QTest::newRow("file-size limit, small") << false << 100 << "File too large";
    QTest::newRow("file-size limit, large") << false << 100000 << "File too large";
}

void TestCorbelUtil::replaceFileWholeOrNotAtAll()
{
    QFETCH(bool, fullDisk);
    QFETCH(int, size);
    QFETCH(QString, reason);

    std::unique_ptr<SmallDisk> disk;
    QTemporaryDir tmp;
    QString folder = tmp.path();
    if (fullDisk) {
        disk = std::make_unique<SmallDisk>(256);
        if (!disk->isMounted())
            QSKIP(qPrintable(disk->why()));
        folder = disk->path();
    }
    const QString path = QDir(folder).filePath(QStringLiteral("state"));
    const QByteArray old("what the file held before");
    QCOMPARE(Util::replaceFile(path, old), QString());
    const QStringList entries = QDir(folder).entryList(QDir::Files | QDir::Hidden);

    const QByteArray fresh(size, 'n');
    {
        std::unique_ptr<FileSizeLimit> limit;
        if (fullDisk)
            QVERIFY(disk->fill());
        else
            limit = std::make_unique<FileSizeLimit>(50);
        const QString error = Util::replaceFile(path, fresh);
        QVERIFY2(error.contains(reason), qPrintable(error));
    }
    QCOMPARE(contents(path), old);
    if (fullDisk)
        QVERIFY(disk->free());
    // Nothing of the attempt is left beside it.
    QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden), entries);

    // Once the write can go through, it does, with the permissions asked for.
    QCOMPARE(Util::replaceFile(path, fresh, QFile::ReadOwner | QFile::WriteOwner), QString());
    QCOMPARE(contents(path), fresh);
    QCOMPARE(QFile::permissions(path) & (QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther),
             QFile::ReadOwner | QFile::WriteOwner);
}

QTEST_GUILESS_MAIN(TestCorbelUtil)
#include "tst_corbelutil.moc"
