/*
 * Runs Arclet::zipArchive() on small file trees in temporary folders and checks the result code,
 * the entries of the archive and what is left on disk. Archives are read back with readArchive(),
 * and in some tests also with unzip -t, so the writer is not its own judge. The processedProgress
 * signal doubles as a hook: its handlers run while zipArchive() is still working, which lets a
 * test cancel the job or change its input files midway. Warnings the job should give are announced
 * with ignoreMessage() before the call, and QtTest fails a test whose announced message does not
 * come.
 */
#include "arclet.h"
#include "archivecheck.h"
#include "zipfilefilter.h"

#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>

// A slot ending in _data fills the table for the slot it is named after, which then runs once for
// each row. The tests share no state: each builds its files in its own QTemporaryDir.
class tst_Arclet : public QObject
{
    Q_OBJECT

private slots:
    void fixtureTreeRoundTrip();
    void entryNamesStayInside_data();
    void entryNamesStayInside();
    void appendKeepsExistingEntries();
    void sizeLimit_data();
    void sizeLimit();
    void archiveCannotBeCreated_data();
    void archiveCannotBeCreated();
    void cancelWhileWriting_data();
    void cancelWhileWriting();
    void cancelBeforeRun();
    void progressMovesWithTheBytesRead();
    void fileVanishingDuringClose();
    void fileChangingSizeWhilePacked_data();
    void fileChangingSizeWhilePacked();
    void archiveInsideItsOwnInput_data();
    void archiveInsideItsOwnInput();
    void awkwardInputs();
};

// The target is stored in the link as given: a relative one is resolved from the folder of the
// link, not from the working directory, and it need not exist. Fails when something already has
// the link's name.
static bool symlinkTo(const QString& target, const QString& link)
{
    return ::symlink(QFile::encodeName(target).constData(), QFile::encodeName(link).constData()) == 0;
}

// Compares positions in archive order. With docs/ at 0 and docs/a.txt at 1 the answer is true. A
// missing folder entry has index -1 and fails the first test; a missing name has -1 as well, which
// no valid folder index is below.
static bool isUnder(const QStringList& names, const QString& name, const QString& folderEntry)
{
    const int folderIndex = names.indexOf(folderEntry);
    return folderIndex >= 0 && folderIndex < names.indexOf(name);
}

