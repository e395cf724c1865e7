// The user's operations on nodes end to end, over the local drive server
// and a real store: the creation checks, duplicates and their names,
// renames, moves of one node and of a selection, stars, changes made while
// a node's create is unanswered, and files imported from chat messages.
#include "tessarytesttree.h"

#include "fileitem.h"
#include "filedefines.h"

#include <QFileInfo>
#include <QPointer>
#include <QSignalSpy>
#include <QUrl>

using namespace TessaryDefine;

namespace {

// Upper bound in milliseconds for each wait on the server or the event loop. The QTRY macros
// return as soon as their condition holds, so a generous value slows down failing runs alone.
constexpr int g_timeout = 60000;

// My drive: Docs (d1.txt inside), Pics (starred), report.pdf, a.tar.gz,
// notes, photo.png (starred), broken.txt (no file record), and folders
// L1 to L8 nested nine deep counting the root.
QList<TreeNode> tree()
{
    // Fields are local id, parent's local id, name, type, starred, and last the flag for a missing
    // file record; rows that stop early are plain files. Id 1 is the root of my drive. The tests
    // use these ids as literals, so renumbering a row means changing them too.
    QList<TreeNode> nodes{
        {10, 1, "Docs", Node_Folder},
        {11, 1, "Pics", Node_Folder, true},
        {20, 1, "report.pdf"},
        {21, 1, "a.tar.gz"},
        {22, 1, "notes"},
        {23, 1, "photo.png", Node_File, true},
        {24, 1, "broken.txt", Node_File, false, true},
        {30, 10, "d1.txt"},
    };
    // L1 gets id 40 under the root; from there each id's parent is the id before it: L2 is 41 in
    // 40, L8 is 47 in 46. The path of L8 is therefore 1, 40, 41 and on to 47, nine elements, which
    // the depth tests rely on.
    for (int level = 1; level <= 8; ++level)
        nodes.append({39 + level, level == 1 ? 1 : 38 + level, QStringLiteral("L%1").arg(level), Node_Folder});
    return nodes;
}

// Takes null as "not yet", so a wait can poll it with a lookup that finds nothing at first. Both
// states are needed: a renamed node is known to the server and still has a change on its way in
// its detailed state.
bool finished(const TessaryNode* node)
{
    return node && node->syncState() == SyncState_Finished && node->detailedState() == DetailedState_Normal;
}

// Keeps the order and the repeats of the signals, so a comparison also catches an error reported
// twice or too early.
QList<qint64> errorsOf(const QSignalSpy& spy)
{
    QList<qint64> codes;
    for (const QList<QVariant>& call : spy)
        codes.append(call.at(0).toLongLong());
    return codes;
}

// Describes an uploaded chat file without writing its bytes: an import succeeds if the test also
// puts a file named fileId into the file service's folder. The format comes from the name, "a.png"
// giving "png".
FileItemPtr chatFile(const QString& fileId, const QString& name)
{
    FileItemPtr item(new FileItem(1));
    FileDataPtr source(new FileData);
    source->setFileId(fileId);
    source->setFileName(name);
    source->setSize(12);
    source->setFormat(QFileInfo(name).suffix());
    item->setSourceFile(source);
    return item;
}

} // namespace

// QtTest runs init() and cleanup() around each data row, so a row never sees the nodes, rows or
// request counts left by another. Tests that need a different seed or an empty id pool build a
// ManagedDrive of their own and leave m_drive alone.
class TestTessaryOperations : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void createChecks_data();
    void createChecks();
    void folderAndMoveChecks_data();
    void folderAndMoveChecks();
    void serverRefusesWhatPassedLocally();
    void uploadTakesIdsOncePerBatch();
    void duplicateNaming_data();
    void duplicateNaming();
    void duplicateNeedsFileRecord();
    void rename();
    void moveSelection();
    void moveFromAListPage();
    void moveFromRecentAfterAnEarlierChange_data();
    void moveFromRecentAfterAnEarlierChange();
    void unstarInsideAStarredFolder();
    void folderMadeOnThePicker_data();
    void folderMadeOnThePicker();
    void moveRefusals_data();
    void moveRefusals();
    void moveAtTheDepthLimit_data();
    void moveAtTheDepthLimit();
    void changesWaitForCreate();
    void star();
    void importChatFiles_data();
    void importChatFiles();
    void importRefusals();

private:
    // Looks the node up through my drive, not through the page under test. Tests pass ids that no
    // seeded node has, such as 0, to get null; qobject_cast passes null through, so the result can
    // go straight into a call as a missing folder.
    TessaryNode* node(qint64 localId) const { return m_drive->manager->getMyCloudHandler()->getNode(localId); }
    TessaryHandler* myCloud() const { return m_drive->manager->getMyCloudHandler(); }

    // Owned by the fixture: made in init(), deleted in cleanup().
    ManagedDrive* m_drive = nullptr;
};

void TestTessaryOperations::init()
{
    m_drive = new ManagedDrive;
    // The rows must be in place before the drive starts, since startListed() brings up a drive
    // that already has this tree.
    seedTree(*m_drive, tree());
    // A stock of node ids, so that creates in these tests do not first have to ask the server for
    // some.
    m_drive->seedPool(40);
    startListed(*m_drive);
    // Changes go out without a batching pause. A test that needs a gap between the local change
    // and its request raises the delay again.
    m_drive->setBatchDelay(0);
}

