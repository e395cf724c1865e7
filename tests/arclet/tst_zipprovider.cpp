/*
 * Checks that packing jobs run four at a time, end with the right code, report on the right thread
 * and leave no files when cancelled, and that sticker files are unpacked within a size limit. A
 * job is added under a key with a filter whose callbacks a JobLog records. Normal reports arrive
 * through the event loop of the provider's thread, while a cancel by key reports directly on the
 * caller's thread. Tests that start long jobs in this process call settle() before their local
 * logs go away. Exit and file-opening cases run in child processes.
 */
#include "archivecheck.h"
#include "residentsize.h"
#include "testcompress.h"
#include "zipprovider.h"

#include <QMutex>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <stdexcept>

// What one job's callbacks saw. Callbacks may run on other threads, hence the lock.
struct JobLog
{
    struct Finish
    {
        int kind;
        int code;
        QThread* thread;
    };

    QSharedPointer<ZipFileFilter> filter = QSharedPointer<ZipFileFilter>::create();
    // Mutable so that the const queries below can lock it.
    mutable QMutex mutex;
    QList<Finish> finishes;
    QList<QPair<qulonglong, qulonglong>> progress;
    QSet<QThread*> progressThreads;
    bool progressAfterFinish = false;

    JobLog(const QStringList& files, const QString& zipPath)
    {
        filter->fileList = files;
        filter->zipPath = zipPath;
        // Both callbacks keep a raw pointer to this log, so it must neither move nor be destroyed
        // while a job can still report.
        filter->finishCallback = [this](int kind, int code) {
            QMutexLocker locker(&mutex);
            finishes.append({kind, code, QThread::currentThread()});
        };
        filter->progressCallback = [this](qulonglong done, qulonglong total) {
            QMutexLocker locker(&mutex);
            progress.append({done, total});
            progressThreads.insert(QThread::currentThread());
            // finishes is read directly because finishCount() would lock the mutex a second time,
            // and a QMutex is not recursive. Once set, the flag stays set, so later reports cannot
            // hide a late one.
            progressAfterFinish = progressAfterFinish || !finishes.isEmpty();
        };
    }
    int finishCount() const
    {
        QMutexLocker locker(&mutex);
        return int(finishes.size());
    }
    bool hasProgress() const
    {
        QMutexLocker locker(&mutex);
        return !progress.isEmpty();
    }
};

class tst_ZipProvider : public QObject
{
    Q_OBJECT

private slots:
    // QtTest runs this once before the other slots, which rely on the files it creates.
    void initTestCase();
    void packsAndReportsOnProviderThread();
    void resultCodes_data();
    void resultCodes();
    void fiveJobsFourRunning();
    void cancelRunningJobFromAnotherThread();
    void clearDataWithRunningAndWaitingJobs();
    void replacedKeyReachesOnlyNewerJob();
    void unzipTgs();
    void unzipTgsRefusesTooLargeUnread_data();
    void unzipTgsRefusesTooLargeUnread();
    void exitWithJobsRunningAndWaiting_data();
    void exitWithJobsRunningAndWaiting();
    void firstOpensAtOnceAllWrite();
    void readOnlyArchiveIsAFailure();

private:
    // Waits for the pool (clearData) and handles the job ends it queued.
    void settle();
    // A job that runs for a long time unless cancelled.
    QStringList longJob() const { return {m_longFile}; }
    // Runs zipopenchild (see there); its lines, sorted.
    static QStringList runOpenChild(const QString& mode, const QString& input, const QStringList& archives);

    // Removed with its content when the test object is destroyed, so the shared input files last
    // through all the tests.
    QTemporaryDir m_tmp;
    QString m_tree;
    QString m_longFile;
};

