// Conformance of the drive's SQLite store: rows, paths, paging, searches
// and concurrent use.
#include "smalldisk.h"
#include "tessarystorage.h"

#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <functional>

using storage::TessaryInfo;
using storage::TessaryResultInfo;
using storage::TessarySearchInfo;
using storage::TessaryStorage;

namespace {

// These values go into the stored nodeType. Some queries below write them as bare numbers, so {1,
// 2} there means folders and files.
enum NodeType { Root = 0, Folder = 1, File = 2, Recycled = 3 };

// The times and the size follow from the id: row 10 gets create time 1010, update time 2010, size
// 10 and node id "n10". Sorting by any of the three numbers therefore gives the order of the ids,
// on which the expected lists rest.
TessaryInfo row(qint64 localId, qint64 parentId, const QString& name, qint64 nodeType = File)
{
    TessaryInfo info;
    info.localId = localId;
    info.localParentId = parentId;
    info.name = name;
    info.nodeType = nodeType;
    info.fileType = nodeType == File ? 6 : nodeType;
    info.nodeId = QStringLiteral("n%1").arg(localId);
    info.createTime = 1000 + localId;
    info.updateTime = 2000 + localId;
    info.size = localId;
    return info;
}

QList<TessaryInfo> specialRows()
{
    // Parent 0 marks a row without a parent. Rows 2 and 3 share a type but are separate bases, so
    // a row below 2 has a path of its own that starts with "/2".
    return {row(1, 0, QString(), Root), row(2, 0, QString(), Recycled), row(3, 0, QString(), Recycled)};
}

QList<qint64> idsOf(const QList<TessaryInfo>& rows)
{
    QList<qint64> ids;
    for (const TessaryInfo& info : rows)
        ids.append(info.localId);
    return ids;
}

using PageQuery = std::function<QList<TessaryInfo>(TessaryStorage&, const TessaryResultInfo&)>;

// Pages through a query to its end, following the cursor the way pages do.
QList<TessaryInfo> pageAll(TessaryStorage& store, TessaryResultInfo result, const PageQuery& query,
                           int* pages = nullptr)
{
    // result is a copy, so moving its cursor does not touch the caller's. The end is known by an
    // empty batch and not by a short one, which costs one more query after the last page.
    QList<TessaryInfo> all;
    int count = 0;
    for (;;) {
        const QList<TessaryInfo> batch = query(store, result);
        if (batch.isEmpty())
            break;
        // Counts batches that held rows: 450 rows at 200 a page make 200 + 200 + 50, so 3, and the
        // empty fourth query is not counted.
        ++count;
        all += batch;
        // The next query continues from the last row received, so the result is right only if the
        // store hands out each batch in its sort order.
        result.moveCursorTo(batch.last());
        // Ends the loop for a cursor that does not advance, which would otherwise fetch the same
        // page for ever.
        if (count > 1000)
            break;
    }
    if (pages)
        *pages = count;
    return all;
}

// Covers the numeric fields. Sorting by name has no number and would fall into the default, so the
// paging test compares names itself.
qint64 sortValue(const TessaryInfo& info, int field)
{
    switch (field) {
    case TessaryResultInfo::Size:
        return info.size;
    case TessaryResultInfo::CreateTime:
        return info.createTime;
    default:
        return info.updateTime;
    }
}

} // namespace

// init() opens a new database for each test function and each data row, so ids can be used again
// freely and rows from one case cannot appear in another.
class TestTessaryStorage : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void missingRows();
    void paths_data();
    void paths();
    void lastLocalId();
    void upsertReplacesWholeRow();
    void refusesRowsWithoutLocalId();
    void removals();
    void paging_data();
    void paging();
    void pagingWithoutCursorLocalId();
    void pagedQueries_data();
    void pagedQueries();
    void searchText_data();
    void searchText();
    void searchFilters();
    void countsAndStates();
    void updateNoteId();
    void survivesReopen();
    void concurrentUse();
    void failedWritesAreToldAndLoseNothing();

private:
    QScopedPointer<QTemporaryDir> m_dir;
    QSharedPointer<TessaryStorage> m_store;
};