void tst_Arclet::fixtureTreeRoundTrip()
{
    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    const QString docs = tmp.filePath(QStringLiteral("docs"));
    const QString utf8Name = QStringLiteral("ünïcode – 文件.txt");
    QVERIFY(QDir().mkpath(docs + QStringLiteral("/empty")));
    QVERIFY(QDir().mkpath(docs + QStringLiteral("/nested/deeper")));
    // The fixed seed gives the same bytes in every run, and the size leaves room for several
    // progress reports, which are counted below.
    const QByteArray bigData = halfCompressible(3 * 1024 * 1024, 7);
    // The keys serve twice: as paths below the temporary folder when the files are written, and as
    // the entry names under which their data is looked up in the archive.
    QMap<QString, QByteArray> files{
        {QStringLiteral("docs/a.txt"), "alpha\n"},
        {QStringLiteral("docs/.cfg"), "hidden=1\n"},
        {QStringLiteral("docs/nested/deeper/") + utf8Name, "unicode content"},
        {QStringLiteral("docs/big.bin"), bigData},
        {QStringLiteral("top.txt"), "top level"},
    };
    for (auto it = files.cbegin(); it != files.cend(); ++it)
        QVERIFY(writeFile(tmp.filePath(it.key()), it.value()));
    // Set outright so that the mode checked below, 0640, does not depend on the umask of whoever
    // runs the test.
    QVERIFY(QFile::setPermissions(tmp.filePath(QStringLiteral("docs/a.txt")),
                                  QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup));
    QVERIFY(symlinkTo(QStringLiteral("nested/deeper/") + utf8Name, docs + QStringLiteral("/lïnk")));
    QVERIFY(symlinkTo(QStringLiteral("nested"), docs + QStringLiteral("/dirlnk")));
    // Its target does not exist, and the expected names leave it out, while the two links above
    // are to be kept as links.
    QVERIFY(symlinkTo(QStringLiteral("nowhere"), docs + QStringLiteral("/dangling")));

    const QString zipPath = tmp.filePath(QStringLiteral("out.zip"));
    Arclet arclet;
    QList<QPair<qulonglong, qulonglong>> steps;
    connect(&arclet, &Arclet::processedProgress, this,
            [&](const qulonglong& done, const qulonglong& total) { steps.append({done, total}); });
    // The folder is given with a trailing slash, which must not change the entry names: they still
    // start with docs/. No event loop runs before the checks, so the steps have to be recorded by
    // direct calls during this one.
    QCOMPARE(arclet.zipArchive({docs + QLatin1Char('/'), tmp.filePath(QStringLiteral("top.txt"))}, zipPath),
             int(ZipResult::Done));

    QList<ArchiveEntry> entries;
    QString message;
    QVERIFY2(readArchive(zipPath, entries, &message), qPrintable(message));
    const QStringList names = entryNames(entries);
    QStringList expected{QStringLiteral("docs/"), QStringLiteral("docs/a.txt"), QStringLiteral("docs/.cfg"),
                         QStringLiteral("docs/empty/"), QStringLiteral("docs/nested/"),
                         QStringLiteral("docs/nested/deeper/"), QStringLiteral("docs/nested/deeper/") + utf8Name,
                         QStringLiteral("docs/big.bin"), QStringLiteral("docs/lïnk"), QStringLiteral("docs/dirlnk"),
                         QStringLiteral("top.txt")};
    // The order in which a folder's items are walked is not fixed, so the names are compared
    // sorted; the order that does matter is checked separately on the unsorted list.
    QStringList sortedNames = names;
    sortedNames.sort();
    expected.sort();
    QCOMPARE(sortedNames, expected);

    // Given order for the top-level items, each folder before its contents.
    QCOMPARE(names.first(), QStringLiteral("docs/"));
    QCOMPARE(names.last(), QStringLiteral("top.txt"));
    for (const QString& name : names) {
        // Finds the slash that ends the parent's name. A folder entry ends in a slash of its own,
        // so the search starts one character earlier: docs/empty/ gives index 4 and the parent
        // docs/. For docs/ and top.txt nothing is found, and there is no parent to check.
        const int slash = name.lastIndexOf(QLatin1Char('/'), name.endsWith(QLatin1Char('/')) ? -2 : -1);
        if (slash > 0)
            QVERIFY2(isUnder(names, name, name.left(slash + 1)), qPrintable(name));
    }

    for (const ArchiveEntry& entry : entries) {
        const QString name = QString::fromUtf8(entry.name);
        // mode() reads the upper 16 bits of the attributes, which hold a Unix mode when the entry
        // is marked as made on Unix; the mode checks below rest on this.
        QCOMPARE(int(entry.opsys), int(ZIP_OPSYS_UNIX));
        if (files.contains(name)) {
            QVERIFY2(entry.data == files.value(name), qPrintable(name));
            QVERIFY(S_ISREG(entry.mode()));
        } else if (name.endsWith(QLatin1Char('/'))) {
            QVERIFY(S_ISDIR(entry.mode()));
            QVERIFY(entry.data.isEmpty());
        }
    }
    const ArchiveEntry& aTxt = entries.at(names.indexOf(QStringLiteral("docs/a.txt")));
    QCOMPARE(aTxt.mode() & 0777, 0640u);
    const ArchiveEntry& lnk = entries.at(names.indexOf(QStringLiteral("docs/lïnk")));
    QVERIFY(S_ISLNK(lnk.mode()));
    // The data of a link entry is the text of the link, not the content of its target, followed by
    // one zero byte.
    QCOMPARE(lnk.data, (QStringLiteral("nested/deeper/") + utf8Name).toUtf8() + QByteArray(1, '\0'));
    const ArchiveEntry& dirLnk = entries.at(names.indexOf(QStringLiteral("docs/dirlnk")));
    QVERIFY(S_ISLNK(dirLnk.mode()));
    // Length 7 takes in the zero that ends the literal after its six letters.
    QCOMPARE(dirLnk.data, QByteArray("nested", 7));

    QVERIFY2(steps.size() >= 3, qPrintable(QString::number(steps.size())));
    for (int i = 0; i < steps.size(); ++i) {
        QVERIFY(steps[i].first <= steps[i].second);
        // Equal neighbours are allowed: progress may stand still between two reports but not go
        // back.
        if (i)
            QVERIFY(steps[i].first >= steps[i - 1].first);
    }
    // The total counts the files and what the links point to.
    const qulonglong total = qulonglong(bigData.size()) + 6 + 9 + 15 + 15 + 9
        + qulonglong(QFileInfo(docs + QStringLiteral("/nested")).size());
    // Beside big.bin the sum has 6 bytes for a.txt, 9 for .cfg, 15 for the file with the Unicode
    // name, 15 again for the link to it and 9 for top.txt. The link to a folder adds the size the
    // file system reports for that folder, which differs between systems and is therefore read
    // here. The dangling link adds nothing.
    QCOMPARE(steps.last().second, total);

    QVERIFY2(unzipTestPasses(zipPath, &message), qPrintable(message));
}

