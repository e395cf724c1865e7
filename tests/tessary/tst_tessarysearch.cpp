// The search pages end to end over a real store, in a zone with daylight
// saving and with the account's clock stopped: the update-time windows by
// local calendar day, the type filters and locations, literal text, the
// order of the results, and the page root each search lists into.
#include "tessarytestmanager.h"

#include <QDateTime>
#include <QPointer>
#include <QSignalSpy>

using namespace TessaryDefine;

namespace {

// A hang guard: a loaded sanitizer run takes seconds for a drive's round trip.
constexpr int g_timeout = 60000;

// Local time of the zone the test runs in (America/New_York, where
// daylight saving starts on 8 March 2026 at 02:00).
qint64 local(int year, int month, int day, int hour = 0, int minute = 0, int second = 0, int msec = 0)
{
    // A QDateTime built without a zone argument reads the date in the process's own zone, so the
    // values are right only while that zone is New York. g_now below calls this during static
    // initialisation, before main() runs, so the zone has to be in force when the process starts;
    // setting it in a test function would come too late.
    return QDateTime(QDate(year, month, day), QTime(hour, minute, second, msec)).toMSecsSinceEpoch();
}

// Two days after the change to summer time.
const qint64 g_now = local(2026, 3, 10, 10, 0);

// name points at a string literal and dated() looks entries up by it, so a name has to be unique
// in the list.
struct Dated
{
    const char* name;
    qint64 time;
};

// Files at the root, each on one side of a window's edge, newest first.
const QList<Dated>& datedFiles()
{
    // The order is part of the data: dated() cuts runs out of this list, and a descending search
    // has to return such a run as it stands. Most edges come as a pair one millisecond apart, as
    // todayStart and lastNight do. naiveWeek shows the lost hour: 168 hours before midnight of 10
    // March, in summer time, is 23:00 on 2 March in standard time, so 23:30 would slip into a
    // window that has to begin on 3 March.
    static const QList<Dated> files{
        {"future", local(2026, 3, 11, 0, 0, 0, 1)},
        {"tonight", local(2026, 3, 10, 23, 59, 59, 999)},
        {"todayStart", local(2026, 3, 10)},
        {"lastNight", local(2026, 3, 9, 23, 59, 59, 999)},
        {"yesterdayStart", local(2026, 3, 9)},
        {"beforeYesterday", local(2026, 3, 8, 23, 59, 59, 999)},
        {"customStart", local(2026, 3, 7)},
        {"beforeCustom", local(2026, 3, 6, 23, 59, 59, 999)},
        {"week", local(2026, 3, 3)},
        // Inside a window counted as 7 x 24 hours across the change.
        {"naiveWeek", local(2026, 3, 2, 23, 30)},
        {"month", local(2026, 2, 8)},
        {"beforeMonth", local(2026, 2, 7, 23, 59, 59, 999)},
        {"quarter", local(2025, 12, 10)},
        {"beforeQuarter", local(2025, 12, 9, 23, 59, 59, 999)},
        {"ancient", local(2020, 1, 1, 12, 0)},
    };
    return files;
}

// The dated files from first to last, inclusive, newest first.
QStringList dated(const char* first, const char* last)
{
    // An unknown first name, or a last that stands before first, gives an empty list. An unknown
    // last runs on to the end of the table, so a misspelt name shows up as a wrong expectation and
    // not as an error.
    QStringList names;
    bool in = false;
    for (const Dated& file : datedFiles()) {
        in = in || qstrcmp(file.name, first) == 0;
        if (in)
            names.append(QString::fromLatin1(file.name));
        // Tested after the append, which makes last inclusive; with first equal to last the result
        // is that one name.
        if (qstrcmp(file.name, last) == 0)
            break;
    }
    return names;
}

// The list is taken by value, so reversing it in place leaves the caller's list as it was.
QStringList reversed(QStringList names)
{
    std::reverse(names.begin(), names.end());
    return names;
}

// Returns void because QVERIFY leaves a function by a plain return. The special rows go in before
// the others so that parents 1 and 2 exist for them, and the clock is set before start() so that
// the drive never runs on the real time of day.
void startWith(ManagedDrive& drive, const QList<storage::TessaryInfo>& rows)
{
    drive.seedSpecialRows();
    QVERIFY(drive.store().save(rows));
    drive.setClock(g_now);
    drive.start();
}

// A small drive: Docs holds Inner and d.pdf; Other is empty; a.doc and
// p.jpg sit at the root; t.pdf is in the trash. Folders are older than
// the files, so folders-first is not the order of time.
QList<storage::TessaryInfo> smallDrive()
{
    // The offsets fix one order of time, newest first: t.pdf, a.doc, p.jpg, d.pdf, Inner, Other,
    // Docs. A listing with folders first therefore has to move Inner, Other and Docs ahead of
    // newer files, and the expected lists below rest on these offsets.
    const qint64 t = local(2026, 3, 1);
    return {nodeRow(10, 1, QStringLiteral("Docs"), Node_Folder, t),
            nodeRow(11, 1, QStringLiteral("Other"), Node_Folder, t + 1),
            nodeRow(12, 10, QStringLiteral("Inner"), Node_Folder, t + 2),
            nodeRow(20, 10, QStringLiteral("d.pdf"), Node_File, t + 10, File_Pdf),
            nodeRow(21, 1, QStringLiteral("a.doc"), Node_File, t + 12, File_Doc),
            nodeRow(22, 1, QStringLiteral("p.jpg"), Node_File, t + 11, File_Photos),
            nodeRow(23, 2, QStringLiteral("t.pdf"), Node_File, t + 13, File_Pdf)};
}

} // namespace

