// The drive node: extra attributes, signals, server facts, copies and the
// rules by which it saves and removes its row.
#include "allocationregistry.h"
#include "drive.pb.h"
#include "jsonutil.h"
#include "tessarydefine.h"
#include "tessarynode.h"
#include "tessarytestaccount.h"

#include <QFile>
#include <QJSEngine>
#include <QSignalSpy>
#include <QTest>

#include <functional>

using namespace TessaryDefine;

// The data columns carry this function type through QVariant, so it needs a metatype declaration,
// and the macro has to stand outside the unnamed namespace below. Change is an alias of the same
// type, so this one line covers it in addColumn and QFETCH.
Q_DECLARE_METATYPE(std::function<void(TessaryNode&)>)

namespace {

using Change = std::function<void(TessaryNode&)>;

// Builds the row of a folder with no server id. Every other field keeps the default of
// TessaryInfo, so extraJson starts empty and the node's attribute getters fall back to their own
// defaults. The parent id is taken as given: tests pass ids such as 6 or 99 on purpose, to get a
// row below nothing stored.
storage::TessaryInfo folderRow(qint64 localId, qint64 parentId, const QString& name)
{
    storage::TessaryInfo info;
    info.localId = localId;
    info.localParentId = parentId;
    info.name = name;
    info.nodeType = Node_Folder;
    info.fileType = File_Folder;
    return info;
}

} // namespace

// Each slot builds its own nodes and, where rows matter, its own test account with a store, so no
// test relies on what another left behind. A slot with a _data partner runs once per row of it.
class TestTessaryNode : public QObject
{
    Q_OBJECT

private slots:
    void freshNodeDefaults();
    void extraAttributes_data();
    void extraAttributes();
    void setters_data();
    void setters();
    void fullPath();
    void serverFacts();
    void folderFacts();
    void baseContent();
    void replicaAndAssignment();
    void comparators();
    void saveRules_data();
    void saveRules();
    void parentSavedJustBeforeChild();
    void queuedSaveIsACopy();
    void starringFromQmlSavesNothing();
    void removeRules();
    void saveBatch();
    void writesWaitingTogether();
    void nestedBatchesKeepTheOrder();
    void accountWithoutStore();

private:
    // Returns one spy for each signal the node's class declares itself. The caller deletes them.
    static QList<QSignalSpy*> spyAll(TessaryNode& node);
};

QList<QSignalSpy*> TestTessaryNode::spyAll(TessaryNode& node)
{
    QList<QSignalSpy*> spies;
    const QMetaObject* meta = node.metaObject();
    // Starting at methodOffset leaves out inherited methods, so QObject's own signals, such as
    // objectNameChanged, get no spy and cannot disturb the totals the tests compare.
    for (int i = meta->methodOffset(); i < meta->methodCount(); ++i) {
        const QMetaMethod method = meta->method(i);
        if (method.methodType() == QMetaMethod::Signal)
            spies.append(new QSignalSpy(&node, method));
    }
    return spies;
}

void TestTessaryNode::freshNodeDefaults()
{
    TessaryNode node(nullptr);
    // The default is 2, yet extraJson is still empty below: the getter supplies the default
    // itself, and nothing is written until a value differs from it.
    QCOMPARE(node.duplicateCount(), qint64(2));
    QCOMPARE(node.detailedState(), qint64(0));
    QCOMPARE(node.deleted(), false);
    QCOMPARE(node.recycledTime(), qint64(0));
    QVERIFY(node.parentId().isEmpty());
    QVERIFY(node.filePath().isEmpty());
    QVERIFY(node.oldFileId().isEmpty());
    QVERIFY(node.info().extraJson.isEmpty());
    QVERIFY(!node.selected() && !node.recent() && !node.memoryOnly());
    // An object owned by JavaScript could be garbage-collected by the engine while C++ still holds
    // pointers to it.
    QCOMPARE(QJSEngine::objectOwnership(&node), QJSEngine::CppOwnership);
}