void tst_ZipProvider::initTestCase()
{
    QVERIFY(m_tmp.isValid());
    m_tree = m_tmp.filePath(QStringLiteral("tree"));
    QVERIFY(QDir().mkpath(m_tree + QStringLiteral("/sub")));
    QVERIFY(writeFile(m_tree + QStringLiteral("/a.txt"), "a"));
    // Together with the one byte of a.txt this makes 2097153 bytes, the total that the progress
    // check expects.
    QVERIFY(writeFile(m_tree + QStringLiteral("/sub/b.bin"), halfCompressible(2 * 1024 * 1024, 11)));
    // Sparse: reads as 4 GiB of zeros, takes no disk space.
    m_longFile = m_tmp.filePath(QStringLiteral("long.bin"));
    // The LL suffix makes the product 64-bit: 4 GiB is 4294967296, beyond a 32-bit int.
    QVERIFY(makeSparseFile(m_longFile, 4LL * 1024 * 1024 * 1024));
    ZipProvider::instance(); // the provider's thread is this one
}

void tst_ZipProvider::settle()
{
    // clearData has to come first. Workers can queue job ends until the pool is idle, so
    // delivering events before that could leave some behind, to arrive after the logs they report
    // to are gone. Clearing also stops running jobs and drops waiting ones without a finish
    // report.
    ZipProvider::instance()->clearData();
    QCoreApplication::sendPostedEvents();
}

void tst_ZipProvider::packsAndReportsOnProviderThread()
{
    QTemporaryDir out;
    const QString zipPath = out.filePath(QStringLiteral("tree.zip"));
    JobLog job({m_tree}, zipPath);
    ZipProvider::instance()->addZipFile(QStringLiteral("ok"), job.filter);
    // Changing the path after the job is added shows that the job works with the path it was
    // given: the archive must still appear there, and the job's end must put that path back into
    // the filter.
    job.filter->zipPath = QStringLiteral("overwritten by the job's end");

    // The QTRY macros run the event loop while they wait. A plain wait would never see the finish,
    // because it comes through this thread's queue.
    QTRY_COMPARE_WITH_TIMEOUT(job.finishCount(), 1, 60000);
    const JobLog::Finish finish = job.finishes.first();
    QCOMPARE(finish.kind, 3);
    QCOMPARE(finish.code, int(ZipResult::Done));
    QCOMPARE(finish.thread, QThread::currentThread());
    QCOMPARE(job.filter->zipPath, zipPath);

    QVERIFY(!job.progress.isEmpty());
    QVERIFY(!job.progressAfterFinish);
    // A set holding just this thread shows that no progress report came directly from a worker.
    QCOMPARE(job.progressThreads, QSet<QThread*>{QThread::currentThread()});
    QCOMPARE(job.progress.last().second, qulonglong(1 + 2 * 1024 * 1024));

    QList<ArchiveEntry> entries;
    QVERIFY(readArchive(zipPath, entries));
    // Two folders and two files: tree, sub, a.txt and b.bin.
    QCOMPARE(entries.size(), 4);
    QString message;
    QVERIFY2(unzipTestPasses(zipPath, &message), qPrintable(message));
}

void tst_ZipProvider::resultCodes_data()
{
    QTest::addColumn<QString>("what");
    QTest::addColumn<int>("code");
    QTest::newRow("over 5 GiB") << QStringLiteral("huge") << int(ZipResult::TooLarge);
    QTest::newRow("folder missing") << QStringLiteral("missing") << int(ZipResult::CannotCreate);
    QTest::newRow("nothing to pack") << QStringLiteral("empty") << int(ZipResult::Done);
}

void tst_ZipProvider::resultCodes()
{
    QFETCH(QString, what);
    QFETCH(int, code);

    QTemporaryDir out;
    QStringList files{m_tree};
    QString zipPath = out.filePath(QStringLiteral("out.zip"));
    if (what == QLatin1String("huge")) {
        const QString sparse = out.filePath(QStringLiteral("huge.bin"));
        // One byte over the limit is the smallest total that must be refused.
        QVERIFY(makeSparseFile(sparse, qint64(ZipResult::MaxTotalSize) + 1));
        files = QStringList{sparse};
    } else if (what == QLatin1String("missing")) {
        zipPath = out.filePath(QStringLiteral("missing/out.zip"));
    } else {
        // With no files the job still ends as Done, and the unchanged listing shows that it writes
        // no archive.
        files.clear();
    }
    // Taken after the huge file is created, so the comparison at the end sees only what the job
    // itself left behind.
    const QStringList before = folderListing(out.path());

    JobLog job(files, zipPath);
    ZipProvider::instance()->addZipFile(what, job.filter);
    QTRY_COMPARE_WITH_TIMEOUT(job.finishCount(), 1, 60000);
    QCOMPARE(job.finishes.first().code, code);
    QCOMPARE(job.finishes.first().thread, QThread::currentThread());
    QCOMPARE(folderListing(out.path()), before);
}

