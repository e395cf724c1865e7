// Folder nodes: children, syncing marks, sorting and replicas.
#include "allocationregistry.h"
#include "tessarydefine.h"
#include "tessaryfolder.h"
#include "tessarytestaccount.h"

#include <QPointer>
#include <QSignalSpy>
#include <QTest>

#include <memory>

using namespace TessaryDefine;

namespace {

// Owns the nodes a test makes; folders never own their children.
class Nodes
{
public:
    // Without an account the nodes live in memory alone, which is enough for the list, sort and
    // signal tests. Tests that read the store pass the account of a TessaryTestAccount declared
    // earlier, so the nodes are destroyed before it.
    explicit Nodes(AccountBase* account = nullptr)
        : m_account(account)
    {
    }
    // Deletes whatever is still listed, so a node that a test lets a folder delete must be taken
    // out with release() first, or it would be deleted twice.
    ~Nodes() { qDeleteAll(m_nodes); }

    TessaryFolder* folder(qint64 localId, const QString& name = QString(), qint64 parentId = 1)
    {
        auto* node = new TessaryFolder(m_account, info(localId, name, parentId, Node_Folder));
        m_nodes.append(node);
        return node;
    }
    TessaryNode* file(qint64 localId, const QString& name = QString(), qint64 parentId = 1)
    {
        auto* node = new TessaryNode(m_account, info(localId, name, parentId, Node_File));
        m_nodes.append(node);
        return node;
    }
    // Gives up ownership without deleting. Call it before removeNode() or clearAll() with true,
    // while the pointer is still valid.
    void release(TessaryNode* node) { m_nodes.removeOne(node); }

private:
    // Derives each value from the id, so that a test can tell the sort keys apart. Node 10 gets
    // size 10, update time 10 and create time 990; create times therefore run against ids, sizes
    // and update times. An empty name becomes the id as text.
    static storage::TessaryInfo info(qint64 localId, const QString& name, qint64 parentId, int type)
    {
        storage::TessaryInfo row;
        row.localId = localId;
        row.localParentId = parentId;
        row.name = name.isEmpty() ? QString::number(localId) : name;
        row.nodeType = type;
        row.fileType = type == Node_Folder ? File_Folder : File_Doc;
        row.size = localId;
        row.createTime = 1000 - localId;
        row.updateTime = localId;
        return row;
    }

    AccountBase* m_account;
    QList<TessaryNode*> m_nodes;
};

// Keeps the order of the list, so a comparison with the result checks positions as well as
// membership.
QList<qint64> ids(const QList<TessaryNode*>& nodes)
{
    QList<qint64> list;
    for (const TessaryNode* node : nodes)
        list.append(node->localId());
    return list;
}

} // namespace

// The class has no members and no init or cleanup slots. Each test builds its own nodes, so no
// test depends on what another left behind.
class TestTessaryFolder : public QObject
{
    Q_OBJECT

private slots:
    void appendSkipsPresentNodes();
    void parentRowGoesFirst();
    void appendAtIndex();
    void lookups();
    void uploadingChildrenMarkTheFolder();
    void setChildSyncing();
    void removalKeepsObjectAndSavesCount();
    void clearAll();
    void sortFoldersFirst_data();
    void sortFoldersFirst();
    void sortCreateTimeIsUpdateTime();
    void laterSortKeepsTheLeadingFolders();
    void sortNeverReentersTheParentRow();
    void replicas();
    void replicaNeverSavesOverTheRealRow();
};

// The spy starts after the first append, so the one signal belongs to the second batch, where node
// 10 is skipped and 11 is added. The size then is the number of children, 2, and no longer the 4
// that the row was seeded with.
void TestTessaryFolder::appendSkipsPresentNodes()
{
    Nodes nodes;
    TessaryFolder* folder = nodes.folder(4);
    TessaryNode* a = nodes.file(10);
    folder->appendNodes({a}, false);
    QSignalSpy sizes(folder, &TessaryNode::sizeChanged);
    folder->appendNodes({a, nodes.file(11)}, false);
    QCOMPARE(ids(folder->getNodes()), (QList<qint64>{10, 11}));
    QCOMPARE(sizes.count(), 1);
    QCOMPARE(folder->size(), qint64(2));
}