void tst_Arclet::entryNamesStayInside_data()
{
    QTest::addColumn<QString>("workingDir"); // relative to the fixture root
    QTest::addColumn<QString>("path");
    QTest::addColumn<QStringList>("expected");

    // The lists are in sorted order because the test sorts the names it reads before comparing.
    const QStringList docs{QStringLiteral("docs/"), QStringLiteral("docs/a.txt")};
    QTest::newRow("relative folder") << QString() << QStringLiteral("docs") << docs;
    QTest::newRow("trailing slash") << QString() << QStringLiteral("docs/") << docs;
    QTest::newRow("dot segments") << QString() << QStringLiteral("./docs/../docs") << docs;
    // The path has no name of its own to use: the entries must carry the real name of the folder,
    // not a dot.
    QTest::newRow("dot") << QStringLiteral("docs") << QStringLiteral(".") << docs;
    QTest::newRow("dot dot") << QStringLiteral("docs/inner") << QStringLiteral("..")
                             << QStringList{QStringLiteral("docs/"), QStringLiteral("docs/a.txt"),
                                            QStringLiteral("docs/inner/")};
    // A file given by itself is stored under its bare name, with nothing of the ".." or of the
    // folder it came from.
    QTest::newRow("file in parent") << QStringLiteral("docs/inner") << QStringLiteral("../a.txt")
                                    << QStringList{QStringLiteral("a.txt")};
}

void tst_Arclet::entryNamesStayInside()
{
    QFETCH(QString, workingDir);
    QFETCH(QString, path);
    QFETCH(QStringList, expected);

    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    QVERIFY(QDir().mkpath(tmp.filePath(QStringLiteral("docs"))));
    QVERIFY(writeFile(tmp.filePath(QStringLiteral("docs/a.txt")), "a"));
    // Made just for the rows that run inside it: in the others the extra folder would show up as
    // an entry docs/inner/ that they do not expect.
    if (workingDir.endsWith(QLatin1String("inner")))
        QVERIFY(QDir().mkpath(tmp.filePath(workingDir)));

    const QString previous = QDir::currentPath();
    // The working directory belongs to the whole process, and a failed check returns from the
    // function at once, so a guard puts it back. Being declared after tmp, it also runs before the
    // temporary folder is removed.
    const auto restore = qScopeGuard([&] { QDir::setCurrent(previous); });
    QVERIFY(QDir::setCurrent(tmp.filePath(workingDir)));

    const QString zipPath = tmp.filePath(QStringLiteral("out.zip"));
    QCOMPARE(Arclet().zipArchive({path}, zipPath), int(ZipResult::Done));
    QList<ArchiveEntry> entries;
    QVERIFY(readArchive(zipPath, entries));
    QStringList names = entryNames(entries);
    names.sort();
    QCOMPARE(names, expected);
}

void tst_Arclet::appendKeepsExistingEntries()
{
    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    const QString zipPath = tmp.filePath(QStringLiteral("out.zip"));
    QVERIFY(QDir().mkpath(tmp.filePath(QStringLiteral("docs"))));
    QVERIFY(writeFile(tmp.filePath(QStringLiteral("docs/a.txt")), "first"));
    QCOMPARE(Arclet().zipArchive({tmp.filePath(QStringLiteral("docs"))}, zipPath), int(ZipResult::Done));

    // Different content under the same name: the entry must still read "first" at the end, which
    // shows that it was neither replaced nor written anew.
    QVERIFY(writeFile(tmp.filePath(QStringLiteral("docs/a.txt")), "second"));
    QVERIFY(writeFile(tmp.filePath(QStringLiteral("docs/b.txt")), "new"));
    QVERIFY(writeFile(tmp.filePath(QStringLiteral("more.txt")), "more"));
    // Each entry the archive already holds is left out, and says so.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^left out .*/docs as docs - File already exists$")));
    QTest::ignoreMessage(QtWarningMsg,
                         QRegularExpression(QStringLiteral("^left out .*/docs/a.txt as docs/a.txt - File already exists$")));
    // Entries left out because the archive has them already do not make the job fail; the new
    // ones, docs/b.txt and more.txt, are still added.
    QCOMPARE(Arclet().zipArchive({tmp.filePath(QStringLiteral("docs")), tmp.filePath(QStringLiteral("more.txt"))},
                                 zipPath),
             int(ZipResult::Done));

    QList<ArchiveEntry> entries;
    QVERIFY(readArchive(zipPath, entries));
    QStringList names = entryNames(entries);
    // The old entries keep their places at the front; the order of the added ones is left open by
    // the sort below.
    QCOMPARE(names.mid(0, 2), (QStringList{QStringLiteral("docs/"), QStringLiteral("docs/a.txt")}));
    QCOMPARE(entries.at(1).data, QByteArray("first"));
    names.sort();
    QCOMPARE(names, (QStringList{QStringLiteral("docs/"), QStringLiteral("docs/a.txt"),
                                 QStringLiteral("docs/b.txt"), QStringLiteral("more.txt")}));
    QString message;
    QVERIFY2(unzipTestPasses(zipPath, &message), qPrintable(message));
}

