// The demo host's qr-encode and qr-scan: a code drawn by one reads back with
// the other, and every refusal says what is wrong and writes nothing.
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

namespace {

struct Run
{
    int status = -1;
    QString standardOutput;
    // Both streams.
    QString output;
};

Run demo(const QStringList& args)
{
    QProcess process;
    process.start(QStringLiteral(PARLO_DEMO), args);
    Run run;
    if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit)
        return run;
    run.status = process.exitCode();
    run.standardOutput = QString::fromUtf8(process.readAllStandardOutput());
    run.output = run.standardOutput + QString::fromUtf8(process.readAllStandardError());
    return run;
}

} // namespace

class tst_BarlumeDemo : public QObject
{
    Q_OBJECT

private slots:
    void roundTrip();
    void refusals_data();
    void refusals();
};

void tst_BarlumeDemo::roundTrip()
{
    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    const QString code = tmp.filePath(QStringLiteral("code.png"));
    const QString text = QStringLiteral("Parlo demo ✓ a+b");
    Run run = demo({QStringLiteral("qr-encode"), text, code, QStringLiteral("--level"), QStringLiteral("Q"),
                    QStringLiteral("--size"), QStringLiteral("250")});
    QVERIFY2(run.status == 0, qPrintable(run.output));
    run = demo({QStringLiteral("qr-scan"), code, QStringLiteral("300"), QStringLiteral("200")});
    QVERIFY2(run.status == 0, qPrintable(run.output));
    QCOMPARE(run.standardOutput, QStringLiteral("Parlo demo ✓ a%2Bb\n"));

    run = demo({QStringLiteral("qr-scan"), tmp.filePath(QStringLiteral("missing.png"))});
    QCOMPARE(run.status, 1);
    QVERIFY2(run.output.contains(QStringLiteral("no matrix code found")), qPrintable(run.output));
}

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
    QTest::newRow("too small") << QStringList{"--size", "10"} << "hello" << 1
                               << "nothing drawn: the size leaves less than one pixel per module";
    QTest::newRow("too large") << QStringList{"--size", "100000"} << "hello" << 1
                               << "nothing drawn: a 100000 pixel square image is over the image allocation limit";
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
    QVERIFY(tmp.isValid());
    const QString out = tmp.filePath(QStringLiteral("out.png"));
    const Run run = demo(QStringList{QStringLiteral("qr-encode"), text, out} + options);
    QVERIFY2(run.status == status, qPrintable(run.output));
    QVERIFY2(run.output.contains(says), qPrintable(run.output));
    QVERIFY(!QFileInfo::exists(out));
}

QTEST_GUILESS_MAIN(tst_BarlumeDemo)
#include "tst_barlumedemo.moc"