void TestTessaryOperations::cleanup()
{
    // Runs after a failed check as well, so a test may return early from QVERIFY or QCOMPARE
    // without leaking the drive.
    delete m_drive;
    m_drive = nullptr;
}

void TestTessaryOperations::createChecks_data()
{
    QTest::addColumn<QStringList>("entries");
    QTest::addColumn<qint64>("capacity");
    QTest::addColumn<bool>("result");
    QTest::addColumn<QList<qint64>>("errors");
    QTest::addColumn<int>("uploaded");

    // 1048576 bytes; with 95 of them used, the two 20-byte files of a row fit easily.
    const qint64 plenty = 1 << 20;
    // An empty entry is reported and passed over, and the rest of the batch still uploads with a
    // true result.
    QTest::newRow("empty path among files") << QStringList{"one", "", "two"} << plenty << true
                                            << QList<qint64>{ErrorCode_PathIsEmpty} << 2;
    // A path that names no file refuses the whole batch: "one" and "two" exist, yet neither is
    // uploaded.
    QTest::newRow("missing file") << QStringList{"one", "missing", "two"} << plenty << false
                                  << QList<qint64>{ErrorCode_FileNotExist} << 0;
    // 100 bytes with 95 used: a 20-byte file does not fit.
    QTest::newRow("over quota") << QStringList{"one"} << qint64(100) << false
                                << QList<qint64>{ErrorCode_NotEnoughSpace} << 0;
    // Until the server reports a quota nothing is refused for space.
    QTest::newRow("quota unknown") << QStringList{"one"} << qint64(0) << true << QList<qint64>{} << 1;
}

void TestTessaryOperations::createChecks()
{
    QFETCH(QStringList, entries);
    QFETCH(qint64, capacity);
    QFETCH(bool, result);
    QFETCH(QList<qint64>, errors);
    QFETCH(int, uploaded);

    // Capacity 0 stands for "no quota heard yet", so the used size is 0 with it. Otherwise 95
    // bytes are used, and a capacity of 100 leaves 5 for a 20-byte file.
    m_drive->manager->setCapacity(capacity, capacity == 0 ? 0 : 95);
    QStringList paths;
    for (const QString& entry : entries) {
        // The "missing" entry gets a well-formed path in the same folder, but nothing is written
        // there, so what fails is the file's existence and not the form of its URL.
        const QString path = m_drive->served.test.dir.filePath(entry + QStringLiteral(".txt"));
        if (entry == QLatin1String("missing"))
            paths.append(QUrl::fromLocalFile(path).toString());
        else if (entry.isEmpty())
            paths.append(QString());
        else
            paths.append(QUrl::fromLocalFile(writeFile(path, "twenty bytes of text")).toString());
    }
    // The spy has to exist before the call: the errors are compared right after addFileNodes()
    // returns, with no wait.
    QSignalSpy failures(myCloud(), &TessaryHandler::operationError);
    const int before = myCloud()->model()->count();
    QCOMPARE(myCloud()->addFileNodes(paths), result);
    QCOMPARE(errorsOf(failures), errors);
    QTRY_COMPARE_WITH_TIMEOUT(myCloud()->model()->count(), before + uploaded, g_timeout);
    // Each row that uploads something contains "one", so following that one file to its finished
    // state covers the upload of all such rows.
    if (uploaded > 0) {
        TessaryNode* one = childNamed(myCloud()->model(), QStringLiteral("one.txt"));
        QTRY_VERIFY_WITH_TIMEOUT(finished(one), g_timeout);
    }
}

void TestTessaryOperations::folderAndMoveChecks_data()
{
    QTest::addColumn<qint64>("folder");
    QTest::addColumn<int>("type");
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<bool>("create");
    QTest::addColumn<bool>("move");
    // Codes from both checks in one list, first those of checkCreate() and then those of
    // checkMove().
    QTest::addColumn<QList<qint64>>("errors");

    QTest::newRow("folder in a folder") << qint64(10) << int(Node_Folder) << QStringList{"x"} << true << true
                                        << QList<qint64>{};
    // Both checks refuse the folder and each reports it, hence the same code twice.
    QTest::newRow("folder nine deep") << qint64(47) << int(Node_Folder) << QStringList{"x"} << false << false
                                      << QList<qint64>{ErrorCode_OutOfLevel, ErrorCode_OutOfLevel};
    // The missing name fails the create alone; a move has no name to check.
    QTest::newRow("no name") << qint64(10) << int(Node_Folder) << QStringList{} << false << true
                             << QList<qint64>{ErrorCode_NameIsEmpty};
    // A file needs neither a name here nor a folder above the depth limit, although the target is
    // the nine-element path of L8.
    QTest::newRow("files go anywhere") << qint64(47) << int(Node_File) << QStringList{} << true << true
                                       << QList<qint64>{};
    // Without a target the create is refused silently, with no error code, while the move check
    // lets it through.
    QTest::newRow("no folder") << qint64(0) << int(Node_Folder) << QStringList{"x"} << false << true
                               << QList<qint64>{};
    // A type that is not a folder is treated like a file: neither the depth nor the empty name
    // list stops it.
    QTest::newRow("other types") << qint64(47) << 3 << QStringList{} << true << true << QList<qint64>{};
}

