// File nodes against the file-transfer layer: records in the content,
// uploads, downloads and server-side copies.
#include "drive.pb.h"
#include "fileservicecmd.h"
#include "filetransfermgr.h"
#include "filetransferstate.h"
#include "fileutil.h"
#include "jsonutil.h"
#include "mediasendermodel.h"
#include "tessarydefine.h"
#include "tessaryfile.h"
#include "tessarytestaccount.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QSignalSpy>
#include <QTest>

using namespace TessaryDefine;

namespace {

// A hang guard: a loaded sanitizer run takes seconds for a drive's round trip.
constexpr int g_timeout = 60000;

// Creates the parent folder when needed and returns the path, or an empty string when the open
// fails or fewer bytes than asked were written. The QFile is a local, so it is closed, and its
// buffer flushed, before the caller uses the path.
QString writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        return {};
    return path;
}

// Builds a record by hand instead of asking the file service for one, so two calls with the same
// id give two separate objects. The key, checksum and size are fixed, and contentRoundTrip
// compares against exactly these values. The size of 42 is unrelated to the length of any file a
// test stores under that id.
FileDataPtr record(const QString& fileId, const QString& localPath = QString())
{
    FileDataPtr data(new FileData);
    data->setFileId(fileId);
    data->setAesKey(QByteArray(32, 'k'));
    data->setFileMd5(QByteArray(16, 'm'));
    data->setSize(42);
    data->setFileName(QStringLiteral("x.txt"));
    data->setLocalPath(localPath);
    return data;
}

// The file type follows from the name's suffix, so a row with an empty name starts without a
// useful one. The upload tests pass "" on purpose, to see startUpload() fill in the name and type
// from the path. The local id comes back as the first argument of the finished signals, which is
// why tests pick recognisable numbers.
storage::TessaryInfo fileRow(qint64 localId, const QString& name)
{
    storage::TessaryInfo info;
    info.localId = localId;
    info.localParentId = 1;
    info.name = name;
    info.nodeType = Node_File;
    info.fileType = TessaryNode::fileTypeOfSuffix(TessaryNode::getFileSuffix(name));
    return info;
}

} // namespace

// Qt Test runs init() before and cleanup() after each test function, and for the data-driven ones
// around each row, so no test sees another's account or files. Nodes are mostly locals of the test
// function: they are destroyed before cleanup() deletes the account they point to, even when a
// failed check returns early.
class TestTessaryFile : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void fileRecordSignals();
    void thumbnailRecords();
    void contentRoundTrip();
    void parseIgnoresEmptyAndForeignContent();
    void missingLocalCopies_data();
    void missingLocalCopies();
    void transferTypeCodes_data();
    void transferTypeCodes();
    void serverContent();
    void duplicateSendsEachFileOnce();
    void duplicateSucceeds();
    void duplicateFails();
    void duplicateWithoutRecordFails();
    void uploadNewImage();
    void uploadVideoIgnoresPlaceholderThumb();
    void uploadRefused();
    void uploadResumes();
    void pauseAndStop();
    void downloads();
    void lateResultAfterNodeIsGone();
    void replicaSharesRecords();

private:
    // Owned by this class. It is valid only between init() and cleanup().
    TessaryTestAccount* m_test = nullptr;
    QString storedFile(const QString& fileId, const QByteArray& bytes);
};

void TestTessaryFile::init()
{
    m_test = new TessaryTestAccount;
    // FileUtil is a singleton that outlives the account, so the thumbnail folder has to be pointed
    // into the new account's directory each time.
    FileUtil::getInstance()->setThumbnailDirectory(m_test->dir.filePath("thumbs"));
}

void TestTessaryFile::cleanup()
{
    delete m_test;
    m_test = nullptr;
}

// Puts a file into the file service the way a finished upload does.
QString TestTessaryFile::storedFile(const QString& fileId, const QByteArray& bytes)
{
    // The file's name in the service folder is the bare file id, which is how a test makes an id
    // count as stored without running an upload.
    return writeFile(QDir(m_test->ferrel->fileServicePath()).filePath(fileId), bytes);
}

