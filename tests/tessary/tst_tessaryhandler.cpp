// The drive's pages over a real store: each page's first load in both sort
// orders (with more rows than one page of the store), the node set and its
// placement, folder lookup, counts and the delayed count signal.
#include "tessarytestmanager.h"

#include <QPointer>
#include <QSignalSpy>
#include <QTimer>

#include <algorithm>

using namespace TessaryDefine;

namespace {

// A hang guard: a loaded sanitizer run takes seconds for a drive's round trip.
constexpr int g_timeout = 60000;

// The seeded times are offsets from this base, so the expected orders depend on the offsets alone.
constexpr qint64 g_t0 = 1700000000000;

// Used as an index into ManagedDrive::pages(), so the order here has to match the order of that
// list.
enum PageIndex { Recent, MyCloud, Starred, Upload, Trash, Search, Download, Picker, SharedSearch, GlobalSearch };

// Rows are written as brace lists, so the order of the members is part of how the seeds read. The
// defaults describe a plain file that is not starred, not transferring and not deleted.
struct SeedRow
{
    qint64 localId = 0;
    qint64 parent = 0;
    QString name;
    int type = Node_File;
    qint64 update = 0;
    qint64 create = 0;
    bool starred = false;
    int fileState = FileState_Normal;
    bool deleted = false;
    int fileType = File_Doc;
};

// My drive: folders F0 to F2, files R000 to R229; F0 holds A0 to A2, F1
// (starred) holds B0 (starred) and B1. The trash holds folder T0 with T0a,
// and X0, X1. Row 50 is marked deleted. More root rows than one store page.
const QList<SeedRow>& seedRows()
{
    // Built once, on the first call, by a lambda that is run on the spot. Expected lists and
    // stored rows come from this same list and cannot drift apart.
    static const QList<SeedRow> rows = [] {
        QList<SeedRow> list;
        for (int i = 0; i < 3; ++i)
            list.append({10 + i, 1, QStringLiteral("F%1").arg(i), Node_Folder, g_t0 + 1 + i, g_t0, i == 1,
                         FileState_Normal, false, File_Folder});
        // Ids run from 100 to 329. Update times rise with the number and create times fall: R000
        // has offsets 500 and 229000, R229 has 229500 and 0. A page that sorted by the wrong time
        // would show the reverse order. The three padded digits make name order equal number
        // order.
        for (int i = 0; i < 230; ++i) {
            SeedRow row{100 + i, 1, QStringLiteral("R%1").arg(i, 3, 10, QLatin1Char('0')), Node_File,
                        g_t0 + i * 1000 + 500, g_t0 + (229 - i) * 1000};
            // R020 to R024 are starred, R000 to R004 are downloads, R010 to R014 are uploads, and
            // the even numbers are PDFs. The ranges do not overlap, so each list page has its own
            // rows to show.
            row.starred = i >= 20 && i < 25;
            row.fileState = i < 5 ? FileState_Download : (i >= 10 && i < 15 ? FileState_Upload : FileState_Normal);
            row.fileType = i % 2 ? File_Doc : File_Pdf;
            list.append(row);
        }
        // These offsets, 10 to 12, and those of F1's files, 20 and 21, lie below the 500 of R000,
        // so the nested files are the oldest ones on the recent page.
        for (int i = 0; i < 3; ++i)
            list.append({20 + i, 10, QStringLiteral("A%1").arg(i), Node_File, g_t0 + 10 + i, g_t0, i == 1});
        for (int i = 0; i < 2; ++i)
            list.append({30 + i, 11, QStringLiteral("B%1").arg(i), Node_File, g_t0 + 20 + i, g_t0, i == 0});
        list.append({40, 2, QStringLiteral("T0"), Node_Folder, g_t0 + 30, g_t0, false, FileState_Normal, false,
                     File_Folder});
        list.append({41, 40, QStringLiteral("T0a"), Node_File, g_t0 + 31, g_t0});
        list.append({42, 2, QStringLiteral("X0"), Node_File, g_t0 + 32, g_t0});
        list.append({43, 2, QStringLiteral("X1"), Node_File, g_t0 + 33, g_t0});
        // Starred, in download state and directly below the root, this row would appear on several
        // pages if its deleted mark were ignored.
        list.append({50, 1, QStringLiteral("gone"), Node_File, g_t0 + 40, g_t0, true, FileState_Download, true});
        return list;
    }();
    return rows;
}

storage::TessaryInfo storedRow(const SeedRow& seed)
{
    storage::TessaryInfo row;
    row.localId = seed.localId;
    row.localParentId = seed.parent;
    row.nodeId = QStringLiteral("srv-%1").arg(seed.localId);
    row.name = seed.name;
    row.nodeType = seed.type;
    row.fileType = seed.fileType;
    row.updateTime = seed.update;
    row.createTime = seed.create;
    row.starred = seed.starred;
    row.fileState = seed.fileState;
    row.syncState = SyncState_Finished;
    // The deleted mark has no field of its own in the row; it travels in the JSON text.
    if (seed.deleted)
        row.extraJson = R"({"deleted":true})";
    return row;
}

// The special rows go in first because the seeds name 1 and 2 as parents. Call this before the
// drive is started, so that the first load finds the rows.
void seedStore(ManagedDrive& drive)
{
    drive.seedSpecialRows();
    QList<storage::TessaryInfo> rows;
    for (const SeedRow& seed : seedRows())
        rows.append(storedRow(seed));
    // Parents first: a row is stored below a stored parent.
    std::stable_sort(rows.begin(), rows.end(), [](const storage::TessaryInfo& a, const storage::TessaryInfo& b) {
        // False sorts before true, so rows directly below 1 or 2 come first and rows inside
        // folders follow: T0 with parent 2 precedes T0a with parent 40. One split is enough
        // because the seeds nest only one folder deep.
        return (a.localParentId > 2) < (b.localParentId > 2);
    });
    QVERIFY(drive.store().save(rows));
}

// The key is a pointer to a member, such as &SeedRow::update. Equal keys are ordered by id, which
// makes the expected order unique; the descending list is the whole ascending list reversed, so
// ties turn round as well.
QStringList names(QList<SeedRow> rows, bool descending, qint64 SeedRow::*key)
{
    std::sort(rows.begin(), rows.end(), [key](const SeedRow& a, const SeedRow& b) {
        return a.*key != b.*key ? a.*key < b.*key : a.localId < b.localId;
    });
    if (descending)
        std::reverse(rows.begin(), rows.end());
    QStringList list;
    for (const SeedRow& row : rows)
        list.append(row.name);
    return list;
}

// Needs no tie-break, as no two seeds share a name.
QStringList byName(QList<SeedRow> rows, bool descending)
{
    std::sort(rows.begin(), rows.end(), [](const SeedRow& a, const SeedRow& b) { return a.name < b.name; });
    if (descending)
        std::reverse(rows.begin(), rows.end());
    QStringList list;
    for (const SeedRow& row : rows)
        list.append(row.name);
    return list;
}

// Drops the row marked deleted before asking the predicate, so the expectations built on this need
// not mention it.
QList<SeedRow> rowsWhere(const std::function<bool(const SeedRow&)>& keep)
{
    QList<SeedRow> list;
    for (const SeedRow& row : seedRows()) {
        if (!row.deleted && keep(row))
            list.append(row);
    }
    return list;
}

// Lists the root, F0 and F1 by id, which covers the depth of the seeds and leaves out the trash
// with parents 2 and 40.
bool belowRoot(const SeedRow& row)
{
    return row.parent == 1 || row.parent == 10 || row.parent == 11;
}

} // namespace