void TestTessaryOperations::folderAndMoveChecks()
{
    QFETCH(qint64, folder);
    QFETCH(int, type);
    QFETCH(QStringList, names);
    QFETCH(bool, create);
    QFETCH(bool, move);
    QFETCH(QList<qint64>, errors);
    auto* target = qobject_cast<TessaryFolder*>(node(folder));
    QSignalSpy failures(myCloud(), &TessaryHandler::operationError);
    // Keep this order. Both calls report into the same spy, and the expected list has the create's
    // errors first.
    QCOMPARE(myCloud()->checkCreate(target, short(type), names), create);
    QCOMPARE(myCloud()->checkMove(target, short(type)), move);
    QCOMPARE(errorsOf(failures), errors);
}

// The server is the last word: a quota the page did not know yet, and a
// folder deeper than the limit, come back as the server's refusals.
void TestTessaryOperations::serverRefusesWhatPassedLocally()
{
    m_drive->server().setFileStore(m_drive->ferrel()->fileServicePath());
    // 995 of 1000 bytes used leaves 5, so the 100-byte file cannot fit. The page is not told
    // through setCapacity(), which is why its own check still passes.
    m_drive->server().setQuota(1000, 995);
    QSignalSpy failures(myCloud(), &TessaryHandler::operationError);
    const QString path = writeFile(m_drive->served.test.dir.filePath("big.txt"), QByteArray(100, 'b'));
    QVERIFY(myCloud()->addFileNodes({QUrl::fromLocalFile(path).toString()}));
    // The refusal comes after the add has already returned true, so it has to be waited for. By
    // the time it is reported the node is gone from the page again, which the next line checks
    // without a wait.
    QTRY_COMPARE_WITH_TIMEOUT(errorsOf(failures), QList<qint64>{ErrorCode_NotEnoughSpace}, g_timeout);
    QVERIFY(!childNamed(myCloud()->model(), QStringLiteral("big.txt")));

    auto* deepest = qobject_cast<TessaryFolder*>(node(47));
    // Makes sure the seed still puts L8 below the limit; with a shallower folder the server would
    // accept the create and the wait for the error would run out.
    QCOMPARE(deepest->fullPath().size(), 9);
    // addFolderNode() accepts this although checkCreate() refuses the same folder, so a caller
    // that wants the early refusal has to run the check itself.
    QVERIFY(myCloud()->addFolderNode(QStringLiteral("too deep"), deepest));
    // The spy still holds the quota error from the first half, so the expected list is both codes
    // in order.
    QTRY_COMPARE_WITH_TIMEOUT(errorsOf(failures), (QList<qint64>{ErrorCode_NotEnoughSpace, ErrorCode_OutOfLevel}),
                              g_timeout);
    // The folder shown ahead of the answer is taken out again after the refusal.
    QTRY_COMPARE_WITH_TIMEOUT(deepest->childCount(), 0, g_timeout);
}

// An empty pool, ids and uploads held back: twenty files ask for ids once.
void TestTessaryOperations::uploadTakesIdsOncePerBatch()
{
    // A drive of its own, because the pool of 40 ids seeded in init() would cover twenty files
    // without a single request.
    ManagedDrive drive;
    drive.seedSpecialRows();
    drive.start();
    // Held uploads stay active, so all twenty can be counted at the same moment below.
    drive.ferrel()->setUploadOutcome(Ferrel::Outcome::Hold);
    // With the id replies (command 311) held, the pool stays empty while the files are added. Code
    // that asked once per file would then show up as several requests.
    drive.server().holdReplies(311);
    TessaryHandler* page = drive.manager->getMyCloudHandler();
    QStringList paths;
    for (int i = 0; i < 20; ++i) {
        const QString path = drive.served.test.dir.filePath(QStringLiteral("f%1.txt").arg(i));
        paths.append(QUrl::fromLocalFile(writeFile(path, "bytes")).toString());
    }
    QVERIFY(page->addFileNodes(paths));
    // The nodes appear and their uploads start although no id has come from the server yet.
    QTRY_COMPARE_WITH_TIMEOUT(page->model()->count(), 20, g_timeout);
    QTRY_COMPARE_WITH_TIMEOUT(drive.ferrel()->activeUploads().size(), 20, g_timeout);
    QCOMPARE(drive.server().requestCount(311), 1);
    const auto asked = requestsOf<parlo::file::CreateDriveIDReq>(drive.server(), 311);
    // One request is not enough by itself: it must also ask for enough ids for the whole batch.
    QVERIFY(asked.first().count() >= 20);
}

// The number goes in front of the last dot, so "a.tar.gz" becomes "a.tar 2.gz", and at the end
// when there is no dot. Names are listed in the order the duplicates are made.
void TestTessaryOperations::duplicateNaming_data()
{
    QTest::addColumn<qint64>("source");
    QTest::addColumn<QStringList>("names");
    QTest::newRow("suffix") << qint64(20) << QStringList{"report 2.pdf", "report 3.pdf"};
    QTest::newRow("before the last dot") << qint64(21) << QStringList{"a.tar 2.gz", "a.tar 3.gz"};
    QTest::newRow("no dot") << qint64(22) << QStringList{"notes 2", "notes 3"};
}

