// The page list model: rows over a folder, sorted insertion, date sections,
// all under QAbstractItemModelTester.
#include "tessarydefine.h"
#include "tessaryfolder.h"
#include "tessarymodel.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTest>
#include <QTimeZone>

#include <memory>

using namespace TessaryDefine;

namespace {

// Owns the nodes of a test; folders and models never own their rows.
class Nodes
{
public:
    // Deletes whatever is still in the list, so a node that a test or the model deletes must be
    // released first, or it would be deleted twice.
    ~Nodes() { qDeleteAll(m_nodes); }

    TessaryFolder* folder(qint64 localId, const QString& name = QString(), qint64 size = 0, qint64 time = 0)
    {
        auto* node = new TessaryFolder(nullptr, row(localId, name, Node_Folder, size, time));
        m_nodes.append(node);
        return node;
    }
    TessaryNode* file(qint64 localId, const QString& name = QString(), qint64 size = 0, qint64 time = 0)
    {
        auto* node = new TessaryNode(nullptr, row(localId, name, Node_File, size, time));
        m_nodes.append(node);
        return node;
    }
    // Fixture strings: "F:name:size:time" for a folder, "f:..." for a file.
    TessaryNode* parse(qint64 localId, const QString& text)
    {
        // "f:n:0:200" splits into f, n, 0 and 200. A short text such as "F:a" is fine too: value()
        // returns an empty string past the end, which converts to size 0 and time 0.
        const QStringList parts = text.split(QLatin1Char(':'));
        const qint64 size = parts.value(2).toLongLong();
        const qint64 time = parts.value(3).toLongLong();
        // Anything other than a capital "F" in front makes a file.
        return parts.at(0) == QLatin1String("F") ? folder(localId, parts.value(1), size, time)
                                                 : file(localId, parts.value(1), size, time);
    }
    // Only takes the pointer off the list. The node lives on, and from here on something else has
    // to delete it.
    void release(TessaryNode* node) { m_nodes.removeOne(node); }

private:
    static storage::TessaryInfo row(qint64 localId, const QString& name, int type, qint64 size, qint64 time)
    {
        storage::TessaryInfo info;
        info.localId = localId;
        info.localParentId = 1;
        // Nodes made with an id alone still get distinct names: file(5) is called "5".
        info.name = name.isEmpty() ? QString::number(localId) : name;
        info.nodeType = type;
        info.fileType = type == Node_Folder ? File_Folder : File_Doc;
        info.size = size;
        info.updateTime = time;
        return info;
    }

    QList<TessaryNode*> m_nodes;
};

QStringList names(const TessaryModel& model)
{
    QStringList list;
    for (int row = 0; row < model.rowCount(); ++row)
        list.append(model.getNodeByIndex(row)->name());
    return list;
}

qint64 localMs(int year, int month, int day, int hour = 0, int minute = 0, int second = 0, int ms = 0)
{
    // Without a time spec QDateTime takes local time, so localMs(2024, 3, 10) is midnight in New
    // York, which is 05:00 UTC.
    return QDateTime(QDate(year, month, day), QTime(hour, minute, second, ms)).toMSecsSinceEpoch();
}

} // namespace

// Each test with a _data function runs once per row of its table. The model tests keep a
// QAbstractItemModelTester attached, which checks the model's consistency whenever it signals a
// change.
class TestTessaryModel : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void sections_data();
    void sections();
    void rolesAndData();
    void insertionOrder_data();
    void insertionOrder();
    void changesUnderTheTester();
    void folderDestroyedWhileShown();
};

void TestTessaryModel::initTestCase()
{
    // Day boundaries are local: the test runs in a zone with daylight saving.
    QCOMPARE(QTimeZone::systemTimeZoneId(), QByteArray("America/New_York"));
}

