// What the demo host does when the system will not give it a thread or
// memory: the command ends saying so, leaving nothing behind, rather than
// hanging for ever or aborting.
#include "demoprocess.h"

#include <QRegularExpression>
#include <QtTest>

#include <sys/resource.h>

#if defined(__SANITIZE_ADDRESS__)
#define ADDRESS_SANITIZED
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ADDRESS_SANITIZED
#endif
#endif

namespace {

// Whether the demo host is built with the command; its list is asked once.
bool hasCommand(const QString& name)
{
    static const QString help = runDemo({QStringLiteral("help")}).standardOutput;
    return help.contains(QStringLiteral("\n  %1 ").arg(name));
}

// The demo's environment with library preloaded, its temporary folders in
// temporary.
QProcessEnvironment preloading(const char* library, const QString& temporary)
{
    QProcessEnvironment environment = temporaryIn(temporary);
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("LD_PRELOAD"), QString::fromUtf8(library));
    // The sanitizer's runtime would want to come first.
    environment.insert(QStringLiteral("ASAN_OPTIONS"),
                       environment.value(QStringLiteral("ASAN_OPTIONS")) + QStringLiteral(":verify_asan_link_order=0"));
    return environment;
}

} // namespace

class tst_DemoShortage : public QObject
{
    Q_OBJECT

private slots:
    void threadRefusedEndsSayingSo_data();
    void threadRefusedEndsSayingSo();
    void shortOfMemoryEndsSayingSo_data();
    void shortOfMemoryEndsSayingSo();
    void allocationRefusedIsSaid_data();
    void allocationRefusedIsSaid();
    void scanShortOfMemorySaysSo_data();
    void scanShortOfMemorySaysSo();
};

void tst_DemoShortage::threadRefusedEndsSayingSo_data()
{
    QTest::addColumn<QStringList>("args"); // %1: the file written, %2: a file to pack
    // Qt (its image work, its QML loader) or the command would wait for
    // the thread without end.
    QTest::newRow("qr-encode") << QStringList{"qr-encode", "hi", "%1", "--size", "5000"};
    QTest::newRow("whiteboard-window") << QStringList{"whiteboard-window", "--offscreen-png", "%1"};
    QTest::newRow("zip") << QStringList{"zip", "%1", "%2"};
}

void tst_DemoShortage::threadRefusedEndsSayingSo()
{
    QFETCH(QStringList, args);
    if (!hasCommand(args.first()))
        QSKIP("the demo host is built without this command");
    QTemporaryDir work;
    QTemporaryDir temporary;
    QVERIFY(work.isValid() && temporary.isValid());
    const QString file = work.filePath(QStringLiteral("out"));
    const QString input = work.filePath(QStringLiteral("input.txt"));
    QFile text(input);
    QVERIFY(text.open(QIODevice::WriteOnly) && text.write("packed") == 6);
    text.close();
    args.replaceInStrings(QStringLiteral("%1"), file).replaceInStrings(QStringLiteral("%2"), input);

    const DemoRun run = runDemo(args, false, preloading(PARLO_THREAD_REFUSAL, temporary.path()));
    QVERIFY2(run.status == 1, qPrintable(QString::number(run.status) + u' ' + run.output()));
    QVERIFY2(run.standardError.endsWith(QStringLiteral("parlo-demo: cannot go on: a thread could not be started "
                                                       "(Resource temporarily unavailable), most likely for want of "
                                                       "memory\n")),
             qPrintable(run.standardError));
    QCOMPARE(entriesOf(work.path()), QStringList{QStringLiteral("input.txt")});
    QCOMPARE(entriesOf(temporary.path()), QStringList());
}

void tst_DemoShortage::shortOfMemoryEndsSayingSo_data()
{
    QTest::addColumn<int>("kilobytes"); // of address space, as ulimit -v takes it
    // What runs short shifts with the limit: the code's image, a thread Qt
    // would wait for, the page around the code.
    for (const int kilobytes : {200000, 300000, 400000, 600000})
        QTest::addRow("%d", kilobytes) << kilobytes;
}

void tst_DemoShortage::shortOfMemoryEndsSayingSo()
{
#ifdef ADDRESS_SANITIZED
    QSKIP("the address sanitizer reserves more address space than such a limit leaves");
#endif
    QFETCH(int, kilobytes);
    if (!hasCommand(QStringLiteral("qr-encode")))
        QSKIP("the demo host is built without qr-encode");
    QTemporaryDir work;
    QTemporaryDir temporary;
    QVERIFY(work.isValid() && temporary.isValid());

    QProcess process;
    QProcessEnvironment environment = temporaryIn(temporary.path());
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    process.setProcessEnvironment(environment);
    const rlim_t limit = rlim_t(kilobytes) * 1024;
    process.setChildProcessModifier([limit] {
        const rlimit space{limit, limit};
        ::setrlimit(RLIMIT_AS, &space);
    });
    const DemoRun run = runDemoIn(process, {QStringLiteral("qr-encode"), QStringLiteral("hi"),
                                            work.filePath(QStringLiteral("out.png")), QStringLiteral("--size"),
                                            QStringLiteral("5000")});
    QVERIFY2(run.status == 1, qPrintable(QString::number(run.status) + u' ' + run.output()));
    static const QRegularExpression said(QStringLiteral(
        "(nothing drawn: not enough memory for a \\d+ pixel (square image|page)|parlo-demo: cannot go on: (a thread "
        "could not be started \\(.*\\), most likely for want of memory|out of memory))\n$"));
    QVERIFY2(said.match(run.standardError).hasMatch(), qPrintable(run.standardError));
    QCOMPARE(entriesOf(work.path()), QStringList());
    QCOMPARE(entriesOf(temporary.path()), QStringList());
}