void TestTessaryOperations::duplicateNaming()
{
    QFETCH(qint64, source);
    QFETCH(QStringList, names);
    auto* file = qobject_cast<TessaryFile*>(node(source));
    QVERIFY(myCloud()->duplicateNode(file));
    QVERIFY(myCloud()->duplicateNode(file));
    // The count is the number the next copy will get. It starts at 2, so two duplicates take 2 and
    // 3 and leave 4.
    QCOMPARE(file->duplicateCount(), qint64(4));
    // A temporary node built from the stored row shows that the count was saved too; otherwise
    // numbering would start over when the drive is loaded from its rows.
    QCOMPARE(TessaryNode(nullptr, m_drive->storedRow(source)).duplicateCount(), qint64(4));
    for (const QString& name : names) {
        // The lookup is repeated on each poll, since the copy may not be in the model yet.
        QTRY_VERIFY_WITH_TIMEOUT(finished(childNamed(myCloud()->model(), name)), g_timeout);
        auto* copy = qobject_cast<TessaryFile*>(childNamed(myCloud()->model(), name));
        // The copy has a file id and stored content of its own and does not share those of the
        // source.
        QVERIFY(copy->fileData()->fileId() != file->fileData()->fileId());
        QVERIFY(m_drive->ferrel()->isStored(copy->fileData()->fileId()));
        // A copy starts its own numbering at 2 and does not take over the source's count of 4.
        QCOMPARE(copy->duplicateCount(), qint64(2));
        QCOMPARE(serverName(*m_drive, copy->nodeId()), name);
        QCOMPARE(m_drive->storedRow(copy->localId()).name, name);
    }
    QVERIFY(!myCloud()->duplicateNode(nullptr));
}

// A file whose content never opened has no file record to copy.
void TestTessaryOperations::duplicateNeedsFileRecord()
{
    auto* broken = qobject_cast<TessaryFile*>(node(24));
    QVERIFY(broken && !broken->fileData());
    const int before = myCloud()->model()->count();
    QVERIFY(!myCloud()->duplicateNode(broken));
    // The refusal must not use up a number, or the next successful copy would skip one.
    QCOMPARE(broken->duplicateCount(), qint64(2));
    QCOMPARE(myCloud()->model()->count(), before);

    // Renamed all the same, without a record to rename.
    QVERIFY(myCloud()->renameNode(24, QStringLiteral("fixed.txt")));
    QCOMPARE(broken->name(), QStringLiteral("fixed.txt"));
}

void TestTessaryOperations::rename()
{
    // Refused in turn: the name it already has, that name behind a slash, and an id no node has.
    QVERIFY(!myCloud()->renameNode(20, QStringLiteral("report.pdf")));
    QVERIFY(!myCloud()->renameNode(20, QStringLiteral("/report.pdf")));
    QVERIFY(!myCloud()->renameNode(999, QStringLiteral("x")));

    // A file keeps its kind.
    QVERIFY(!myCloud()->renameNode(20, QStringLiteral("summary.docx")));
    auto* report = qobject_cast<TessaryFile*>(node(20));
    // The file record, the stored row and the Updating state are checked at once, as the rename
    // applies locally before the server has it. Only the server's name needs a wait.
    QVERIFY(myCloud()->renameNode(20, QStringLiteral("summary.pdf")));
    QCOMPARE(report->fileData()->fileName(), QStringLiteral("summary.pdf"));
    QCOMPARE(report->detailedState(), qint64(DetailedState_Updating));
    QCOMPARE(m_drive->storedRow(20).name, QStringLiteral("summary.pdf"));
    QTRY_COMPARE_WITH_TIMEOUT(serverName(*m_drive, seededId(20)), QStringLiteral("summary.pdf"), g_timeout);
    // The refused renames sent nothing.
    QCOMPARE(m_drive->server().requestCount(316), 1);

    QVERIFY(myCloud()->renameNode(10, QStringLiteral("Papers")));
    // The picker keeps a folder node of its own, and it has the new name as soon as renameNode()
    // returns.
    QCOMPARE(m_drive->manager->getSelectPathHandler()->getNode(10)->name(), QStringLiteral("Papers"));
    QTRY_COMPARE_WITH_TIMEOUT(serverName(*m_drive, seededId(10)), QStringLiteral("Papers"), g_timeout);
}

void TestTessaryOperations::moveSelection()
{
    auto* docs = qobject_cast<TessaryFolder*>(node(10));
    myCloud()->selectItem(20, true);
    myCloud()->selectItem(21, true);
    // d1.txt already lies in Docs, the target, so it is left out of the move: three nodes are
    // selected, two are moved and reported.
    myCloud()->selectItem(30, true);
    QSignalSpy moved(myCloud(), &TessaryHandler::moveNodesSucess);
    QVERIFY(myCloud()->moveSelectNodes(docs));

    QCOMPARE(moved.count(), 1);
    // The signal carries the number of nodes moved, the name of the first one, and the full path
    // of the target folder.
    QCOMPARE(moved.first().at(0).toLongLong(), qint64(2));
    QCOMPARE(moved.first().at(1).toString(), QStringLiteral("report.pdf"));
    QCOMPARE(moved.first().at(2).value<QList<qint64>>(), (QList<qint64>{1, 10}));
    // The selection travels as one request naming both nodes, not as one request per node.
    const auto requests = requestsOf<parlo::file::MoveDriveNodesReq>(m_drive->server(), 314);
    QCOMPARE(requests.size(), 1);
    QCOMPARE(idsOf(requests.first().node_ids()), (QStringList{seededId(20), seededId(21)}));
    QCOMPARE(QString::fromStdString(requests.first().target_id()), seededId(10));
    QCOMPARE(serverParent(*m_drive, seededId(21)), seededId(10));

    QVERIFY(!childNamed(myCloud()->model(), QStringLiteral("report.pdf")));
    // The node object itself changes folders, so pointers held to it stay good; its path is
    // rebuilt and its selection cleared.
    QCOMPARE(docs->getNode(20), node(20));
    QCOMPARE(node(20)->fullPath(), (QList<qint64>{1, 10, 20}));
    QVERIFY(!node(20)->selected());
    QCOMPARE(m_drive->storedRow(21).localParentId, qint64(10));

    // A folder's picker copy follows it.
    QVERIFY(myCloud()->moveNode(node(11), docs));
    // The picker has its own node for Pics. It must now lie in the picker's own copy of Docs and
    // no longer be listed at the top, where index -1 means not found.
    TessaryHandler* picker = m_drive->manager->getSelectPathHandler();
    TessaryNode* copy = picker->getNode(11);
    QVERIFY(copy && copy != node(11));
    QCOMPARE(copy->fullPath(), (QList<qint64>{1, 10, 11}));
    QCOMPARE(qobject_cast<TessaryFolder*>(picker->getNode(10))->getNode(11), copy);
    QCOMPARE(picker->model()->getIndexByLocalId(11), -1);
}

