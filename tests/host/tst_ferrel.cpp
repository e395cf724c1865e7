// The file-transfer stand-in: records, transfers on its own thread,
// duplicates, where files may land or be deleted, and the records of
// started uploads kept for a later session.
#include "accountbase.h"
#include "downloadfilemgr.h"
#include "drive.pb.h"
#include "ferrel.h"
#include "filedatamgr.h"
#include "fileservicecmd.h"
#include "filetransferstate.h"
#include "uploadfilemgr.h"

#include <QDir>
#include <QFile>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Creates the missing folders on the way and returns the path, or an empty string if the file
// could not be written in full. The QFile closes on return, so the bytes are on disk before a
// transfer reads them.
QString writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        return {};
    return path;
}

// Describes a file on this machine without touching the disk. The path need not exist, which
// failingUploadReportsCode uses for its missing file.
FileDataPtr localRecord(const QString& id, const QString& path)
{
    FileDataPtr record(new FileData);
    record->setFileId(id);
    record->setFileName(QFileInfo(path).fileName());
    record->setLocalPath(path);
    return record;
}

} // namespace

// QTest calls init() before and cleanup() after each test, so each one has its own folder, account
// and transfer manager.
class TestFerrel : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void recordsAreSharedAndNamesSafe();
    void uploadThenDownload();
    void heldUploadPausesAndCancels();
    void failingUploadReportsCode();
    void duplicates();
    void deletesOnlyDownloadedCopies();
    void savedRecordsOutliveTheSession();

private:
    // Declared before the account, so the folder also outlives it if the test object goes without
    // a cleanup.
    QScopedPointer<QTemporaryDir> m_dir;
    QScopedPointer<AccountBase> m_account;
    // A plain pointer that the tests never delete. It belongs with the current m_account and must
    // be set again whenever that is replaced, as savedRecordsOutliveTheSession does.
    Ferrel* m_ferrel = nullptr;
};

void TestFerrel::init()
{
    m_dir.reset(new QTemporaryDir);
    m_account.reset(new AccountBase("alice", m_dir->path()));
    m_ferrel = new Ferrel(m_account.data());
    QCOMPARE(m_account->transferManager(), m_ferrel);
}

void TestFerrel::cleanup()
{
    // The account goes first, because removing the temporary folder deletes the files it works
    // with.
    m_account.reset();
    m_dir.reset();
}

void TestFerrel::recordsAreSharedAndNamesSafe()
{
    parlo::FileInfo info;
    // Without a file id there is nothing to file the record under, so no record comes back.
    QVERIFY(!m_ferrel->getFile(info, "x", 5, 4));
    info.set_file_id("../../f1");
    info.set_size(12);
    // Both the id and the name try to climb out of the download folder, and each could end up in
    // the local path.
    const FileDataPtr record = m_ferrel->getFile(info, "../../../etc/passwd", 5, 4);
    QVERIFY(record);
    QCOMPARE(record->size(), qint64(12));
    // Records are found by file id alone: another name with the same id gives the same object, so
    // everyone watching the file sees one state.
    QCOMPARE(m_ferrel->getFile(info, "other", 5, 4), record);
    // The slash at the end matters: without it, a sibling folder whose name merely begins like the
    // download folder would pass.
    QVERIFY(QFileInfo(record->localPath()).absoluteFilePath().startsWith(m_ferrel->downloadPath() + '/'));
    QVERIFY(!record->localPath().contains("/../"));
    QVERIFY(!record->localFileExists());
}

void TestFerrel::uploadThenDownload()
{
    const QString source = writeFile(m_dir->filePath("src/a.txt"), "hello");
    const FileDataPtr record = localRecord("file-a", source);
    const UploadMultiFileFilterPtr filter = m_ferrel->makeFilter(record, FileDataPtr());
    QVERIFY(filter);
    // The completion may run on the transfer thread. It fills result before the release, and the
    // test reads it only after the acquire, so the two never touch it at once.
    QSemaphore finished;
    int result[2] = {-1, -1};
    filter->setCompletion([&](int ret, int code) {
        result[0] = ret;
        result[1] = code;
        finished.release();
    });
    QVERIFY(m_ferrel->uploadMultiFile(filter, 0));
    QVERIFY(finished.tryAcquire(1, 5000));
    QCOMPARE(result[0], 1);
    QCOMPARE(result[1], 0);
    QCOMPARE(record->fileState(), int(FileTransferState::Uploaded));
    QVERIFY(m_ferrel->isStored("file-a"));

    parlo::FileInfo info;
    info.set_file_id("file-a");
    const FileDataPtr remote = m_ferrel->getFile(info, "a.txt", 5, 4);
    // Set up before the download starts, or the change to Downloading could be missed.
    QSignalSpy states(remote.data(), &BaseFile::fileStateChanged);
    QVERIFY(m_ferrel->downloadFileMgr()->download(remote, true, 1));
    // Keeps the event loop running until the state arrives or the wait runs out, as the download
    // ends on its own time.
    QTRY_COMPARE(remote->fileState(), int(FileTransferState::Downloaded));
    QVERIFY(remote->localFileExists());
    QFile copy(remote->localPath());
    QVERIFY(copy.open(QIODevice::ReadOnly));
    QCOMPARE(copy.readAll(), QByteArray("hello"));
    QCOMPARE(states.first().first().toInt(), int(FileTransferState::Downloading));

    parlo::FileInfo missing;
    missing.set_file_id("never-stored");
    const FileDataPtr absent = m_ferrel->getFile(missing, "x", 5, 4);
    // Must come before the download. It also makes the test fail if the warning never appears.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("download of \"never-stored\" failed"));
    // True means only that the download was started. That the file was never stored shows later,
    // in the record's state.
    QVERIFY(m_ferrel->downloadFileMgr()->download(absent, true, 1));
    QTRY_COMPARE(absent->fileState(), int(FileTransferState::DownloadFailed));
}