// The folder has parent id 5. The row with id 5 is appended last, yet it ends up in front of 10
// and 11.
void TestTessaryFolder::parentRowGoesFirst()
{
    Nodes nodes;
    TessaryFolder* folder = nodes.folder(7, "A", 5);
    folder->appendNodes({nodes.file(10), nodes.file(11)}, false);
    folder->appendNodes({nodes.folder(5, "..")}, false);
    QCOMPARE(ids(folder->getNodes()), (QList<qint64>{5, 10, 11}));
}

// Index 1 puts 12 between 10 and 11. Only that insertion may signal a new size.
void TestTessaryFolder::appendAtIndex()
{
    Nodes nodes;
    TessaryFolder* folder = nodes.folder(4);
    TessaryNode* a = nodes.file(10);
    folder->appendNodes({a, nodes.file(11)}, false);
    QSignalSpy sizes(folder, &TessaryNode::sizeChanged);
    folder->appendNode(1, nodes.file(12), false);
    folder->appendNode(0, a, false); // present: nothing at all
    QCOMPARE(ids(folder->getNodes()), (QList<qint64>{10, 12, 11}));
    QCOMPARE(sizes.count(), 1);
}

// A folder finds itself and its direct children by id, but not grandchildren: 20 sits in folder 5
// and stays unknown to folder 4. A failed lookup gives null for a node and -1 for an index, and an
// index outside the list on either side gives null too.
void TestTessaryFolder::lookups()
{
    Nodes nodes;
    TessaryFolder* folder = nodes.folder(4);
    TessaryFolder* sub = nodes.folder(5);
    TessaryNode* grandchild = nodes.file(20);
    sub->appendNodes({grandchild}, false);
    folder->appendNodes({sub, nodes.file(10)}, false);
    QCOMPARE(folder->getNode(4), folder);
    QCOMPARE(folder->getNode(5), sub);
    QCOMPARE(folder->getNode(20), nullptr);
    QCOMPARE(folder->getIndexByLocalId(10), 1);
    QCOMPARE(folder->getIndexByLocalId(20), -1);
    QCOMPARE(folder->getNodebyIndex(1)->localId(), qint64(10));
    QCOMPARE(folder->getNodebyIndex(2), nullptr);
    QCOMPARE(folder->getNodebyIndex(-1), nullptr);
    // The ids are sorted before comparing because this test does not rely on the order
    // getChildNodes() returns.
    QList<qint64> children = folder->getChildNodes();
    std::sort(children.begin(), children.end());
    QCOMPARE(children, (QList<qint64>{5, 10}));
}

void TestTessaryFolder::uploadingChildrenMarkTheFolder()
{
    Nodes nodes;
    TessaryFolder* folder = nodes.folder(4);
    TessaryNode* uploading = nodes.file(10);
    // The state is set before the append, so the append itself has to notice the upload and mark
    // the folder.
    uploading->setDetailedState(DetailedState_Uploading);
    QSignalSpy marks(folder, &TessaryFolder::childsIsSyncingChanged);
    folder->appendNodes({uploading, nodes.file(11)}, false);
    QVERIFY(folder->childsIsSyncing());
    QCOMPARE(marks.count(), 1);
    // The cast picks the overload that takes a local id; a plain integer, as in removeNode(0,
    // false), is an index. With the only uploading child gone the mark must clear and signal once
    // more.
    folder->removeNode(qint64(10), false);
    QVERIFY(!folder->childsIsSyncing());
    QCOMPARE(marks.count(), 2);
}

// The ids 8 and 9 are not children of the folder, so the mark follows the set of ids handed in and
// not the node list. It stays on until the last id is taken out.
void TestTessaryFolder::setChildSyncing()
{
    Nodes nodes;
    TessaryFolder* folder = nodes.folder(4);
    QSignalSpy marks(folder, &TessaryFolder::childsIsSyncingChanged);
    folder->setChildSyncing({}, true);
    QCOMPARE(marks.count(), 0);
    folder->setChildSyncing({8, 9}, true);
    folder->setChildSyncing({8}, true); // already there: still signalled
    QCOMPARE(marks.count(), 2);
    folder->setChildSyncing({8}, false);
    QVERIFY(folder->childsIsSyncing());
    // 9 is the last id left after 8 went; 77 was never in the set and does not disturb the
    // removal.
    folder->setChildSyncing({9, 77}, false);
    QVERIFY(!folder->childsIsSyncing());
}