// The move lands in the my-drive tree whichever page asked.
void TestTessaryOperations::moveFromAListPage()
{
    TessaryHandler* starred = m_drive->manager->getStarredHandler();
    TessaryNode* photo = starred->getNode(23);
    // The page that was asked reports the move, not my drive's page.
    QSignalSpy moved(starred, &TessaryHandler::moveNodesSucess);
    QVERIFY(starred->moveNode(photo, qobject_cast<TessaryFolder*>(node(10))));
    QCOMPARE(moved.count(), 1);
    // The starred page and my drive share one node object, so the move shows on both, and the star
    // page still lists it afterwards.
    QCOMPARE(node(23), photo);
    QCOMPARE(qobject_cast<TessaryFolder*>(node(10))->getNode(23), photo);
    QVERIFY(!childNamed(myCloud()->model(), QStringLiteral("photo.png")));
    QCOMPARE(starred->getNode(23), photo);
    QCOMPARE(serverParent(*m_drive, seededId(23)), seededId(10));
}

// The node's previous path is stale after an earlier move or an undone
// delete: the move takes it out of the folder that holds it now.
void TestTessaryOperations::moveFromRecentAfterAnEarlierChange_data()
{
    QTest::addColumn<bool>("undoneDelete");
    QTest::newRow("after a move") << false;
    QTest::newRow("after an undone delete") << true;
}

void TestTessaryOperations::moveFromRecentAfterAnEarlierChange()
{
    QFETCH(bool, undoneDelete);
    auto* docs = qobject_cast<TessaryFolder*>(node(10));
    auto* pics = qobject_cast<TessaryFolder*>(node(11));
    TessaryNode* report = node(20);
    if (undoneDelete) {
        // Puts the file in Docs first, then deletes and restores it there. Docs is opened for the
        // delete and the page is returned to the top afterwards.
        QVERIFY(myCloud()->moveNode(report, docs));
        myCloud()->setCurrentLocalId(10);
        QVERIFY(myCloud()->deleteNode(report, false));
        myCloud()->undoDelete();
        myCloud()->setPathIndex(0);
        // The restore leaves the trash (id 2) as the previous path, while a plain move leaves the
        // root (id 1). Neither names Docs, which holds the file now, so a removal based on that
        // path would miss it.
        QCOMPARE(report->oldFullPath(), (QList<qint64>{2, 20}));
    } else {
        QVERIFY(myCloud()->moveNode(report, docs));
        QCOMPARE(report->oldFullPath(), (QList<qint64>{1, 20}));
    }
    QCOMPARE(docs->getNode(20), report);
    // The first move must have reached the server, so that the final check on the server's parent
    // tells the second move's effect.
    QTRY_COMPARE_WITH_TIMEOUT(serverParent(*m_drive, seededId(20)), seededId(10), g_timeout);

    TessaryHandler* recent = m_drive->manager->getRecentHandler();
    QCOMPARE(recent->getNode(20), report);
    QVERIFY(recent->moveNode(report, pics));
    // The file must leave Docs in memory and in the stored row alike. For a folder the row's size
    // is its child count: 1 for d1.txt, where a stale entry would give 2.
    QCOMPARE(docs->getNode(20), nullptr);
    QCOMPARE(docs->childCount(), 1);
    QCOMPARE(m_drive->storedRow(10).size, qint64(1));
    QCOMPARE(pics->getNode(20), report);
    QCOMPARE(report->fullPath(), (QList<qint64>{1, 11, 20}));
    QCOMPARE(m_drive->storedRow(20).localParentId, qint64(11));
    QVERIFY(!childNamed(myCloud()->model(), QStringLiteral("report.pdf")));
    QTRY_COMPARE_WITH_TIMEOUT(serverParent(*m_drive, seededId(20)), seededId(11), g_timeout);
}