// An empty signal with a count of 0 means that no signal of the node may fire. The written column
// tells whether the change must leave text in extraJson, which starts empty.
void TestTessaryNode::extraAttributes_data()
{
    QTest::addColumn<Change>("change");
    QTest::addColumn<QByteArray>("signal");
    QTest::addColumn<int>("signalCount");
    QTest::addColumn<bool>("written");

    // Setting the default counts as no change, so neither a signal nor a JSON key results. The
    // next row differs only in using 3, and gets both.
    QTest::newRow("duplicate count at its default") << Change([](TessaryNode& n) { n.setDuplicateCount(2); })
                                                    << QByteArray() << 0 << false;
    // Duplicate count, detailed state and the deleted flag all announce themselves through
    // deletedChanged. Giving one of them a signal of its own would break these rows and whatever
    // listens to the shared one.
    QTest::newRow("duplicate count") << Change([](TessaryNode& n) { n.setDuplicateCount(3); })
                                     << QByteArray(SIGNAL(deletedChanged())) << 1 << true;
    QTest::newRow("detailed state twice") << Change([](TessaryNode& n) {
        n.setDetailedState(3);
        n.setDetailedState(3);
    }) << QByteArray(SIGNAL(deletedChanged())) << 1 << true;
    QTest::newRow("deleted") << Change([](TessaryNode& n) { n.setDeleted(true); })
                             << QByteArray(SIGNAL(deletedChanged())) << 1 << true;
    QTest::newRow("recycled time") << Change([](TessaryNode& n) { n.setRecycledTime(99); })
                                   << QByteArray(SIGNAL(recycledTimeChanged())) << 1 << true;
    QTest::newRow("parent id") << Change([](TessaryNode& n) { n.setParentId("p"); })
                               << QByteArray(SIGNAL(parentIdChanged())) << 1 << true;
    // An empty id equals the value of a fresh node, so the JSON must stay untouched.
    QTest::newRow("parent id empty") << Change([](TessaryNode& n) { n.setParentId(""); }) << QByteArray() << 0
                                     << false;
    // The file path and the old file id are stored like the other attributes but emit nothing, so
    // a listener cannot learn of such a change from the node.
    QTest::newRow("file path, silent") << Change([](TessaryNode& n) { n.setFilePath("/tmp/x"); }) << QByteArray()
                                       << 0 << true;
    QTest::newRow("old file id, silent") << Change([](TessaryNode& n) { n.setOldFileId("f"); }) << QByteArray()
                                         << 0 << true;
}

void TestTessaryNode::extraAttributes()
{
    QFETCH(Change, change);
    QFETCH(QByteArray, signal);
    QFETCH(int, signalCount);
    QFETCH(bool, written);
    TessaryNode node(nullptr);
    // The spies are attached before the change, so what they count comes from the change alone.
    const QList<QSignalSpy*> spies = spyAll(node);
    change(node);
    int total = 0;
    for (QSignalSpy* spy : spies) {
        total += spy->count();
        // SIGNAL() puts a code digit before the signature, while the spy reports the bare one:
        // "2deletedChanged()" has to lose its first character to match "deletedChanged()".
        if (!signal.isEmpty() && spy->signal() == signal.mid(1))
            QCOMPARE(spy->count(), signalCount);
    }
    // The sum runs over all spies, so an additional, unexpected signal fails here even when the
    // expected one fired the right number of times.
    QCOMPARE(total, signalCount);
    QCOMPARE(!node.info().extraJson.isEmpty(), written);
    qDeleteAll(spies);
    if (written) {
        // The values read back through the getters, from the JSON text.
        TessaryNode copy(nullptr, node.info());
        QCOMPARE(copy.duplicateCount(), node.duplicateCount());
        QCOMPARE(copy.detailedState(), node.detailedState());
        QCOMPARE(copy.filePath(), node.filePath());
        QCOMPARE(copy.parentId(), node.parentId());
    }
}