// Each test builds its own ManagedDrive. start(false) leaves the pages unloaded until init(),
// which gives a test room to look at them or set them up before the first load.
class TestTessaryHandler : public QObject
{
    Q_OBJECT

private slots:
    void emptyStore();
    void firstLoad_data();
    void firstLoad();
    void loadedTrees();
    void ownTreeAppendAndRemove();
    void listPageAppendAndRemove();
    void shownFolderFallsBack();
    void getFolder_data();
    void getFolder();
    void countsAndNames();
    void delayedCountSignal();
    void releaseFromEveryPage();
    void releaseOnlyThePickerCopy();
};

// Before init() no page has a root, shown by the id 0. Loading gives each page its root folder
// although the test has seeded nothing: 2 for the trash, 1 for the others, with the current folder
// at that root and an empty model.
void TestTessaryHandler::emptyStore()
{
    ManagedDrive drive;
    drive.start(false);
    for (TessaryHandler* page : drive.pages())
        QCOMPARE(page->rootLocalId(), 0);
    drive.init();
    for (TessaryHandler* page : drive.pages()) {
        const qint64 root = page->pageType() == Page_Trash ? 2 : 1;
        QCOMPARE(page->rootLocalId(), root);
        QCOMPARE(page->currentLocalId(), root);
        QCOMPARE(page->model()->count(), 0);
        QCOMPARE(page->getNodeByIndex(0), nullptr);
        QCOMPARE(page->getCurrentFolder()->localId(), root);
        QCOMPARE(page->folderPath(), QStringList{QStringLiteral("/")});
        // Only my drive and the trash show the stored rows themselves.
        const bool copy = page->pageType() != Page_MyCloud && page->pageType() != Page_Trash;
        QCOMPARE(page->getCurrentFolder()->memoryOnly(), copy);
    }
}