void tst_ZipProvider::fiveJobsFourRunning()
{
    QTemporaryDir out;
    // Held by pointer because a JobLog contains a mutex and its callbacks point back to it;
    // growing the vector must not move the logs.
    std::vector<std::unique_ptr<JobLog>> jobs;
    for (int i = 0; i < 5; ++i) {
        jobs.push_back(std::make_unique<JobLog>(longJob(), out.filePath(QStringLiteral("job%1.zip").arg(i))));
        ZipProvider::instance()->addZipFile(QStringLiteral("job%1").arg(i), jobs.back()->filter);
    }
    const auto running = [&] {
        int count = 0;
        for (const auto& job : jobs)
            count += job->hasProgress() ? 1 : 0;
        return count;
    };
    QTRY_COMPARE_WITH_TIMEOUT(running(), 4, 60000);
    QVERIFY(!jobs[4]->hasProgress()); // the fifth waits for a thread

    ZipProvider::instance()->cancelZip(QStringLiteral("job0"));
    // cancelZip calls the finish callback before it returns, so the count is checked without
    // waiting.
    QCOMPARE(jobs[0]->finishCount(), 1);
    // The cancelled job gives up its thread, and that lets the fifth one start while jobs 1 to 3
    // are still running.
    QTRY_VERIFY_WITH_TIMEOUT(jobs[4]->hasProgress(), 60000);

    for (int i = 1; i < 5; ++i)
        ZipProvider::instance()->cancelZip(QStringLiteral("job%1").arg(i));
    // The cancel reports are already in. This waits for the workers, so that their partial output
    // is gone and a second report from any of them would be counted.
    settle();
    for (const auto& job : jobs) {
        QCOMPARE(job->finishCount(), 1);
        QCOMPARE(job->finishes.first().code, int(ZipResult::Cancelled));
    }
    QVERIFY(folderListing(out.path()).isEmpty());
}

void tst_ZipProvider::cancelRunningJobFromAnotherThread()
{
    QTemporaryDir out;
    JobLog job(longJob(), out.filePath(QStringLiteral("long.zip")));
    ZipProvider::instance()->addZipFile(QStringLiteral("long"), job.filter);
    QTRY_VERIFY_WITH_TIMEOUT(job.hasProgress(), 60000);

    QThread* canceller = QThread::create([] { ZipProvider::instance()->cancelZip(QStringLiteral("long")); });
    canceller->start();
    // This blocks the provider's thread without running its event loop, so a finish report seen
    // right afterwards cannot have come through the queue.
    QVERIFY(canceller->wait(60000));
    QCOMPARE(job.finishCount(), 1); // at once, not through the provider's queue
    QCOMPARE(job.finishes.first().kind, 3);
    QCOMPARE(job.finishes.first().code, int(ZipResult::Cancelled));
    QCOMPARE(job.finishes.first().thread, canceller);
    // Deleted only after wait(), since a QThread object must not be destroyed while its thread
    // runs, and after the last comparison with its address.
    delete canceller;

    settle();
    QCOMPARE(job.finishCount(), 1); // the cancelled end reports nothing more
    QVERIFY(folderListing(out.path()).isEmpty());
    // The job's end removed its key: cancelling again does nothing.
    ZipProvider::instance()->cancelZip(QStringLiteral("long"));
    ZipProvider::instance()->cancelZip(QStringLiteral("never added"));
    QCOMPARE(job.finishCount(), 1);
}