void TestTessaryNode::setters_data()
{
    QTest::addColumn<Change>("change");
    QTest::addColumn<QByteArray>("signal");
    // The lambda parameter is typed as Change so that each lambda is converted to the declared
    // column type. Streaming a bare lambda into the row would not match the column.
    auto row = [](const char* name, Change change, const char* signal) {
        QTest::newRow(name) << change << QByteArray(signal);
    };
    row("selected", [](TessaryNode& n) { n.setSelected(true); }, SIGNAL(selectedChanged()));
    row("starred", [](TessaryNode& n) { n.setStarred(true); }, SIGNAL(starredChanged()));
    row("node id", [](TessaryNode& n) { n.setNodeId("s"); }, SIGNAL(nodeIdChanged()));
    row("local id", [](TessaryNode& n) { n.setLocalId(5); }, SIGNAL(localIdChanged()));
    row("name", [](TessaryNode& n) { n.setName("n"); }, SIGNAL(nameChanged()));
    row("size", [](TessaryNode& n) { n.setSize(3); }, SIGNAL(sizeChanged()));
    row("file type", [](TessaryNode& n) { n.setFileType(File_Pdf); }, SIGNAL(fileTypeChanged()));
    row("create time", [](TessaryNode& n) { n.setCreateTime(1); }, SIGNAL(createTimeChanged()));
    row("update time", [](TessaryNode& n) { n.setUpdateTime(1); }, SIGNAL(updateTimeChanged()));
    // From here on the signal is the empty string, which makes setters() expect a total of 0
    // instead of 1.
    row("node type is silent", [](TessaryNode& n) { n.setNodeType(Node_Folder); }, "");
    row("local parent is silent", [](TessaryNode& n) { n.setLocalPid(9); }, "");
    row("sync state is silent", [](TessaryNode& n) { n.setSyncState(1); }, "");
    row("file state is silent", [](TessaryNode& n) { n.setFileState(1); }, "");
    row("recent is silent", [](TessaryNode& n) { n.setRecent(true); }, "");
}

// Each setter signals a real change once, and nothing when repeated.
void TestTessaryNode::setters()
{
    QFETCH(Change, change);
    QFETCH(QByteArray, signal);
    TessaryNode node(nullptr);
    const QList<QSignalSpy*> spies = spyAll(node);
    change(node);
    change(node);
    int total = 0;
    for (QSignalSpy* spy : spies) {
        total += spy->count();
        if (!signal.isEmpty() && spy->signal() == signal.mid(1))
            QCOMPARE(spy->count(), 1);
    }
    // With a signal named, 1 covers both calls together: a setter that signalled again for the
    // same value would give 2, and so would a second signal fired beside the expected one.
    QCOMPARE(total, signal.isEmpty() ? 0 : 1);
    qDeleteAll(spies);
}

void TestTessaryNode::fullPath()
{
    TessaryNode node(nullptr);
    QSignalSpy spy(&node, &TessaryNode::fullPathChanged);
    node.setFullPath({1, 4});
    // An empty path is ignored, not stored. The path is still {1, 4} when the next call sets {1,
    // 4}, so that call changes nothing and the count stays at 1. Were the empty path accepted,
    // three signals would arrive.
    node.setFullPath({});
    node.setFullPath({1, 4});
    // The outer parentheses are needed because QCOMPARE is a macro: the preprocessor would take
    // the comma inside the braces as one between arguments.
    QCOMPARE(node.fullPath(), (QList<qint64>{1, 4}));
    QCOMPARE(spy.count(), 1);
    node.setFullPath({1, 5});
    QCOMPARE(spy.count(), 2);
    node.setOldFullPath({});
    QVERIFY(node.oldFullPath().isEmpty());
}