void tst_Arclet::sizeLimit_data()
{
    // How far the total of the input goes over the limit, in bytes.
    QTest::addColumn<qint64>("extra");
    QTest::addColumn<int>("code");
    QTest::newRow("exactly 5 GiB") << qint64(0) << int(ZipResult::Done);
    QTest::newRow("one byte more") << qint64(1) << int(ZipResult::TooLarge);
}

void tst_Arclet::sizeLimit()
{
    QFETCH(qint64, extra);
    QFETCH(int, code);

    // A link counts the size of its target, so a sparse file outside the
    // packed folder brings the total to the limit without writing it.
    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    const QString packed = tmp.filePath(QStringLiteral("packed"));
    QVERIFY(QDir().mkpath(packed));
    const QByteArray small(10, 's');
    QVERIFY(writeFile(packed + QStringLiteral("/small.txt"), small));
    const QString sparse = tmp.filePath(QStringLiteral("sparse.bin"));
    // small.txt brings 10 bytes, so the sparse file gets the limit less 10, plus extra. Counted
    // through the link, both together come to exactly the limit for extra 0, which is still
    // accepted, and to one byte over it for extra 1.
    QVERIFY(makeSparseFile(sparse, qint64(ZipResult::MaxTotalSize) - small.size() + extra));
    QVERIFY(symlinkTo(sparse, packed + QStringLiteral("/huge")));

    const QString zipPath = tmp.filePath(QStringLiteral("out.zip"));
    QCOMPARE(Arclet().zipArchive({packed}, zipPath), code);
    // A refused job must not leave even an empty archive behind.
    QCOMPARE(QFileInfo::exists(zipPath), code == ZipResult::Done);
    if (code == ZipResult::Done) {
        QList<ArchiveEntry> entries;
        QVERIFY(readArchive(zipPath, entries));
        // The folder itself, small.txt and the link. The sparse file is counted but lies outside
        // the folder, so its content is not packed.
        QCOMPARE(entries.size(), 3);
    }
}

void tst_Arclet::archiveCannotBeCreated_data()
{
    QTest::addColumn<QString>("archive"); // relative to the fixture root
    QTest::newRow("missing folder") << QStringLiteral("missing/out.zip");
    QTest::newRow("path is a folder") << QStringLiteral("folder");
    // The file exists and can be read, but it holds plain text; it must be refused and left as it
    // is, not overwritten.
    QTest::newRow("not a zip archive") << QStringLiteral("notzip.zip");
    QTest::newRow("read-only folder") << QStringLiteral("readonly/out.zip");
    QTest::newRow("empty path") << QString();
}