void TestTessaryModel::sections_data()
{
    QTest::addColumn<QDate>("today");
    QTest::addColumn<qint64>("updateTime");
    QTest::addColumn<int>("section");

    // 10 March 2024: clocks in New York jump from 02:00 to 03:00.
    const QDate dst(2024, 3, 10);
    // This day lasts only 23 hours. A window of a fixed 24 hours from midnight would also take in
    // 00:00 on the 11th, which the "tomorrow" row expects outside today.
    QTest::newRow("today at 00:00") << dst << localMs(2024, 3, 10) << int(SectionType_Today);
    QTest::newRow("today at 23:59:59.999") << dst << localMs(2024, 3, 10, 23, 59, 59, 999) << int(SectionType_Today);
    QTest::newRow("first of the month") << dst << localMs(2024, 3, 1) << int(SectionType_This_Month);
    // 2024 is a leap year, so the 29th is the last day of February, one millisecond before the
    // month starts.
    QTest::newRow("last moment of last month") << dst << localMs(2024, 2, 29, 23, 59, 59, 999)
                                               << int(SectionType_Earlier);
    // Times after today have no section of their own. Whatever is not before the first of the
    // month and not today counts as this month, even a date in the next year.
    QTest::newRow("tomorrow") << dst << localMs(2024, 3, 11) << int(SectionType_This_Month);
    QTest::newRow("next year") << dst << localMs(2025, 1, 5) << int(SectionType_This_Month);
    // Already 10 March in UTC, still the 9th in New York.
    QTest::newRow("utc day, local yesterday")
        << dst << QDateTime(dst, QTime(2, 0), Qt::UTC).toMSecsSinceEpoch() << int(SectionType_This_Month);
    // On the first of a month, yesterday is earlier.
    const QDate first(2024, 11, 1);
    QTest::newRow("first: today") << first << localMs(2024, 11, 1, 8) << int(SectionType_Today);
    // 22:00 on 31 October in New York is 02:00 UTC on 1 November, so working in UTC would put it
    // in the wrong month.
    QTest::newRow("first: yesterday") << first << localMs(2024, 10, 31, 22) << int(SectionType_Earlier);
    QTest::newRow("epoch") << first << qint64(0) << int(SectionType_Earlier);
}

void TestTessaryModel::sections()
{
    QFETCH(QDate, today);
    QFETCH(qint64, updateTime);
    QFETCH(int, section);
    // The day is passed in, so the result does not depend on when the test runs.
    QCOMPARE(TessaryModel::sectionType(updateTime, today), section);
}

void TestTessaryModel::rolesAndData()
{
    // Declared before the model and the tester so that it is destroyed after them; the rows stay
    // valid as long as either can look at them.
    Nodes nodes;
    TessaryModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    // 257 and 258 are Qt::UserRole + 1 and + 2. The numbers are written out so that a shifted role
    // fails here.
    QCOMPARE(model.roleNames(), (QHash<int, QByteArray>{{257, "nodeData"}, {258, "sectionType"}}));
    QCOMPARE(model.count(), 0);
    QVERIFY(!model.getNodeByIndex(0));

    TessaryFolder* folder = nodes.folder(1, "root");
    // data() judges the section against the real current day, so this row needs the present time
    // while the other can be a fixed old date.
    TessaryNode* recent = nodes.file(10, "now", 1, QDateTime::currentMSecsSinceEpoch());
    TessaryNode* old = nodes.file(11, "old", 1, localMs(2001, 5, 5));
    folder->appendNodes({recent, old}, false);
    model.setCurrentFolder(folder);

    const QModelIndex first = model.index(0);
    QCOMPARE(model.data(first, 257).value<TessaryNode*>(), recent);
    QCOMPARE(model.data(first, 258).toInt(), int(SectionType_Today));
    QCOMPARE(model.data(model.index(1), 258).toInt(), int(SectionType_Earlier));
    QVERIFY(!model.data(first, Qt::DisplayRole).isValid());
    QVERIFY(!model.data(QModelIndex(), 257).isValid());
    // Two rows exist, so row 2 is one past the end.
    QVERIFY(!model.data(model.index(2), 257).isValid());
    QCOMPARE(model.getNodeByIndex(1), old);
    // The lookup by id finds the shown folder itself as well as its rows.
    QCOMPARE(model.getNode(1), folder);
    QCOMPARE(model.getNode(11), old);
    QVERIFY(!model.getNode(99));
    QCOMPARE(model.getIndexByLocalId(11), 1);
    // Read by name through the meta-object, which checks the property declaration and not just the
    // getter.
    QCOMPARE(model.property("count").toInt(), 2);
}