void TestTessaryNode::serverFacts()
{
    TessaryNode node(nullptr);
    // The local time is set later than the server's 4000 below, so the merge has an older value to
    // turn down. The duplicate count puts a key into extraJson that the server message does not
    // carry.
    node.setUpdateTime(5000);
    node.setInfoContent(QByteArray("plain content"));
    node.setDuplicateCount(4);
    parlo::DriveNode pb;
    pb.set_node_id("srv-1");
    pb.set_parent_id("srv-parent");
    pb.set_node_type(Node_File);
    pb.set_create_time(100);
    pb.set_update_time(4000);
    pb.set_recycled_time(77);
    pb.set_deleted(true);
    pb.set_content("encrypted bytes");
    // Attached after the local setters, which signal themselves, so that only the merge is
    // counted.
    const QList<QSignalSpy*> spies = spyAll(node);
    // The merge changes the node id, the create time and the parent id without emitting anything,
    // although the setters of these do signal. Code that has to tell listeners about server facts
    // cannot rely on the node's signals for it.
    node.updateofPbInfo(pb);
    for (QSignalSpy* spy : spies)
        QCOMPARE(spy->count(), 0);
    qDeleteAll(spies);
    QCOMPARE(node.nodeId(), QStringLiteral("srv-1"));
    QCOMPARE(int(node.nodeType()), int(Node_File));
    QCOMPARE(node.createTime(), qint64(100));
    QCOMPARE(node.updateTime(), qint64(5000)); // never back in time
    QCOMPARE(node.recycledTime(), qint64(77));
    QVERIFY(node.deleted());
    QCOMPARE(node.parentId(), QStringLiteral("srv-parent"));
    QCOMPARE(node.duplicateCount(), qint64(4)); // other keys stay
    // Encrypted server bytes never replace the plain content.
    QCOMPARE(node.info().content, QByteArray("plain content"));
    // The other side of the time rule: 4000 was refused against 5000, while 6000 is later and is
    // taken.
    pb.set_update_time(6000);
    node.updateofPbInfo(pb);
    QCOMPARE(node.updateTime(), qint64(6000));
}

void TestTessaryNode::folderFacts()
{
    TessaryNode node(nullptr);
    QSignalSpy names(&node, &TessaryNode::nameChanged);
    QSignalSpy stars(&node, &TessaryNode::starredChanged);
    parlo::DriveFolder folder;
    folder.set_name("Docs");
    folder.set_starred(true);
    node.updateOfFolderInfo(folder);
    // The same message again: name and star are already equal, so both counts stay at 1. Unlike
    // updateofPbInfo, this merge does signal what it changes.
    node.updateOfFolderInfo(folder);
    QCOMPARE(node.name(), QStringLiteral("Docs"));
    QVERIFY(node.starred());
    QCOMPARE(names.count(), 1);
    QCOMPARE(stars.count(), 1);
}

void TestTessaryNode::baseContent()
{
    TessaryNode node(nullptr);
    node.setName("Notes");
    node.setStarred(true);
    // Called without an argument, it builds the content from the node's own fields as a serialized
    // DriveFile. The overload used in serverFacts stores the given bytes as they are.
    node.setInfoContent();
    parlo::DriveFile file;
    QVERIFY(file.ParseFromString(node.info().content.toStdString()));
    QCOMPARE(QString::fromStdString(file.name()), QStringLiteral("Notes"));
    QVERIFY(file.starred());
    // Source and thumb have to be absent, not present and empty, since a reader can tell the two
    // apart with has_source() and has_thumb().
    QVERIFY(!file.has_source());
    QVERIFY(!file.has_thumb());
}