// Each test function builds its own ManagedDrive, so rows, selections and sort settings do not
// carry over from one function, or from one data row, to the next.
class TestTessarySearch : public QObject
{
    Q_OBJECT

private slots:
    void timeWindows_data();
    void timeWindows();
    void filters_data();
    void filters();
    void literalText_data();
    void literalText();
    void resultsAreSortedFoldersFirst();
    void eachSearchHasItsOwnRoot();
    void resetSearchEmptiesThePage();
    void searchPagesAreIndependent();
    void releasedNodesLeaveTheResults();
};

// previous is a search that runs first on the same page; an empty one means that no earlier search
// takes place. The expected names are runs of the dated table, so a new row at a window's edge
// belongs in that table, between its neighbours in time.
void TestTessarySearch::timeWindows_data()
{
    QTest::addColumn<QVariantMap>("previous");
    QTest::addColumn<QVariantMap>("map");
    QTest::addColumn<bool>("descending");
    QTest::addColumn<QStringList>("expected");

    // Builds a search map that holds nothing but the time type, which leaves the other filters
    // unset.
    const auto type = [](int timeType) { return QVariantMap{{QStringLiteral("timeType"), timeType}}; };
    // The upper bound holds even when no time type is given: "future", one millisecond past
    // midnight of 11 March, is missing, while "tonight", one millisecond before that midnight, is
    // listed.
    QTest::newRow("empty map: to the start of tomorrow")
        << QVariantMap() << QVariantMap() << true << dated("tonight", "ancient");
    QTest::newRow("all time") << QVariantMap() << type(ModifyTime_All_Time) << true << dated("tonight", "ancient");
    QTest::newRow("today") << QVariantMap() << type(ModifyTime_Today) << true << dated("tonight", "todayStart");
    QTest::newRow("today, ascending")
        << QVariantMap() << type(ModifyTime_Today) << false << reversed(dated("tonight", "todayStart"));
    // The one preset window here that does not reach to the end of today: todayStart, at 00:00 on
    // 10 March, has to stay out.
    QTest::newRow("yesterday")
        << QVariantMap() << type(ModifyTime_Yesterday) << true << dated("lastNight", "yesterdayStart");
    // The begin is 00:00 on 3 March, seven calendar days before today's midnight, so "week" is the
    // last name and naiveWeek, half an hour older, is left out.
    QTest::newRow("last 7 days, across the change")
        << QVariantMap() << type(ModifyTime_Last_7_days) << true << dated("tonight", "week");
    QTest::newRow("last 7 days, ascending")
        << QVariantMap() << type(ModifyTime_Last_7_days) << false << reversed(dated("tonight", "week"));
    // 30 days back from 10 March 2026 is 8 February, and 90 days back is 10 December 2025. The
    // rows one millisecond before those midnights are the first ones left out.
    QTest::newRow("last 30 days") << QVariantMap() << type(ModifyTime_Last_30_days) << true
                                  << dated("tonight", "month");
    QTest::newRow("last 90 days") << QVariantMap() << type(ModifyTime_Last_90_days) << true
                                  << dated("tonight", "quarter");

    // Both times lie inside a day and are widened to whole days: 15:30 on 7 March goes back to
    // 00:00, which lets customStart in, and 09:00 on 9 March goes on to the day's end, which lets
    // lastNight in. beforeCustom and todayStart mark the far sides.
    QVariantMap custom = type(ModifyTime_Custom);
    custom.insert(QStringLiteral("beginTime"), local(2026, 3, 7, 15, 30));
    custom.insert(QStringLiteral("endTime"), local(2026, 3, 9, 9, 0));
    QTest::newRow("custom across the change: whole local days")
        << QVariantMap() << custom << true << dated("lastNight", "customStart");
    // insert() replaces the former endTime; the row added above keeps its own copy of the map.
    // Zero counts as no end, so the window runs to the end of today while the begin stays on 7
    // March.
    custom.insert(QStringLiteral("endTime"), 0);
    QTest::newRow("custom without an end: to the start of tomorrow")
        << QVariantMap() << custom << true << dated("tonight", "customStart");

    // 9 stands for a value outside the time types. With no earlier search there is no begin to
    // keep, so even the row of 2020 is listed.
    QTest::newRow("unknown type at first: from 0")
        << QVariantMap() << type(9) << true << dated("tonight", "ancient");
    // The earlier search set the begin to 00:00 on 9 March. The unknown type leaves that begin
    // alone but takes the default end, so today's two rows join yesterday's two.
    QTest::newRow("unknown type keeps the previous begin")
        << type(ModifyTime_Yesterday) << type(9) << true << dated("tonight", "yesterdayStart");
}