// The expected lists are computed from the seeds for both directions. Where a page groups its
// rows, each group is sorted by itself and then joined, because reversing the whole list would put
// the files first.
void TestTessaryHandler::firstLoad_data()
{
    QTest::addColumn<int>("page");
    QTest::addColumn<bool>("sortOrder");
    QTest::addColumn<QStringList>("expected");

    for (bool descending : {true, false}) {
        const char* order = descending ? "descending" : "ascending";
        const auto folders = rowsWhere([](const SeedRow& r) { return r.parent == 1 && r.type == Node_Folder; });
        const auto rootFiles = rowsWhere([](const SeedRow& r) { return r.parent == 1 && r.type == Node_File; });
        // Descending this gives F2, F1, F0, then R229 down to R000, 233 rows in all.
        QTest::addRow("my drive, %s", order)
            << int(MyCloud) << descending << byName(folders, descending) + byName(rootFiles, descending);
        // Files at any depth below the root count here, ordered by update time. Descending the
        // list runs from R229 to R000 and ends with B1, B0, A2, A1, A0, 235 rows.
        QTest::addRow("recent, %s", order)
            << int(Recent) << descending
            << names(rowsWhere([](const SeedRow& r) { return belowRoot(r) && r.type == Node_File; }), descending,
                     &SeedRow::update);
        // The starred file in F0, which is not starred, is listed at the
        // root; B0 sits inside the starred F1.
        const auto starredFiles = rowsWhere([](const SeedRow& r) { return r.parent == 1 && r.starred && r.type == Node_File; });
        // A1 stays at the end in both directions and does not take part in the name sort;
        // ascending by name it would come before R020. Descending the page reads F1, R024 to R020,
        // A1.
        QTest::addRow("starred, %s", order) << int(Starred) << descending
                                            << QStringList{QStringLiteral("F1")} + byName(starredFiles, descending)
                + QStringList{QStringLiteral("A1")};
        QTest::addRow("download, %s", order)
            << int(Download) << descending
            << byName(rowsWhere([](const SeedRow& r) { return r.fileState == FileState_Download; }), descending);
        // Ordered by create time, which falls as the number rises, so descending starts with R010
        // and ends with R014, the reverse of a descending name order.
        QTest::addRow("upload, %s", order)
            << int(Upload) << descending
            << names(rowsWhere([](const SeedRow& r) { return r.fileState == FileState_Upload; }), descending,
                     &SeedRow::create);
        // Only the top level of the trash is listed: T0, then X1 and X0 when descending. T0a stays
        // inside its folder.
        QTest::addRow("trash, %s", order)
            << int(Trash) << descending
            << byName(rowsWhere([](const SeedRow& r) { return r.parent == 2 && r.type == Node_Folder; }), descending)
                + byName(rowsWhere([](const SeedRow& r) { return r.parent == 2 && r.type == Node_File; }),
                         descending);
        QTest::addRow("folder picker, %s", order) << int(Picker) << descending << byName(folders, descending);
    }
    // Before any search the search pages list nothing.
    QTest::addRow("search, descending") << int(Search) << true << QStringList();
    QTest::addRow("shared search, descending") << int(SharedSearch) << true << QStringList();
    QTest::addRow("global search, descending") << int(GlobalSearch) << true << QStringList();
    QTest::addRow("search, ascending") << int(Search) << false << QStringList();
}