void TestFerrel::heldUploadPausesAndCancels()
{
    m_ferrel->setUploadOutcome(Ferrel::Outcome::Hold);
    const FileDataPtr record = localRecord("file-b", writeFile(m_dir->filePath("b.txt"), "b"));
    const UploadMultiFileFilterPtr filter = m_ferrel->makeFilter(record, FileDataPtr());
    // An atomic, since the completion may write it from another thread. It starts at -1, so an
    // upload that has not ended can be told from any code reported here.
    QAtomicInt code(-1);
    filter->setCompletion([&](int, int c) { code.storeRelaxed(c); });
    QVERIFY(m_ferrel->uploadMultiFile(filter, 0));
    QCOMPARE(m_ferrel->activeUploads(), QStringList{"file-b"});
    QCOMPARE(record->fileState(), int(FileTransferState::Uploading));
    QVERIFY(m_ferrel->uploadFileMgr()->pauseUpload("file-b", true));
    // Pausing an upload that is already paused changes nothing and returns false. The record goes
    // on showing Uploading during a pause.
    QVERIFY(!m_ferrel->uploadFileMgr()->pauseUpload("file-b", true));
    QCOMPARE(record->fileState(), int(FileTransferState::Uploading));
    QVERIFY(m_ferrel->uploadFileMgr()->pauseUpload("file-b", false));
    // A held upload does not count as work to wait for, otherwise this call would never return.
    m_ferrel->waitForIdle();
    QCOMPARE(code.loadRelaxed(), -1); // held: nothing ends on its own
    QVERIFY(m_ferrel->uploadFileMgr()->cancelUpload("file-b", record, FileDataPtr(), 2));
    m_ferrel->waitForIdle();
    // Cancelling does end the upload: the completion gets code 1, the file is not stored, and a
    // second cancel finds nothing to stop.
    QCOMPARE(code.loadRelaxed(), 1);
    QVERIFY(m_ferrel->activeUploads().isEmpty());
    QVERIFY(!m_ferrel->isStored("file-b"));
    QVERIFY(!m_ferrel->uploadFileMgr()->cancelUpload("file-b", record, FileDataPtr(), 2));
}

void TestFerrel::failingUploadReportsCode()
{
    m_ferrel->setUploadOutcome(Ferrel::Outcome::Fail, 9);
    const FileDataPtr record = localRecord("file-c", writeFile(m_dir->filePath("c.txt"), "c"));
    const UploadMultiFileFilterPtr filter = m_ferrel->makeFilter(record, FileDataPtr());
    QAtomicInt code(-1);
    filter->setCompletion([&](int, int c) { code.storeRelaxed(c); });
    m_ferrel->uploadMultiFile(filter, 0);
    m_ferrel->waitForIdle();
    QCOMPARE(code.loadRelaxed(), 9);
    QCOMPARE(record->fileState(), int(FileTransferState::UploadFailed));

    // The outcome is set back to Complete, so the second failure comes from the missing file and
    // not from the setting.
    m_ferrel->setUploadOutcome(Ferrel::Outcome::Complete);
    const FileDataPtr gone = localRecord("file-d", m_dir->filePath("missing.txt"));
    const UploadMultiFileFilterPtr second = m_ferrel->makeFilter(gone, FileDataPtr());
    second->setCompletion([&](int, int c) { code.storeRelaxed(c); });
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("upload of \"file-d\" failed with 2"));
    m_ferrel->uploadMultiFile(second, 0);
    m_ferrel->waitForIdle();
    // code still held 9 from the first upload, so 2 can only come from the second.
    QCOMPARE(code.loadRelaxed(), 2);
}