void tst_DemoShortage::allocationRefusedIsSaid_data()
{
    QTest::addColumn<QStringList>("args"); // %1: an image holding a code, %2: a file to write
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("says"); // the end of standard error, or of standard output for status 0
    // The reader's working copies of the image are refused: the code is
    // there, memory is not.
    QTest::newRow("qr-scan") << QStringList{"qr-scan", "%1"} << 1
                             << "%1: cannot read the image: not enough memory\n";
    QTest::newRow("qr-encode reading its code back")
        << QStringList{"qr-encode", "hello", "%2", "--size", "600"} << 0
        << "the code could not be read back here for want of memory, so what it holds is not known\n";
}

void tst_DemoShortage::allocationRefusedIsSaid()
{
    QFETCH(QStringList, args);
    QFETCH(int, status);
    QFETCH(QString, says);
    if (!hasCommand(args.first()))
        QSKIP("the demo host is built without this command");
    QTemporaryDir work;
    QTemporaryDir temporary;
    QVERIFY(work.isValid() && temporary.isValid());
    const QString code = work.filePath(QStringLiteral("code.png"));
    const QString written = work.filePath(QStringLiteral("written.png"));
    const DemoRun encoded = runDemo({QStringLiteral("qr-encode"), QStringLiteral("hello"), code,
                                     QStringLiteral("--size"), QStringLiteral("600")});
    QVERIFY2(encoded.status == 0, qPrintable(encoded.output()));
    args.replaceInStrings(QStringLiteral("%1"), code).replaceInStrings(QStringLiteral("%2"), written);

    QProcessEnvironment environment = preloading(PARLO_ALLOCATION_REFUSAL, temporary.path());
    environment.insert(QStringLiteral("PARLO_REFUSED_ALLOCATION_SIZE"), QString::number(256 * 1024));
    const DemoRun run = runDemo(args, false, environment);
    QVERIFY2(run.status == status, qPrintable(QString::number(run.status) + u' ' + run.output()));
    const QString said = status == 0 ? run.standardOutput : run.standardError;
    QVERIFY2(said.endsWith(QString(says).replace(QStringLiteral("%1"), code)), qPrintable(run.output()));
    QCOMPARE(entriesOf(temporary.path()), QStringList());
}

void tst_DemoShortage::scanShortOfMemorySaysSo_data()
{
    QTest::addColumn<int>("kilobytes"); // of address space, as ulimit -v takes it
    // Beside the demo itself, neither leaves room for the image's 126 MB of
    // pixels, which the reader cannot tell from broken ones.
    for (const int kilobytes : {150000, 200000})
        QTest::addRow("%d", kilobytes) << kilobytes;
}

void tst_DemoShortage::scanShortOfMemorySaysSo()
{
#ifdef ADDRESS_SANITIZED
    QSKIP("the address sanitizer reserves more address space than such a limit leaves");
#endif
    QFETCH(int, kilobytes);
    if (!hasCommand(QStringLiteral("qr-scan")))
        QSKIP("the demo host is built without qr-scan");
    QTemporaryDir work;
    QTemporaryDir temporary;
    QVERIFY(work.isValid() && temporary.isValid());
    const QString code = work.filePath(QStringLiteral("code.png"));
    const DemoRun encoded = runDemo({QStringLiteral("qr-encode"), QStringLiteral("hello"), code,
                                     QStringLiteral("--size"), QStringLiteral("4600")});
    QVERIFY2(encoded.status == 0, qPrintable(encoded.output()));

    QProcess process;
    QProcessEnvironment environment = temporaryIn(temporary.path());
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    process.setProcessEnvironment(environment);
    const rlim_t limit = rlim_t(kilobytes) * 1024;
    process.setChildProcessModifier([limit] {
        const rlimit space{limit, limit};
        ::setrlimit(RLIMIT_AS, &space);
    });
    const DemoRun run = runDemoIn(process, {QStringLiteral("qr-scan"), code});
    QVERIFY2(run.status == 1, qPrintable(QString::number(run.status) + u' ' + run.output()));
    QCOMPARE(run.standardError, code + QStringLiteral(": cannot read the image: not enough memory\n"));
    QCOMPARE(entriesOf(temporary.path()), QStringList());
}

QTEST_GUILESS_MAIN(tst_DemoShortage)
#include "tst_demoshortage.moc"