void tst_Arclet::archiveCannotBeCreated()
{
    QFETCH(QString, archive);

    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    QVERIFY(QDir().mkpath(tmp.filePath(QStringLiteral("folder"))));
    QVERIFY(QDir().mkpath(tmp.filePath(QStringLiteral("readonly"))));
    QVERIFY(QFile::setPermissions(tmp.filePath(QStringLiteral("readonly")), QFile::ReadOwner | QFile::ExeOwner));
    // Gives the write permission back however the test returns, and before tmp is removed:
    // anything left in the folder could not be deleted without it.
    const auto writable = qScopeGuard([&] {
        QFile::setPermissions(tmp.filePath(QStringLiteral("readonly")),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    });
    // Permission bits do not stop root, so the archive would be created and the expected code
    // would not come.
    if (archive.startsWith(QLatin1String("readonly")) && ::geteuid() == 0)
        QSKIP("root writes into read-only folders");
    QVERIFY(writeFile(tmp.filePath(QStringLiteral("notzip.zip")), "plain text, not an archive"));
    QVERIFY(writeFile(tmp.filePath(QStringLiteral("a.txt")), QByteArray(4096, 'a')));
    // Taken once the fixture is complete, so that a name added later can come from the job alone.
    const QStringList before = folderListing(tmp.path());

    // filePath() would turn an empty name into the path of the temporary folder, which is the case
    // of a folder as the path; the empty path has to be passed as it is.
    const QString zipPath = archive.isEmpty() ? QString() : tmp.filePath(archive);
    QCOMPARE(Arclet().zipArchive({tmp.filePath(QStringLiteral("a.txt"))}, zipPath),
             int(ZipResult::CannotCreate));
    QCOMPARE(folderListing(tmp.path()), before);
    // The listing above does not go into subfolders, so a temporary file left in here needs a
    // check of its own.
    QVERIFY(folderListing(tmp.filePath(QStringLiteral("readonly"))).isEmpty());
    QFile notZip(tmp.filePath(QStringLiteral("notzip.zip")));
    QVERIFY(notZip.open(QIODevice::ReadOnly));
    QCOMPARE(notZip.readAll(), QByteArray("plain text, not an archive"));
}

void tst_Arclet::cancelWhileWriting_data()
{
    QTest::addColumn<bool>("appending");
    QTest::newRow("new archive") << false;
    QTest::newRow("appending to an archive") << true;
}

// A cancelled job must leave the folder as it found it. With a new archive that means no file at
// all; when appending, the earlier archive must stay the same byte for byte.
void tst_Arclet::cancelWhileWriting()
{
    QFETCH(bool, appending);

    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    const QString zipPath = tmp.filePath(QStringLiteral("out.zip"));
    QVERIFY(writeFile(tmp.filePath(QStringLiteral("old.txt")), "old"));
    if (appending)
        QCOMPARE(Arclet().zipArchive({tmp.filePath(QStringLiteral("old.txt"))}, zipPath), int(ZipResult::Done));
    QByteArray original;
    // Kept whole, since comparing the entries alone would miss a rewritten archive with the same
    // content.
    if (appending) {
        QFile file(zipPath);
        QVERIFY(file.open(QIODevice::ReadOnly));
        original = file.readAll();
    }
    // Large enough that the first report with bytes done comes while there is still work to
    // cancel. after.txt follows it, so a whole input is still waiting at that point.
    QVERIFY(writeFile(tmp.filePath(QStringLiteral("big.bin")), halfCompressible(8 * 1024 * 1024, 3)));
    QVERIFY(writeFile(tmp.filePath(QStringLiteral("after.txt")), "after"));
    // Holds out.zip in the appending row but not in the other, so one comparison at the end serves
    // both.
    const QStringList before = folderListing(tmp.path());

    // Cancel from inside libzip's close, once it has started writing data.
    Arclet arclet;
    bool cancelled = false;
    connect(&arclet, &Arclet::processedProgress, this, [&](const qulonglong& done, const qulonglong&) {
        // Reports can go on after the request; the flag sends it once. Waiting for done > 0 passes
        // over a report made before any byte was read.
        if (done > 0 && !cancelled) {
            cancelled = true;
            arclet.termination();
        }
    });
    QCOMPARE(arclet.zipArchive({tmp.filePath(QStringLiteral("big.bin")), tmp.filePath(QStringLiteral("after.txt"))},
                               zipPath),
             int(ZipResult::Cancelled));
    QVERIFY(cancelled);
    QCOMPARE(folderListing(tmp.path()), before); // no archive, no temporary file
    if (appending) {
        QFile file(zipPath);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), original);
    }
}

void tst_Arclet::cancelBeforeRun()
{
    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    QVERIFY(writeFile(tmp.filePath(QStringLiteral("a.txt")), "a"));
    const QString zipPath = tmp.filePath(QStringLiteral("out.zip"));

    Arclet walking;
    // The request comes before the job and must hold: zipArchive() may not clear it when it
    // starts.
    walking.termination();
    QCOMPARE(walking.zipArchive({tmp.filePath(QStringLiteral("a.txt"))}, zipPath), int(ZipResult::Cancelled));

    Arclet nothingWalked;
    nothingWalked.termination();
    nothingWalked.termination(); // harmless twice
    // Without inputs there is no file at which the cancel could be noticed, yet the job must still
    // end as cancelled and not as done.
    QCOMPARE(nothingWalked.zipArchive({}, zipPath), int(ZipResult::Cancelled));
    // The same object is still cancelled, but an archive that cannot be created is reported ahead
    // of the cancel.
    QCOMPARE(nothingWalked.zipArchive({}, tmp.filePath(QStringLiteral("missing/out.zip"))),
             int(ZipResult::CannotCreate));
    QVERIFY(!QFileInfo::exists(zipPath));
}