void TestFerrel::duplicates()
{
    const FileDataPtr record = localRecord("file-e", writeFile(m_dir->filePath("e.txt"), "e"));
    const UploadMultiFileFilterPtr filter = m_ferrel->makeFilter(record, FileDataPtr());
    // No completion is set on this filter; waitForIdle alone tells that file-e is stored and ready
    // to be duplicated.
    m_ferrel->uploadMultiFile(filter, 0);
    m_ferrel->waitForIdle();

    QSemaphore done;
    QMap<QString, QString> ids;
    int result = -1;
    // The answer maps each old id to the id of its copy, with 0 as the code when all were copied.
    m_ferrel->fileServiceCmd()->duplicateFiles({"file-e"}, [&](const QMap<QString, QString>& map, int code) {
        ids = map;
        result = code;
        done.release();
    });
    QVERIFY(done.tryAcquire(1, 5000));
    QCOMPARE(result, 0);
    QVERIFY(m_ferrel->isStored(ids.value("file-e")));
    // The stored copy and the local one are separate steps. This one gives the new id a record and
    // a local file of its own, so changing or deleting one leaves the other alone.
    const FileDataPtr copy = m_ferrel->fileDataMgr()->duplicateFile(record, ids.value("file-e"));
    QCOMPARE(copy->fileId(), ids.value("file-e"));
    QVERIFY(copy->localFileExists());
    QVERIFY(copy->localPath() != record->localPath());

    m_ferrel->fileServiceCmd()->duplicateFiles({"file-e", "unknown"}, [&](const QMap<QString, QString>& map, int code) {
        ids = map;
        result = code;
        done.release();
    });
    QVERIFY(done.tryAcquire(1, 5000));
    // One unknown id makes the code an error, but the copies that worked are still in the map. A
    // caller has to look at both.
    QVERIFY(result != 0);
    QVERIFY(ids.contains("file-e"));
    QVERIFY(!ids.contains("unknown"));

    // There is no callback to wait on here, so the check has to follow waitForIdle.
    m_ferrel->fileServiceCmd()->deleteFiles({"file-e"});
    m_ferrel->waitForIdle();
    QVERIFY(!m_ferrel->isStored("file-e"));
}

void TestFerrel::deletesOnlyDownloadedCopies()
{
    const QString userFile = writeFile(m_dir->filePath("mine.txt"), "mine");
    const FileDataPtr uploaded = localRecord("file-f", userFile);
    const QString downloaded = writeFile(QDir(m_ferrel->downloadPath()).filePath("file-g/g.txt"), "g");
    const FileDataPtr cached = localRecord("file-g", downloaded);
    // The list mixes a user's own file, a downloaded copy and an empty record. Only the copy
    // inside the download folder may be removed from disk, and the empty entry must do no harm.
    m_ferrel->fileDataMgr()->deleteFiles({uploaded, cached, FileDataPtr()}, true);
    QVERIFY(QFile::exists(userFile));
    QVERIFY(!QFile::exists(downloaded));
    // With its local copy gone, the record goes back to Remote and not to a failed state.
    QCOMPARE(cached->fileState(), int(FileTransferState::Remote));
    const FileDataPtr copy = m_ferrel->fileDataMgr()->copyFile(uploaded);
    // The copy is a second object with the same file id, unlike getFile, which hands out the
    // shared one.
    QVERIFY(copy && copy != uploaded);
    QCOMPARE(copy->fileId(), QStringLiteral("file-f"));
    QVERIFY(!m_ferrel->fileDataMgr()->copyFile(FileDataPtr()));
}

void TestFerrel::savedRecordsOutliveTheSession()
{
    const QString path = writeFile(m_dir->filePath("local/plan.txt"), "plan");
    m_ferrel->fileDataMgr()->saveFileInfos({localRecord("file-p", path)});

    // The next session of the account: its upload resumes from the file.
    m_account.reset(new AccountBase("alice", m_dir->path()));
    // The old pointer belonged to the session just closed. The new manager shares only the account
    // name and the folder with it, so whatever it knows of file-p was read from disk.
    m_ferrel = new Ferrel(m_account.data());
    parlo::FileInfo info;
    info.set_file_id("file-p");
    const FileDataPtr record = m_ferrel->getFile(info, "plan.txt", 5, 4);
    QVERIFY(record);
    // The saved record brings back the user's own path. Without it, getFile would have no way to
    // know where the file lies, and the upload could not go on.
    QCOMPARE(record->localPath(), path);
    QVERIFY(record->localFileExists());
    const UploadMultiFileFilterPtr filter = m_ferrel->makeFilter(record, FileDataPtr());
    QSemaphore finished;
    int result[2] = {-1, -1};
    filter->setCompletion([&](int ret, int code) {
        result[0] = ret;
        result[1] = code;
        finished.release();
    });
    QVERIFY(m_ferrel->uploadMultiFile(filter, 0));
    QVERIFY(finished.tryAcquire(1, 60000)); // a hang guard
    // The upload was set up from the restored record alone, so success here means that the path
    // and the id both survived.
    QCOMPARE(result[1], 0);
    QVERIFY(m_ferrel->isStored("file-p"));
}

QTEST_GUILESS_MAIN(TestFerrel)
#include "tst_ferrel.moc"