void tst_ZipProvider::clearDataWithRunningAndWaitingJobs()
{
    QTemporaryDir out;
    std::vector<std::unique_ptr<JobLog>> jobs;
    for (int i = 0; i < 7; ++i) {
        // Four long jobs fill the pool; the three small ones wait.
        const QStringList files = i < 4 ? longJob() : QStringList{m_tree};
        jobs.push_back(std::make_unique<JobLog>(files, out.filePath(QStringLiteral("job%1.zip").arg(i))));
        ZipProvider::instance()->addZipFile(QStringLiteral("clear%1").arg(i), jobs.back()->filter);
    }
    // Once all four long jobs have reported progress the pool is full. The small jobs would be
    // done quickly if they had a thread, so their silence later shows that they never ran.
    for (int i = 0; i < 4; ++i)
        QTRY_VERIFY_WITH_TIMEOUT(jobs[i]->hasProgress(), 60000);

    // A waiting job cancelled by key reports at once, once.
    ZipProvider::instance()->cancelZip(QStringLiteral("clear6"));
    QCOMPARE(jobs[6]->finishCount(), 1);

    settle();
    for (int i = 0; i < 7; ++i) {
        // clearData reports nothing, neither for running jobs 0 to 3 nor for waiting jobs 4 and 5.
        // The single report of job 6 comes from its cancel above.
        QCOMPARE(jobs[i]->finishCount(), i == 6 ? 1 : 0);
        if (i >= 4)
            QVERIFY(!jobs[i]->hasProgress());
    }
    QVERIFY(folderListing(out.path()).isEmpty());
    // The jobs that never ran are gone from the provider.
    ZipProvider::instance()->cancelZip(QStringLiteral("clear5"));
    // A key still known to the provider would have brought a report here, as it did for clear6.
    QCOMPARE(jobs[5]->finishCount(), 0);
}

void tst_ZipProvider::replacedKeyReachesOnlyNewerJob()
{
    QTemporaryDir out;
    JobLog older({m_tree}, out.filePath(QStringLiteral("older.zip")));
    // This has to be a long job, so that it is still running when the older one ends and the key
    // is used again.
    JobLog newer(longJob(), out.filePath(QStringLiteral("newer.zip")));
    ZipProvider::instance()->addZipFile(QStringLiteral("same"), older.filter);
    ZipProvider::instance()->addZipFile(QStringLiteral("same"), newer.filter);

    // The older job still reports to its own filter, and its end leaves the
    // newer job reachable by the key.
    QTRY_COMPARE_WITH_TIMEOUT(older.finishCount(), 1, 60000);
    // Done rather than Cancelled: reusing a key does not stop the job that had it before.
    QCOMPARE(older.finishes.first().code, int(ZipResult::Done));
    QCOMPARE(older.filter->zipPath, out.filePath(QStringLiteral("older.zip")));
    QCOMPARE(newer.finishCount(), 0);

    ZipProvider::instance()->cancelZip(QStringLiteral("same"));
    QCOMPARE(newer.finishCount(), 1);
    QCOMPARE(older.finishCount(), 1);
    settle();
    QCOMPARE(newer.finishCount(), 1);
    // The finished archive stays, while the cancelled job leaves no file.
    QCOMPARE(folderListing(out.path()), QStringList{QStringLiteral("older.zip")});
}

void tst_ZipProvider::unzipTgs()
{
    QTemporaryDir tmp;
    const QByteArray lottie = R"({"v":"5.5.2","fr":60,"ip":0,"op":180,"w":512,"h":512,"layers":[]})";
    const QString sticker = tmp.filePath(QStringLiteral("sticker.tgs"));
    QVERIFY(writeFile(sticker, gzipCompress(lottie)));
    QCOMPARE(QByteArray::fromStdString(ZipProvider::instance()->unzipTgs(sticker)), lottie);

    // A missing file gives an empty result, whereas a file that is not compressed throws, so
    // callers have to handle both.
    QVERIFY(ZipProvider::instance()->unzipTgs(tmp.filePath(QStringLiteral("missing.tgs"))).empty());

    const QString broken = tmp.filePath(QStringLiteral("broken.tgs"));
    QVERIFY(writeFile(broken, lottie));
    QVERIFY_THROWS_EXCEPTION(std::runtime_error, ZipProvider::instance()->unzipTgs(broken));
}