void TestTessaryNode::replicaAndAssignment()
{
    TessaryNode node(nullptr);
    node.setLocalId(9);
    node.setName("n");
    node.setSelected(true);
    node.setRecent(true);
    node.setFullPath({1, 9});
    node.setOldFullPath({2, 9});
    // createReplica hands over a raw pointer that the caller owns.
    std::unique_ptr<TessaryNode> replica(node.createReplica());
    QCOMPARE(corbel::trackedAllocation(replica.get()).first != nullptr, true);
    // The allocation registry records the source file of a tracked allocation. The replica has to
    // be registered there, and from the node's own source file.
    QVERIFY(QByteArray(corbel::trackedAllocation(replica.get()).first).endsWith("tessarynode.cpp"));
    QCOMPARE(replica->info(), node.info());
    QCOMPARE(replica->fullPath(), node.fullPath());
    // A replica takes the row and the full path. Selection, the recent flag and the old path
    // belong to the one object and start fresh, though all three are set on the source.
    QVERIFY(!replica->selected());
    QVERIFY(!replica->recent());
    QVERIFY(replica->oldFullPath().isEmpty());

    TessaryNode target(nullptr);
    // The target gets a selection and an old path of its own first, to show that assignment leaves
    // them alone: {3} must survive, not turn into the source's {2, 9}, and recent must not come
    // over.
    target.setSelected(true);
    target.setOldFullPath({3});
    target = node;
    QCOMPARE(target.info(), node.info());
    QCOMPARE(target.fullPath(), node.fullPath());
    QVERIFY(target.selected());
    QVERIFY(!target.recent());
    QCOMPARE(target.oldFullPath(), QList<qint64>{3});
}

void TestTessaryNode::comparators()
{
    TessaryNode a(nullptr);
    TessaryNode b(nullptr);
    // "B" is code 66 and "a" is 97, so the ordinal order puts "B" first, where an order that
    // ignores case would put it last.
    a.setName("B");
    b.setName("a");
    // Ordinal: upper case before lower case, not the locale's order.
    QVERIFY(TessaryNode::sortNameLess(&a, &b));
    QVERIFY(TessaryNode::sortNameGreater(&b, &a));
    // The accented letter is code 233 and "z" is 122, so "z" sorts first. A typical locale order
    // would place the accented letter next to "e", before "z".
    b.setName(QString::fromUtf8("é"));
    a.setName("z");
    QVERIFY(TessaryNode::sortNameLess(&a, &b));
    a.setSize(1);
    b.setSize(2);
    QVERIFY(TessaryNode::sortSizeLess(&a, &b));
    QVERIFY(!TessaryNode::sortSizeGreater(&a, &b));
    // For equal keys both directions must say false. A comparator that returned true here would
    // break the strict weak ordering std::sort requires, which is undefined behaviour.
    a.setUpdateTime(10);
    b.setUpdateTime(10);
    QVERIFY(!TessaryNode::sortUpdateTimeLess(&a, &b));
    QVERIFY(!TessaryNode::sortUpdateTimeGreater(&a, &b));
}

void TestTessaryNode::saveRules_data()
{
    QTest::addColumn<storage::TessaryInfo>("row");
    QTest::addColumn<bool>("memoryOnly");
    QTest::addColumn<bool>("stored");

    // Local id 1 is the root and 2 the trash. These two have no parent to check and are saved only
    // once they have a server id.
    QTest::newRow("root without server id") << specialRow(1, QString()) << false << false;
    QTest::newRow("root with server id") << specialRow(1, "root-id") << false << true;
    QTest::newRow("trash with server id") << specialRow(2, "trash-id") << false << true;
    QTest::newRow("trash without server id") << specialRow(2, QString()) << false << false;
    QTest::newRow("folder below a stored root") << folderRow(7, 1, "a") << false << true;
    // No row 6 is in the store, so the parent check drops this one. The row before it passes
    // because saveRules() stores the root first.
    QTest::newRow("folder below nothing") << folderRow(7, 6, "a") << false << false;
    QTest::newRow("local id 0") << folderRow(0, 1, "a") << false << false;
    QTest::newRow("a copy") << folderRow(7, 1, "a") << true << false;
    // The same row is stored when it is not a copy, so this shows that the memory-only mark wins
    // over the rule for special rows.
    QTest::newRow("a copy of the root") << specialRow(1, "root-id") << true << false;
}