void TestTessaryFile::fileRecordSignals()
{
    TessaryFile node(&m_test->account);
    QSignalSpy sources(&node, &TessaryFile::sourceFileChanged);
    QSignalSpy states(&node, &TessaryFile::fileStateChanged);
    // A null source record is accepted and announced, and the extra JSON then holds an empty id.
    // Thumbnails behave differently: a null there is ignored, see thumbnailRecords().
    node.setFileData(FileDataPtr());
    QCOMPARE(sources.count(), 1);
    QCOMPARE(jsonToMap(node.info().extraJson).value("sourceFileId"), QVariant(QString()));

    const FileDataPtr first = record("f1");
    node.setFileData(first);
    node.setFileData(first);
    QCOMPARE(node.sourceFile(), first.data());
    QCOMPARE(jsonToMap(node.info().extraJson).value("sourceFileId").toString(), QStringLiteral("f1"));
    first->setFileState(FileTransferState::Downloading);
    QCOMPARE(states.count(), 1); // one forward, however often the record was set
    QCOMPARE(states.first().first().toInt(), int(FileTransferState::Downloading));

    // A replaced record no longer speaks for the node.
    const FileDataPtr second = record("f2");
    // Swapping the record emits no state change by itself. The count goes from 1 to 2 through the
    // new record's Remote alone, while the old record's Downloaded is not forwarded. Had the old
    // connection stayed, the count would be 3.
    node.setFileData(second);
    first->setFileState(FileTransferState::Downloaded);
    second->setFileState(FileTransferState::Remote);
    QCOMPARE(states.count(), 2);
    QCOMPARE(states.last().first().toInt(), int(FileTransferState::Remote));
}

void TestTessaryFile::thumbnailRecords()
{
    TessaryFile node(&m_test->account);
    QSignalSpy spy(&node, &TessaryFile::thumbFileChanged);
    // Both overloads ignore null, so neither call may emit.
    node.setThumbFile(FileDataPtr());
    node.setThumbFile(TessaryFile::ThumbFilePtr());
    QCOMPARE(spy.count(), 0);
    // A wrapper without a record inside still counts as a change. Code that has a thumbFilePtr()
    // must therefore still check thumbFile() for null.
    node.setThumbFile(TessaryFile::ThumbFilePtr(new TessaryFile::ThumbFile));
    QCOMPARE(spy.count(), 1);
    QVERIFY(!node.thumbFile());

    std::unique_ptr<TessaryNode> replica(node.createReplica());
    auto* copy = qobject_cast<TessaryFile*>(replica.get());
    QVERIFY(copy);
    const FileDataPtr thumb = record("t1");
    // The replica was made before this call, yet it sees the new record. That works only because
    // the record is put into the wrapper both nodes hold; replacing the wrapper would leave the
    // replica with the old, empty one.
    node.setThumbFile(thumb);
    QCOMPARE(spy.count(), 2);
    QCOMPARE(copy->thumbFile(), thumb.data()); // the record is shared
    QCOMPARE(jsonToMap(node.info().extraJson).value("thumbFileId").toString(), QStringLiteral("t1"));
}