void TestTessaryStorage::init()
{
    m_dir.reset(new QTemporaryDir);
    QVERIFY(m_dir->isValid());
    QString error;
    // Opened in a new temporary directory, so the store starts without rows; the special rows have
    // to be saved by the tests that want a tree.
    m_store = TessaryStorage::open(m_dir->filePath(QStringLiteral("tessary.db")), &error);
    QVERIFY2(m_store, qPrintable(error));
}

void TestTessaryStorage::cleanup()
{
    // The store goes before the directory, so that its database files are closed when the
    // directory is deleted.
    m_store.reset();
    m_dir.reset();
}

void TestTessaryStorage::missingRows()
{
    // A missing row is reported as an info with local id 0, not as an error, and a missing path as
    // an empty string. That is why 0 can never be the id of a stored row, and why an empty node id
    // must not match anything.
    QCOMPARE(m_store->info(42).localId, 0);
    QCOMPARE(m_store->info(0).localId, 0);
    QCOMPARE(m_store->infoWithNodeId(QStringLiteral("nope")).localId, 0);
    QCOMPARE(m_store->infoWithNodeId(QString()).localId, 0);
    QVERIFY(m_store->path(42).isEmpty());
    QVERIFY(m_store->path(0).isEmpty());
    QVERIFY(m_store->save(row(5, 1, QStringLiteral("a"))));
    QCOMPARE(m_store->infoWithNodeId(QStringLiteral("n5")).localId, 5);
}

void TestTessaryStorage::paths_data()
{
    // saves is a sequence and its order matters: several rows save the same id twice or a child
    // ahead of its parent, and the path has to come out of the final state.
    QTest::addColumn<QList<TessaryInfo>>("saves");
    QTest::addColumn<qint64>("localId");
    QTest::addColumn<QString>("path");

    const QList<TessaryInfo> tree = specialRows()
        + QList<TessaryInfo>{row(4, 1, "a", Folder), row(5, 4, "b", Folder), row(6, 5, "c")};
    // The shortest path inside a tree: a slash and the id, with nothing for the missing parent.
    QTest::newRow("root is two characters") << specialRows() << qint64(1) << "/1";
    QTest::newRow("trash") << specialRows() << qint64(2) << "/2";
    QTest::newRow("child of the root") << tree << qint64(4) << "/1/4";
    QTest::newRow("deep") << tree << qint64(6) << "/1/4/5/6";
    // A row saved before its parent is outside every tree...
    QTest::newRow("orphan") << QList<TessaryInfo>{row(6, 5, "c")} << qint64(6) << "~/6";
    // ...and is adopted, with its own children, once the parent arrives.
    QTest::newRow("adopted") << (specialRows()
                                 + QList<TessaryInfo>{row(6, 5, "c"), row(7, 6, "d"), row(5, 1, "b", Folder)})
                             << qint64(7) << "/1/5/6/7";
    // Row 4 is saved again with parent 2. Its descendants 5 and 6 are not saved again, yet their
    // paths have to follow, from "/1/4/5/6" to "/2/4/5/6".
    QTest::newRow("moved subtree") << (tree + QList<TessaryInfo>{row(4, 2, "a", Folder)}) << qint64(6)
                                   << "/2/4/5/6";
    // Row 4 is put below 6, its own grandchild, which closes the ring 4, 5, 6. The path must still
    // be finite: it starts at the row that was moved and carries the mark of rows outside a tree.
    QTest::newRow("cycle stays outside") << (tree + QList<TessaryInfo>{row(4, 6, "a", Folder)}) << qint64(6)
                                         << "~/4/5/6";
    // The shortest cycle, a row that names itself as its parent.
    QTest::newRow("own parent") << QList<TessaryInfo>{row(8, 8, "x", Folder)} << qint64(8) << "~/8";
}

void TestTessaryStorage::paths()
{
    QFETCH(QList<TessaryInfo>, saves);
    QFETCH(qint64, localId);
    QFETCH(QString, path);
    // Saves the rows one at a time first, so that paths are worked out step by step, with orphans
    // and moves seen as separate writes.
    for (const TessaryInfo& info : std::as_const(saves))
        QVERIFY(m_store->save(info));
    QCOMPARE(m_store->path(localId), path);
    // The same saves as one list give the same paths.
    QVERIFY(m_store->removeAll());
    QVERIFY(m_store->save(saves));
    QCOMPARE(m_store->path(localId), path);
}