// A starred folder on the starred page is my drive's own folder: a file
// inside it that leaves the starred page stays in it.
void TestTessaryOperations::unstarInsideAStarredFolder()
{
    ManagedDrive drive;
    // Needs a starred file inside a starred folder, which the shared tree does not have.
    seedTree(drive, {{10, 1, "Starred", Node_Folder, true}, {30, 10, "inside.txt", Node_File, true}});
    startListed(drive);
    TessaryHandler* page = drive.manager->getMyCloudHandler();
    TessaryHandler* starred = drive.manager->getStarredHandler();
    auto* folder = qobject_cast<TessaryFolder*>(page->getNode(10));
    TessaryNode* inside = page->getNode(30);
    QCOMPARE(starred->getNode(30), inside);

    QVERIFY(page->setStarred(inside, false));
    // Leaving the starred page must not detach the node from its folder: both pages use the same
    // object, so the folder's children and its stored count of 1 have to stay as they were.
    QCOMPARE(starred->getNode(30), nullptr);
    QCOMPARE(folder->getNode(30), inside);
    QCOMPARE(folder->childCount(), 1);
    QCOMPARE(drive.storedRow(10).size, qint64(1));
}

// A folder made on the picker is made in my drive, with the picker's copy;
// moves into it go to the server once the server has the folder.
void TestTessaryOperations::folderMadeOnThePicker_data()
{
    QTest::addColumn<qint64>("shown");
    QTest::addColumn<bool>("byMyDrive");
    QTest::newRow("at the top") << qint64(1) << false;
    QTest::newRow("in a folder") << qint64(10) << false;
    QTest::newRow("by my drive, in the picker's folder") << qint64(10) << true;
}

void TestTessaryOperations::folderMadeOnThePicker()
{
    QFETCH(qint64, shown);
    QFETCH(bool, byMyDrive);
    // The create leaves after the moves are made.
    m_drive->setBatchDelay(300);
    TessaryHandler* picker = m_drive->manager->getSelectPathHandler();
    // The folder open on the picker decides where addFolderNode() without a target puts the new
    // one.
    picker->setCurrentLocalId(shown);
    QCOMPARE(picker->getCurrentFolder()->localId(), shown);
    if (byMyDrive)
        QVERIFY(myCloud()->addFolderNode(QStringLiteral("Inbox"), picker->getCurrentFolder()));
    else
        QVERIFY(picker->addFolderNode(QStringLiteral("Inbox")));

    TessaryNode* copy = childNamed(picker->model(), QStringLiteral("Inbox"));
    // The picker's node exists in memory alone; the stored row belongs to the node in my drive.
    QVERIFY(copy && copy->memoryOnly());
    auto* parent = qobject_cast<TessaryFolder*>(node(shown));
    TessaryNode* inbox = nullptr;
    // Searches the folder's children and not the page's model, which does not list them when the
    // parent is not the folder shown.
    for (TessaryNode* child : parent->getNodes()) {
        if (child->name() == QLatin1String("Inbox"))
            inbox = child;
    }
    QVERIFY(inbox && inbox != copy && !inbox->memoryOnly());
    // Both nodes have the same local id, and the page asked decides which one comes back.
    QCOMPARE(node(inbox->localId()), inbox);
    QCOMPARE(picker->getNode(inbox->localId()), copy);
    QCOMPARE(copy->fullPath(), inbox->fullPath());
    if (shown == 1)
        QCOMPARE(childNamed(myCloud()->model(), QStringLiteral("Inbox")), inbox);
    QCOMPARE(m_drive->storedRow(inbox->localId()).localParentId, shown);

    QSignalSpy moved(myCloud(), &TessaryHandler::moveNodesSucess);
    // The target passed is the picker's copy, yet the files must end up in my drive's Inbox, which
    // holds all three after both moves.
    QVERIFY(myCloud()->moveNode(node(20), qobject_cast<TessaryFolder*>(copy)));
    myCloud()->selectItem(21, true);
    myCloud()->selectItem(22, true);
    QVERIFY(myCloud()->moveSelectNodes(qobject_cast<TessaryFolder*>(copy)));
    QCOMPARE(moved.count(), 2);
    QCOMPARE(moved.last().at(0).toLongLong(), qint64(2));
    QCOMPARE(qobject_cast<TessaryFolder*>(inbox)->childCount(), 3);
    QCOMPARE(node(20)->fullPath(), inbox->fullPath() + QList<qint64>{20});

    QTRY_VERIFY_WITH_TIMEOUT(finished(inbox), g_timeout);
    QCOMPARE(serverName(*m_drive, inbox->nodeId()), QStringLiteral("Inbox"));
    QCOMPARE(serverParent(*m_drive, inbox->nodeId()), parent->nodeId());
    for (qint64 id : {20, 21, 22})
        QTRY_COMPARE_WITH_TIMEOUT(serverParent(*m_drive, seededId(id)), inbox->nodeId(), g_timeout);
    // No move went out before the folder's create.
    const QList<DriveServer::Request> sent = m_drive->server().requests();
    // 312 creates a node and 314 moves nodes. The sequence must start with the create, since the
    // server cannot move anything into a folder it does not know. A single 312 also shows that the
    // picker's copy sends no create of its own.
    QList<int> commands;
    for (const DriveServer::Request& request : sent) {
        if (request.command == 312 || request.command == 314)
            commands.append(request.command);
    }
    QVERIFY(commands.size() >= 2);
    QCOMPARE(commands.first(), 312);
    QCOMPARE(commands.count(312), 1);
}