void TestTessaryFile::contentRoundTrip()
{
    TessaryFile node(&m_test->account, fileRow(4, "photo.png"));
    node.setStarred(true);
    // setInfoContent() serializes the node's present state into info().content as a DriveFile
    // message. Later setters don't count until it is called again, hence the second call below.
    node.setInfoContent();
    parlo::DriveFile bare;
    QVERIFY(bare.ParseFromString(node.info().content.toStdString()));
    QCOMPARE(QString::fromStdString(bare.name()), QStringLiteral("photo.png"));
    QVERIFY(bare.starred());
    // Missing records must leave their fields unset, not present and empty, so that a reader can
    // tell "no file" from a file with blank values.
    QVERIFY(!bare.has_source() && !bare.has_thumb());

    node.setFileData(record("src-1"));
    node.setThumbFile(record("thumb-1"));
    // Width, height and the inline bytes belong to the thumbnail wrapper, not to the file record,
    // so they are set through thumbFilePtr() after the record is in place.
    node.thumbFilePtr()->width = 120;
    node.thumbFilePtr()->height = 80;
    node.thumbFilePtr()->bytes = "tiny jpeg";
    node.setInfoContent();

    TessaryFile loaded(&m_test->account, node.info());
    loaded.parseInfoContent();
    QVERIFY(loaded.fileData());
    // The parsed record is a different object with equal values. The original came from record()
    // and was not obtained through the file service, so parsing had no shared object to find.
    QVERIFY(loaded.fileData() != node.fileData());
    QCOMPARE(loaded.fileData()->fileId(), QStringLiteral("src-1"));
    QCOMPARE(loaded.fileData()->aesKey(), QByteArray(32, 'k'));
    QCOMPARE(loaded.fileData()->fileMd5(), QByteArray(16, 'm'));
    QCOMPARE(loaded.size(), qint64(42));
    QCOMPARE(loaded.thumbFile()->fileId(), QStringLiteral("thumb-1"));
    QCOMPARE(loaded.thumbFilePtr()->width, 120);
    QCOMPARE(loaded.thumbFilePtr()->height, 80);
    QCOMPARE(loaded.thumbFilePtr()->bytes, QByteArray("tiny jpeg"));
    loaded.setInfoContent();
    // Writing a parsed node again must give the same bytes, so loading and saving loses none of
    // the fields set here.
    QCOMPARE(loaded.info().content, node.info().content);
}

void TestTessaryFile::parseIgnoresEmptyAndForeignContent()
{
    TessaryFile empty(&m_test->account, fileRow(4, "a.txt"));
    QSignalSpy sources(&empty, &TessaryFile::sourceFileChanged);
    empty.parseInfoContent();
    QCOMPARE(sources.count(), 0);

    // Bytes that are not a file content (say, an undecrypted server node)
    // build no records.
    storage::TessaryInfo row = fileRow(5, "b.txt");
    // The explicit length covers the six escaped bytes and the eight characters of " garbage",
    // without the terminator. It has to change along with the literal.
    row.content = QByteArray("\x0a\xff\xff\xff\xff\x0f garbage", 14);
    TessaryFile foreign(&m_test->account, row);
    QSignalSpy foreignSources(&foreign, &TessaryFile::sourceFileChanged);
    foreign.parseInfoContent();
    QCOMPARE(foreignSources.count(), 0);
    QVERIFY(!foreign.fileData());
}

// The first two columns are the starting point: the node's detailed state and the state put on
// both records. The last two are the states expected after parsing, when neither file has a local
// copy.
void TestTessaryFile::missingLocalCopies_data()
{
    QTest::addColumn<int>("detailedState");
    QTest::addColumn<int>("recordState");
    QTest::addColumn<int>("sourceState");
    QTest::addColumn<int>("thumbState");
    const int remote = FileTransferState::Remote;
    QTest::newRow("idle") << int(DetailedState_Normal) << 0 << remote << remote;
    // While an upload is running or has failed, a missing local copy must not turn the records
    // into Remote, so both keep the 0 they started with.
    QTest::newRow("uploading") << int(DetailedState_Uploading) << 0 << 0 << 0;
    QTest::newRow("upload failed") << int(DetailedState_Upload_Fail) << 0 << 0 << 0;
    // Source and thumbnail start in the same download state but end differently: the source keeps
    // an active or paused download, while the thumbnail falls back to Remote.
    QTest::newRow("downloading source") << int(DetailedState_Normal) << int(FileTransferState::Downloading)
                                        << int(FileTransferState::Downloading) << remote;
    QTest::newRow("paused source") << int(DetailedState_Normal) << int(FileTransferState::DownloadPaused)
                                   << int(FileTransferState::DownloadPaused) << remote;
}

