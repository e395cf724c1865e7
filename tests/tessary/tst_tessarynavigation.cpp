// A page's navigation, breadcrumb, sort and selection over a real store:
// moving by id, by path index, one level up and by a path of ids; the
// folder picker's '../' row; selecting single nodes and ranges with the
// shared selection model; and showing a node in its folder.
#include "tessarytestmanager.h"

#include <QPointer>
#include <QSignalSpy>

using namespace TessaryDefine;

namespace {

// A hang guard: a loaded sanitizer run takes seconds for a drive's round trip.
constexpr int g_timeout = 60000;

constexpr qint64 g_t0 = 1700000000000;

// F0 > G > H > I, and F1 (newer than F0), below the root; files f1 to f5
// at the root (f1 the oldest), g.txt in G.
QList<storage::TessaryInfo> tree()
{
    QList<storage::TessaryInfo> rows{nodeRow(10, 1, QStringLiteral("F0"), Node_Folder, g_t0),
                                     nodeRow(11, 10, QStringLiteral("G"), Node_Folder, g_t0),
                                     nodeRow(12, 11, QStringLiteral("H"), Node_Folder, g_t0),
                                     nodeRow(13, 12, QStringLiteral("I"), Node_Folder, g_t0),
                                     nodeRow(14, 1, QStringLiteral("F1"), Node_Folder, g_t0 + 100),
                                     nodeRow(110, 11, QStringLiteral("g.txt"), Node_File, g_t0)};
    for (int i = 1; i <= 5; ++i)
        rows.append(nodeRow(99 + i, 1, QStringLiteral("f%1").arg(i), Node_File, g_t0 + i));
    return rows;
}

void start(ManagedDrive& drive)
{
    drive.seedSpecialRows();
    QVERIFY(drive.store().save(tree()));
    drive.start();
}

// The page's two navigation signals, in the order they came.
struct NavigationLog
{
    QStringList calls;

    explicit NavigationLog(TessaryHandler* page)
    {
        QObject::connect(page, &TessaryHandler::folderPathChanged, [this] { calls.append(QStringLiteral("path")); });
        QObject::connect(page, &TessaryHandler::currentLocalIdChanged, [this] { calls.append(QStringLiteral("id")); });
    }
    QStringList take() { return std::exchange(calls, {}); }
};

const QStringList g_moved{QStringLiteral("path"), QStringLiteral("id")};

int parentRows(const TessaryFolder* folder)
{
    int rows = 0;
    for (const TessaryNode* node : folder->getNodes())
        rows += node->name() == QStringLiteral("../");
    return rows;
}

} // namespace

class TestTessaryNavigation : public QObject
{
    Q_OBJECT

private slots:
    void pathsAndIndices();
    void currentLocalId();
    void pickerParentRow();
    void pickerCopiesFollowTheirFolders_data();
    void pickerCopiesFollowTheirFolders();
    void sorting();
    void selection();
    void rangeSelection();
    void trashAndHybrid();
    void showInFolder();
};

void TestTessaryNavigation::pathsAndIndices()
{
    ManagedDrive drive;
    start(drive);
    TessaryHandler* page = drive.manager->getMyCloudHandler();
    NavigationLog log(page);
    const QString slash = QStringLiteral("/");
    QCOMPARE(page->folderPath(), QStringList{slash});

    QVERIFY(page->appendPath({10, 11}));
    QCOMPARE(log.take(), g_moved);
    QCOMPARE(page->currentLocalId(), 11);
    QCOMPARE(page->folderPath(), (QStringList{slash, QStringLiteral("F0"), QStringLiteral("G")}));
    QCOMPARE(modelNames(page->model()), (QStringList{QStringLiteral("H"), QStringLiteral("g.txt")}));
    // Relative to the folder shown.
    QVERIFY(page->appendPath({12}));
    QCOMPARE(page->getCurrentFolder()->fullPath(), (QList<qint64>{1, 10, 11, 12}));
    log.take();

    page->setPathIndex(3);
    QCOMPARE(log.take(), QStringList());
    QCOMPARE(page->currentLocalId(), 12);
    page->setPathIndex(1);
    QCOMPARE(page->currentLocalId(), 10);
    QCOMPARE(log.take(), g_moved);
    QVERIFY(page->appendPath({11, 12}));
    log.take();
    page->setPathIndex(0);
    QCOMPARE(log.take(), g_moved);
    QCOMPARE(page->getCurrentFolder()->localId(), 1);
    QCOMPARE(page->folderPath(), QStringList{slash});

    // One level up; nothing above the root.
    page->fallbackPath();
    QCOMPARE(log.take(), QStringList());
    QVERIFY(page->appendPath({10, 11}));
    page->fallbackPath();
    QCOMPARE(page->currentLocalId(), 10);

    // A full path is taken as it is; a path that leads nowhere shows the
    // root, and even an unchanged folder is announced.
    QVERIFY(page->appendPath({1, 10, 11}));
    QCOMPARE(page->currentLocalId(), 11);
    log.take();
    QVERIFY(!page->appendPath({}));
    QCOMPARE(log.take(), QStringList());
    QVERIFY(page->appendPath({999}));
    QCOMPARE(page->currentLocalId(), 1);
    QVERIFY(page->appendPath({999}));
    QCOMPARE(log.take(), g_moved + g_moved);
}