void TestTessaryFolder::removalKeepsObjectAndSavesCount()
{
    TessaryTestAccount test;
    // The root row has to be stored first, since folder 4 names it as its parent and its own row
    // is saved by the append below.
    QVERIFY(test.store().save(specialRow(1, "root")));
    Nodes nodes(&test.account);
    TessaryFolder* folder = nodes.folder(4);
    TessaryNode* a = nodes.file(10, "a", 4);
    folder->appendNodes({a, nodes.file(11, "b", 4)}, true);
    // The count is read back from the store only after the shared worker is flushed, here and
    // after each later change that is checked there.
    QVERIFY(flushSharedWorker());
    QCOMPARE(test.store().info(4).size, qint64(2));

    // QPointer turns null when its object is destroyed, so it shows whether a removal deleted the
    // node or only took it off the list.
    QPointer<TessaryNode> alive(a);
    folder->removeNode(0, false);
    QVERIFY(alive);
    QVERIFY(flushSharedWorker());
    QCOMPARE(test.store().info(4).size, qint64(1));
    folder->removeNode(qint64(99), true); // nothing but the size check
    QCOMPARE(folder->childCount(), 1);

    // After the first removal index 0 holds node 11. It leaves the owner's list before
    // removeNode(0, true) deletes it.
    nodes.release(folder->getNodebyIndex(0));
    QPointer<TessaryNode> doomed(folder->getNodebyIndex(0));
    folder->removeNode(0, true);
    QVERIFY(!doomed);
    QVERIFY(flushSharedWorker());
}

// Clearing an empty folder is silent. With children, the flag decides whether the objects survive:
// false only empties the list and sets the size to 0, so the same nodes can be appended again,
// while true deletes them.
void TestTessaryFolder::clearAll()
{
    Nodes nodes;
    TessaryFolder* folder = nodes.folder(4);
    QSignalSpy marks(folder, &TessaryFolder::childsIsSyncingChanged);
    QSignalSpy sizes(folder, &TessaryNode::sizeChanged);
    folder->clearAll(true);
    QCOMPARE(marks.count() + sizes.count(), 0);

    TessaryNode* kept = nodes.file(10);
    // This node is never handed to the owner, because the last clearAll(true) is what deletes it.
    auto* owned = new TessaryNode(nullptr);
    owned->setLocalId(11);
    QPointer<TessaryNode> watch(owned);
    folder->appendNodes({kept, owned}, false);
    folder->clearAll(false);
    QCOMPARE(folder->childCount(), 0);
    QCOMPARE(folder->size(), qint64(0));
    QVERIFY(watch);
    folder->appendNodes({owned}, false);
    // From here on the folder's clearAll(true) is responsible for this node as well, so the owner
    // must forget it.
    nodes.release(kept);
    folder->appendNodes({kept}, false);
    folder->clearAll(true);
    QVERIFY(!watch);
    // Three appends and two clears with something to clear give two signals in total, although no
    // child was uploading.
    QCOMPARE(marks.count(), 2);
}

// Folders come first in either direction; the direction applies inside each group. By name
// ascending that gives 6 ("d"), 5 ("e"), then 12 ("a"), 10 ("b"), 11 ("c").
void TestTessaryFolder::sortFoldersFirst_data()
{
    QTest::addColumn<int>("sortType");
    QTest::addColumn<bool>("ascending");
    QTest::addColumn<QList<qint64>>("order");
    // Folders 5 ("e"), 6 ("d"); files 10 ("b"), 11 ("c"), 12 ("a"); sizes
    // and update times follow the ids.
    QTest::newRow("name ascending") << int(Sort_Name) << true << QList<qint64>{6, 5, 12, 10, 11};
    QTest::newRow("name descending") << int(Sort_Name) << false << QList<qint64>{5, 6, 11, 10, 12};
    // Folder 6 holds two children, so its size is 2.
    QTest::newRow("size ascending") << int(Sort_Size) << true << QList<qint64>{6, 5, 10, 11, 12};
    // Nothing is appended to folder 5, so it keeps its seeded size 5 and comes before folder 6
    // with its 2.
    QTest::newRow("size descending") << int(Sort_Size) << false << QList<qint64>{5, 6, 12, 11, 10};
    QTest::newRow("update time descending") << int(Sort_UpdateTime) << false << QList<qint64>{6, 5, 12, 11, 10};
}