void TestTessaryFile::missingLocalCopies()
{
    QFETCH(int, detailedState);
    QFETCH(int, recordState);
    QFETCH(int, sourceState);
    QFETCH(int, thumbState);
    TessaryFile writer(&m_test->account, fileRow(4, "a.txt"));
    writer.setFileData(record("s"));
    writer.setThumbFile(record("t"));
    writer.setInfoContent();

    TessaryFile node(&m_test->account, writer.info());
    node.setDetailedState(detailedState);
    parlo::FileInfo info;
    info.set_file_id("s");
    // Asking the service for the records first makes them the shared objects for ids "s" and "t".
    // Parsing then finds these same objects, as the pointer comparison below shows, so the states
    // set here are the ones it has to judge.
    const FileDataPtr shared = m_test->ferrel->getFile(info, "a.txt", 5, 4);
    parlo::FileInfo thumbInfo;
    thumbInfo.set_file_id("t");
    const FileDataPtr sharedThumb = m_test->ferrel->getFile(thumbInfo, "a.txt", 2, 4);
    shared->setFileState(recordState);
    sharedThumb->setFileState(recordState);
    node.parseInfoContent();
    QCOMPARE(node.fileData(), shared);
    QCOMPARE(node.fileData()->fileState(), sourceState);
    QCOMPARE(node.thumbFile()->fileState(), thumbState);
}

void TestTessaryFile::transferTypeCodes_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("code");
    QTest::newRow("video") << "clip.mp4" << int(FileDefines::FileType_Video);
    QTest::newRow("photo") << "pic.png" << int(FileDefines::FileType_Photo);
    QTest::newRow("document") << "notes.txt" << int(FileDefines::FileType_File);
}

void TestTessaryFile::transferTypeCodes()
{
    QFETCH(QString, name);
    QFETCH(int, code);
    TessaryFile writer(&m_test->account, fileRow(4, name));
    writer.setFileData(record("id-" + name));
    writer.setThumbFile(record("thumb-" + name));
    writer.setInfoContent();
    TessaryFile node(&m_test->account, writer.info());
    node.parseInfoContent();
    // The source's transfer type follows the name's suffix, while the thumbnail is a photo for all
    // three rows, the text document included.
    QCOMPARE(int(node.fileData()->fileType()), code);
    QCOMPARE(int(node.thumbFile()->fileType()), int(FileDefines::FileType_Photo));
    // A name from the server never climbs out of the download folder.
    node.setName("../../../escape.txt");
    TessaryFile evil(&m_test->account, node.info());
    parlo::DriveFile content;
    content.set_name("../../x/../../evil.txt");
    content.mutable_source()->set_file_id("evil-id");
    evil.updateOfFileInfo(content);
    // The separator at the end of the prefix matters: without it, a sibling folder such as
    // "downloads-old" would pass as lying inside "downloads".
    QVERIFY(QFileInfo(evil.fileData()->localPath())
                .absoluteFilePath()
                .startsWith(m_test->ferrel->downloadPath() + QLatin1Char('/')));
}

void TestTessaryFile::serverContent()
{
    TessaryFile node(&m_test->account, fileRow(4, "old.txt"));
    QSignalSpy names(&node, &TessaryNode::nameChanged);
    QSignalSpy stars(&node, &TessaryNode::starredChanged);
    QSignalSpy sizes(&node, &TessaryNode::sizeChanged);
    parlo::DriveFile content;
    content.set_name("song.mp3");
    content.set_starred(true);
    content.mutable_source()->set_file_id("song-id");
    content.mutable_source()->set_size(3000);
    // One update carries a new name, star and size, and each has to be announced once. The file
    // type is derived again from the new name, so "old.txt" becoming "song.mp3" turns a document
    // into audio. The size is taken from the source record, 3000 here.
    node.updateOfFileInfo(content);
    QCOMPARE(node.name(), QStringLiteral("song.mp3"));
    QCOMPARE(int(node.fileType()), int(File_Audio));
    QCOMPARE(node.size(), qint64(3000));
    QCOMPARE(node.fileData()->fileId(), QStringLiteral("song-id"));
    QCOMPARE(names.count(), 1);
    QCOMPARE(stars.count(), 1);
    QCOMPARE(sizes.count(), 1);
    QVERIFY(!node.thumbFile());
}