void TestTessaryNode::saveRules()
{
    QFETCH(storage::TessaryInfo, row);
    QFETCH(bool, memoryOnly);
    QFETCH(bool, stored);
    TessaryTestAccount test;
    // The stored root lets the folder rows pass their parent check. It also means that row 1
    // exists before the save, so its mere presence proves nothing.
    QVERIFY(test.store().save(QList<storage::TessaryInfo>{specialRow(1, "old-root"), specialRow(3, QString())}));
    TessaryNode node(&test.account, row);
    node.setMemoryOnly(memoryOnly);
    node.setSize(123); // tells the saved row from the stored special rows
    node.saveToDB();
    // saveToDB only queues the write on the shared worker, so the store is read after a flush.
    QVERIFY(flushSharedWorker());
    const storage::TessaryInfo info = test.store().info(row.localId);
    // An absent row comes back with local id 0. For the root without a server id, row 1 is found
    // but its size is not 123, so it counts as not stored.
    QCOMPARE(info.localId != 0 && info.size == 123, stored);
    if (stored)
        QCOMPARE(info, node.info());
}

// A folder and its child saved one after the other: the child's check
// runs after the folder's save, so both are stored.
void TestTessaryNode::parentSavedJustBeforeChild()
{
    TessaryTestAccount test;
    QVERIFY(test.store().save(specialRow(1, "root")));
    QList<TessaryNode*> nodes;
    qint64 parent = 1;
    // Ten folders in a chain: 10 lies below 1, 11 below 10, up to 19 below 18. If one save were
    // checked before its parent's was written, that row would be dropped and the path of 19 could
    // not be complete.
    for (qint64 id = 10; id < 20; ++id) {
        nodes.append(new TessaryNode(&test.account, folderRow(id, parent, QString::number(id))));
        parent = id;
    }
    for (TessaryNode* node : std::as_const(nodes))
        node->saveToDB();
    qDeleteAll(nodes); // the queued saves own copies
    QVERIFY(flushSharedWorker());
    QCOMPARE(test.store().path(19), QStringLiteral("/1/10/11/12/13/14/15/16/17/18/19"));
}

void TestTessaryNode::queuedSaveIsACopy()
{
    TessaryTestAccount test;
    QVERIFY(test.store().save(specialRow(1, "root")));
    TessaryNode node(&test.account, folderRow(8, 1, "before"));
    node.saveToDB();
    // The row is taken when saveToDB is called, so a change made afterwards needs a save of its
    // own to reach the store.
    node.setName("after");
    QVERIFY(flushSharedWorker());
    QCOMPARE(test.store().info(8).name, QStringLiteral("before"));
}

void TestTessaryNode::starringFromQmlSavesNothing()
{
    TessaryTestAccount test;
    QVERIFY(test.store().save(specialRow(1, "root")));
    TessaryNode node(&test.account, folderRow(8, 1, "a"));
    // Row 8 has to be in the store first. Without it the last check would read an empty row, whose
    // star proves nothing.
    node.saveToDB();
    QVERIFY(flushSharedWorker());
    QSignalSpy spy(&node, &TessaryNode::starredChanged);
    // Goes through the meta-object property, the way a QML assignment does, and not directly
    // through the C++ setter.
    QVERIFY(node.setProperty("starred", true));
    QCOMPARE(spy.count(), 1);
    QVERIFY(flushSharedWorker());
    QVERIFY(!test.store().info(8).starred);
}

void TestTessaryNode::removeRules()
{
    TessaryTestAccount test;
    QVERIFY(test.store().save(QList<storage::TessaryInfo>{specialRow(1, "root"), folderRow(8, 1, "a")}));
    TessaryNode zero(&test.account, folderRow(0, 1, "z"));
    zero.removeFromDB();
    TessaryNode copy(&test.account, folderRow(8, 1, "a"));
    // The copy has the local id of a stored row. Its removal must be ignored, or dropping a copy
    // would delete the row of the real node.
    copy.setMemoryOnly(true);
    copy.removeFromDB();
    QVERIFY(flushSharedWorker());
    QCOMPARE(test.store().info(8).localId, qint64(8));
    TessaryNode node(&test.account, folderRow(8, 1, "a"));
    node.removeFromDB();
    QVERIFY(flushSharedWorker());
    QCOMPARE(test.store().info(8).localId, qint64(0));
}