void TestTessaryOperations::moveRefusals_data()
{
    QTest::addColumn<qint64>("source");
    QTest::addColumn<qint64>("target");
    QTest::addColumn<QList<qint64>>("errors");
    // The depth limit is the one refusal here that reports a code; the other rows are refused
    // silently.
    QTest::newRow("into the deepest folder") << qint64(20) << qint64(47) << QList<qint64>{ErrorCode_OutOfLevel};
    QTest::newRow("already there") << qint64(30) << qint64(10) << QList<qint64>{};
    QTest::newRow("into itself") << qint64(10) << qint64(10) << QList<qint64>{};
    // L4 (43) lies inside L1 (40), so this move would cut the branch off from the root.
    QTest::newRow("into its own subtree") << qint64(40) << qint64(43) << QList<qint64>{};
    QTest::newRow("no source") << qint64(0) << qint64(10) << QList<qint64>{};
    QTest::newRow("no target") << qint64(20) << qint64(0) << QList<qint64>{};
}

void TestTessaryOperations::moveRefusals()
{
    QFETCH(qint64, source);
    QFETCH(qint64, target);
    QFETCH(QList<qint64>, errors);
    QSignalSpy failures(myCloud(), &TessaryHandler::operationError);
    QSignalSpy moved(myCloud(), &TessaryHandler::moveNodesSucess);
    TessaryNode* moving = node(source);
    // The path is kept to show that a refused move leaves the node where it was; rows without a
    // source have none to compare.
    const QList<qint64> path = moving ? moving->fullPath() : QList<qint64>();
    QVERIFY(!myCloud()->moveNode(moving, qobject_cast<TessaryFolder*>(node(target))));
    QCOMPARE(errorsOf(failures), errors);
    QCOMPARE(moved.count(), 0);
    if (moving)
        QCOMPARE(moving->fullPath(), path);
    QCOMPARE(m_drive->server().requestCount(314), 0);
}

// L7's path has eight elements, the most a folder that takes sub-folders
// may have; L8's has nine.
void TestTessaryOperations::moveAtTheDepthLimit_data()
{
    QTest::addColumn<qint64>("source");
    QTest::addColumn<qint64>("target");
    QTest::addColumn<bool>("moves");
    QTest::newRow("file into L7") << qint64(20) << qint64(46) << true;
    QTest::newRow("folder into L7") << qint64(11) << qint64(46) << true;
    QTest::newRow("file into L8") << qint64(20) << qint64(47) << false;
    QTest::newRow("folder into L8") << qint64(11) << qint64(47) << false;
}

void TestTessaryOperations::moveAtTheDepthLimit()
{
    QFETCH(qint64, source);
    QFETCH(qint64, target);
    QFETCH(bool, moves);
    auto* folder = qobject_cast<TessaryFolder*>(node(target));
    // Checks the seed before the rule: 8 elements for L7, 9 for L8.
    QCOMPARE(folder->fullPath().size(), moves ? 8 : 9);
    QSignalSpy failures(myCloud(), &TessaryHandler::operationError);
    QSignalSpy moved(myCloud(), &TessaryHandler::moveNodesSucess);
    TessaryNode* moving = node(source);
    const QList<qint64> path = moving->fullPath();

    QCOMPARE(myCloud()->moveNode(moving, folder), moves);
    if (moves) {
        QCOMPARE(moved.count(), 1);
        QCOMPARE(errorsOf(failures), QList<qint64>{});
        // Pics moved into L7 gets a path of 9 elements, the same depth as L8: allowed as a place,
        // though it can take no sub-folders there.
        QCOMPARE(moving->fullPath(), folder->fullPath() + QList<qint64>{source});
        QCOMPARE(folder->getNode(source), moving);
        QTRY_COMPARE_WITH_TIMEOUT(serverParent(*m_drive, seededId(source)), seededId(target), g_timeout);
    } else {
        QCOMPARE(moved.count(), 0);
        QCOMPARE(errorsOf(failures), QList<qint64>{ErrorCode_OutOfLevel});
        QCOMPARE(moving->fullPath(), path);
        QCOMPARE(m_drive->server().requestCount(314), 0);
    }
}

// A node the server does not have yet: its move and its new name follow
// the create's answer, and the move is not reported before it went out.
void TestTessaryOperations::changesWaitForCreate()
{
    // Holding the answer to the create (312) keeps the new folder in its unconfirmed state for as
    // long as the test needs.
    m_drive->server().holdReplies(312);
    QVERIFY(myCloud()->addFolderNode(QStringLiteral("New")));
    TessaryNode* fresh = childNamed(myCloud()->model(), QStringLiteral("New"));
    // The create must have left before the move is made; otherwise the test would not cover a
    // change that overtakes an open request.
    QTRY_COMPARE_WITH_TIMEOUT(m_drive->server().requestCount(312), 1, g_timeout);
    QSignalSpy moved(myCloud(), &TessaryHandler::moveNodesSucess);
    // False here does not mean refused: the folder moves locally at once, as its path below shows,
    // but nothing has been sent or reported.
    QVERIFY(!myCloud()->moveNode(fresh, qobject_cast<TessaryFolder*>(node(10))));
    QVERIFY(myCloud()->renameNode(fresh->localId(), QStringLiteral("Newer")));
    QCOMPARE(fresh->fullPath(), (QList<qint64>{1, 10, fresh->localId()}));
    QCOMPARE(moved.count(), 0);
    QCOMPARE(m_drive->server().requestCount(314), 0);
    QCOMPARE(m_drive->server().requestCount(316), 0);

    QCOMPARE(m_drive->server().releaseReplies(312), 1);
    QTRY_VERIFY_WITH_TIMEOUT(finished(fresh), g_timeout);
    // No wait is needed: the folder counts as finished only after its delayed move has reached the
    // server.
    QCOMPARE(serverParent(*m_drive, fresh->nodeId()), seededId(10));
    QTRY_COMPARE_WITH_TIMEOUT(serverName(*m_drive, fresh->nodeId()), QStringLiteral("Newer"), g_timeout);
    QCOMPARE(m_drive->server().requestCount(314), 1);
}