void TestTessaryFile::duplicateSendsEachFileOnce()
{
    storedFile("same", "bytes");
    TessaryFile node(&m_test->account, fileRow(4, "a.txt"));
    node.setFileData(record("same"));
    // Two separate record objects carry the same id, so the duplicate has to recognise the repeat
    // by file id and not by pointer. Copying per record would leave three files in the service
    // instead of two.
    node.setThumbFile(record("same"));
    QSignalSpy done(&node, &TessaryFile::duplicateFilesFinished);
    node.duplicateFile();
    QVERIFY(done.wait(g_timeout));
    QCOMPARE(done.first().at(1).toInt(), 0);
    // One copy in the service besides the original.
    QCOMPARE(QDir(m_test->ferrel->fileServicePath()).entryList(QDir::Files).size(), 2);
}

void TestTessaryFile::duplicateSucceeds()
{
    storedFile("src", "source bytes");
    storedFile("thumb", "thumb bytes");
    TessaryFile node(&m_test->account, fileRow(9, "a.txt"));
    const FileDataPtr source = record("src");
    // The type is set to something other than a plain file so that the check below can tell that
    // the copy gets its own type and doesn't inherit this one.
    source->setFileType(FileDefines::FileType_MessageFile);
    node.setFileData(source);
    node.setThumbFile(record("thumb"));
    QSignalSpy done(&node, &TessaryFile::duplicateFilesFinished);
    node.duplicateFile();
    QVERIFY(done.wait(g_timeout));
    QCOMPARE(done.first().at(0).toLongLong(), qint64(9));
    QCOMPARE(done.first().at(1).toInt(), 0);
    // On success the node switches to a new record with a new id. The old record object is not
    // rewritten, so others holding it still refer to the original file.
    QVERIFY(node.fileData() != source);
    QVERIFY(m_test->ferrel->isStored(node.fileData()->fileId()));
    QVERIFY(node.fileData()->fileId() != QStringLiteral("src"));
    QCOMPARE(int(node.fileData()->fileType()), int(FileDefines::FileType_File));
    QVERIFY(node.thumbFile()->fileId() != QStringLiteral("thumb"));
    QVERIFY(m_test->ferrel->isStored(node.thumbFile()->fileId()));
}

// Nothing to copy is a failure the caller hears of, later, like any other.
void TestTessaryFile::duplicateWithoutRecordFails()
{
    TessaryFile node(&m_test->account, fileRow(9, "a.txt"));
    QSignalSpy done(&node, &TessaryFile::duplicateFilesFinished);
    node.duplicateFile();
    // The signal must not fire inside duplicateFile(): a caller that connects or updates its own
    // state right after the call still gets the result from the event loop.
    QCOMPARE(done.count(), 0);
    QVERIFY(done.wait(g_timeout));
    QCOMPARE(done.first().at(0).toLongLong(), qint64(9));
    QCOMPARE(done.first().at(1).toInt(), 3);
}

void TestTessaryFile::duplicateFails()
{
    TessaryFile node(&m_test->account, fileRow(9, "a.txt"));
    // The record exists but its id has no file in the service. The copy then ends with code 3, and
    // the node keeps its old record, so a failed duplicate doesn't lose the reference it had.
    const FileDataPtr source = record("not-stored");
    node.setFileData(source);
    QSignalSpy done(&node, &TessaryFile::duplicateFilesFinished);
    node.duplicateFile();
    QVERIFY(done.wait(g_timeout));
    QCOMPARE(done.first().at(1).toInt(), 3);
    QCOMPARE(node.fileData(), source);
}

