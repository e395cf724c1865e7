// The host utility helpers the drive relies on.
#include "jsonutil.h"
#include "util.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

// Checks helpers that turn maps and string lists into JSON and back, reduce user input to local
// paths and safe file names, and test for and delete files. Qt Test runs each private slot by
// itself; a slot whose name ends in _data fills a table first, and its partner then runs once per
// row. No state is shared between slots, so their order does not matter.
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
};

void TestCorbelUtil::jsonMapRoundTrip()
{
    // The big value is 2^53 + 1, which a double cannot hold: passed through one it would come back
    // as 9007199254740992.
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
    // Holds numbers only, because the same row must also give an empty string list; a string
    // element would be kept there.
    QTest::newRow("array, not object") << QByteArray("[1,2]");
    // The length is given because the data ends in a zero byte, where a plain literal would be cut
    // to two bytes.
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
    // An element that is not a string is dropped, not turned into "5".
    QCOMPARE(jsonToStringList(R"(["a", 5, "b"])"), (QStringList{"a", "b"}));
}

void TestCorbelUtil::toLocalFile_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("expected");
    QTest::newRow("absolute path") << "/tmp/a/../b.txt" << "/tmp/b.txt";
    QTest::newRow("file url") << "file:///tmp/a%20b.txt" << "/tmp/a b.txt";
    QTest::newRow("relative path") << "docs/x.pdf" << "docs/x.pdf";
    // An empty result is how a caller learns that the input names no local file.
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
    // Only the separators change; dots survive within a longer name, while a name that is just "."
    // or ".." becomes "_".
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
    // A folder does not count as a file, and deleting one is refused.
    QVERIFY(!Util::fileExists(dir.path()));
    QVERIFY(!Util::deleteFile(dir.path()));
    QVERIFY(Util::deleteFile(path));
    QVERIFY(!Util::fileExists(path));
    // Deleting a file that is already gone still succeeds, so callers need not check first.
    QVERIFY(Util::deleteFile(path));
    QVERIFY(!Util::uuid().isEmpty());
    QVERIFY(Util::uuid() != Util::uuid());
}

QTEST_GUILESS_MAIN(TestCorbelUtil)
#include "tst_corbelutil.moc"