void TestTessarySearch::timeWindows()
{
    QFETCH(QVariantMap, previous);
    QFETCH(QVariantMap, map);
    QFETCH(bool, descending);
    QFETCH(QStringList, expected);

    QList<storage::TessaryInfo> rows;
    // Ids rise down the table while the times fall, so a page sorted by descending id would come
    // out the wrong way round.
    qint64 id = 100;
    for (const Dated& file : datedFiles())
        rows.append(nodeRow(id++, 1, QString::fromLatin1(file.name), Node_File, file.time));
    ManagedDrive drive;
    startWith(drive, rows);
    TessaryHandler* search = drive.manager->getSearchHandler();
    // Set before the searches, so the results have to arrive in this order and are not sorted
    // again afterwards.
    search->setSortOrder(descending);
    // An empty map is itself a valid search, which would reset the begin, so the call is skipped
    // for rows that want a page never searched before.
    if (!previous.isEmpty())
        search->search(previous);
    search->search(map);
    // Read straight after search() with no wait: the call has to have filled the model by the time
    // it returns.
    QCOMPARE(modelNames(search->model()), expected);
}

// The two lists below are in descending order of time, the page's order before a test changes it.
// The expectations join them with the folders in front.
void TestTessarySearch::filters_data()
{
    QTest::addColumn<QVariantMap>("map");
    QTest::addColumn<QStringList>("expected");

    const QStringList files{QStringLiteral("a.doc"), QStringLiteral("p.jpg"), QStringLiteral("d.pdf")};
    const QStringList folders{QStringLiteral("Inner"), QStringLiteral("Other"), QStringLiteral("Docs")};
    QTest::newRow("no filter: folders, then files") << QVariantMap() << folders + files;
    // -1 has to act as if the key were missing; taken as a real type it would match no row.
    QTest::newRow("fileType -1: no filter") << QVariantMap{{QStringLiteral("fileType"), -1}} << folders + files;
    QTest::newRow("fileType 13: every file") << QVariantMap{{QStringLiteral("fileType"), File_All}} << files;
    QTest::newRow("fileType 1: folders") << QVariantMap{{QStringLiteral("fileType"), File_Folder}} << folders;
    QTest::newRow("fileType 5: pdf") << QVariantMap{{QStringLiteral("fileType"), File_Pdf}}
                                     << QStringList{QStringLiteral("d.pdf")};
    // Text that does not convert to a number falls back to the list of files, without folders, and
    // gives neither an empty page nor an unfiltered one.
    QTest::newRow("a type that is no number: every file")
        << QVariantMap{{QStringLiteral("fileType"), QStringLiteral("pdf")}} << files;
    // A location covers what lies below it and leaves out the folder itself, so Docs is not in its
    // own result. For the empty folder Other, id 11, that leaves nothing.
    QTest::newRow("location: below Docs")
        << QVariantMap{{QStringLiteral("location"), 10}} << QStringList{QStringLiteral("Inner"), QStringLiteral("d.pdf")};
    QTest::newRow("location without rows") << QVariantMap{{QStringLiteral("location"), 11}} << QStringList();
    // The trash's rows are no nodes of my drive: the page lists none.
    QTest::newRow("trash as well") << QVariantMap{{QStringLiteral("trash"), true}} << folders + files;
    // t.pdf has the wanted type but lies in the trash, so a search that listed the trash's rows
    // would show two names here.
    QTest::newRow("pdf in the trash as well")
        << QVariantMap{{QStringLiteral("fileType"), File_Pdf}, {QStringLiteral("trash"), true}}
        << QStringList{QStringLiteral("d.pdf")};
}