void TestTessaryFile::uploadNewImage()
{
    QImage image(64, 32, QImage::Format_RGB32);
    image.fill(Qt::red);
    const QString path = m_test->dir.filePath("Holiday.png");
    QVERIFY(image.save(path));

    TessaryFile node(&m_test->account, fileRow(12, ""));
    node.setDetailedState(DetailedState_Uploading);
    node.setFilePath(path);
    QSignalSpy finished(&node, &TessaryFile::uploadFinished);
    // The name, size, type and both records are filled in before startUpload() returns. The checks
    // up to the wait run without the event loop and depend on this.
    QVERIFY(node.startUpload());
    QCOMPARE(node.name(), QStringLiteral("Holiday.png"));
    QCOMPARE(node.size(), QFileInfo(path).size());
    QCOMPARE(int(node.fileType()), int(File_Photos));
    QVERIFY(node.fileData());
    QCOMPARE(node.oldFileId(), node.fileData()->fileId());
    QVERIFY(node.thumbFile());
    QVERIFY(!node.thumbFilePtr()->bytes.isEmpty());
    QCOMPARE(node.thumbFilePtr()->width, 64);
    // Source and thumbnail are separate transfers, each registered under its own file id. By the
    // time uploadFinished arrives, both files are expected to be stored.
    QVERIFY(m_test->ferrel->fileTransferMgr()->containsFileId(node.fileData()->fileId()));
    QVERIFY(m_test->ferrel->fileTransferMgr()->containsFileId(node.thumbFile()->fileId()));
    QVERIFY(finished.wait(g_timeout));
    // The arguments start with the node's local id and end with the result: 0 for success here, 1
    // when pauseAndStop() stops an upload.
    QCOMPARE(finished.first(), (QList<QVariant>{qint64(12), 1, 0}));
    QVERIFY(m_test->ferrel->isStored(node.fileData()->fileId()));
    QVERIFY(m_test->ferrel->isStored(node.thumbFile()->fileId()));
    // The stored file is known locally: its record finds the original.
    node.setInfoContent();
    TessaryFile loaded(&m_test->account, node.info());
    loaded.parseInfoContent();
    QVERIFY(loaded.fileData()->localFileExists());
}

void TestTessaryFile::uploadVideoIgnoresPlaceholderThumb()
{
    // The content can't be decoded as a video, so there is no real frame to use as a thumbnail.
    // The node must stay without one, and the upload must still go through.
    const QString path = writeFile(m_test->dir.filePath("clip.mp4"), "not really a video");
    TessaryFile node(&m_test->account, fileRow(13, ""));
    node.setFilePath(path);
    QSignalSpy finished(&node, &TessaryFile::uploadFinished);
    QVERIFY(node.startUpload());
    QVERIFY(!node.thumbFile());
    QCOMPARE(int(node.fileType()), int(File_Video));
    QVERIFY(finished.wait(g_timeout));
}

void TestTessaryFile::uploadRefused()
{
    TessaryFile node(&m_test->account, fileRow(14, ""));
    // Three refusals in turn: no path at all, a path to a file that doesn't exist, and a file of
    // zero bytes. The error spy is created just before the last, so its count covers the empty
    // file alone.
    QVERIFY(!node.startUpload());
    node.setFilePath(m_test->dir.filePath("missing.txt"));
    QVERIFY(!node.startUpload());
    node.setFilePath(writeFile(m_test->dir.filePath("empty.txt"), ""));
    QSignalSpy errors(MediaSenderModel::getInstance(), &MediaSenderModel::errorNotified);
    // This has to come before the call that logs. Qt Test also fails the test if the expected
    // warning does not appear, so it checks the message as well as silencing it.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("cannot send the file"));
    QVERIFY(!node.startUpload());
    QCOMPARE(errors.count(), 1);
    QCOMPARE(errors.first().first().toInt(), int(FileUtil::EmptyFile));
    QVERIFY(!node.fileData());
}