void tst_ZipProvider::unzipTgsRefusesTooLargeUnread_data()
{
    QTest::addColumn<qint64>("size");
    QTest::newRow("one byte over the codec's limit") << qint64(500000001);
    // Starting from a qint64 keeps each multiplication in 64 bits; 100000000000 does not fit in an
    // int.
    QTest::newRow("100 GB") << qint64(100) * 1000 * 1000 * 1000;
}

void tst_ZipProvider::unzipTgsRefusesTooLargeUnread()
{
    QFETCH(qint64, size);
    QTemporaryDir tmp;
    const QString sticker = tmp.filePath(QStringLiteral("huge.tgs"));
    QVERIFY(makeSparseFile(sticker, size));

    // The order matters: baseline, reset, then the call, so that the peak covers the call and not
    // earlier tests.
    const qint64 before = residentBytes("VmRSS");
    if (!resetPeakResidentSize())
        QSKIP("this kernel cannot reset the peak resident size");
    QString error;
    try {
        ZipProvider::instance()->unzipTgs(sticker);
    } catch (const std::runtime_error& e) {
        error = QString::fromUtf8(e.what());
    }
    const qint64 peak = residentBytes("VmHWM") - before;
    // If nothing was thrown, error has no text and the comparison fails, so the exception needs no
    // check of its own.
    QCOMPARE(error, QStringLiteral("size may use more memory than intended when decompressing"));
    // Reading the file would have taken at least 500 MB.
    qInfo("peak resident growth %.2f MB", peak / 1e6);
    // The bound is a tenth of the smaller file, which leaves room for unrelated allocations and is
    // still far below a full read.
    QVERIFY2(peak < 50 * 1000 * 1000, qPrintable(QString::number(peak)));
}

void tst_ZipProvider::exitWithJobsRunningAndWaiting_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("application destroyed") << QStringLiteral("return");
    QTest::newRow("exit() in the event loop") << QStringLiteral("exit");
}

void tst_ZipProvider::exitWithJobsRunningAndWaiting()
{
    QFETCH(QString, how);

    QTemporaryDir out;
    QProcess child;
    // A separate process is needed because the case ends the application itself. Its standard
    // error is passed through, which keeps messages out of the lines parsed below.
    child.setProgram(QCoreApplication::applicationDirPath() + QStringLiteral("/zipexitchild"));
    child.setArguments({how, out.path(), m_longFile});
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start();
    // Each of its four running jobs would take minutes to pack 4 GiB.
    QVERIFY2(child.waitForFinished(120000), "the process did not end");
    // A crash during shutdown, with workers still busy, would show up here.
    QCOMPARE(child.exitStatus(), QProcess::NormalExit);
    QCOMPARE(child.exitCode(), 0);

    const QStringList lines = QString::fromLatin1(child.readAllStandardOutput()).split(QLatin1Char('\n'),
                                                                                       Qt::SkipEmptyParts);
    // This line separates reports made before shutdown from those made during it. If it is missing
    // the index is -1, and the whole output goes into the failure text.
    const qsizetype leaving = lines.indexOf(QStringLiteral("leaving"));
    QVERIFY2(leaving >= 0, qPrintable(lines.join(QLatin1Char('|'))));
    QStringList expectedBefore, expectedAfter;
    for (int i = 0; i < 4; ++i)
        expectedBefore << QStringLiteral("started %1").arg(i);
    expectedBefore << QStringLiteral("finish 5 3 1"); // the waiting job cancelled by key
    // Each running job and the other waiting one report their cancel once, at exit.
    for (int i = 0; i < 5; ++i)
        expectedAfter << QStringLiteral("finish %1 3 1").arg(i);
    // Running jobs can start in any order, so this part is sorted on both sides. The part after
    // the marker is compared as it stands, so jobs 0 to 4 must report in that order.
    QStringList before = lines.mid(0, leaving);
    before.sort();
    expectedBefore.sort();
    QCOMPARE(before, expectedBefore);
    QCOMPARE(lines.mid(leaving + 1), expectedAfter);
    // No archive and none of libzip's temporary files.
    QCOMPARE(folderListing(out.path()), QStringList());
}