// The sort order is set between start(false) and init(), so it is the first load itself that has
// to honour it, across more than one store page of rows.
void TestTessaryHandler::firstLoad()
{
    QFETCH(int, page);
    QFETCH(bool, sortOrder);
    QFETCH(QStringList, expected);

    ManagedDrive drive;
    seedStore(drive);
    drive.start(false);
    TessaryHandler* handler = drive.pages().at(page);
    QSignalSpy orderChanged(handler, &TessaryHandler::sortOrderChanged);
    handler->setSortOrder(sortOrder);
    // Descending is the initial order, so setting true changes nothing and must not signal.
    QCOMPARE(orderChanged.count(), sortOrder ? 0 : 1);
    drive.init();

    QCOMPARE(modelNames(handler->model()), expected);
    QCOMPARE(handler->model()->count(), int(expected.size()));
    for (TessaryHandler* any : drive.pages())
        QCOMPARE(any->getNode(50), nullptr);
}

// A full path lists the ids from the page's root down to the node itself. Unlike a folder's
// getNode(), a page's getNode() also finds nested nodes, here 20 inside F0.
void TestTessaryHandler::loadedTrees()
{
    ManagedDrive drive;
    seedStore(drive);
    drive.start();
    TessaryHandler* myCloud = drive.manager->getMyCloudHandler();
    TessaryHandler* picker = drive.manager->getSelectPathHandler();
    TessaryHandler* trash = drive.manager->getTrashHandler();

    QCOMPARE(myCloud->getNode(20)->fullPath(), (QList<qint64>{1, 10, 20}));
    QCOMPARE(myCloud->getNode(10)->fullPath(), (QList<qint64>{1, 10}));
    QCOMPARE(trash->getNode(41)->fullPath(), (QList<qint64>{2, 40, 41}));
    auto* f0 = qobject_cast<TessaryFolder*>(myCloud->getNode(10));
    QVERIFY(f0);
    QCOMPARE(f0->childCount(), 3);
    QCOMPARE(f0->size(), 3);
    QVERIFY(qobject_cast<TessaryFile*>(myCloud->getNode(20)));
    // Its child count was saved with the folder.
    QCOMPARE(drive.storedRow(10).size, 3);

    // List pages share the my-drive objects; the picker builds copies.
    QCOMPARE(drive.manager->getRecentHandler()->getNode(120), myCloud->getNode(120));
    QCOMPARE(drive.manager->getStarredHandler()->getNode(11), myCloud->getNode(11));
    QVERIFY(picker->getNode(11));
    QVERIFY(picker->getNode(11) != myCloud->getNode(11));
    QVERIFY(picker->getNode(11)->memoryOnly());
    // The picker's tree holds folders only, so file 120 is missing there while my drive and the
    // recent page both have it.
    QCOMPARE(picker->getNode(120), nullptr);
    QVERIFY(!myCloud->getNode(11)->memoryOnly());
}