// A node whose record already has a file id resumes without its path.
void TestTessaryFile::uploadResumes()
{
    const QString path = writeFile(m_test->dir.filePath("r.txt"), "resume");
    TessaryFile node(&m_test->account, fileRow(15, "r.txt"));
    // The node's own path leads nowhere, while the record's local path is valid. The upload
    // succeeds only if it reads from the record and keeps its id "resumed" instead of preparing a
    // new file.
    node.setFilePath(m_test->dir.filePath("gone.txt"));
    node.setFileData(record("resumed", path));
    QSignalSpy finished(&node, &TessaryFile::uploadFinished);
    QVERIFY(node.startUpload());
    QCOMPARE(node.uploadFilter()->fileId(), QStringLiteral("resumed"));
    QCOMPARE(node.uploadFilter()->kind(), 4);
    QVERIFY(finished.wait(g_timeout));
    QCOMPARE(finished.first().at(2).toInt(), 0);
    QVERIFY(m_test->ferrel->isStored("resumed"));
}

void TestTessaryFile::pauseAndStop()
{
    // Held uploads don't complete by themselves, which leaves time to pause and stop them. It must
    // be set before startUpload().
    m_test->ferrel->setUploadOutcome(Ferrel::Outcome::Hold);
    TessaryFile node(&m_test->account, fileRow(16, "p.txt"));
    QVERIFY(!node.pauseUpload(true));
    QVERIFY(!node.stopUpload());
    node.setFileData(record("p", writeFile(m_test->dir.filePath("p.txt"), "p")));
    QVERIFY(!node.pauseUpload(true)); // no upload filter yet
    QSignalSpy finished(&node, &TessaryFile::uploadFinished);

    QVERIFY(node.startUpload());
    QCOMPARE(node.fileData()->fileState(), int(FileTransferState::Uploading));
    QVERIFY(node.pauseUpload(true));
    QVERIFY(node.pauseUpload(false));
    // The record's state decides whether a pause is accepted, even though the transfer is still
    // held. It is put back to Uploading afterwards so that the stop below meets a running upload.
    node.fileData()->setFileState(FileTransferState::Uploaded);
    QVERIFY(!node.pauseUpload(true)); // only while uploading
    node.fileData()->setFileState(FileTransferState::Uploading);

    // Not in an uploading state: the transfer is cancelled, nothing said.
    QVERIFY(node.stopUpload());
    // Proving that no signal comes needs both steps: the service finishes its pending work, then
    // the event loop runs briefly so that a queued result would reach the node.
    m_test->ferrel->waitForIdle();
    QTest::qWait(10);
    QCOMPARE(finished.count(), 0);
    QVERIFY(m_test->ferrel->activeUploads().isEmpty());

    // While uploading, the stop itself is reported once.
    QVERIFY(node.startUpload());
    node.setDetailedState(DetailedState_Uploading);
    QVERIFY(node.stopUpload());
    // The report is emitted inside stopUpload(), with no event loop in between. The cancelled
    // transfer's own result must not add a second one, which the last count checks after waiting
    // again.
    QCOMPARE(finished.count(), 1);
    QCOMPARE(finished.first(), (QList<QVariant>{qint64(16), 1, 1}));
    m_test->ferrel->waitForIdle();
    QTest::qWait(10);
    QCOMPARE(finished.count(), 1);
}