void TestTessaryModel::insertionOrder_data()
{
    QTest::addColumn<int>("sortType");
    QTest::addColumn<bool>("ascending");
    QTest::addColumn<QStringList>("rows");
    QTest::addColumn<QString>("node");
    QTest::addColumn<int>("index");

    const QStringList abbc{"f:a", "f:b", "f:b", "f:c"};
    const QStringList cbba{"f:c", "f:b", "f:b", "f:a"};
    // Among a, b, b, c a new b lands at 3, behind both equals. In descending order it lands at 1,
    // ahead of them, so one order mirrors the other.
    QTest::newRow("name asc: after equal names") << int(Sort_Name) << true << abbc << "f:b" << 3;
    QTest::newRow("name desc: before equal names") << int(Sort_Name) << false << cbba << "f:b" << 1;
    // "B" is code 66 and "a" is 97, so the capital sorts before the whole list.
    QTest::newRow("name is case-sensitive ordinal") << int(Sort_Name) << true << abbc << "f:B" << 0;
    QTest::newRow("size asc: larger folder after F") << int(Sort_Size) << true << QStringList{"F:F:5", "f:x:1"}
                                                      << "F:G:9" << 1;
    QTest::newRow("size desc: larger folder first") << int(Sort_Size) << false << QStringList{"F:F:5", "f:x:1"}
                                                     << "F:G:9" << 0;
    // Size 0 is less than the folder's 5, yet the file stays behind the folder; it is compared
    // only with x, which has size 1.
    QTest::newRow("size asc: small file after folders")
        << int(Sort_Size) << true << QStringList{"F:F:5", "f:x:1"} << "f:y:0" << 1;
    QTest::newRow("time desc: newest first") << int(Sort_UpdateTime) << false
                                             << QStringList{"f:a:0:300", "f:b:0:100"} << "f:n:0:200" << 1;
    // The new node ties with b at 200 and goes behind it, at the end.
    QTest::newRow("time asc: equal times stay before") << int(Sort_UpdateTime) << true
                                                       << QStringList{"f:a:0:100", "f:b:0:200"} << "f:n:0:200"
                                                       << 2;
    // The new file goes to the head of the files, not behind its equals as in an ascending sort by
    // name.
    QTest::newRow("create time: file before first file")
        << int(Sort_CreateTime) << true << QStringList{"F:F", "f:a", "f:b"} << "f:n" << 1;
    QTest::newRow("create time: folder first") << int(Sort_CreateTime) << true << QStringList{"F:F", "f:a"}
                                               << "F:N" << 0;
    // "0" sorts before "a", but a file never goes ahead of a folder, so the index is 2.
    QTest::newRow("file among folders only goes last") << int(Sort_Name) << true << QStringList{"F:a", "F:z"}
                                                       << "f:0" << 2;
    QTest::newRow("folder stops before the files") << int(Sort_Name) << true << QStringList{"F:a", "f:a", "f:b"}
                                                   << "F:z" << 1;
    QTest::newRow("empty folder") << int(Sort_Name) << false << QStringList() << "f:a" << 0;
}

void TestTessaryModel::insertionOrder()
{
    QFETCH(int, sortType);
    QFETCH(bool, ascending);
    QFETCH(QStringList, rows);
    QFETCH(QString, node);
    QFETCH(int, index);

    Nodes nodes;
    TessaryFolder* folder = nodes.folder(1);
    QList<TessaryNode*> children;
    // Ids start at 10 and the added node has 99, so lookups by id cannot confuse them. The rows
    // must be listed in sorted order already, because nothing sorts them before the insertion.
    for (int i = 0; i < rows.size(); ++i)
        children.append(nodes.parse(10 + i, rows.at(i)));
    folder->appendNodes(children, false);

    TessaryModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    model.setCurrentFolder(folder);
    model.setSortType(sortType, ascending);
    // Created after the folder is set, so it records the single insertion only.
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    TessaryNode* added = nodes.parse(99, node);
    model.appendNode(added);
    QCOMPARE(inserted.count(), 1);
    // Argument 0 of rowsInserted is the parent index, 1 the first row and 2 the last.
    QCOMPARE(inserted.at(0).at(1).toInt(), index);
    QCOMPARE(model.getIndexByLocalId(99), index);
    QCOMPARE(model.count(), rows.size() + 1);
}