// QtTest's check macros return without a value, so they do not fit a function that returns a list.
// A failure becomes a line that no caller expects, and the caller's comparison then shows it.
QStringList tst_ZipProvider::runOpenChild(const QString& mode, const QString& input, const QStringList& archives)
{
    QProcess child;
    child.setProgram(QCoreApplication::applicationDirPath() + QStringLiteral("/zipopenchild"));
    child.setArguments(QStringList{mode, input} + archives);
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start();
    if (!child.waitForFinished(120000) || child.exitStatus() != QProcess::NormalExit)
        return {QStringLiteral("the process did not end")};
    QStringList lines = QString::fromLatin1(child.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // Jobs may end in any order, and with one-digit numbers plain text sorting puts them in job
    // order. An exit code is added afterwards, so it stays last.
    lines.sort();
    if (child.exitCode() != 0)
        lines << QStringLiteral("exit code %1").arg(child.exitCode());
    return lines;
}

void tst_ZipProvider::firstOpensAtOnceAllWrite()
{
    // The first of the four opens is held until another open has returned,
    // or until no other can come (see zipopenchild).
    QTemporaryDir out;
    QStringList archives, expected;
    for (int i = 0; i < 4; ++i) {
        archives << out.filePath(QStringLiteral("job%1.zip").arg(i));
        // Done, and the archive with its one entry already on disk.
        expected << QStringLiteral("finish %1 0 1").arg(i);
    }
    // All four jobs pack the same file, each into its own archive, so they compete only in
    // opening.
    QCOMPARE(runOpenChild(QStringLiteral("race"), m_tree + QStringLiteral("/a.txt"), archives), expected);
}

void tst_ZipProvider::readOnlyArchiveIsAFailure()
{
    QTemporaryDir out;
    const QString existing = out.filePath(QStringLiteral("existing.zip"));
    // A normal job builds this archive, so it is valid and holds one entry before the child tries
    // to add to it.
    JobLog first({m_tree + QStringLiteral("/a.txt")}, existing);
    ZipProvider::instance()->addZipFile(QStringLiteral("existing"), first.filter);
    QTRY_COMPARE_WITH_TIMEOUT(first.finishCount(), 1, 60000);
    QCOMPARE(first.finishes.first().code, int(ZipResult::Done));
    QFile archive(existing);
    QVERIFY(archive.open(QIODevice::ReadOnly));
    // Kept to show later that the failed job changed nothing. The file is closed here because a
    // QFile that is still open cannot be opened again.
    const QByteArray before = archive.readAll();
    archive.close();

    // Neither a new archive nor an existing one can take the entries.
    const QStringList lines = runOpenChild(QStringLiteral("readonly"), m_tree + QStringLiteral("/sub/b.bin"),
                                           {out.filePath(QStringLiteral("new.zip")), existing});
    // The last field is 1 for the existing archive, which keeps its one entry, and -1 for new.zip,
    // which must not be there afterwards.
    QCOMPARE(lines, (QStringList{QStringLiteral("finish 0 3 -1"), QStringLiteral("finish 1 3 1")}));
    QCOMPARE(folderListing(out.path()), QStringList{QStringLiteral("existing.zip")});
    QVERIFY(archive.open(QIODevice::ReadOnly));
    // Opening again starts at the beginning, so this compares the whole file; an unchanged entry
    // count alone would miss rewritten bytes.
    QCOMPARE(archive.readAll(), before);
}

// Runs with a QCoreApplication, which provides the event loop the job reports need without
// requiring a display.
QTEST_GUILESS_MAIN(tst_ZipProvider)
#include "tst_zipprovider.moc"