// The highest id counts, not the latest one saved: 9 is saved after 57 and the answer stays 57.
// Once 57 is removed it falls back to 9.
void TestTessaryStorage::lastLocalId()
{
    QCOMPARE(m_store->lastLocalId(), 0);
    QVERIFY(m_store->save(specialRows()));
    QCOMPARE(m_store->lastLocalId(), 3);
    QVERIFY(m_store->save(row(57, 1, "x")));
    QVERIFY(m_store->save(row(9, 1, "y")));
    QCOMPARE(m_store->lastLocalId(), 57);
    QVERIFY(m_store->remove(57));
    QCOMPARE(m_store->lastLocalId(), 9);
}

void TestTessaryStorage::upsertReplacesWholeRow()
{
    QVERIFY(m_store->save(specialRows()));
    TessaryInfo first = row(10, 1, QStringLiteral("first.txt"));
    // The length is given because the first byte is zero; without it the array would end before
    // that byte and be empty.
    first.content = QByteArray("\x00\x01\x02", 3);
    first.extraJson = R"({"deleted":true})";
    first.syncState = 1;
    first.fileState = 2;
    first.starred = true;
    QVERIFY(m_store->save(first));
    QCOMPARE(m_store->info(10), first);

    // Most fields are left at their defaults. Comparing the whole info afterwards shows that
    // saving replaces the row and keeps nothing of the first version, such as its content or its
    // star.
    TessaryInfo second;
    second.localId = 10;
    second.localParentId = 2;
    second.name = QStringLiteral("second");
    QVERIFY(m_store->save(second));
    QCOMPARE(m_store->info(10), second);
    // The old node id has to be gone from the lookup as well, and the path has to follow the new
    // parent.
    QCOMPARE(m_store->infoWithNodeId(QStringLiteral("n10")).localId, 0);
    QCOMPARE(m_store->path(10), QStringLiteral("/2/10"));
}

void TestTessaryStorage::refusesRowsWithoutLocalId()
{
    // ignoreMessage() also expects: the test fails if the warning is not printed. It has to be set
    // up before the call that warns.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("refusing to store a row with local id 0"));
    QVERIFY(!m_store->save(row(0, 1, "zero")));
    QCOMPARE(m_store->info(0).localId, 0);
    QCOMPARE(m_store->lastLocalId(), 0);
}

void TestTessaryStorage::removals()
{
    QVERIFY(m_store->save(specialRows() + QList<TessaryInfo>{row(4, 1, "a"), row(5, 1, "b"), row(6, 1, "c")}));
    QVERIFY(m_store->remove(4));
    QCOMPARE(m_store->info(4).localId, 0);
    QVERIFY(m_store->remove(4)); // removing a missing row is no error
    // 99 does not exist. A missing id in the list is no failure and does not stop the other two
    // from being removed.
    QVERIFY(m_store->removeWithIds({5, 6, 99}));
    QCOMPARE(m_store->info(5).localId, 0);
    QCOMPARE(m_store->info(6).localId, 0);
    QCOMPARE(m_store->info(1).localId, 1);
    // The special rows go too, so even the root has no path afterwards.
    QVERIFY(m_store->removeAll());
    QCOMPARE(m_store->lastLocalId(), 0);
    QVERIFY(m_store->path(1).isEmpty());
}

void TestTessaryStorage::paging_data()
{
    QTest::addColumn<int>("sortField");
    QTest::addColumn<bool>("descending");
    // The four sort fields, each paged in both directions, since the cursor's comparison differs
    // for each pairing.
    for (int field : {0, 1, 2, 3}) {
        QTest::addRow("field %d, before", field) << field << true;
        QTest::addRow("field %d, after", field) << field << false;
    }
}