void TestTessaryNavigation::currentLocalId()
{
    ManagedDrive drive;
    start(drive);
    TessaryHandler* page = drive.manager->getMyCloudHandler();
    NavigationLog log(page);

    page->setCurrentLocalId(10);
    QCOMPARE(log.take(), g_moved);
    QCOMPARE(page->getCurrentFolder()->localId(), 10);
    page->setCurrentLocalId(10);
    QCOMPARE(log.take(), QStringList());
    // Not a folder here: the id is kept, the folder shown stays.
    page->setCurrentLocalId(110);
    QCOMPARE(log.take(), QStringList{QStringLiteral("id")});
    QCOMPARE(page->currentLocalId(), 110);
    QCOMPARE(page->getCurrentFolder()->localId(), 10);
    // A folder at the root is found from anywhere.
    page->setCurrentLocalId(14);
    QCOMPARE(log.take(), g_moved);
    QCOMPARE(page->folderPath(), (QStringList{QStringLiteral("/"), QStringLiteral("F1")}));
}

void TestTessaryNavigation::pickerParentRow()
{
    ManagedDrive drive;
    start(drive);
    TessaryHandler* picker = drive.manager->getSelectPathHandler();
    TessaryModel* model = picker->model();
    QCOMPARE(modelNames(model), (QStringList{QStringLiteral("F1"), QStringLiteral("F0")}));
    auto* f0 = qobject_cast<TessaryFolder*>(picker->getNode(10));
    QVERIFY(f0);

    picker->setCurrentLocalId(10);
    QCOMPARE(picker->getCurrentFolder(), f0);
    QCOMPARE(modelNames(model), (QStringList{QStringLiteral("../"), QStringLiteral("G")}));
    QPointer<TessaryNode> up = model->getNodeByIndex(0);
    QCOMPARE(up->localId(), 1);
    QCOMPARE(up->nodeType(), Node_Folder);
    QVERIFY(up->memoryOnly());
    // Back to the root through it, and in again: one row each time.
    picker->setCurrentLocalId(1);
    QCOMPARE(picker->getCurrentFolder()->localId(), 1);
    QTRY_VERIFY_WITH_TIMEOUT(up.isNull(), g_timeout);
    QCOMPARE(parentRows(f0), 0);
    picker->setCurrentLocalId(10);
    QCOMPARE(parentRows(f0), 1);

    // Down to the deepest folder: each level one row of its own, holding
    // nothing of the tree it leads back to.
    for (qint64 id : {11, 12, 13}) {
        picker->setCurrentLocalId(id);
        auto* shown = picker->getCurrentFolder();
        QCOMPARE(shown->localId(), id);
        auto* row = qobject_cast<TessaryFolder*>(shown->getNodebyIndex(0));
        QVERIFY(row);
        QCOMPARE(row->name(), QStringLiteral("../"));
        QCOMPARE(row->childCount(), 0);
        QCOMPARE(parentRows(shown), 1);
    }
    QCOMPARE(picker->folderPath(),
             (QStringList{QStringLiteral("/"), QStringLiteral("F0"), QStringLiteral("G"), QStringLiteral("H"),
                          QStringLiteral("I")}));
    // Up one level through the row: the real folder, whose own row stays.
    picker->setCurrentLocalId(12);
    auto* h = picker->getCurrentFolder();
    QCOMPARE(h->localId(), 12);
    QCOMPARE(parentRows(h), 1);
    QCOMPARE(h->childCount(), 2);
    // Jumping to the root leaves no row behind.
    picker->setPathIndex(0);
    QCOMPARE(parentRows(f0), 0);
    QCOMPARE(f0->childCount(), 1);

    // A folder that goes while its rows stand leaves nothing behind.
    picker->setCurrentLocalId(10);
    picker->setCurrentLocalId(11);
    QPointer<TessaryNode> copy = picker->getNode(11);
    TessaryHandler* myCloud = drive.manager->getMyCloudHandler();
    myCloud->releaseNode(myCloud->getNode(11));
    QTRY_VERIFY_WITH_TIMEOUT(copy.isNull(), g_timeout);
    QVERIFY(picker->getCurrentFolder());
    QVERIFY(picker->appendPath({1, 10}));
    QCOMPARE(parentRows(f0), 1);
    QCOMPARE(f0->childCount(), 1);
    picker->setPathIndex(0);
    QCOMPARE(f0->childCount(), 0);
}