// Saves gathered in a batch: written together when it closes, a child
// saved before its parent is kept, a row saved twice keeps its last
// content, a removal is not undone by an earlier save nor a later save by
// an earlier removal, and a row below nothing stored is dropped.
void TestTessaryNode::saveBatch()
{
    TessaryTestAccount test;
    QVERIFY(test.store().save(
        QList<storage::TessaryInfo>{specialRow(1, "root"), folderRow(8, 1, "gone"), folderRow(7, 1, "before")}));
    TessaryNode child(&test.account, folderRow(11, 10, "child"));
    TessaryNode parent(&test.account, folderRow(10, 1, "parent"));
    TessaryNode stray(&test.account, folderRow(12, 99, "stray"));
    TessaryNode removed(&test.account, folderRow(8, 1, "again"));
    TessaryNode back(&test.account, folderRow(7, 1, "back"));
    {
        // Writing happens when the batch is destroyed, so the braces around it decide the moment.
        TessaryNode::SaveBatch batch(&test.account);
        // Row 10 is neither stored nor saved yet. Outside a batch this save would be dropped;
        // inside one the parent that follows still counts.
        child.saveToDB();
        parent.saveToDB();
        stray.saveToDB();
        removed.saveToDB();
        removed.removeFromDB();
        back.removeFromDB();
        back.saveToDB();
        child.setName("child, renamed");
        child.saveToDB();
        // Even with the worker flushed, row 10 is missing: an open batch holds its writes back and
        // does not merely queue them.
        QVERIFY(flushSharedWorker());
        QCOMPARE(test.store().info(10).localId, qint64(0));
    }
    QVERIFY(flushSharedWorker());
    QCOMPARE(test.store().path(11), QStringLiteral("/1/10/11"));
    QCOMPARE(test.store().info(11).name, QStringLiteral("child, renamed"));
    QCOMPARE(test.store().info(12).localId, qint64(0));
    QCOMPARE(test.store().info(8).localId, qint64(0));
    QCOMPARE(test.store().info(7).name, QStringLiteral("back"));
    // Closed: saves go one by one again.
    parent.setName("later");
    parent.saveToDB();
    QVERIFY(flushSharedWorker());
    QCOMPARE(test.store().info(10).name, QStringLiteral("later"));
}

// Saves and removals made one by one while the store is behind reach it
// together, in one save and one removal, and leave the rows as writing each
// in turn would: a child saved before its folder is dropped, one saved
// after it is kept, a later save wins over an earlier removal and a later
// removal over an earlier save, and a row saved below a folder removed
// before it is dropped.
void TestTessaryNode::writesWaitingTogether()
{
    TessaryTestAccount test;
    QVERIFY(test.store().save(QList<storage::TessaryInfo>{specialRow(1, "root"), folderRow(7, 1, "before"),
                                                          folderRow(8, 1, "gone"), folderRow(9, 1, "emptied")}));
    TessaryNode early(&test.account, folderRow(11, 10, "early"));
    TessaryNode parent(&test.account, folderRow(10, 1, "parent"));
    TessaryNode child(&test.account, folderRow(12, 10, "child"));
    TessaryNode removed(&test.account, folderRow(8, 1, "again"));
    TessaryNode back(&test.account, folderRow(7, 1, "back"));
    TessaryNode emptied(&test.account, folderRow(9, 1, "emptied"));
    TessaryNode belowEmptied(&test.account, folderRow(13, 9, "below emptied"));
    QList<QList<qint64>> writes;
    // Added after the rows were seeded, so the seeding save is not counted. The lambda refers to
    // the local list, so the observer is removed before the test ends.
    const int observer = test.store().addWriteObserver(
        [&writes](const storage::TessaryStorage::WriteResult& result) { writes.append(result.localIds); });
    SharedWorkerStall stall;
    // Holds the worker so that the nine calls below pile up behind it. Without the stall some
    // could be written before the next is made, and the number of writes would vary.
    stall.hold();
    early.saveToDB();
    parent.saveToDB();
    child.saveToDB();
    removed.saveToDB();
    removed.removeFromDB();
    back.removeFromDB();
    back.saveToDB();
    emptied.removeFromDB();
    belowEmptied.saveToDB();
    stall.let();
    QVERIFY(flushSharedWorker());
    test.store().removeWriteObserver(observer);
    // Six saves and three removals arrive as two writes.
    QCOMPARE(writes.size(), 2);
    QCOMPARE(test.store().info(11).localId, qint64(0));
    QCOMPARE(test.store().path(12), QStringLiteral("/1/10/12"));
    QCOMPARE(test.store().info(8).localId, qint64(0));
    QCOMPARE(test.store().info(7).name, QStringLiteral("back"));
    QCOMPARE(test.store().info(9).localId, qint64(0));
    QCOMPARE(test.store().info(13).localId, qint64(0));
}