// 450 rows in one folder; rows 185 to 214 share one sort value, so the
// 200-row boundary falls inside the run.
void TestTessaryStorage::paging()
{
    QFETCH(int, sortField);
    QFETCH(bool, descending);
    QVERIFY(m_store->save(specialRows()));
    QList<TessaryInfo> rows;
    for (int i = 0; i < 450; ++i) {
        TessaryInfo info = row(100 + i, 1, QStringLiteral("file%1").arg(i, 3, 10, QLatin1Char('0')));
        // Ids do not follow the values, so the order on ties is tested.
        info.localId = 100 + (i * 7919) % 450;
        // 30 rows share the value 185 and so the stored number 1850. In ascending order the first
        // page ends at index 199, in the middle of them, where a cursor holding the value alone
        // would skip or repeat rows.
        const int value = i >= 185 && i < 215 ? 185 : i;
        info.size = info.createTime = info.updateTime = 10 * value;
        // Gives the run one shared name too, so that sorting by name meets the same tie.
        if (i >= 185 && i < 215)
            info.name = QStringLiteral("same");
        rows.append(info);
    }
    QVERIFY(m_store->save(rows));

    TessaryResultInfo result;
    result.sortField = sortField;
    result.limit = 200;
    int pages = 0;
    const QList<TessaryInfo> all = pageAll(
        *m_store, result,
        [descending](TessaryStorage& store, const TessaryResultInfo& r) {
            return descending ? store.infosWithParentIdBefore(1, {File, Folder}, r)
                              : store.infosWithParentIdAfter(1, {File, Folder}, r);
        },
        &pages);
    // Two full pages and one of 50. A different number would mean that the limit was not kept or
    // that rows came back twice.
    QCOMPARE(pages, 3);
    QCOMPARE(all.size(), 450);
    const QList<qint64> ids = idsOf(all);
    // Together with the total of 450 this shows that no row was returned twice and none was left
    // out.
    QCOMPARE(QSet<qint64>(ids.begin(), ids.end()).size(), 450);
    for (int i = 1; i < all.size(); ++i) {
        // For descending order the neighbours are swapped, so one ascending condition serves both
        // directions. It asks for ties to follow the id in the same direction as the value, which
        // makes descending the exact mirror of ascending.
        const TessaryInfo& a = all.at(descending ? i : i - 1);
        const TessaryInfo& b = all.at(descending ? i - 1 : i);
        const bool ordered = sortField == TessaryResultInfo::Name
            ? (a.name < b.name || (a.name == b.name && a.localId < b.localId))
            : (sortValue(a, sortField) < sortValue(b, sortField)
               || (sortValue(a, sortField) == sortValue(b, sortField) && a.localId < b.localId));
        QVERIFY2(ordered, qPrintable(QStringLiteral("rows %1 and %2").arg(a.localId).arg(b.localId)));
    }
}

// A cursor of only a value (no local id) continues strictly after it.
void TestTessaryStorage::pagingWithoutCursorLocalId()
{
    // Two rows are named "b". With a cursor of "b" alone both count as already seen: going forward
    // leaves 7 and going back leaves 4.
    QVERIFY(m_store->save(specialRows()
                          + QList<TessaryInfo>{row(4, 1, "a"), row(5, 1, "b"), row(6, 1, "b"), row(7, 1, "c")}));
    TessaryResultInfo result;
    result.cursor = QStringLiteral("b");
    QCOMPARE(idsOf(m_store->infosWithParentIdAfter(1, {File}, result)), QList<qint64>{7});
    QCOMPARE(idsOf(m_store->infosWithParentIdBefore(1, {File}, result)), QList<qint64>{4});
    // The third value is the limit, and a limit of 0 gives an empty page. In the second case the
    // sort field is 9, which the store refuses with a warning and an empty list in place of some
    // default order.
    QVERIFY(m_store->infosWithParentIdAfter(1, {File}, TessaryResultInfo{{}, 0, 0, 0}).isEmpty());
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("unknown sort field"));
    QVERIFY(m_store->infosWithParentIdAfter(1, {File}, TessaryResultInfo{{}, 9, 200, 0}).isEmpty());
}

void TestTessaryStorage::pagedQueries_data()
{
    // The query text picks a lambda in the test. The expected ids rise because the sort is by
    // update time, which row() derives from the id.
    QTest::addColumn<QString>("query");
    QTest::addColumn<QList<qint64>>("expected");
    // Tree: root 1 / folder 4 / folder 5; files 10..13; trash 2 holds 14.
    QTest::newRow("children of a folder") << "parent 4" << QList<qint64>{5, 11, 12};
    QTest::newRow("only files") << "parent 4 files" << QList<qint64>{11, 12};
    // 14 is starred as well but lies in the trash, so it must not appear. Row 5 does, since
    // folders can be starred.
    QTest::newRow("starred below the root") << "starred" << QList<qint64>{5, 12, 13};
    QTest::newRow("uploads") << "fileState 1" << QList<qint64>{10, 13};
    QTest::newRow("downloads") << "fileState 2" << QList<qint64>{11};
    // Folders 4 and 5 and the trashed 14 are left out, while 11, 12 and 13 are found at any depth
    // below the root.
    QTest::newRow("recent files below the root") << "recent" << QList<qint64>{10, 11, 12, 13};
}