void tst_Arclet::progressMovesWithTheBytesRead()
{
    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    // An entry without bytes first, then a file that compresses to next to
    // nothing: neither the count of entries nor the archive's bytes tell
    // how far the work is.
    const QString empty = tmp.filePath(QStringLiteral("empty"));
    QVERIFY(QDir().mkpath(empty));
    const qint64 size = 16 * 1024 * 1024;
    QFile zeros(tmp.filePath(QStringLiteral("zeros.bin")));
    // Growing an empty file by resize() fills it with zeros without writing them, and 16 MiB of
    // zeros deflate to very little.
    QVERIFY(zeros.open(QIODevice::WriteOnly) && zeros.resize(size));
    zeros.close();

    Arclet arclet;
    QList<qulonglong> reported;
    QList<qulonglong> totals;
    connect(&arclet, &Arclet::processedProgress, this, [&](const qulonglong& done, const qulonglong& total) {
        reported << done;
        totals << total;
    });
    QCOMPARE(arclet.zipArchive({empty, zeros.fileName()}, tmp.filePath(QStringLiteral("out.zip"))),
             int(ZipResult::Done));
    QVERIFY(!reported.isEmpty());
    // Collapsing the totals into a set checks two things: the total is the same in every report,
    // and it is the size of the zero file alone, so the empty folder adds nothing.
    QCOMPARE(QSet<qulonglong>(totals.cbegin(), totals.cend()), QSet<qulonglong>{qulonglong(size)});
    QVERIFY2(std::is_sorted(reported.cbegin(), reported.cend()), qPrintable(QString::number(reported.size())));
    QCOMPARE(reported.last(), qulonglong(size));
    // Along the way, not at the end only.
    for (const double share : {0.25, 0.5, 0.75}) {
        // A report counts for a share when it is within 5 percent of the whole: for 0.5 of 16 MiB,
        // one between 7.2 and 8.8 MiB. A job that reported just its start and end would fail all
        // three shares.
        const auto near = [&](qulonglong done) { return std::abs(double(done) / double(size) - share) < 0.05; };
        QVERIFY2(std::any_of(reported.cbegin(), reported.cend(), near), qPrintable(QString::number(share)));
    }
}

// A file can disappear after it was accepted for packing and before libzip opens it. The whole job
// then fails with libzip's own error instead of giving an archive that lacks the file.
void tst_Arclet::fileVanishingDuringClose()
{
    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    // Given first, so that progress is reported while gone.txt is still unopened.
    QVERIFY(writeFile(tmp.filePath(QStringLiteral("big.bin")), halfCompressible(4 * 1024 * 1024, 5)));
    QVERIFY(writeFile(tmp.filePath(QStringLiteral("gone.txt")), "soon gone"));
    const QString zipPath = tmp.filePath(QStringLiteral("out.zip"));

    Arclet arclet;
    // Runs at every report; after the first, remove() finds no file and does nothing.
    connect(&arclet, &Arclet::processedProgress, this,
            [&] { QFile::remove(tmp.filePath(QStringLiteral("gone.txt"))); });
    QTest::ignoreMessage(QtWarningMsg,
                         QRegularExpression(QStringLiteral("^cannot pack .*/gone.txt - Can't open file: No such file")));
    const int code = arclet.zipArchive({tmp.filePath(QStringLiteral("big.bin")), tmp.filePath(QStringLiteral("gone.txt"))},
                                       zipPath);
    // A libzip failure, never one of the service's own codes 0 to 3.
    QCOMPARE(code, ZipResult::LibraryErrorBase + ZIP_ER_OPEN);
    // The listing shows at once that neither the archive nor a temporary file was left.
    QCOMPARE(folderListing(tmp.path()), QStringList{QStringLiteral("big.bin")});
}

void tst_Arclet::fileChangingSizeWhilePacked_data()
{
    QTest::addColumn<QString>("changed"); // the file whose size changes, read first or second
    QTest::addColumn<qint64>("newSize");
    // The test writes first.bin with 8 MiB and second.bin with 1 MiB: 4096 and 10 bytes are
    // therefore a shrinking, 9 MiB and 2 MiB a growing.
    QTest::newRow("the file being read shrinks") << QStringLiteral("first.bin") << qint64(4096);
    QTest::newRow("the file being read grows") << QStringLiteral("first.bin") << qint64(9 * 1024 * 1024);
    QTest::newRow("a file not yet read shrinks") << QStringLiteral("second.bin") << qint64(10);
    QTest::newRow("a file not yet read grows") << QStringLiteral("second.bin") << qint64(2 * 1024 * 1024);
}