void TestTessaryFolder::sortFoldersFirst()
{
    QFETCH(int, sortType);
    QFETCH(bool, ascending);
    QFETCH(QList<qint64>, order);
    Nodes nodes;
    TessaryFolder* folder = nodes.folder(4);
    TessaryFolder* sub = nodes.folder(6, "d");
    // The file goes in before the folder, so only a sort that also descends into this subfolder
    // can bring 30 to index 0. As folders lead in both directions, that check holds for each data
    // row.
    sub->appendNodes({nodes.file(31, "y", 6), nodes.folder(30, "z", 6)}, false);
    folder->appendNodes({nodes.file(10, "b"), sub, nodes.file(11, "c"), nodes.folder(5, "e"), nodes.file(12, "a")},
                        false);
    folder->sortNode(sortType, ascending);
    QCOMPARE(ids(folder->getNodes()), order);
    QCOMPARE(sub->getNodebyIndex(0)->localId(), qint64(30)); // sorted inside too
}

// Create times fall as ids rise, so a sort by the real create time would give the opposite file
// order: ascending, 12, 11, 10 where the update time gives 10, 11, 12. Equal results show that
// both sort types use the update time.
void TestTessaryFolder::sortCreateTimeIsUpdateTime()
{
    for (bool ascending : {true, false}) {
        Nodes nodes;
        TessaryFolder* byCreate = nodes.folder(4);
        TessaryFolder* byUpdate = nodes.folder(5);
        // Both folders can list the same objects because a folder does not own its children.
        QList<TessaryNode*> children{nodes.file(12), nodes.file(10), nodes.file(11), nodes.folder(13)};
        byCreate->appendNodes(children, false);
        byUpdate->appendNodes(children, false);
        byCreate->sortNode(Sort_CreateTime, ascending);
        byUpdate->sortNode(Sort_UpdateTime, ascending);
        QCOMPARE(ids(byCreate->getNodes()), ids(byUpdate->getNodes()));
    }
}

void TestTessaryFolder::laterSortKeepsTheLeadingFolders()
{
    Nodes nodes;
    TessaryFolder* folder = nodes.folder(4);
    folder->appendNodes({nodes.file(10, "b"), nodes.folder(5, "f")}, false);
    folder->sortNode(Sort_Name, true);
    QCOMPARE(ids(folder->getNodes()), (QList<qint64>{5, 10}));
    // A folder appended behind the files counts with them from now on.
    folder->appendNodes({nodes.folder(6, "a")}, false);
    // The list is 5, 10, 6 at this point. Folder 5 leads and stays; the rest, 10 ("b") and 6
    // ("a"), is sorted by name into 6, 10. A fresh grouping of all folders would have put 6 ("a")
    // before 5 ("f").
    folder->sortNode(Sort_Name, true);
    QCOMPARE(ids(folder->getNodes()), (QList<qint64>{5, 6, 10}));
}

void TestTessaryFolder::sortNeverReentersTheParentRow()
{
    Nodes nodes;
    TessaryFolder* parent = nodes.folder(5, "p", 1);
    TessaryFolder* child = nodes.folder(7, "c", 5);
    parent->appendNodes({child}, false);
    // Parent and child now contain each other. A recursive sort that followed this row back up
    // would never end.
    child->appendNodes({parent, nodes.folder(8, "x", 7)}, false); // the picker's '../' row
    parent->sortNode(Sort_Name, true);
    child->sortNode(Sort_Name, false);
    // The parent's row is ordered by name like its neighbour: descending, "x" comes before "p".
    QCOMPARE(ids(child->getNodes()), (QList<qint64>{8, 5}));
}

