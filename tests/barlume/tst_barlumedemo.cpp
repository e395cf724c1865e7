// The demo host's qr-encode and qr-scan: a code drawn by one reads back with
// the other, the text is the one typed whatever Qt would make of it, and
// every refusal says what is wrong and writes nothing.
#include "demoprocess.h"

#include <QImage>
#include <QImageReader>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>

#include <sys/stat.h>

// Each test runs the demo with runDemo and judges it from outside: exit status, output and files.
// The rows expect status 0 for success, 1 when the work could not be done and 2 for arguments that
// are not accepted.
class tst_BarlumeDemo : public QObject
{
    Q_OBJECT

private slots:
    void roundTrip();
    void refusals_data();
    void refusals();
    void textThatLooksLikeAnOption();
    void writeTellsWhy_data();
    void writeTellsWhy();
    void scanTellsWhy_data();
    void scanTellsWhy();
};

void tst_BarlumeDemo::roundTrip()
{
    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    const QString code = tmp.filePath(QStringLiteral("code.png"));
    // The check mark tests text beyond ASCII and the plus sign tests the one character that the
    // code holds differently.
    const QString text = QStringLiteral("Parlo demo ✓ a+b");
    DemoRun run = runDemo({QStringLiteral("qr-encode"), text, code, QStringLiteral("--level"), QStringLiteral("Q"),
                    QStringLiteral("--size"), QStringLiteral("250")});
    QVERIFY2(run.status == 0, qPrintable(run.output()));
    // The code holds what the image provider made of the text, and says so.
    QVERIFY2(run.standardOutput.contains(QStringLiteral("the code holds \"Parlo demo ✓ a%2Bb\", not the text given: "
                                                        "the image provider writes \"+\" as \"%2B\"")),
             qPrintable(run.output()));
    run = runDemo({QStringLiteral("qr-scan"), code, QStringLiteral("300"), QStringLiteral("200")});
    QVERIFY2(run.status == 0, qPrintable(run.output()));
    // The whole output is compared: the text and one line end. The scan shows "%2B" because that
    // is what the code contains; it is not turned back into a plus.
    QCOMPARE(run.standardOutput, QStringLiteral("Parlo demo ✓ a%2Bb\n"));

    // A text without "+" is held as given, without a word about it.
    run = runDemo({QStringLiteral("qr-encode"), QStringLiteral("plain text"), code});
    QVERIFY2(run.status == 0, qPrintable(run.output()));
    QVERIFY2(!run.output().contains(QStringLiteral("the code holds")), qPrintable(run.output()));
}

// Each row must be refused with the given status and message. An unknown level is an argument
// error, status 2; a size or text that cannot be drawn is found later and gives 1.
void tst_BarlumeDemo::refusals_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("says");

    QTest::newRow("unknown level") << QStringList{"--level", "X"} << "hello" << 2
                                   << R"(unknown level "X": use one of L, M, Q, H)";
    QTest::newRow("level in lower case") << QStringList{"--level", "m"} << "hello" << 2
                                         << R"(unknown level "m": use one of L, M, Q, H)";
    // The smallest QR code has 21 modules a side, so 10 pixels cannot give each module one.
    QTest::newRow("too small") << QStringList{"--size", "10"} << "hello" << 1
                               << "nothing drawn: the size leaves less than one pixel per module";
    QTest::newRow("too large") << QStringList{"--size", "100000"} << "hello" << 1
                               << "nothing drawn: a 100000 pixel square image is over the image allocation limit";
    // Its pixels fit the limit, its four bytes a pixel do not: a side
    // between the square roots of a quarter of the limit and of all of it.
    const QString halfway = QString::number(qRound(std::sqrt(QImageReader::allocationLimit() * 1024.0 * 1024.0 / 2)));
    QTest::newRow("over a quarter of the limit in pixels")
        << QStringList{"--size", halfway} << "hello" << 1
        << QStringLiteral("nothing drawn: a %1 pixel square image is over the image allocation limit").arg(halfway);
    // Four bytes a pixel of these would not fit in 64 bits.
    QTest::newRow("the largest size") << QStringList{"--size", "2147483647"} << "hello" << 1
                                      << "nothing drawn: a 2147483647 pixel square image is over the image "
                                         "allocation limit";
    // The square, 2.56 · 10¹⁸, still fits in a signed 64-bit number; four times that, 1.024 ·
    // 10¹⁹, is past its maximum of about 9.22 · 10¹⁸. Checking the pixel count alone for overflow
    // would miss this.
    QTest::newRow("1600000000") << QStringList{"--size", "1600000000"} << "hello" << 1
                                << "nothing drawn: a 1600000000 pixel square image is over the image allocation "
                                   "limit";
    // The final letter matters: 3000 digits alone would fit at level H, which holds 3057, but with
    // a letter the text no longer counts as numeric, and as bytes the limit is 1273.
    QTest::newRow("too long a text") << QStringList{"--level", "H"} << QString(3000, u'7') + u'x' << 1
                                     << "nothing drawn: the text is too long for a QR code at this level";
}