void TestTessaryStorage::pagedQueries()
{
    QFETCH(QString, query);
    QFETCH(QList<qint64>, expected);
    QList<TessaryInfo> rows = specialRows();
    rows << row(4, 1, "f4", Folder) << row(5, 4, "f5", Folder) << row(10, 1, "x10") << row(11, 4, "x11")
         << row(12, 4, "x12") << row(13, 5, "x13") << row(14, 2, "x14");
    for (TessaryInfo& info : rows) {
        // The loop runs over the special rows too; their ids are in neither condition, so they
        // stay unstarred and in state 0.
        info.starred = QList<qint64>{5, 12, 13, 14}.contains(info.localId);
        info.fileState = info.localId == 10 || info.localId == 13 ? 1 : info.localId == 11 ? 2 : 0;
    }
    QVERIFY(m_store->save(rows));

    TessaryResultInfo result;
    result.sortField = TessaryResultInfo::UpdateTime;
    result.limit = 2; // several pages even here
    PageQuery run;
    if (query == "parent 4")
        run = [](TessaryStorage& s, const TessaryResultInfo& r) { return s.infosWithParentIdAfter(4, {1, 2}, r); };
    else if (query == "parent 4 files")
        run = [](TessaryStorage& s, const TessaryResultInfo& r) { return s.infosWithParentIdAfter(4, {2}, r); };
    else if (query == "starred")
        run = [](TessaryStorage& s, const TessaryResultInfo& r) { return s.infosWithIsStarredAfter(1, {1, 2}, r); };
    else if (query == "fileState 1")
        run = [](TessaryStorage& s, const TessaryResultInfo& r) { return s.infosWithFileStateAfter(1, r); };
    else if (query == "fileState 2")
        run = [](TessaryStorage& s, const TessaryResultInfo& r) { return s.infosWithFileStateAfter(2, r); };
    else
        run = [](TessaryStorage& s, const TessaryResultInfo& r) {
            // A search by node type below the root with an upper bound on the update time. 99999
            // lies above the largest value here, 2014, so the bound shuts no row out.
            TessarySearchInfo search;
            search.nodeType = File;
            search.parentIds = {1};
            search.time = 99999;
            return s.infosAfter(search, r);
        };
    // Paged to the end with a limit of 2, so four results need two cursor steps inside the list as
    // well as the right filter.
    QCOMPARE(idsOf(pageAll(*m_store, result, run)), expected);
}

void TestTessaryStorage::searchText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QList<qint64>>("expected");
    // As a wildcard this would match every name; taken literally it is found in "report 100%.pdf"
    // alone.
    QTest::newRow("percent is literal") << "%" << QList<qint64>{11};
    // 15 belongs here because its name contains "tessary_nodes".
    QTest::newRow("underscore is literal") << "_" << QList<qint64>{12, 15};
    QTest::newRow("single quote") << "'" << QList<qint64>{13, 15};
    QTest::newRow("double quote") << "\"" << QList<qint64>{14};
    // Placed unescaped in a statement, this text would close the string and start a new command.
    // It has to be stored and found as an ordinary name.
    QTest::newRow("sql in a name") << "'); DROP TABLE tessary_nodes;--" << QList<qint64>{15};
    QTest::newRow("plain, any case") << "REPORT" << QList<qint64>{10, 11, 12};
    QTest::newRow("accents ignore case") << "ÉTÉ" << QList<qint64>{16};
    // An e followed by the combining accent U+0301 has to match the single letter stored in the
    // name, so both sides need the same normal form before they are compared.
    QTest::newRow("composed matches decomposed") << QString::fromUtf8("e\u0301te\u0301") << QList<qint64>{16};
    QTest::newRow("no match") << "zzz" << QList<qint64>{};
}