void TestTessaryModel::changesUnderTheTester()
{
    Nodes nodes;
    TessaryModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    QSignalSpy counts(&model, &TessaryModel::countChanged);

    // Without a folder nothing changes.
    model.appendNodes({nodes.file(5)});
    model.appendNode(nodes.file(6));
    model.removeNode(5, false);
    model.clearAll(false);
    model.sortNode(Sort_Name, true);
    QCOMPARE(counts.count(), 0);

    TessaryFolder* folder = nodes.folder(20, "shown");
    // Makes the node with id 7 the parent row of this folder; it is added further down and has to
    // come first.
    folder->setLocalPid(7);
    model.setCurrentFolder(folder);
    model.setCurrentFolder(folder);
    // Setting a folder announces the count each time, even for the same folder with no rows.
    QCOMPARE(counts.count(), 2);

    TessaryNode* a = nodes.file(30, "a", 3);
    TessaryNode* b = nodes.file(31, "b", 1);
    TessaryNode* c = nodes.folder(32, "c", 2);
    model.appendNodes({});
    QCOMPARE(counts.count(), 2);
    // A node already present, a repeated one and the folder's parent row
    // (listed first) are announced as the folder really places them.
    model.appendNodes({a, b, a, nullptr});
    model.appendNodes({b, c, nodes.folder(7, "parent")});
    QCOMPARE(names(model), (QStringList{"parent", "a", "b", "c"}));
    // One signal for each call, however many rows it adds; the empty list above sent none.
    QCOMPARE(counts.count(), 4);

    model.sortNode(Sort_Size, true);
    // The parent row keeps its place and folder c stays ahead of the files, which follow by size:
    // b with 1, a with 3. The number of rows is the same, so no count is announced.
    QCOMPARE(names(model), (QStringList{"parent", "c", "b", "a"}));
    QCOMPARE(counts.count(), 4);
    // The insertion walks the rows as they stand.
    model.setSortType(Sort_Name, true);
    model.appendNode(nodes.file(33, "ab"));
    // "ab" is placed before b, the first file with a greater name, although a still stands further
    // down. Changing the sort type alone does not reorder the rows.
    QCOMPARE(names(model), (QStringList{"parent", "c", "ab", "b", "a"}));

    model.removeNode(999, true);
    // The fifth signal came from adding "ab"; removing an unknown id sends none.
    QCOMPARE(counts.count(), 5);
    model.removeNode(31, false);
    QCOMPARE(names(model), (QStringList{"parent", "c", "ab", "a"}));
    // The removal goes through to the folder's own list. With false the node itself survives, and
    // the fixture deletes it later.
    QCOMPARE(folder->size(), 4);
    // Destroying a row deletes the node.
    QPointer<TessaryNode> doomed = a;
    // The model deletes this node in the next call, so the fixture has to give it up.
    nodes.release(a);
    model.removeNode(30, true);
    QVERIFY(doomed.isNull());
    QCOMPARE(counts.count(), 7);

    model.setChildSyncing({32}, true);
    QVERIFY(folder->childsIsSyncing());
    // The parent row, c and "ab" are left.
    QCOMPARE(model.getChildNodes().size(), 3);

    model.clearAll(false);
    QCOMPARE(model.count(), 0);
    QCOMPARE(counts.count(), 8);
    model.clearAll(false);
    // Clearing a list that is already empty is not announced.
    QCOMPARE(counts.count(), 8);
}

void TestTessaryModel::folderDestroyedWhileShown()
{
    Nodes nodes;
    TessaryModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    // Not made by the fixture, because the test deletes it by hand. Its files are the fixture's
    // and outlive it.
    auto* folder = new TessaryFolder(nullptr);
    folder->appendNodes({nodes.file(4), nodes.file(5)}, false);
    model.setCurrentFolder(folder);
    QCOMPARE(model.count(), 2);
    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
    delete folder;
    // The model notices the deletion by itself: one reset, after which it has no rows and no
    // folder.
    QCOMPARE(resets.count(), 1);
    QCOMPARE(model.count(), 0);
    QVERIFY(!model.getCurrentFolder());
}

// Runs on a QCoreApplication, so the test needs no display.
QTEST_GUILESS_MAIN(TestTessaryModel)
#include "tst_tessarymodel.moc"