void TestTessarySearch::filters()
{
    QFETCH(QVariantMap, map);
    QFETCH(QStringList, expected);

    ManagedDrive drive;
    startWith(drive, smallDrive());
    TessaryHandler* search = drive.manager->getSearchHandler();
    search->search(map);
    QCOMPARE(modelNames(search->model()), expected);
}

// Most of these texts have a near match among the names that a careless comparison would let in:
// "100 done.txt" for the percent sign, "axb.txt" for the underscore, "its.txt" for the quote and
// "ecole.txt" for the accent.
void TestTessarySearch::literalText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("expected");

    QTest::newRow("percent") << QStringLiteral("%") << QStringList{QStringLiteral("100% done.txt")};
    QTest::newRow("underscore") << QStringLiteral("a_b") << QStringList{QStringLiteral("a_b.txt")};
    QTest::newRow("quote") << QStringLiteral("it's") << QStringList{QStringLiteral("it's.txt")};
    // The C++ escapes stand for a single backslash, both in the text and in the name.
    QTest::newRow("backslash") << QStringLiteral("\\") << QStringList{QStringLiteral("back\\slash.txt")};
    // Upper and lower case are folded beyond ASCII, but the accent still counts: "ecole.txt" is
    // not expected.
    QTest::newRow("case beyond ASCII")
        << QStringLiteral("ÉCOLE") << QStringList{QStringLiteral("école.txt"), QStringLiteral("École 2.txt")};
    QTest::newRow("no match") << QStringLiteral("zzz") << QStringList();
}

void TestTessarySearch::literalText()
{
    QFETCH(QString, text);
    QFETCH(QStringList, expected);

    const qint64 t = local(2026, 3, 1);
    const QStringList names{QStringLiteral("100% done.txt"), QStringLiteral("100 done.txt"),
                            QStringLiteral("a_b.txt"),       QStringLiteral("axb.txt"),
                            QStringLiteral("it's.txt"),      QStringLiteral("its.txt"),
                            QStringLiteral("back\\slash.txt"), QStringLiteral("école.txt"),
                            QStringLiteral("École 2.txt"),   QStringLiteral("ecole.txt")};
    // The times drop by one millisecond from row to row, so no two rows tie and the two matches
    // for the accented text come in a fixed order.
    QList<storage::TessaryInfo> rows;
    // Newest first in the list.
    for (int i = 0; i < names.size(); ++i)
        rows.append(nodeRow(100 + i, 1, names.at(i), Node_File, t - i));
    ManagedDrive drive;
    startWith(drive, rows);
    TessaryHandler* search = drive.manager->getSearchHandler();
    search->search({{QStringLiteral("text"), text}});
    QCOMPARE(modelNames(search->model()), expected);
}