void TestTessaryHandler::ownTreeAppendAndRemove()
{
    ManagedDrive drive;
    seedStore(drive);
    drive.start();
    TessaryHandler* myCloud = drive.manager->getMyCloudHandler();
    QSignalSpy counted(myCloud, &TessaryHandler::nodeCountChanged);

    storage::TessaryInfo row;
    row.localId = 900;
    row.localParentId = 10;
    row.name = QStringLiteral("new in F0");
    row.nodeType = Node_File;
    auto* file = new TessaryFile(drive.account(), row);
    // The path agrees with the parent id in the row: root, F0, then the file itself.
    file->setFullPath({1, 10, 900});
    myCloud->appendNodes({file});
    auto* f0 = qobject_cast<TessaryFolder*>(myCloud->getNode(10));
    QCOMPARE(myCloud->getNode(900), file);
    // F0 already holds 20, 21 and 22 at indexes 0 to 2, so the new file lands behind them at 3.
    QCOMPARE(f0->getIndexByLocalId(900), 3);
    QCOMPARE(f0->size(), 4);
    QCOMPARE(counted.count(), 1);
    // Once is enough.
    myCloud->appendNodes({file});
    QCOMPARE(f0->childCount(), 4);

    // Into the folder shown: through the model, where the sort puts it.
    storage::TessaryInfo top = row;
    top.localId = 901;
    top.localParentId = 1;
    top.name = QStringLiteral("S0");
    auto* shown = new TessaryFile(drive.account(), top);
    shown->setFullPath({1, 901});
    QSignalSpy inserted(myCloud->model(), &QAbstractItemModel::rowsInserted);
    myCloud->appendNodes({shown});
    QCOMPARE(inserted.count(), 1);
    // The page sorts descending by default: F2, F1 and F0 take indexes 0 to 2, and "S0" sorts
    // ahead of "R229", which makes it the first file.
    QCOMPARE(myCloud->model()->getIndexByLocalId(901), 3);

    // Watches the object through the delayed deletion, when the raw pointer may no longer be read.
    QPointer<TessaryNode> watch(file);
    QVERIFY(myCloud->removeNode(900, true));
    // Released: gone from the page at once, deleted by the event loop.
    QCOMPARE(myCloud->getNode(900), nullptr);
    QTRY_VERIFY_WITH_TIMEOUT(watch.isNull(), g_timeout);
    QCOMPARE(f0->childCount(), 3);
    // The id is already unknown although the first call has only just released the node, so a
    // second removal reports false.
    QVERIFY(!myCloud->removeNode(900, true));
    // With false the page only lets go of the node. The object passes back to the test, which
    // deletes it at the end.
    QVERIFY(myCloud->removeNode(901, false));
    QCOMPARE(myCloud->model()->getIndexByLocalId(901), -1);
    delete shown;
}

// The list pages show objects that belong to my drive, so the removals here pass false and my
// drive keeps its nodes.
void TestTessaryHandler::listPageAppendAndRemove()
{
    ManagedDrive drive;
    seedStore(drive);
    drive.start();
    TessaryHandler* myCloud = drive.manager->getMyCloudHandler();
    TessaryHandler* recent = drive.manager->getRecentHandler();
    TessaryHandler* starred = drive.manager->getStarredHandler();

    // The recent page lists files only, each once; a known file re-sorts.
    const int listed = recent->model()->count();
    recent->appendNodes({myCloud->getNode(10)});
    QCOMPARE(recent->model()->count(), listed);
    QCOMPARE(recent->getNode(10), nullptr);
    // The file is already listed, so the spy expects one model reset for the new sort and an
    // unchanged row count.
    QSignalSpy reset(recent->model(), &QAbstractItemModel::modelReset);
    recent->appendNodes({myCloud->getNode(120)});
    QCOMPARE(recent->model()->count(), listed);
    QCOMPARE(reset.count(), 1);

    // A folder given to appendToRecentHandler lists the files inside.
    recent->removeNode(20, false);
    recent->removeNode(21, false);
    // Taking a file off the page does not clear the mark on the node itself.
    QVERIFY(myCloud->getNode(20)->recent());
    QCOMPARE(recent->model()->count(), listed - 2);
    // Called on my drive, but the rows arrive on the recent page. Of F0's three files, 22 is still
    // listed, so only 20 and 21 are added and the old count returns.
    myCloud->appendToRecentHandler(myCloud->getNode(10));
    QCOMPARE(recent->model()->count(), listed);

    // Removing a folder the starred page does not list takes out its
    // starred children instead.
    QVERIFY(starred->getNode(21));
    // F0 is not starred and has no row here, but its starred file A1 does. Afterwards A1 is gone
    // from this page and still present on my drive.
    starred->removeNodes({myCloud->getNode(10)}, false);
    QCOMPARE(starred->getNode(21), nullptr);
    QCOMPARE(childNamed(starred->model(), QStringLiteral("A1")), nullptr);
    QVERIFY(myCloud->getNode(21));
}