void tst_BarlumeDemo::refusals()
{
    QFETCH(QStringList, options);
    QFETCH(QString, text);
    QFETCH(int, status);
    QFETCH(QString, says);
    QTemporaryDir tmp;
    // A second folder serves as the demo's place for temporary files. Both folders must be empty
    // afterwards, so a refusal may leave neither a partial image nor a temporary file behind.
    QTemporaryDir temporary;
    QVERIFY(tmp.isValid() && temporary.isValid());
    const QString out = tmp.filePath(QStringLiteral("out.png"));
    const DemoRun run =
        runDemo(QStringList{QStringLiteral("qr-encode"), text, out} + options, false, temporaryIn(temporary.path()));
    QVERIFY2(run.status == status, qPrintable(run.output()));
    QVERIFY2(run.output().contains(says), qPrintable(run.output()));
    QCOMPARE(entriesOf(tmp.path()), QStringList());
    QCOMPARE(entriesOf(temporary.path()), QStringList());
}

// Qt applications take "-reverse" as an option of their own and remove it from the arguments, so
// the text would be lost if it were read after that.
void tst_BarlumeDemo::textThatLooksLikeAnOption()
{
    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    // The output name is relative, so the demo is started in the temporary folder, where the file
    // is then looked for.
    const DemoRun run = runDemo({QStringLiteral("qr-encode"), QStringLiteral("-reverse"), QStringLiteral("x.png")},
                                false, QProcessEnvironment::systemEnvironment(), tmp.path());
    QVERIFY2(run.status == 0, qPrintable(run.output()));
    // The address comes first in the output, with the text in it unchanged; more lines may follow.
    QVERIFY2(run.standardOutput.startsWith(QStringLiteral("image://Barlume/encode/-reverse?format=qrcode\n")),
             qPrintable(run.output()));
    QVERIFY(QFileInfo::exists(tmp.filePath(QStringLiteral("x.png"))));
}

void tst_BarlumeDemo::writeTellsWhy_data()
{
    QTest::addColumn<QString>("out"); // in the fixture
    // True where the refusal rests on file permissions alone, which do not bind every user.
    QTest::addColumn<bool>("heldToModes");
    QTest::addColumn<QString>("says");

    QTest::newRow("a folder") << "folder.png" << false << "Filename refers to a directory";
    QTest::newRow("under a file") << "file/code.png" << false << "Not a directory";
    QTest::newRow("in a missing folder") << "missing/code.png" << false << "No such file or directory";
    QTest::newRow("in a read-only folder") << "read-only/code.png" << true << "Permission denied";
}