void TestTessaryFile::downloads()
{
    TessaryFile node(&m_test->account, fileRow(17, "d.txt"));
    // Without records, all four calls refuse by returning false.
    QVERIFY(!node.startDownload());
    QVERIFY(!node.pauseDownload(true));
    QVERIFY(!node.cancelDownload());
    QVERIFY(!node.downloadThumbFile());

    storedFile("d", "download me");
    storedFile("dt", "thumb");
    node.setFileData(record("d"));
    node.setThumbFile(record("dt"));
    QSignalSpy states(&node, &TessaryFile::fileStateChanged);
    // One call fetches both files: the thumbnail reaches Downloaded without downloadThumbFile()
    // being called. The two are polled separately, so the test does not depend on which finishes
    // first.
    QVERIFY(node.startDownload());
    QTRY_COMPARE_WITH_TIMEOUT(node.fileData()->fileState(), int(FileTransferState::Downloaded), g_timeout);
    QTRY_COMPARE_WITH_TIMEOUT(node.thumbFile()->fileState(), int(FileTransferState::Downloaded), g_timeout);
    QVERIFY(node.fileData()->localFileExists());
    QTRY_VERIFY_WITH_TIMEOUT(states.count() >= 2, g_timeout);

    // Set only after the first node's downloads are complete, since a held download would not
    // reach Downloaded.
    m_test->ferrel->setDownloadOutcome(Ferrel::Outcome::Hold);
    TessaryFile held(&m_test->account, fileRow(18, "e.txt"));
    storedFile("e", "e");
    held.setFileData(record("e"));
    QVERIFY(held.startDownload());
    // Pausing, resuming and cancelling change the record's state before they return:
    // DownloadPaused, Downloading, then Remote, as if the download had not been started.
    QVERIFY(held.pauseDownload(true));
    QCOMPARE(held.fileData()->fileState(), int(FileTransferState::DownloadPaused));
    QVERIFY(held.pauseDownload(false));
    QCOMPARE(held.fileData()->fileState(), int(FileTransferState::Downloading));
    QVERIFY(held.cancelDownload());
    QCOMPARE(held.fileData()->fileState(), int(FileTransferState::Remote));
    QVERIFY(held.downloadThumbFile() == false);
}

// A result that arrives after its node was destroyed goes nowhere.
void TestTessaryFile::lateResultAfterNodeIsGone()
{
    m_test->ferrel->setUploadOutcome(Ferrel::Outcome::Hold);
    // Allocated on the heap so that it can be destroyed while its work is still pending.
    auto* node = new TessaryFile(&m_test->account, fileRow(19, "l.txt"));
    node->setFileData(record("late", writeFile(m_test->dir.filePath("l.txt"), "l")));
    QVERIFY(node->startUpload());
    storedFile("late-dup", "x");
    // The upload of "late" goes on although the node now has another record, so at deletion two
    // operations are open: a held upload and a copy.
    node->setFileData(record("late-dup"));
    node->duplicateFile();
    delete node;
    // Deleting the node doesn't cancel the transfer: the service still knows the upload and can
    // finish it. The events processed afterwards would expose a callback that still uses the
    // deleted node.
    QVERIFY(m_test->ferrel->finishUpload("late", 1, 0));
    m_test->ferrel->waitForIdle();
    QCoreApplication::processEvents();
    QVERIFY(m_test->ferrel->isStored("late"));
}

void TestTessaryFile::replicaSharesRecords()
{
    TessaryFile node(&m_test->account, fileRow(20, "r.txt"));
    node.setFileData(record("r"));
    node.setFullPath({1, 20});
    node.setSelected(true);
    std::unique_ptr<TessaryNode> replica(node.createReplica());
    auto* copy = qobject_cast<TessaryFile*>(replica.get());
    QVERIFY(copy);
    // The replica holds the same record and thumbnail wrapper, not copies, so a state change shows
    // in both nodes. Selection belongs to one node and is not carried over, while the full path
    // is.
    QCOMPARE(copy->fileData(), node.fileData());
    QCOMPARE(copy->thumbFilePtr(), node.thumbFilePtr());
    QCOMPARE(copy->fullPath(), node.fullPath());
    QVERIFY(!copy->selected());
    QVERIFY(!copy->memoryOnly()); // a duplicate made from it is a real node
}

// The GUI-less main creates only a QCoreApplication, so the tests run without a display. QImage
// works without a GUI application; a QPixmap would not.
QTEST_GUILESS_MAIN(TestTessaryFile)
#include "tst_tessaryfile.moc"