void TestTessarySearch::resultsAreSortedFoldersFirst()
{
    ManagedDrive drive;
    // In Docs, b.txt is the newest row and the last by name.
    startWith(drive, smallDrive() << nodeRow(24, 10, QStringLiteral("b.txt"), Node_File, local(2026, 3, 2)));
    // Both pages belong to one manager. The first result is compared by pointer with my drive's
    // node 12: Inner is the newest folder, so it heads the default order.
    TessaryHandler* search = drive.manager->getSearchHandler();
    TessaryHandler* myCloud = drive.manager->getMyCloudHandler();
    search->search({});
    // The results are my drive's own objects.
    QCOMPARE(search->getNodeByIndex(0), myCloud->getNode(12));

    QSignalSpy typeChanged(search, &TessaryHandler::sortTypeChanged);
    search->setSortType(Sort_Name);
    QCOMPARE(typeChanged.count(), 1);
    // The order is still descending, so names run backwards inside each group. Turning it to
    // ascending flips both groups but keeps the folders in front.
    QCOMPARE(modelNames(search->model()),
             (QStringList{QStringLiteral("Other"), QStringLiteral("Inner"), QStringLiteral("Docs"),
                          QStringLiteral("p.jpg"), QStringLiteral("d.pdf"), QStringLiteral("b.txt"),
                          QStringLiteral("a.doc")}));
    search->setSortOrder(false);
    QCOMPARE(modelNames(search->model()),
             (QStringList{QStringLiteral("Docs"), QStringLiteral("Inner"), QStringLiteral("Other"),
                          QStringLiteral("a.doc"), QStringLiteral("b.txt"), QStringLiteral("d.pdf"),
                          QStringLiteral("p.jpg")}));
    // The next search keeps the page's sort.
    search->search({});
    // Docs comes first by ascending name; under the default order by time it would be Inner, so
    // this one name tells whether the sort was kept.
    QCOMPARE(modelNames(search->model()).first(), QStringLiteral("Docs"));

    // Sorting the results leaves the order inside my drive's folders alone.
    auto* docs = qobject_cast<TessaryFolder*>(myCloud->getNode(10));
    const QStringList byName{QStringLiteral("Inner"), QStringLiteral("d.pdf"), QStringLiteral("b.txt")};
    // Reads the folder again on each call, so the two checks below see its order at that moment
    // and not a copy taken once.
    const auto docsNames = [docs] {
        QStringList names;
        for (const TessaryNode* node : docs->getNodes())
            names.append(node->name());
        return names;
    };
    QCOMPARE(docsNames(), byName);
    // The type changes while the order is still ascending and the next call turns it, so the page
    // is sorted twice before it is checked.
    search->setSortType(Sort_UpdateTime);
    search->setSortOrder(true);
    // mid(3, 2) skips the three folders. b.txt is from 2 March and a.doc is the newest file of 1
    // March; by descending name the two would be p.jpg and d.pdf.
    QCOMPARE(modelNames(search->model()).mid(3, 2), (QStringList{QStringLiteral("b.txt"), QStringLiteral("a.doc")}));
    QCOMPARE(docsNames(), byName);
}