void TestTessaryStorage::searchText()
{
    QFETCH(QString, text);
    QFETCH(QList<qint64>, expected);
    QList<TessaryInfo> rows = specialRows();
    rows << row(10, 1, "report.pdf") << row(11, 1, "report 100%.pdf") << row(12, 1, "report_v2.pdf")
         << row(13, 1, "it's mine.txt") << row(14, 1, "say \"hi\".txt") << row(15, 1, "'); DROP TABLE tessary_nodes;--")
         << row(16, 1, QString::fromUtf8("Photos été.zip"));
    QVERIFY(m_store->save(rows));
    TessarySearchInfo search;
    search.text = text;
    TessaryResultInfo result;
    // Update times follow the ids, so the expected lists can be written in rising order.
    result.sortField = TessaryResultInfo::UpdateTime;
    const QList<qint64> ids = idsOf(m_store->infosAfter(search, result));
    QCOMPARE(ids, expected);
    QCOMPARE(m_store->lastLocalId(), 16); // the table is still there
}

void TestTessaryStorage::searchFilters()
{
    QList<TessaryInfo> rows = specialRows();
    rows << row(4, 1, "docs", Folder) << row(5, 4, "inner", Folder) << row(10, 1, "a.pdf") << row(11, 5, "b.pdf")
         << row(12, 2, "c.pdf") << row(13, 1, "d.png");
    // Replaces the file type that row() gives: 8 for row 13 and 5 for the other files. Folders
    // keep theirs.
    for (TessaryInfo& info : rows) {
        if (info.nodeType == File)
            info.fileType = info.localId == 13 ? 8 : 5;
    }
    QVERIFY(m_store->save(rows));
    TessaryResultInfo result;
    result.sortField = TessaryResultInfo::UpdateTime;
    // Captures by reference, and the filters below build up on one search object, so a field set
    // in one step stays in force until it is changed.
    auto ids = [&](const TessarySearchInfo& search) { return idsOf(m_store->infosAfter(search, result)); };

    TessarySearchInfo search;
    QCOMPARE(ids(search), (QList<qint64>{4, 5, 10, 11, 12, 13})); // never the special rows
    // A parent id names a whole subtree: 11 lies two folders down and is found, while 12, in the
    // trash, is not. The base itself is left out, as the search below 4 shows.
    search.parentIds = {1};
    QCOMPARE(ids(search), (QList<qint64>{4, 5, 10, 11, 13}));
    search.parentIds = {1, 2};
    QCOMPARE(ids(search), (QList<qint64>{4, 5, 10, 11, 12, 13}));
    search.parentIds = {4};
    QCOMPARE(ids(search), (QList<qint64>{5, 11}));
    search.parentIds = {1};
    search.nodeType = File;
    search.fileType = 5;
    QCOMPARE(ids(search), (QList<qint64>{10, 11}));
    // Row 10 has update time 2010 and is still in; row 11, at 2011, is the first one out.
    search.time = 2010; // updated at or before
    QCOMPARE(ids(search), (QList<qint64>{10}));
    // 0 switches the time bound off again, and below fileType 0 does the same for the type. Left
    // at 5, it would shut out the folders now asked for.
    search.time = 0;
    search.nodeType = Folder;
    search.fileType = 0;
    QCOMPARE(ids(search), (QList<qint64>{4, 5}));
    search.parentIds = {77}; // a missing base matches nothing
    QCOMPARE(ids(search), QList<qint64>{});
    // Descending order is the exact reverse.
    search = TessarySearchInfo();
    // Sorting still uses the update time; starting from a new search object drops the filters
    // gathered above.
    QCOMPARE(idsOf(m_store->infosBefore(search, result)), (QList<qint64>{13, 12, 11, 10, 5, 4}));
}