void TestTessaryOperations::star()
{
    TessaryHandler* starred = m_drive->manager->getStarredHandler();
    TessaryNode* report = node(20);
    QVERIFY(!myCloud()->setStarred(nullptr, true));
    QVERIFY(myCloud()->setStarred(report, true));
    // Setting a star that is already set returns false and must neither list the file twice nor
    // send a request.
    QVERIFY(!myCloud()->setStarred(report, true));
    QCOMPARE(starred->getNode(20), report);
    QCOMPARE(modelNames(starred->model()).count(QStringLiteral("report.pdf")), 1);
    QVERIFY(m_drive->storedRow(20).starred);

    QVERIFY(myCloud()->setStarred(report, false));
    QCOMPARE(starred->getNode(20), nullptr);
    // One update (316) for the star and one for its removal; the null and repeated calls add none.
    QTRY_COMPARE_WITH_TIMEOUT(m_drive->server().requestCount(316), 2, g_timeout);
}

void TestTessaryOperations::importChatFiles_data()
{
    QTest::addColumn<int>("pageType");
    QTest::addColumn<qint64>("folder");
    QTest::newRow("my drive, a folder not shown") << int(Page_MyCloud) << qint64(10);
    // Another page than my drive hears of its import too.
    QTest::newRow("starred") << int(Page_Starred) << qint64(11);
}

void TestTessaryOperations::importChatFiles()
{
    QFETCH(int, pageType);
    QFETCH(qint64, folder);
    TessaryHandler* page = pageType == Page_MyCloud ? myCloud() : m_drive->manager->getStarredHandler();
    // Only chat-a gets content in the file service, so chat-b is the import that must fail.
    writeFile(QDir(m_drive->ferrel()->fileServicePath()).filePath("chat-a"), "a picture");
    QSignalSpy finishedSpy(page, &TessaryHandler::fileItemUploadToCloudFinished);
    FileItemPtr unsent(new FileItem(1));
    // The item without a source file and the null entry are passed over; they appear in neither
    // result.
    const QList<FileItemPtr> files{chatFile("chat-a", "a.png"), chatFile("chat-b", "b.png"), unsent, nullptr};
    const int shown = myCloud()->model()->count();
    QVERIFY(page->fileItemUploadToCloud(files, folder));
    // The target folder is not the one shown, so the visible list must not grow.
    QCOMPARE(myCloud()->model()->count(), shown);

    // One signal for the files that worked, with no names, and one for those that failed, naming
    // each on a line of its own. They are collected in a map keyed by code because their order is
    // not fixed.
    QTRY_COMPARE_WITH_TIMEOUT(finishedSpy.count(), 2, g_timeout);
    QMap<qint64, QString> results;
    for (const QList<QVariant>& call : finishedSpy)
        results.insert(call.at(0).toLongLong(), call.at(1).toString());
    const QMap<qint64, QString> expected{{ErrorCode_NoError, QString()}, {ErrorCode_FileNotExist, "b.png\n"}};
    QCOMPARE(results, expected);

    auto* target = qobject_cast<TessaryFolder*>(node(folder));
    // Docs already held d1.txt and ends with 2 children; Pics was empty and ends with 1.
    QCOMPARE(target->childCount(), folder == 10 ? 2 : 1);
    TessaryNode* imported = nullptr;
    for (TessaryNode* child : target->getNodes()) {
        if (child->name() == QLatin1String("a.png"))
            imported = child;
    }
    QVERIFY(finished(imported));
    QCOMPARE(int(imported->fileType()), int(File_Photos));
    QCOMPARE(serverParent(*m_drive, imported->nodeId()), seededId(folder));
    QCOMPARE(serverName(*m_drive, imported->nodeId()), QStringLiteral("a.png"));
    QCOMPARE(m_drive->storedRow(imported->localId()).localParentId, folder);
    // The failed file must not leave a create request behind.
    QCOMPARE(createRequests(m_drive->server()).size(), 1);
}

void TestTessaryOperations::importRefusals()
{
    const QList<FileItemPtr> files{chatFile("chat-a", "a.png")};
    // Refused in turn: no files, no folder id, an id that belongs to a file (20), and an id no
    // node has.
    QVERIFY(!myCloud()->fileItemUploadToCloud({}, 10));
    QVERIFY(!myCloud()->fileItemUploadToCloud(files, 0));
    QVERIFY(!myCloud()->fileItemUploadToCloud(files, 20));
    QVERIFY(!myCloud()->fileItemUploadToCloud(files, 999));
    // Only messages whose file was never uploaded: nothing to do.
    QVERIFY(myCloud()->fileItemUploadToCloud({chatFile(QString(), "x.png")}, 10));
    QCOMPARE(qobject_cast<TessaryFolder*>(node(10))->childCount(), 1);
}

// Runs on a QCoreApplication: the waits need an event loop but no display.
QTEST_GUILESS_MAIN(TestTessaryOperations)
#include "tst_tessaryoperations.moc"