void TestTessarySearch::eachSearchHasItsOwnRoot()
{
    ManagedDrive drive;
    startWith(drive, smallDrive());
    TessaryHandler* search = drive.manager->getSearchHandler();
    TessaryHandler* myCloud = drive.manager->getMyCloudHandler();
    // Taken before any search, to show at the end that the in-memory roots, which share id 1 with
    // the stored row, were not saved over it.
    const qint64 storedRootSize = drive.storedRow(1).size;
    QSignalSpy idChanged(search, &TessaryHandler::currentLocalIdChanged);
    QSignalSpy pathChanged(search, &TessaryHandler::folderPathChanged);

    search->search({});
    // A QPointer turns null when its object is destroyed, which is how the next search's disposal
    // of this root is seen.
    QPointer<TessaryFolder> first = search->getCurrentFolder();
    QVERIFY(first);
    QVERIFY(first->memoryOnly());
    QCOMPARE(search->currentLocalId(), 1);
    search->search({{QStringLiteral("fileType"), File_Pdf}});
    // The former root is gone, my drive's nodes it listed are not.
    QVERIFY(first.isNull());
    QVERIFY(search->getCurrentFolder());
    QCOMPARE(modelNames(search->model()), QStringList{QStringLiteral("d.pdf")});
    // Docs still holds Inner and d.pdf, and my drive's root still lists its two folders and two
    // files. Had the old root taken its listed nodes with it, these counts would drop.
    auto* docs = qobject_cast<TessaryFolder*>(myCloud->getNode(10));
    QCOMPARE(docs->childCount(), 2);
    QCOMPARE(myCloud->model()->count(), 4);
    // Only the model reports a search.
    QCOMPARE(idChanged.count(), 0);
    QCOMPARE(pathChanged.count(), 0);
    // No search saved over the stored root row.
    QCOMPARE(drive.storedRow(1).size, storedRootSize);

    // From inside a folder of the results, a search shows its results.
    search->search({});
    search->setCurrentLocalId(10);
    // The page now shows my drive's own folder object and no copy of it. A search that listed into
    // the current folder would therefore change the drive, which the last check here rules out.
    QCOMPARE(search->getCurrentFolder(), docs);
    // Opening the folder may have been reported too, so the spy is emptied to count just the step
    // from 10 back to 1.
    idChanged.clear();
    search->search({{QStringLiteral("fileType"), File_All}});
    QCOMPARE(search->currentLocalId(), 1);
    QCOMPARE(idChanged.count(), 1);
    QCOMPARE(search->model()->count(), 3);
    QCOMPARE(docs->childCount(), 2);
}

void TestTessarySearch::resetSearchEmptiesThePage()
{
    ManagedDrive drive;
    startWith(drive, smallDrive());
    TessaryHandler* search = drive.manager->getSearchHandler();
    TessaryHandler* myCloud = drive.manager->getMyCloudHandler();
    search->search({});
    QVERIFY(search->getNode(20));
    // Six rows vanish in one reset, yet the count may be reported once and not row by row.
    QSignalSpy counted(search->model(), &TessaryModel::countChanged);
    search->resetSearch();
    QCOMPARE(search->model()->count(), 0);
    QCOMPARE(counted.count(), 1);
    QCOMPARE(search->getNodeByIndex(0), nullptr);
    QCOMPARE(search->getNode(20), nullptr);
    QVERIFY(myCloud->getNode(20));

    // Reset while the page shows one of my drive's folders empties the
    // results, not that folder.
    search->search({});
    search->setCurrentLocalId(10);
    search->resetSearch();
    QCOMPARE(search->model()->count(), 0);
    // The child count covers the object in memory and the stored size covers its row: neither may
    // have been emptied along with the results.
    QCOMPARE(qobject_cast<TessaryFolder*>(myCloud->getNode(10))->childCount(), 2);
    QCOMPARE(drive.storedRow(10).size, 2);
    // The page has to be usable after a reset made inside a folder. "doc" matches the folder Docs
    // as well, since case is ignored.
    search->search({{QStringLiteral("text"), QStringLiteral("doc")}});
    QCOMPARE(modelNames(search->model()), (QStringList{QStringLiteral("Docs"), QStringLiteral("a.doc")}));
}