void TestTessaryHandler::shownFolderFallsBack()
{
    ManagedDrive drive;
    seedStore(drive);
    drive.start();
    TessaryHandler* trash = drive.manager->getTrashHandler();
    auto* t0 = qobject_cast<TessaryFolder*>(trash->getNode(40));
    QVERIFY(t0);
    // The spies are created after this call, so the move into T0 is not counted, only the way
    // back.
    trash->model()->setCurrentFolder(t0);
    QSignalSpy pathChanged(trash, &TessaryHandler::folderPathChanged);
    QSignalSpy idChanged(trash, &TessaryHandler::currentLocalIdChanged);

    // Removing the folder that is shown must move the page up to the trash root, with one signal
    // for the path and one for the id. The object survives because of the false and is deleted by
    // the test.
    QVERIFY(trash->removeNode(40, false));
    QCOMPARE(trash->getCurrentFolder()->localId(), 2);
    QCOMPARE(trash->currentLocalId(), 2);
    QCOMPARE(pathChanged.count(), 1);
    QCOMPARE(idChanged.count(), 1);
    QCOMPARE(trash->model()->getIndexByLocalId(40), -1);
    delete t0;
}

// The path ends with the node itself and the answer is the folder that holds it: {1, 10, 20} walks
// from the root into F0 and returns 10. The root alone stands for itself.
void TestTessaryHandler::getFolder_data()
{
    QTest::addColumn<QList<qint64>>("path");
    QTest::addColumn<qint64>("expected"); // 0: none

    QTest::newRow("empty") << QList<qint64>{} << qint64(0);
    QTest::newRow("the root") << QList<qint64>{1} << qint64(1);
    QTest::newRow("another single id") << QList<qint64>{10} << qint64(0);
    QTest::newRow("a root child") << QList<qint64>{1, 10} << qint64(1);
    // With two ids the root is returned whatever they are, so the ids are not checked at this
    // length.
    QTest::newRow("two ids, unknown") << QList<qint64>{7, 8} << qint64(1);
    QTest::newRow("in F0") << QList<qint64>{1, 10, 20} << qint64(10);
    // The folder holding 99 would have to be 20, but that is a file, so there is no answer.
    QTest::newRow("below a file") << QList<qint64>{1, 10, 20, 99} << qint64(0);
    QTest::newRow("unknown step") << QList<qint64>{1, 77, 20} << qint64(0);
}

void TestTessaryHandler::getFolder()
{
    QFETCH(QList<qint64>, path);
    QFETCH(qint64, expected);
    ManagedDrive drive;
    seedStore(drive);
    drive.start();
    TessaryFolder* folder = drive.manager->getMyCloudHandler()->getFolder(path);
    // No folder is mapped to 0, the value the data rows use for none.
    QCOMPARE(folder ? folder->localId() : 0, expected);
}

