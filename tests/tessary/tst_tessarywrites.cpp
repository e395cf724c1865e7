// A user's change of a whole folder is written in a few store transactions
// however slow the store is: the change itself, the end of its undo window
// and the server's answers each reach the store as one write at most,
// whether or not the store has taken what came before when the next of them
// lands. The store is held up by holding the host's shared worker, which
// the store thread's jobs wait for too.
#include "tessarytesttree.h"

#include <QScopeGuard>
#include <QSignalSpy>

using namespace TessaryDefine;

namespace {

constexpr int g_timeout = 60000;
constexpr int g_longWindow = 600000;

// Projects (10) holding three folders of 20 files each, every fifth file
// starred, and a folder inside the first of them holding 5 more.
QList<TreeNode> projects()
{
    QList<TreeNode> nodes{{10, 1, "Projects", Node_Folder}};
    qint64 id = 100;
    for (qint64 folder : {11, 12, 13}) {
        nodes.append({folder, 10, QStringLiteral("part %1").arg(folder), Node_Folder});
        for (int i = 0; i < 20; ++i, ++id)
            nodes.append({id, folder, QStringLiteral("file %1.txt").arg(id), Node_File, id % 5 == 0});
    }
    nodes.append({14, 11, "inner", Node_Folder});
    for (int i = 0; i < 5; ++i, ++id)
        nodes.append({id, 14, QStringLiteral("file %1.txt").arg(id)});
    return nodes;
}

// The store has written everything queued so far.
void drain(ManagedDrive& drive)
{
    QVERIFY(flushSharedWorker());
    QVERIFY(drive.manager->getTessaryDao()->invoke([] {}, Qt::BlockingQueuedConnection));
}

} // namespace

class TestTessaryWrites : public QObject
{
    Q_OBJECT

private slots:
    void fewWritesWhateverTheStore_data();
    void fewWritesWhateverTheStore();
};

void TestTessaryWrites::fewWritesWhateverTheStore_data()
{
    QTest::addColumn<QString>("action");
    // Held up while each step lands, or keeping up with every step.
    QTest::addColumn<bool>("slow");
    // Bit i set: the store has written what came before step i + 1 lands;
    // clear: it has not taken it yet.
    QTest::addColumn<int>("taken");
    for (const char* action : {"trash", "search delete", "restore", "empty trash"}) {
        const QString name = QString::fromLatin1(action);
        QTest::addRow("%s, store keeps up", action) << name << false << 0;
        const int steps = name == "trash" || name == "search delete" ? 3 : 2;
        for (int taken = 0; taken < 1 << (steps - 1); ++taken) {
            QString bits;
            for (int step = 1; step < steps; ++step)
                bits += QLatin1Char((taken >> (step - 1)) & 1 ? '1' : '0');
            QTest::addRow("%s, slow store, taken %s", action, qPrintable(bits)) << name << true << taken;
        }
    }
}

void TestTessaryWrites::fewWritesWhateverTheStore()
{
    QFETCH(QString, action);
    QFETCH(bool, slow);
    QFETCH(int, taken);
    ManagedDrive drive;
    seedTree(drive, projects());
    startListed(drive);
    for (TessaryHandler* page : drive.pages())
        page->setDeleteWindow(g_longWindow);
    DriveServer& server = drive.server();
    TessaryDao* dao = drive.manager->getTessaryDao();
    TessaryHandler* myCloud = drive.manager->getMyCloudHandler();
    TessaryHandler* trash = drive.manager->getTrashHandler();
    TessaryHandler* search = drive.manager->getSearchHandler();
    const int rows = int(projects().size());

    const bool fromTrash = action == "restore" || action == "empty trash";
    if (fromTrash) {
        QVERIFY(myCloud->deleteNode(myCloud->getNode(10), false));
        dao->deleteTimeout({}, false);
        QTRY_COMPARE_WITH_TIMEOUT(trash->getNode(10)->syncState(), qint64(SyncState_Finished), g_timeout);
        QVERIFY(drive.waitForResume());
        drain(drive);
    }
    QList<qint64> found;
    if (action == "search delete") {
        search->search({{QStringLiteral("text"), QStringLiteral("file")}});
        for (int i = 0; i < search->model()->count(); ++i)
            found.append(search->model()->getNodeByIndex(i)->localId());
        QCOMPARE(found.size(), rows - 5);
    }

    // The server's answers wait until the step that gives them.
    drain(drive);
    server.holdReplies();
    QSignalSpy answers(drive.manager->getTessaryCmd(), &TessaryCmd::cmdResultsOfEnforcement);
    int writes = 0;
    const int observer = drive.store().addWriteObserver([&writes](const auto&) { ++writes; });
    const auto observed = qScopeGuard([&drive, observer] { drive.store().removeWriteObserver(observer); });

    QList<std::function<void()>> steps;
    if (action == "trash")
        steps.append([myCloud] { QVERIFY(myCloud->deleteNode(myCloud->getNode(10), false)); });
    else if (action == "search delete")
        steps.append([search, found] { search->deleteSearchNode(found); });
    else if (action == "restore")
        steps.append([trash, myCloud] { QVERIFY(trash->moveNode(trash->getNode(10), myCloud->getCurrentFolder())); });
    else
        steps.append([trash] { QVERIFY(trash->deleteAll()); });
    if (!fromTrash)
        steps.append([dao] { dao->deleteTimeout({}, false); });
    // Every answer the server owes (the unstarred files' updates too, once
    // their worker has sent them), taken by the pages.
    steps.append([&drive, &server, &answers] {
        QVERIFY(drive.waitForResume());
        const int before = int(answers.count());
        const int owed = before + server.releaseReplies();
        QVERIFY(owed > before);
        QTRY_COMPARE_WITH_TIMEOUT(answers.count(), owed, g_timeout);
        QCoreApplication::sendPostedEvents();
    });

    SharedWorkerStall stall;
    for (int step = 0; step < steps.size(); ++step) {
        if (!slow || (step > 0 && (taken & (1 << (step - 1))))) {
            stall.let();
            drain(drive);
        }
        if (slow)
            stall.hold();
        steps.at(step)();
        if (QTest::currentTestFailed())
            return;
    }
    stall.let();
    QVERIFY(drive.waitForResume());
    drain(drive);
    QCOMPARE(server.heldReplyCount(), 0);

    // One write per step at most, never one per row; a store that keeps up
    // writes what each answer settles when it comes, the unstarred files'
    // updates one by one.
    const int bound = int(steps.size()) + (slow ? 0 : server.requestCount(316));
    QVERIFY2(writes <= bound, qPrintable(QStringLiteral("%1 writes, %2 at most").arg(writes).arg(bound)));
    if (action == "restore") {
        QCOMPARE(serverParent(drive, seededId(10)), server.rootId());
        QCOMPARE(TessaryNode(nullptr, drive.storedRow(105)).recycledTime(), qint64(0));
    } else if (action == "empty trash") {
        QCOMPARE(drive.storedRow(10).localId, qint64(0));
        QCOMPARE(drive.storedRow(105).localId, qint64(0));
    } else {
        QCOMPARE(serverParent(drive, seededId(action == "trash" ? 10 : 105)), server.trashId());
        QCOMPARE(drive.storedRow(105).syncState, qint64(SyncState_Finished));
    }
}

QTEST_GUILESS_MAIN(TestTessaryWrites)
#include "tst_tessarywrites.moc"