// A replica copies the folder tree without the files: 10, 11, 12 and the nested 20 are dropped,
// and the size becomes 2 for the folders 5 and 7. Both paths are carried over, the selection is
// not.
void TestTessaryFolder::replicas()
{
    Nodes nodes;
    TessaryFolder* folder = nodes.folder(4);
    folder->setFullPath({1, 4});
    folder->setOldFullPath({2, 4});
    TessaryFolder* sub = nodes.folder(5, "s", 4);
    sub->appendNodes({nodes.folder(6, "deep", 5), nodes.file(20, "f", 5)}, false);
    folder->appendNodes({sub, nodes.folder(7, "t", 4), nodes.file(10), nodes.file(11), nodes.file(12)}, false);
    folder->setSelected(true);

    // The smart pointer owns the top copy only. The nested copies are collected further down and
    // deleted by hand, as a folder does not delete its children.
    std::unique_ptr<TessaryNode> replica(folder->createReplica());
    auto* copy = qobject_cast<TessaryFolder*>(replica.get());
    QVERIFY(copy);
    QVERIFY(QByteArray(corbel::trackedAllocation(copy).first).endsWith("tessaryfolder.cpp"));
    QVERIFY(copy->memoryOnly());
    QVERIFY(!copy->selected());
    QCOMPARE(copy->fullPath(), (QList<qint64>{1, 4}));
    QCOMPARE(copy->oldFullPath(), (QList<qint64>{2, 4}));
    QCOMPARE(ids(copy->getNodes()), (QList<qint64>{5, 7}));
    QCOMPARE(copy->size(), qint64(2));
    auto* subCopy = qobject_cast<TessaryFolder*>(copy->getNode(5));
    QVERIFY(subCopy && subCopy != sub);
    QVERIFY(subCopy->memoryOnly());
    QCOMPARE(ids(subCopy->getNodes()), QList<qint64>{6});
    // The caller owns the whole copy.
    QList<TessaryNode*> copies{subCopy->getNode(6), subCopy, copy->getNode(7)};

    TessaryFolder* filesOnly = nodes.folder(9);
    filesOnly->setSize(40);
    filesOnly->appendNodes({nodes.file(30, "a", 9)}, false);
    // Set again because the append has just replaced the size with the child count, 1. A replica
    // with no subfolder to count keeps the size of its source, 40 here.
    filesOnly->setSize(40);
    std::unique_ptr<TessaryNode> plain(filesOnly->createReplica());
    QCOMPARE(plain->size(), qint64(40));
    qDeleteAll(copies);
}

// A copy of the root, as a page or the selection uses one, keeps its own
// count: the stored root is not touched.
void TestTessaryFolder::replicaNeverSavesOverTheRealRow()
{
    TessaryTestAccount test;
    storage::TessaryInfo root = specialRow(1, "root");
    // The copy's own count goes through 2, 1 and 0 below, so a stored 3 cannot be mistaken for any
    // save made by the copy.
    root.size = 3;
    QVERIFY(test.store().save(root));
    Nodes nodes(&test.account);
    auto* real = new TessaryFolder(&test.account, root);
    std::unique_ptr<TessaryNode> replica(real->createReplica());
    // The source is deleted before the copy is used, so the copy has to work without it.
    delete real;
    auto* copy = qobject_cast<TessaryFolder*>(replica.get());
    // True asks for a save, as does saveToDB() below; on a memory-only copy neither may reach the
    // store.
    copy->appendNodes({nodes.file(10), nodes.file(11)}, true);
    copy->removeNode(0, false);
    copy->clearAll(false);
    copy->saveToDB();
    QVERIFY(flushSharedWorker());
    QCOMPARE(test.store().info(1).size, qint64(3));
}

// Runs the tests with a QCoreApplication and no GUI. The moc file is included because the Q_OBJECT
// class is declared in this source file.
QTEST_GUILESS_MAIN(TestTessaryFolder)
#include "tst_tessaryfolder.moc"