// A batch opened inside another adds to it, and the order of saves and
// removals holds across both: a row saved below a folder removed before it
// is dropped, one saved below a folder removed after it was stored.
void TestTessaryNode::nestedBatchesKeepTheOrder()
{
    TessaryTestAccount test;
    QVERIFY(test.store().save(
        QList<storage::TessaryInfo>{specialRow(1, "root"), folderRow(8, 1, "early"), folderRow(9, 1, "late")}));
    TessaryNode early(&test.account, folderRow(8, 1, "early"));
    TessaryNode late(&test.account, folderRow(9, 1, "late"));
    TessaryNode belowEarly(&test.account, folderRow(20, 8, "below early"));
    TessaryNode belowLate(&test.account, folderRow(21, 9, "below late"));
    TessaryNode trashed(&test.account, folderRow(22, 1, "trashed"));
    {
        TessaryNode::SaveBatch outer(&test.account);
        // Queued in the outer batch, yet it has to count for the inner one: row 20, saved below
        // folder 8 there, must be dropped.
        early.removeFromDB();
        {
            TessaryNode::SaveBatch inner(&test.account);
            belowEarly.saveToDB();
            belowLate.saveToDB();
            late.removeFromDB();
            trashed.setRecycledTime(1700000000000);
            trashed.saveToDB();
        }
        // The inner batch is closed here and row 22 is still missing: only the end of the
        // outermost batch writes.
        QVERIFY(flushSharedWorker());
        QCOMPARE(test.store().info(22).localId, qint64(0));
    }
    QVERIFY(flushSharedWorker());
    QCOMPARE(test.store().info(8).localId, qint64(0));
    QCOMPARE(test.store().info(20).localId, qint64(0));
    QCOMPARE(test.store().info(9).localId, qint64(0));
    // Removing folder 9 deletes its own row and leaves row 21 below it, so a caller that wants the
    // children gone has to remove them too.
    QCOMPARE(test.store().info(21).localId, qint64(21));
    // The extra attributes reach the row, written on the way.
    QCOMPARE(TessaryNode(&test.account, test.store().info(22)).recycledTime(), qint64(1700000000000));
}

void TestTessaryNode::accountWithoutStore()
{
    QTemporaryDir dir;
    // Opening the file for writing and closing it leaves an empty file on disk, at the path where
    // the account will want a folder.
    QFile blocker(dir.filePath("file"));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // The account's folder cannot be made below a file: it has no store.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("cannot create the account folder"));
    AccountBase account("alice", dir.filePath("file"));
    QVERIFY(!account.storage()->tessaryStorage());
    TessaryNode node(&account, folderRow(8, 1, "a"));
    // With no store both calls must simply do nothing. The flush gives any work they queued the
    // chance to run while the account still exists.
    node.saveToDB();
    node.removeFromDB();
    QVERIFY(flushSharedWorker());
}

// Runs on a QCoreApplication, so the test needs no display.
QTEST_GUILESS_MAIN(TestTessaryNode)
#include "tst_tessarynode.moc"