void TestTessaryStorage::countsAndStates()
{
    QList<TessaryInfo> rows = specialRows();
    rows << row(4, 1, "docs", Folder) << row(10, 1, "a.pdf") << row(11, 4, "b.pdf") << row(12, 2, "c.pdf")
         << row(13, 4, "d.png");
    for (TessaryInfo& info : rows) {
        if (info.nodeType == File)
            info.fileType = info.localId == 13 ? 8 : 5;
        // State 1 goes to folder 4, to file 11 inside it and to file 12 in the trash. The state
        // queries below therefore have matches in two trees and of two node types.
        info.syncState = QList<qint64>{4, 11, 12}.contains(info.localId) ? 1 : 2;
    }
    QVERIFY(m_store->save(rows));
    // The first argument is the base and the second the file type, and the count takes in the
    // whole subtree: 10 lies in the root and 11 in folder 4, which makes 2.
    QCOMPARE(m_store->infosCount(1, 5), 2);
    QCOMPARE(m_store->infosCount(1, 8), 1);
    // Type 13 and type 0 both count files of any type. The folder docs is not counted, so the
    // answer is 3 and not 4.
    QCOMPARE(m_store->infosCount(1, 13), 3);
    QCOMPARE(m_store->infosCount(1, 0), 3);
    QCOMPARE(m_store->infosCount(2, 5), 1);
    // A base that does not exist gives 0 and no error.
    QCOMPARE(m_store->infosCount(99, 5), 0);
    // Unlike the counts, this one takes folders too, and it stays below its base: 12 has the same
    // state but is found from base 2 alone.
    QCOMPARE(idsOf(m_store->infosWithState(1, 1)), (QList<qint64>{4, 11}));
    QCOMPARE(idsOf(m_store->infosWithState(2, 1)), QList<qint64>{12});
}

// Changes the node id and the update time and nothing else, as the name shows, and the row has to
// be found under the new id at once.
void TestTessaryStorage::updateNoteId()
{
    QVERIFY(m_store->save(specialRows() + QList<TessaryInfo>{row(4, 1, "a")}));
    QVERIFY(m_store->updateNoteId(4, QStringLiteral("server-4"), 777));
    const TessaryInfo info = m_store->info(4);
    QCOMPARE(info.nodeId, QStringLiteral("server-4"));
    QCOMPARE(info.updateTime, 777);
    QCOMPARE(info.name, QStringLiteral("a"));
    QCOMPARE(m_store->infoWithNodeId(QStringLiteral("server-4")).localId, 4);
}

void TestTessaryStorage::survivesReopen()
{
    QVERIFY(m_store->save(specialRows() + QList<TessaryInfo>{row(4, 1, "kept")}));
    // The path is read before the store is let go. Resetting the pointer ahead of the new open()
    // means that the rows must come from the file and not from a store still in memory.
    const QString path = m_store->databasePath();
    m_store.reset();
    m_store = TessaryStorage::open(path);
    QVERIFY(m_store);
    QCOMPARE(m_store->info(4).name, QStringLiteral("kept"));
    // The path has to survive as well as the row itself.
    QCOMPARE(m_store->path(4), QStringLiteral("/1/4"));
}

// Four threads save single rows and lists, read and page at the same time;
// every write lands and no read fails.
void TestTessaryStorage::concurrentUse()
{
    QVERIFY(m_store->save(specialRows()));
    // The threads report through an atomic counter, and the test macros run on the test's own
    // thread after they have ended.
    QAtomicInt failures;
    QList<QThread*> threads;
    for (int t = 0; t < 4; ++t) {
        threads.append(QThread::create([this, t, &failures] {
            // Ids start at 1000, 2000, 3000 and 4000. With 150 rows each the ranges do not meet,
            // so no thread overwrites another's rows.
            const qint64 base = 1000 * (t + 1);
            QList<TessaryInfo> batch;
            for (int i = 0; i < 150; ++i) {
                const TessaryInfo info = row(base + i, 1, QStringLiteral("t%1-%2").arg(t).arg(i));
                // Odd numbers are gathered in lists and even ones saved singly. The 75 odd numbers
                // fill five lists of exactly 15, so nothing is left unsaved after the loop.
                if (i % 2) {
                    batch.append(info);
                    if (batch.size() == 15) {
                        if (!m_store->save(batch))
                            failures.ref();
                        batch.clear();
                    }
                } else if (!m_store->save(info)) {
                    failures.ref();
                }
                // Row 1 was saved before the threads started and none of them changes it, so any
                // other answer is a failed read.
                if (m_store->info(1).localId != 1 || m_store->path(1) != QLatin1String("/1"))
                    failures.ref();
                TessaryResultInfo result;
                result.limit = 50;
                // The page is thrown away, since its content depends on how far the others have
                // got; the call is there to read while they write.
                m_store->infosWithParentIdBefore(1, {File}, result);
            }
        }));
    }
    // Started in a loop of their own, after all four exist, so that their work overlaps as much as
    // possible.
    for (QThread* thread : std::as_const(threads))
        thread->start();
    for (QThread* thread : std::as_const(threads)) {
        QVERIFY(thread->wait(60000));
        delete thread;
    }
    QCOMPARE(failures.loadRelaxed(), 0);
    TessaryResultInfo result;
    // Four threads with 150 rows each make 600. The special rows are not children of the root and
    // do not count.
    QCOMPARE(pageAll(*m_store, result,
                     [](TessaryStorage& s, const TessaryResultInfo& r) { return s.infosWithParentIdAfter(1, {File}, r); })
                 .size(),
             600);
    // 4149 is the last row of the last thread, 4000 + 149, and was saved in its fifth and final
    // list.
    QCOMPARE(m_store->info(4149).name, QStringLiteral("t3-149"));
}