void tst_BarlumeDemo::writeTellsWhy()
{
    QFETCH(QString, out);
    QFETCH(bool, heldToModes);
    QFETCH(QString, says);
    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    const QDir root(tmp.path());
    QVERIFY(root.mkdir(QStringLiteral("folder.png")));
    QFile file(root.filePath(QStringLiteral("file")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    QVERIFY(root.mkdir(QStringLiteral("read-only")));
    // Read and search permission without write: the folder can still be listed for the last check,
    // and being empty it can be removed with its parent.
    QVERIFY(QFile::setPermissions(root.filePath(QStringLiteral("read-only")), QFile::ReadOwner | QFile::ExeOwner));
    // A user such as root can write in spite of the modes. The row is then skipped, since the
    // refusal it waits for would not come.
    if (heldToModes && !fileModesHoldChildren(tmp.path()))
        QSKIP("file modes do not hold a child process here");

    const QString path = root.filePath(out);
    const DemoRun run = runDemo({QStringLiteral("qr-encode"), QStringLiteral("hello"), path}, heldToModes);
    QVERIFY2(run.status == 1, qPrintable(run.output()));
    // The full error output is compared, so nothing else may be printed. Passing both values in
    // one arg call keeps a percent sign in the path from being taken as a place marker.
    QCOMPARE(run.standardError, QStringLiteral("cannot write %1: %2\n").arg(path, says));
    QCOMPARE(entriesOf(root.filePath(QStringLiteral("read-only"))), QStringList());
}

// The rows separate causes that look alike from outside: a missing file and a dangling link both
// fail to open with the same system error, yet must be told apart.
void tst_BarlumeDemo::scanTellsWhy_data()
{
    QTest::addColumn<QString>("image"); // relative to the fixture root
    QTest::addColumn<QStringList>("bounds");
    QTest::addColumn<bool>("heldToModes");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("says");

    QTest::newRow("missing") << "missing.png" << QStringList() << false << 1 << "cannot read the image: no such file";
    QTest::newRow("a link to nothing") << "dangling.png" << QStringList() << false << 1
                                       << "cannot read the image: a link to nothing";
    QTest::newRow("a folder") << "folder.png" << QStringList() << false << 1 << "cannot read the image: a folder";
    // Opening a pipe that has no writer would block, so the demo has to look at the kind of file
    // before it opens it.
    QTest::newRow("a pipe") << "pipe.png" << QStringList() << false << 1
                            << "cannot read the image: not a regular file";
    QTest::newRow("unreadable") << "locked.png" << QStringList() << true << 1
                                << "cannot read the image: Permission denied";
    QTest::newRow("not an image") << "text.png" << QStringList() << false << 1
                                  << "cannot read the image: Unsupported image format";
    QTest::newRow("no code in the image") << "blank.png" << QStringList() << false << 1
                                          << "no matrix code in the image";
    // A bad bound is refused as a usage error with status 2. The image is a blank one that can be
    // read, so the status cannot come from the file.
    QTest::newRow("a bound of 0") << "blank.png" << QStringList{"0"} << false << 2
                                  << "usage: parlo-demo qr-scan <image> [maxWidth [maxHeight]]";
    QTest::newRow("a negative bound") << "blank.png" << QStringList{"-1", "-7"} << false << 2
                                      << "usage: parlo-demo qr-scan <image> [maxWidth [maxHeight]]";
}

void tst_BarlumeDemo::scanTellsWhy()
{
    QFETCH(QString, image);
    QFETCH(QStringList, bounds);
    QFETCH(bool, heldToModes);
    QFETCH(int, status);
    QFETCH(QString, says);

    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    const QDir root(tmp.path());
    QImage blank(200, 200, QImage::Format_RGB32);
    blank.fill(Qt::white);
    QVERIFY(blank.save(root.filePath(QStringLiteral("blank.png"))));
    QVERIFY(blank.save(root.filePath(QStringLiteral("locked.png"))));
    // No permissions at all. The content is the same as blank.png, which leaves the mode as the
    // one reason for failing.
    QVERIFY(QFile::setPermissions(root.filePath(QStringLiteral("locked.png")), QFileDevice::Permissions()));
    QFile text(root.filePath(QStringLiteral("text.png")));
    QVERIFY(text.open(QIODevice::WriteOnly) && text.write("not an image\n") > 0);
    text.close();
    QVERIFY(root.mkdir(QStringLiteral("folder.png")));
    QCOMPARE(::mkfifo(QFile::encodeName(root.filePath(QStringLiteral("pipe.png"))).constData(), 0644), 0);
    // The first argument is the target and the second the link. Nothing creates nowhere.png, so
    // the link leads nowhere.
    QVERIFY(QFile::link(root.filePath(QStringLiteral("nowhere.png")), root.filePath(QStringLiteral("dangling.png"))));
    if (heldToModes && !fileModesHoldChildren(tmp.path()))
        QSKIP("file modes do not hold a child process here");

    const DemoRun run = runDemo(QStringList{QStringLiteral("qr-scan"), root.filePath(image)} + bounds, heldToModes);
    QVERIFY2(run.status == status, qPrintable(run.output()));
    QVERIFY2(run.standardError.contains(says), qPrintable(run.output()));
    // Standard output is kept for the decoded text: a failed scan must leave it empty and explain
    // itself on standard error.
    QVERIFY2(run.standardOutput.isEmpty(), qPrintable(run.output()));
}

// Images are made and saved here without a window or screen, so a core application is enough for
// the test process.
QTEST_GUILESS_MAIN(tst_BarlumeDemo)
#include "tst_barlumedemo.moc"