void TestTessarySearch::searchPagesAreIndependent()
{
    ManagedDrive drive;
    startWith(drive, smallDrive());
    TessaryHandler* search = drive.manager->getSearchHandler();
    TessaryHandler* shared = drive.manager->getSharedSearchHandler();
    TessaryHandler* global = drive.manager->getGlobalSearchHandler();
    // The three searches are chosen to give different results, so pages that shared a root or a
    // model would show the last one's. The reset further down then checks the same for emptying.
    search->search({{QStringLiteral("fileType"), File_Folder}});
    shared->search({{QStringLiteral("fileType"), File_Pdf}});
    global->search({{QStringLiteral("text"), QStringLiteral("p.j")}});
    QCOMPARE(search->model()->count(), 3);
    QCOMPARE(modelNames(shared->model()), QStringList{QStringLiteral("d.pdf")});
    QCOMPARE(modelNames(global->model()), QStringList{QStringLiteral("p.jpg")});
    shared->resetSearch();
    QCOMPARE(search->model()->count(), 3);
}

void TestTessarySearch::releasedNodesLeaveTheResults()
{
    ManagedDrive drive;
    startWith(drive, smallDrive());
    TessaryHandler* search = drive.manager->getSearchHandler();
    TessaryHandler* myCloud = drive.manager->getMyCloudHandler();
    // a.doc is listed by the first search only: the page still names it.
    search->search({});
    // a.doc is not in this result, but the page can still look it up by id from the search before.
    // Such leftovers have to be forgotten too when a node is released.
    search->search({{QStringLiteral("fileType"), File_Pdf}});
    QVERIFY(search->getNode(21));
    search->search({});
    // The page shows Docs, one of my drive's folders, while its results
    // hold d.pdf and p.jpg.
    search->setCurrentLocalId(10);
    QCOMPARE(search->getCurrentFolder()->localId(), 10);
    // p.jpg is not in the folder on show, so its selection rests on the results behind it. It has
    // to be undone when the node goes, although the visible list does not change.
    search->selectItem(22, true);
    QCOMPARE(search->selectCount(), 1);

    // Releasing may destroy the nodes later than the call returns, so the test watches them
    // through QPointers and lets events run until both are null.
    QPointer<TessaryNode> pdf = myCloud->getNode(20);
    QPointer<TessaryNode> photo = myCloud->getNode(22);
    myCloud->releaseNodes({pdf, photo});
    QTRY_VERIFY_WITH_TIMEOUT(pdf.isNull() && photo.isNull(), g_timeout);
    QCOMPARE(search->getNode(20), nullptr);
    QCOMPARE(search->getNode(22), nullptr);
    QCOMPARE(search->selectCount(), 0);
    // Inner is the one child left in Docs after d.pdf is gone.
    QCOMPARE(qobject_cast<TessaryFolder*>(myCloud->getNode(10))->childCount(), 1);
    // Back at the results, nothing freed is listed.
    search->setPathIndex(0);
    QCOMPARE(modelNames(search->model()), (QStringList{QStringLiteral("Inner"), QStringLiteral("Other"),
                                                       QStringLiteral("Docs"), QStringLiteral("a.doc")}));

    // A released folder the page shows takes the page back to its results.
    search->setCurrentLocalId(10);
    QPointer<TessaryNode> docs = myCloud->getNode(10);
    myCloud->releaseNode(docs);
    // Checked before the wait: the page has to leave the folder during the call itself, not when
    // the object is finally destroyed.
    QCOMPARE(search->currentLocalId(), 1);
    QTRY_VERIFY_WITH_TIMEOUT(docs.isNull(), g_timeout);
    // Inner lay in Docs and left the results with it, although it was not released by name.
    QCOMPARE(modelNames(search->model()), (QStringList{QStringLiteral("Other"), QStringLiteral("a.doc")}));
    search->resetSearch();
    // A fresh search must not bring the released files back: of the three files listed before,
    // a.doc alone remains.
    search->search({{QStringLiteral("fileType"), File_All}});
    QCOMPARE(modelNames(search->model()), QStringList{QStringLiteral("a.doc")});
}

// The guiless main creates a QCoreApplication, whose event loop the waits above need. The moc
// include after it is required because the class with Q_OBJECT is declared in a source file.
QTEST_GUILESS_MAIN(TestTessarySearch)
#include "tst_tessarysearch.moc"