void TestTessaryStorage::failedWritesAreToldAndLoseNothing()
{
    // The test works on a store of its own on a disk small enough to fill; m_store is not used.
    // Where such a disk cannot be mounted the test is skipped, not failed.
    SmallDisk disk(1024);
    if (!disk.isMounted())
        QSKIP(qPrintable(disk.why()));
    QString error;
    const QSharedPointer<TessaryStorage> store = TessaryStorage::open(disk.filePath("tessary.db"), &error);
    QVERIFY2(store, qPrintable(error));
    // Called on the writing thread, this one here.
    QList<TessaryStorage::WriteResult> heard;
    // The lambda holds a reference to heard, so the list has to live for as long as the observer
    // is registered.
    const int observer = store->addWriteObserver([&heard](const TessaryStorage::WriteResult& result) {
        heard.append(result);
    });
    QVERIFY(store->save(specialRows() + QList<TessaryInfo>{row(4, 1, "kept")}));
    // One save of a list gives one result that names its rows in the order given; an empty error
    // text means success.
    QCOMPARE(heard.size(), 1);
    QCOMPARE(heard.last().localIds, (QList<qint64>{1, 2, 3, 4}));
    QCOMPARE(heard.last().error, QString());

    QVERIFY(disk.fill());
    // 64 KiB of content needs new pages in the database, so the write cannot fit into space the
    // file already has.
    TessaryInfo large = row(5, 1, "new");
    large.content = QByteArray(64 * 1024, 'c');
    // The renaming alone is small. It shares a list with the row that cannot be stored, to show
    // that such a list is written whole or not at all.
    const QList<TessaryInfo> changes{row(4, 1, "renamed"), large};
    QVERIFY(!store->save(changes));
    QCOMPARE(heard.last().localIds, (QList<qint64>{4, 5}));
    QVERIFY2(heard.last().error.contains("database or disk is full"), qPrintable(heard.last().error));
    // A removal has to write too, so on a full disk it fails in the same way and is reported with
    // its ids.
    QVERIFY(!store->removeWithIds({4}));
    QCOMPARE(heard.last().localIds, QList<qint64>{4});
    QVERIFY(!heard.last().error.isEmpty());
    // One result for each of the three calls so far: the first save, the failed save and the
    // failed removal.
    QCOMPARE(heard.size(), 3);
    // Nothing of them was written, and nothing stored was lost.
    QCOMPARE(store->info(4).name, QStringLiteral("kept"));
    QCOMPARE(store->info(5).localId, 0);
    QCOMPARE(store->path(4), QStringLiteral("/1/4"));

    QVERIFY(disk.free());
    // The same list goes through once there is room, so the failures left the store fit for use
    // and without a half-done write in the way.
    QVERIFY(store->save(changes));
    QCOMPARE(heard.last().localIds, (QList<qint64>{4, 5}));
    QCOMPARE(heard.last().error, QString());
    QCOMPARE(store->info(4).name, QStringLiteral("renamed"));
    store->removeWriteObserver(observer);
    QVERIFY(store->remove(5));
    // Four results up to the second save. The removal of 5 succeeds but is not heard, since the
    // observer was taken off before it.
    QCOMPARE(heard.size(), 4);
}

QTEST_GUILESS_MAIN(TestTessaryStorage)
#include "tst_tessarystorage.moc"