// There are 115 PDFs, the even numbers from 0 to 228. Type 0 counts files of either type: 230 at
// the root, 3 in F0, 2 in F1 and the row marked deleted, 236 in all; folders and the files in the
// trash are not part of that sum.
void TestTessaryHandler::countsAndNames()
{
    ManagedDrive drive;
    seedStore(drive);
    drive.start(false);
    TessaryHandler* myCloud = drive.manager->getMyCloudHandler();
    // Before loading: the store answers anyway.
    QCOMPARE(myCloud->fileCountFromType(File_Pdf), 115);
    drive.init();
    QCOMPARE(myCloud->fileCountFromType(File_Pdf), 115);
    // The store counts rows; the one marked deleted is still stored.
    QCOMPARE(myCloud->fileCountFromType(0), 230 + 3 + 2 + 1);
    // The root contributes an empty name, the unknown 77 is skipped without a gap, and the walk
    // still goes on to A0.
    QCOMPARE(myCloud->getFullPathName({1, 10, 77, 20}),
             (QStringList{QString(), QStringLiteral("F0"), QStringLiteral("A0")}));
    QCOMPARE(myCloud->getNodeByIndex(0)->name(), QStringLiteral("F2"));
    QCOMPARE(myCloud->getNodeByIndex(-1), nullptr);
    // The root shows 3 folders and 230 files, so 232 is the last valid index and 233 the first one
    // past the end.
    QCOMPARE(myCloud->getNodeByIndex(233), nullptr);
    QCOMPARE(myCloud->allSelectedIds(), QList<qint64>());
    QVERIFY(!myCloud->selectNodeHasTrash());
    QVERIFY(!myCloud->selectNodeHasHybrid());
}

// The signal must not come from inside the call: the count is still 0 right after it, and one
// signal arrives once the event loop runs.
void TestTessaryHandler::delayedCountSignal()
{
    ManagedDrive drive;
    drive.start();
    TessaryHandler* page = drive.manager->getTrashHandler();
    QSignalSpy counted(page, &TessaryHandler::nodeCountChanged);
    page->emitNodeCountChangedLater();
    QCOMPARE(counted.count(), 0);
    QVERIFY(counted.wait(g_timeout));
    QCOMPARE(counted.count(), 1);

    // A page that goes first takes its pending signal with it.
    drive.manager->getMyCloudHandler()->emitNodeCountChangedLater();
    delete drive.manager;
    // The drive must not keep a pointer to the manager deleted here.
    drive.manager = nullptr;
    // A timer started now, for longer than the page's delay, expires after
    // the page's would have: had that one outlived the page, it would have
    // fired by then.
    QTimer after;
    after.setSingleShot(true);
    QSignalSpy expired(&after, &QTimer::timeout);
    after.start(60);
    // There is no signal left to count. The wait keeps the event loop turning, so a leftover timer
    // would get its chance to run on the deleted page.
    QVERIFY(expired.wait(g_timeout));
}