// Folders that come back from the trash reach the picker as one copy
// holding copies of their sub-folders; each of those follows its folder.
void TestTessaryNavigation::pickerCopiesFollowTheirFolders_data()
{
    QTest::addColumn<QString>("change");
    QTest::newRow("rename") << QStringLiteral("rename");
    QTest::newRow("move") << QStringLiteral("move");
    QTest::newRow("trash") << QStringLiteral("trash");
}

void TestTessaryNavigation::pickerCopiesFollowTheirFolders()
{
    QFETCH(QString, change);
    ManagedDrive drive;
    start(drive);
    TessaryHandler* myCloud = drive.manager->getMyCloudHandler();
    TessaryHandler* picker = drive.manager->getSelectPathHandler();
    QVERIFY(myCloud->deleteNode(myCloud->getNode(10), false));
    QCOMPARE(picker->getNode(10), nullptr);
    myCloud->undoDelete();
    auto* f0 = qobject_cast<TessaryFolder*>(picker->getNode(10));
    QVERIFY(f0 && f0 != myCloud->getNode(10));
    const QPointer<TessaryNode> g = picker->getNode(11);
    const QPointer<TessaryNode> h = picker->getNode(12);
    QVERIFY(g && g != myCloud->getNode(11));
    QCOMPARE(f0->getNode(11), g.data());
    QVERIFY(h && qobject_cast<TessaryFolder*>(g.data())->getNode(12) == h);

    if (change == QLatin1String("rename")) {
        QVERIFY(myCloud->renameNode(11, QStringLiteral("G2")));
        QCOMPARE(g->name(), QStringLiteral("G2"));
        picker->setCurrentLocalId(10);
        QVERIFY(childNamed(picker->model(), QStringLiteral("G2")));
    } else if (change == QLatin1String("move")) {
        QVERIFY(myCloud->moveNode(myCloud->getNode(11), qobject_cast<TessaryFolder*>(myCloud->getNode(14))));
        QCOMPARE(f0->getNode(11), nullptr);
        QCOMPARE(qobject_cast<TessaryFolder*>(picker->getNode(14))->getNode(11), g.data());
        QCOMPARE(g->fullPath(), (QList<qint64>{1, 14, 11}));
        QCOMPARE(g->localParentId(), 14);
        QCOMPARE(h->fullPath(), (QList<qint64>{1, 14, 11, 12}));
        QCOMPARE(picker->getFolder(h->fullPath()), g.data());
        // A move into the copy lands in the real folder, where it now is.
        QVERIFY(myCloud->moveNode(myCloud->getNode(100), qobject_cast<TessaryFolder*>(h.data())));
        QCOMPARE(myCloud->getNode(100)->fullPath(), (QList<qint64>{1, 14, 11, 12, 100}));
    } else {
        myCloud->setCurrentLocalId(10);
        QVERIFY(myCloud->deleteNode(myCloud->getNode(11), false));
        QTRY_VERIFY_WITH_TIMEOUT(g.isNull() && h.isNull(), g_timeout);
        QCOMPARE(picker->getNode(11), nullptr);
        QCOMPARE(picker->getNode(12), nullptr);
        QCOMPARE(f0->childCount(), 0);
    }
}

void TestTessaryNavigation::sorting()
{
    ManagedDrive drive;
    start(drive);
    TessaryHandler* page = drive.manager->getMyCloudHandler();
    QSignalSpy typeChanged(page, &TessaryHandler::sortTypeChanged);
    QSignalSpy orderChanged(page, &TessaryHandler::sortOrderChanged);
    page->setSortType(Sort_Name);
    page->setSortOrder(true);
    QCOMPARE(typeChanged.count() + orderChanged.count(), 0);

    page->setSortType(Sort_UpdateTime);
    QCOMPARE(typeChanged.count(), 1);
    QCOMPARE(modelNames(page->model()),
             (QStringList{QStringLiteral("F1"), QStringLiteral("F0"), QStringLiteral("f5"), QStringLiteral("f4"),
                          QStringLiteral("f3"), QStringLiteral("f2"), QStringLiteral("f1")}));
    page->setSortOrder(false);
    QCOMPARE(orderChanged.count(), 1);
    QCOMPARE(modelNames(page->model()).mid(2),
             (QStringList{QStringLiteral("f1"), QStringLiteral("f2"), QStringLiteral("f3"), QStringLiteral("f4"),
                          QStringLiteral("f5")}));
}