// The size a file had when it was accepted must still hold when it is read. A change in either
// direction, before or during its reading, must fail the job and leave no archive.
void tst_Arclet::fileChangingSizeWhilePacked()
{
    QFETCH(QString, changed);
    QFETCH(qint64, newSize);

    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    const QString first = tmp.filePath(QStringLiteral("first.bin"));
    const QString second = tmp.filePath(QStringLiteral("second.bin"));
    QVERIFY(writeFile(first, halfCompressible(8 * 1024 * 1024, 9)));
    QVERIFY(writeFile(second, halfCompressible(1024 * 1024, 10)));
    const QString zipPath = tmp.filePath(QStringLiteral("out.zip"));
    const QStringList before = folderListing(tmp.path());

    // Progress is reported while libzip reads the first file.
    Arclet arclet;
    bool resized = false;
    connect(&arclet, &Arclet::processedProgress, this, [&](const qulonglong& done, const qulonglong&) {
        if (done > 0 && !resized) {
            resized = true;
            // On failure this returns from the handler alone, not from the test, which goes on
            // with the failure recorded.
            QVERIFY(QFile::resize(tmp.filePath(changed), newSize));
        }
    });
    // The file name goes into a pattern, so it is escaped: its dot must match a dot and nothing
    // else.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^cannot pack .*/%1 - its size changed while "
                                                                         "it was packed")
                                                              .arg(QRegularExpression::escape(changed))));
    QCOMPARE(arclet.zipArchive({first, second}, zipPath), ZipResult::LibraryErrorBase + ZIP_ER_CHANGED);
    QVERIFY(resized);
    // Nothing half-written: no archive and no temporary file.
    QCOMPARE(folderListing(tmp.path()), before);
}

void tst_Arclet::archiveInsideItsOwnInput_data()
{
    QTest::addColumn<QString>("archive"); // relative to the fixture root
    QTest::addColumn<bool>("archiveIsAnInput");
    QTest::newRow("in the packed folder") << QStringLiteral("docs/out.zip") << false;
    // The path of the archive does not start with that of the packed folder, though both lead to
    // the same file; comparing the paths as text would not recognise it.
    QTest::newRow("named through a link to that folder") << QStringLiteral("alias/out.zip") << false;
    QTest::newRow("given as an input") << QStringLiteral("out.zip") << true;
}

// An archive must not pack itself. Two runs are needed: before the first there is no archive to
// find, while the second meets it during the walk or as an input.
void tst_Arclet::archiveInsideItsOwnInput()
{
    QFETCH(QString, archive);
    QFETCH(bool, archiveIsAnInput);

    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    const QString docs = tmp.filePath(QStringLiteral("docs"));
    QVERIFY(QDir().mkpath(docs));
    QVERIFY(symlinkTo(docs, tmp.filePath(QStringLiteral("alias"))));
    QVERIFY(writeFile(docs + QStringLiteral("/a.txt"), "a"));
    const QString zipPath = tmp.filePath(archive);
    // The archive comes first in the list, so the folder after it shows that the job goes on past
    // it.
    const QStringList inputs = archiveIsAnInput ? QStringList{zipPath, docs} : QStringList{docs};
    QCOMPARE(Arclet().zipArchive(inputs, zipPath), int(ZipResult::Done));

    // Appending: the archive now exists where the walk finds it.
    QVERIFY(writeFile(docs + QStringLiteral("/b.txt"), "b"));
    // One call takes care of one message, hence two: the folder docs and a.txt are both in the
    // archive from the first run.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^left out .* - File already exists$")));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^left out .* - File already exists$")));
    QCOMPARE(Arclet().zipArchive(inputs, zipPath), int(ZipResult::Done));

    QList<ArchiveEntry> entries;
    QVERIFY(readArchive(zipPath, entries));
    QStringList names = entryNames(entries);
    names.sort();
    // b.txt was added by the second run, and out.zip is not among the names in any of the rows.
    QCOMPARE(names, (QStringList{QStringLiteral("docs/"), QStringLiteral("docs/a.txt"), QStringLiteral("docs/b.txt")}));
}