// One releaseNode() call on my drive has to reach each place that refers to F0 or its files: both
// trees, the starred list, the selection and the queued update. Each has to let go at once, since
// the objects themselves are deleted only later by the event loop.
void TestTessaryHandler::releaseFromEveryPage()
{
    ManagedDrive drive;
    seedStore(drive);
    drive.start();
    TessaryHandler* myCloud = drive.manager->getMyCloudHandler();
    TessaryHandler* starred = drive.manager->getStarredHandler();
    TessaryHandler* picker = drive.manager->getSelectPathHandler();
    TessarySelectModel* selection = drive.manager->getSharedSelectedModel();
    auto* f0 = qobject_cast<TessaryFolder*>(myCloud->getNode(10));
    auto* a1 = myCloud->getNode(21);
    // The picker has its own object for the same id, so releasing F0 has to find this copy by id
    // and not by pointer.
    auto* f0Copy = qobject_cast<TessaryFolder*>(picker->getNode(10));
    QVERIFY(f0 && a1 && f0Copy && f0Copy != f0);
    QCOMPARE(starred->getNode(21), a1);

    // F0 is shown on my drive and in the picker, A1 is selected and queued
    // for an update.
    myCloud->model()->setCurrentFolder(f0);
    picker->model()->setCurrentFolder(f0Copy);
    a1->setSelected(true);
    // The selection model is told separately, after the node's own flag has been set.
    selection->nodeSelectChanged(a1);
    QCOMPARE(selection->selectedCount(), 1);
    myCloud->updateNode(a1);
    QSignalSpy myCloudMoved(myCloud, &TessaryHandler::folderPathChanged);
    QSignalSpy pickerMoved(picker, &TessaryHandler::folderPathChanged);

    // Covers the folder, two of its files and the picker's copy, so the wait below shows that the
    // children and the copy are deleted along with the folder.
    QList<QPointer<TessaryNode>> watched{f0, a1, f0Copy, myCloud->getNode(20)};
    // No event loop runs between this call and the second release further down, so f0 still points
    // to a live object when it is passed again.
    myCloud->releaseNode(f0);

    // Every page let go at once: shown folders moved up to the root.
    QCOMPARE(myCloud->getCurrentFolder()->localId(), 1);
    QCOMPARE(myCloud->currentLocalId(), 1);
    QCOMPARE(myCloudMoved.count(), 1);
    QCOMPARE(picker->getCurrentFolder()->localId(), 1);
    QCOMPARE(pickerMoved.count(), 1);
    // F0 and its three files, looked up on each page, so a list page that kept a stale entry would
    // be noticed.
    for (qint64 id : {10, 20, 21, 22}) {
        for (TessaryHandler* page : drive.pages())
            QCOMPARE(page->getNode(id), nullptr);
    }
    QCOMPARE(myCloud->model()->getIndexByLocalId(10), -1);
    QCOMPARE(picker->model()->getIndexByLocalId(10), -1);
    QCOMPARE(childNamed(starred->model(), QStringLiteral("A1")), nullptr);
    QCOMPARE(selection->selectedCount(), 0);
    QCOMPARE(selection->count(), 0);
    // Releasing again (or a root) changes nothing.
    myCloud->releaseNodes({f0, myCloud->getCurrentFolder(), nullptr});

    for (const QPointer<TessaryNode>& node : std::as_const(watched))
        QTRY_VERIFY_WITH_TIMEOUT(node.isNull(), g_timeout);
    // The pages still work over what stays (under ASan: nothing freed is read).
    QCOMPARE(myCloud->model()->count(), 232);
    // F1 and R020 to R024 remain, 6 rows; A1 went with its folder. My drive is down to 2 folders
    // and 230 files.
    QCOMPARE(starred->model()->count(), 6);
    QVERIFY(myCloud->getNode(11));
    // Releasing frees the objects in memory and leaves the row in the store.
    QVERIFY(drive.storedRow(10).localId == 10);
}

// The counterpart of releaseNode(): removeNode() with true on the picker takes away that page's
// copy alone.
void TestTessaryHandler::releaseOnlyThePickerCopy()
{
    ManagedDrive drive;
    seedStore(drive);
    drive.start();
    TessaryHandler* myCloud = drive.manager->getMyCloudHandler();
    TessaryHandler* picker = drive.manager->getSelectPathHandler();
    TessaryNode* f1 = myCloud->getNode(11);
    QPointer<TessaryNode> copy = picker->getNode(11);
    QVERIFY(copy && copy != f1);

    QVERIFY(picker->removeNode(11, true));
    QCOMPARE(picker->getNode(11), nullptr);
    QCOMPARE(myCloud->getNode(11), f1);
    QTRY_VERIFY_WITH_TIMEOUT(copy.isNull(), g_timeout);
    // Read only after the copy is gone, so my drive's object is shown to outlive it.
    QCOMPARE(f1->name(), QStringLiteral("F1"));
}

QTEST_GUILESS_MAIN(TestTessaryHandler)
#include "tst_tessaryhandler.moc"