void TestTessaryNavigation::selection()
{
    ManagedDrive drive;
    start(drive);
    TessaryHandler* myCloud = drive.manager->getMyCloudHandler();
    TessaryHandler* recent = drive.manager->getRecentHandler();
    TessarySelectModel* shared = drive.manager->getSharedSelectedModel();
    QSignalSpy counted(myCloud, &TessaryHandler::selectCountChanged);

    myCloud->selectItem(100, true);
    myCloud->selectItem(100, true);
    myCloud->selectItem(101, true);
    QCOMPARE(myCloud->selectCount(), 2);
    QCOMPARE(myCloud->allSelectedIds(), (QList<qint64>{100, 101}));
    QCOMPARE(counted.count(), 3);
    QVERIFY(myCloud->getNode(100)->selected());
    QCOMPARE(shared->selectedCount(), 2);
    myCloud->selectItem(100, false);
    QCOMPARE(myCloud->allSelectedIds(), QList<qint64>{101});
    QVERIFY(!myCloud->getNode(100)->selected());
    QCOMPARE(shared->selectedCount(), 1);

    // An id the page does not hold: dropped when it was selected, else
    // nothing at all.
    counted.clear();
    myCloud->selectItem(999, false);
    QCOMPARE(counted.count(), 0);

    // A page without a selection clears my drive's.
    QSignalSpy recentCounted(recent, &TessaryHandler::selectCountChanged);
    recent->clearSelectItems();
    QCOMPARE(myCloud->selectCount(), 0);
    QVERIFY(!myCloud->getNode(101)->selected());
    QCOMPARE(counted.count(), 1);
    QCOMPARE(recentCounted.count(), 0);
    QCOMPARE(shared->selectedCount(), 0);
    QCOMPARE(shared->count(), 0);

    // Moving to another folder clears the selection.
    myCloud->selectItem(102, true);
    myCloud->setCurrentLocalId(10);
    QCOMPARE(myCloud->selectCount(), 0);
}

void TestTessaryNavigation::rangeSelection()
{
    ManagedDrive drive;
    start(drive);
    TessaryHandler* page = drive.manager->getMyCloudHandler();
    // The files f5 to f1 are the rows 2 to 6; f3 is still uploading.
    page->getNode(102)->setDetailedState(DetailedState_Uploading);
    page->rangeSelection(100, 104);
    QCOMPARE(page->selectCount(), 4);
    QVERIFY(!page->allSelectedIds().contains(102));
    QCOMPARE(drive.manager->getSharedSelectedModel()->selectedCount(), 4);
    // Either direction; already selected rows stay once.
    page->rangeSelection(104, 101);
    QCOMPARE(page->selectCount(), 4);
    // Both ends must be rows of the folder shown.
    page->clearSelectItems();
    page->rangeSelection(100, 110);
    QCOMPARE(page->selectCount(), 0);
}

void TestTessaryNavigation::trashAndHybrid()
{
    ManagedDrive drive;
    start(drive);
    TessaryHandler* page = drive.manager->getMyCloudHandler();
    page->getNode(100)->setRecycledTime(g_t0);
    page->getNode(101)->setRecycledTime(g_t0);

    page->selectItem(100, true);
    page->selectItem(102, true);
    QVERIFY(page->selectNodeHasTrash());
    QVERIFY(page->selectNodeHasHybrid());
    page->selectItem(102, false);
    page->selectItem(101, true);
    QVERIFY(page->selectNodeHasTrash());
    QVERIFY(!page->selectNodeHasHybrid());
    page->clearSelectItems();
    page->selectItem(102, true);
    QVERIFY(!page->selectNodeHasTrash());
    QVERIFY(!page->selectNodeHasHybrid());
}

void TestTessaryNavigation::showInFolder()
{
    ManagedDrive drive;
    start(drive);
    const qint64 now = g_t0 + 3600000;
    drive.setClock(now);
    TessaryHandler* myCloud = drive.manager->getMyCloudHandler();
    TessaryHandler* recent = drive.manager->getRecentHandler();
    recent->removeNode(110, false);
    QCOMPARE(recent->getNode(110), nullptr);

    myCloud->showInFolder(110);
    QCOMPARE(myCloud->getNode(110)->updateTime(), now);
    QCOMPARE(drive.storedRow(110).updateTime, now);
    QCOMPARE(recent->getNode(110), myCloud->getNode(110));
    QCOMPARE(recent->model()->getNodeByIndex(0)->localId(), 110);
    // An id the page does not hold changes nothing.
    myCloud->showInFolder(999);
}

QTEST_GUILESS_MAIN(TestTessaryNavigation)
#include "tst_tessarynavigation.moc"