void tst_Arclet::awkwardInputs()
{
    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    const QString dir = tmp.filePath(QStringLiteral("dir"));
    QVERIFY(QDir().mkpath(dir));
    QVERIFY(writeFile(dir + QStringLiteral("/ok.txt"), "ok"));
    // A name that is not UTF-8, a pipe and a link to nowhere inside the folder.
    const QByteArray badName = QFile::encodeName(dir) + "/bad\xff\xfe.txt";
    // Opened with the plain system call, which takes the bytes as they are; a name passed through
    // QString would be encoded and could not give these two bytes.
    const int fd = ::open(badName.constData(), O_CREAT | O_WRONLY, 0644);
    QVERIFY(fd >= 0);
    // QTemporaryDir cannot name this file to remove it.
    const auto removeBadName = qScopeGuard([&] { ::unlink(badName.constData()); });
    QCOMPARE(::write(fd, "bad", 3), ssize_t(3));
    ::close(fd);
    // Reading a pipe like a file would block for want of a writer, so an item of this kind must be
    // recognised before it is opened.
    QCOMPARE(::mkfifo(QFile::encodeName(dir + QStringLiteral("/fifo")).constData(), 0644), 0);
    QVERIFY(symlinkTo(QStringLiteral("nowhere"), dir + QStringLiteral("/dangling")));
    const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
    QVERIFY(sock >= 0);
    const auto closeSocket = qScopeGuard([&] { ::close(sock); });
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray socketPath = QFile::encodeName(dir + QStringLiteral("/socket"));
    // A longer path would overrun the field. The strict comparison leaves room for the ending
    // zero, which the zeroed structure supplies; with a very long temporary path the test stops
    // here.
    QVERIFY(size_t(socketPath.size()) < sizeof address.sun_path);
    std::memcpy(address.sun_path, socketPath.constData(), size_t(socketPath.size()));
    QCOMPARE(::bind(sock, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    // A link to nowhere given by itself is stored as a link.
    QVERIFY(symlinkTo(QStringLiteral("missing-target"), tmp.filePath(QStringLiteral("toplink"))));
    // Root can read a file whatever its permissions say, so the unreadable file is made, and its
    // warning expected, for other users alone.
    const bool root = ::geteuid() == 0;
    if (!root) {
        QVERIFY(writeFile(dir + QStringLiteral("/locked.txt"), "0123456789"));
        QVERIFY(QFile::setPermissions(dir + QStringLiteral("/locked.txt"), QFile::WriteOwner));
    }

    // Each item that is left out says so, whether named or found in a folder.
    for (const char* line : {"^left out .*/dir/fifo - a pipe$", "^left out .*/dir/socket - a socket$",
                             "^left out .*/dir/dangling - a link that points nowhere$", "^left out /dev/null - a device$"})
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QLatin1String(line)));
    if (!root)
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^left out .*/dir/locked.txt - not readable$")));

    // Lies beside the packed folder, not in it, so the archive plays no part in the walk.
    const QString zipPath = tmp.filePath(QStringLiteral("out.zip"));
    Arclet arclet;
    qulonglong total = 0;
    // Overwritten at every report, so the last total remains.
    connect(&arclet, &Arclet::processedProgress, this,
            [&](const qulonglong&, const qulonglong& t) { total = t; });
    // Spaces, an empty path and a path that does not exist stand among the real inputs: they must
    // not fail the job or keep the later ones from being packed.
    QCOMPARE(arclet.zipArchive({QStringLiteral("   "), QString(), tmp.filePath(QStringLiteral("nothing-here")), dir,
                                tmp.filePath(QStringLiteral("toplink")), QStringLiteral("/dev/null")},
                               zipPath),
             int(ZipResult::Done));
    QList<ArchiveEntry> entries;
    QVERIFY(readArchive(zipPath, entries));
    // Neither the blank and missing inputs nor the file with the undecodable name gives an entry,
    // and the two that remain in dir stand before toplink, as given.
    QCOMPARE(entryNames(entries), (QStringList{QStringLiteral("dir/"), QStringLiteral("dir/ok.txt"),
                                                 QStringLiteral("toplink")}));
    QVERIFY(S_ISLNK(entries.last().mode()));
    // Two bytes for ok.txt and ten for locked.txt; toplink, which points nowhere, adds nothing.
    // Root has no locked.txt, so the sum does not apply there.
    if (!root)
        QCOMPARE(total, 12ULL); // the unreadable file counts but is left out
    QString message;
    QVERIFY2(unzipTestPasses(zipPath, &message), qPrintable(message));

    // Nothing to pack: libzip writes no file and the job succeeds.
    const QString emptyZip = tmp.filePath(QStringLiteral("empty.zip"));
    QCOMPARE(Arclet().zipArchive({}, emptyZip), int(ZipResult::Done));
    QVERIFY(!QFileInfo::exists(emptyZip));
}

// Supplies main() with a QCoreApplication, so the tests need no display. The moc file included
// after it holds the code for the Q_OBJECT class, which is declared in this source and not in a
// header.
QTEST_GUILESS_MAIN(tst_Arclet)
#include "tst_arclet.moc"
