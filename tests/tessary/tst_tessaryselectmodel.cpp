// The shared selection: its container, real selection transitions, nodes
// destroyed by their pages, the hand-over to the chat's media sender, and
// a whole drive's pages deselecting nodes.
#include "tessarytesttree.h"

#include "ferrel.h"
#include "mediasendermodel.h"
#include "tessarydefine.h"
#include "tessaryfile.h"
#include "tessaryfolder.h"
#include "tessaryselectmodel.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTest>

#include <memory>

using namespace TessaryDefine;

namespace {

// A hang guard: a loaded sanitizer run takes seconds for a drive's round trip.
constexpr int g_timeout = 60000;

// A row directly below the root. Without a name the id serves as one, and a node type other than
// folder gets File_Doc, so tests that look just at the selection need not care about either.
storage::TessaryInfo row(qint64 localId, int nodeType, const QString& name = QString())
{
    storage::TessaryInfo info;
    info.localId = localId;
    info.localParentId = 1;
    info.name = name.isEmpty() ? QString::number(localId) : name;
    info.nodeType = nodeType;
    info.fileType = nodeType == Node_Folder ? File_Folder : File_Doc;
    return info;
}

// Gives the ids in row order, so a comparison checks the sequence of the rows as well as which
// nodes they hold.
QList<qint64> rowIds(const TessaryModel& model)
{
    QList<qint64> ids;
    for (int i = 0; i < model.count(); ++i)
        ids.append(model.getNodeByIndex(i)->localId());
    return ids;
}

} // namespace

// QtTest calls init() before and cleanup() after each test function and each data row, so every
// test starts with a new account and a model not yet initialised. The tests call the model's own
// init() themselves, after they have prepared the store.
class TestTessarySelectModel : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void containerFromTheRootRow();
    void containerWithoutRootRow();
    void selectionFollowsRealTransitions();
    void nodeDestroyedElsewhere();
    void selectedFilesGoToTheSender();
    void drivePagesDeselect_data();
    void drivePagesDeselect();

private:
    // Selects or deselects as a page does: the flag, then the model.
    void select(TessaryNode* node, bool selected)
    {
        // nodeSelectChanged() is given the node alone, so the direction of the change has to come
        // from the node's flag. With the two calls swapped the model would see the old state and
        // take it for no change.
        node->setSelected(selected);
        m_model->nodeSelectChanged(node);
    }

    std::unique_ptr<ServedAccount> m_served;
    std::unique_ptr<TestDrive> m_drive;
    // Created on the drive and never deleted here: cleanup() destroys the drive and then just
    // clears this pointer.
    TessarySelectModel* m_model = nullptr;
    std::unique_ptr<QAbstractItemModelTester> m_tester;
};

void TestTessarySelectModel::init()
{
    // Each object is built on the one before: the drive takes the account, the model takes the
    // drive, and the tester watches the model. In QtTest mode a broken row signal or index fails
    // the running test.
    m_served = std::make_unique<ServedAccount>();
    m_drive = std::make_unique<TestDrive>(m_served->account());
    m_model = new TessarySelectModel(m_drive.get());
    m_tester = std::make_unique<QAbstractItemModelTester>(m_model,
                                                          QAbstractItemModelTester::FailureReportingMode::QtTest);
}

void TestTessarySelectModel::cleanup()
{
    // Taken down in the reverse order of init(). The tester goes first so that it does not watch a
    // model being destroyed, and the account goes last because the drive was built on it.
    m_tester.reset();
    m_drive.reset();
    m_model = nullptr;
    m_served.reset();
}

void TestTessarySelectModel::containerFromTheRootRow()
{
    storage::TessaryInfo root = specialRow(1, "server-root");
    // 12 differs from the container's real size in this test, which reaches 1, so a write over the
    // root row could not go unnoticed.
    root.size = 12;
    QVERIFY(m_served->store().save(root));
    QSignalSpy counts(m_model, &TessaryModel::countChanged);
    // The root row has to be in the store by now, since the container takes its id from it.
    m_model->init();
    QCOMPARE(counts.count(), 1);
    TessaryFolder* container = m_model->getCurrentFolder();
    QVERIFY(container);
    QCOMPARE(container->localId(), 1);
    QCOMPARE(container->fullPath(), QList<qint64>{1});
    QVERIFY(container->memoryOnly());

    // Selecting never writes the container's size over the root row.
    TessaryFile file(m_served->account(), row(40, Node_File));
    select(&file, true);
    QCOMPARE(container->size(), 1);
    // An empty call that blocks until the dao's thread has run it, so work queued there earlier is
    // finished. After the shared worker is flushed as well, reading the store shows whether a
    // write took place, not merely that it had yet to happen.
    m_drive->dao->invoke([] {}, Qt::BlockingQueuedConnection);
    QVERIFY(flushSharedWorker());
    QCOMPARE(m_served->store().info(1).size, 12);
    // A second init() has to keep the existing container, or the selection it holds would be lost.
    m_model->init();
    QCOMPARE(m_model->getCurrentFolder(), container);
}

void TestTessarySelectModel::containerWithoutRootRow()
{
    // No root row was saved here. The model still gets a container, with id 2 in place of 1, and
    // starts empty.
    m_model->init();
    QVERIFY(m_model->getCurrentFolder());
    QCOMPARE(m_model->getCurrentFolder()->localId(), 2);
    QCOMPARE(m_model->count(), 0);
}

void TestTessarySelectModel::selectionFollowsRealTransitions()
{
    m_model->init();
    QSignalSpy counts(m_model, &TessarySelectModel::selectedCountChanged);
    // These live on the stack and end before cleanup() runs, so the model is still alive when they
    // go and sees selected nodes destroyed here too.
    TessaryFile a(m_served->account(), row(40, Node_File));
    TessaryFile b(m_served->account(), row(41, Node_File));
    TessaryFolder folder(m_served->account(), row(42, Node_Folder));

    select(&a, true);
    select(&b, true);
    QCOMPARE(m_model->selectedCount(), 2);
    QCOMPARE(rowIds(*m_model), (QList<qint64>{40, 41}));
    // A repeated select is no transition.
    m_model->nodeSelectChanged(&a);
    QCOMPARE(m_model->selectedCount(), 2);
    QCOMPARE(counts.count(), 2);
    // Folders are never part of the selection.
    select(&folder, true);
    QCOMPARE(m_model->selectedCount(), 2);
    QCOMPARE(m_model->count(), 2);

    // A deselected file keeps its row until the list is updated; repeated
    // deselects count once.
    select(&a, false);
    // The flag is already false, so this call reports the same deselection twice; taking it at
    // face value would bring the count down to 0.
    m_model->nodeSelectChanged(&a);
    QCOMPARE(m_model->selectedCount(), 1);
    QCOMPARE(m_model->count(), 2);
    // Selected again in time: the same row, counted again.
    select(&a, true);
    QCOMPARE(m_model->selectedCount(), 2);
    QCOMPARE(rowIds(*m_model), (QList<qint64>{40, 41}));

    select(&a, false);
    // The row of a deselected file goes at this point and not earlier, which is what let the
    // reselected file above keep its place.
    m_model->updateNodeList();
    QCOMPARE(rowIds(*m_model), QList<qint64>{41});
    QCOMPARE(m_model->selectedCount(), 1);
    // A deselect of a file without a row changes nothing.
    m_model->nodeSelectChanged(&a);
    QCOMPARE(m_model->selectedCount(), 1);

    select(&a, true);
    m_model->updateNodeList();
    // Once its row had been dropped, file 40 counts as new and is appended, so it now stands
    // behind 41.
    QCOMPARE(rowIds(*m_model), (QList<qint64>{41, 40}));
    QCOMPARE(m_model->selectedCount(), 2);
    // Six real changes: 40 and 41 selected, 40 deselected, selected, deselected and selected
    // again. The repeats, the folder and the list updates add none.
    QCOMPARE(counts.count(), 6);
    QCOMPARE(m_model->property("selectedCount").toInt(), 2);
}

void TestTessarySelectModel::nodeDestroyedElsewhere()
{
    m_model->init();
    // Allocated on the heap so that the test decides when each one ends; no parent or page owns
    // them.
    auto* a = new TessaryFile(m_served->account(), row(40, Node_File));
    auto* b = new TessaryFile(m_served->account(), row(41, Node_File));
    auto* c = new TessaryFile(m_served->account(), row(42, Node_File));
    select(a, true);
    select(b, true);
    select(c, true);
    // Leaves three rows with a count of two: c waits for the next list update with its flag off.
    select(c, false);
    QCOMPARE(m_model->selectedCount(), 2);

    // A page destroys a selected file: its row goes and it no longer counts.
    delete b;
    QCOMPARE(rowIds(*m_model), (QList<qint64>{40, 42}));
    QCOMPARE(m_model->selectedCount(), 1);
    // A deselected file waiting for removal: the row goes, the count stays.
    delete c;
    QCOMPARE(rowIds(*m_model), QList<qint64>{40});
    QCOMPARE(m_model->selectedCount(), 1);
    // c is freed by now. The update must not find it among the rows still to be dropped, or it
    // would use a dangling pointer.
    m_model->updateNodeList();
    QCOMPARE(rowIds(*m_model), QList<qint64>{40});

    // After its row was dropped, a node's end concerns the model no more.
    select(a, false);
    m_model->updateNodeList();
    QCOMPARE(m_model->count(), 0);
    delete a;
    QCOMPARE(m_model->selectedCount(), 0);
}

void TestTessarySelectModel::selectedFilesGoToTheSender()
{
    m_model->init();
    Ferrel* ferrel = m_served->test.ferrel;
    // Set before anything can be fetched, so that the last check can still find the thumbnail
    // among the active downloads.
    ferrel->setDownloadOutcome(Ferrel::Outcome::Hold);
    MediaSenderModel* sender = MediaSenderModel::getInstance();
    QSignalSpy sent(sender, &MediaSenderModel::filesToSend);

    // A null sender is refused with false and nothing is sent.
    QVERIFY(!m_model->fileFormartsForSelectedNode(nullptr));
    QVERIFY(sent.isEmpty());

    auto fileInfo = [](const char* id) {
        parlo::FileInfo info;
        info.set_file_id(id);
        info.set_size(100);
        return info;
    };
    TessaryFile photo(m_served->account(), row(40, Node_File, "a.png"));
    photo.setFileData(ferrel->getFile(fileInfo("src-a"), "a.png", 2, 4));
    TessaryFile::ThumbFilePtr thumb(new TessaryFile::ThumbFile);
    thumb->file = ferrel->getFile(fileInfo("thumb-a"), "a-thumb.png", 2, 4);
    thumb->width = 64;
    thumb->height = 48;
    thumb->bytes = "small";
    photo.setThumbFile(thumb);
    TessaryFile doc(m_served->account(), row(41, Node_File, "b.txt"));
    doc.setFileData(ferrel->getFile(fileInfo("src-b"), "b.txt", 5, 4));
    TessaryFile pending(m_served->account(), row(42, Node_File, "c.txt"));
    pending.setFileData(ferrel->getFile(fileInfo("src-c"), "c.txt", 5, 4));
    select(&photo, true);
    select(&doc, true);
    // Selected and deselected with no list update in between: its row still exists when the files
    // are handed over, yet it must not be sent. Two files are expected, not three.
    select(&pending, true);
    select(&pending, false);

    QVERIFY(m_model->fileFormartsForSelectedNode(sender));
    QCOMPARE(sent.count(), 1);
    // The files travel in one signal as a list, in the order they were selected, so photo is entry
    // 0 and doc entry 1. The sources are compared by pointer: the sender gets the nodes' own file
    // objects.
    const auto files = sent.at(0).at(0).value<QList<MediaSendData>>();
    QCOMPARE(sent.at(0).at(1).toInt(), -1);
    QCOMPARE(files.size(), 2);
    QCOMPARE(files.at(0).sourceFile, photo.fileData());
    QCOMPARE(files.at(0).fileType, int(photo.fileData()->fileType()));
    QCOMPARE(files.at(0).thumbFile, thumb->file);
    QCOMPARE(files.at(0).thumbBytes, QByteArray("small"));
    QCOMPARE(files.at(0).thumbWidth, 64);
    QCOMPARE(files.at(0).thumbHeight, 48);
    QCOMPARE(files.at(1).sourceFile, doc.fileData());
    // doc has no thumbnail set, and the entry passes that on as a null pointer.
    QVERIFY(!files.at(1).thumbFile);
    // The missing thumbnail copy is fetched; the sources are not.
    QCOMPARE(ferrel->activeDownloads(), QStringList{"thumb-a"});
}

// However a selected file stops being selected on a page, the shared
// selection stops counting it.
void TestTessarySelectModel::drivePagesDeselect_data()
{
    // The text picks the branch in the test. The last branch is a plain else, so a new row without
    // a branch of its own would run as "clear, server delete".
    QTest::addColumn<QString>("how");
    QTest::newRow("trashed by the server") << QStringLiteral("server trash");
    QTest::newRow("renamed") << QStringLiteral("rename");
    QTest::newRow("cleared, then deleted by the server") << QStringLiteral("clear, server delete");
}

void TestTessarySelectModel::drivePagesDeselect()
{
    QFETCH(QString, how);
    ManagedDrive drive;
    seedTree(drive, {{20, 1, "report.pdf"}, {21, 1, "notes.txt"}});
    startListed(drive);
    // Joins the test server's pushes to the manager; without it a change on the server would not
    // reach the drive and the waits below would run out.
    QObject::connect(&drive.server(), &DriveServer::nodesPushed, drive.manager, &TessaryManager::driveNodesChangeds);
    TessaryHandler* myCloud = drive.manager->getMyCloudHandler();
    TessaryHandler* recent = drive.manager->getRecentHandler();
    TessarySelectModel* shared = drive.manager->getSharedSelectedModel();
    // A QPointer, because one of the rows ends with this node destroyed.
    const QPointer<TessaryNode> report = myCloud->getNode(20);
    recent->selectItem(20, true);
    QCOMPARE(shared->selectedCount(), 1);
    QCOMPARE(recent->selectCount(), 1);

    // Changes the node as another client would: it reads the server's current version, edits it
    // and stores it. The push then carries the id alone.
    auto serverChange = [&drive](bool trash) {
        parlo::DriveNode node;
        QVERIFY(drive.server().node(seededId(20), &node));
        if (trash) {
            node.set_parent_id(drive.server().trashId().toStdString());
            node.set_recycled_time(node.update_time() + 1000);
        } else {
            node.set_deleted(true);
        }
        // Raised above the known version, so that the drive sees the pushed node as newer than its
        // own.
        node.set_update_time(node.update_time() + 1000);
        QVERIFY(drive.server().addNode(node));
        drive.server().push({seededId(20)});
    };
    if (how == QLatin1String("server trash")) {
        serverChange(true);
        // The trash has to show the same object, not a new one for the same row, so its selected
        // flag must have been cleared by the move.
        QTRY_COMPARE_WITH_TIMEOUT(drive.manager->getTrashHandler()->getNode(20), report.data(), g_timeout);
        QVERIFY(!report->selected());
    } else if (how == QLatin1String("rename")) {
        QVERIFY(myCloud->renameNode(20, QStringLiteral("summary.pdf")));
        QVERIFY(!report->selected());
    } else {
        // The file was selected on the recent page and is cleared from the drive's page: the flag
        // belongs to the node both pages share. The deletion that follows must not take it off the
        // count a second time.
        myCloud->clearSelectItems();
        QCOMPARE(shared->selectedCount(), 0);
        serverChange(false);
        QTRY_VERIFY_WITH_TIMEOUT(report.isNull(), g_timeout);
    }
    QCOMPARE(shared->selectedCount(), 0);
    QCOMPARE(recent->selectCount(), 0);
    QCOMPARE(myCloud->selectCount(), 0);
    // Drops the row a deselected file may still have; until then the row count can be larger than
    // the selected count.
    shared->updateNodeList();
    QCOMPARE(shared->count(), 0);

    // The selection goes on counting right.
    recent->selectItem(21, true);
    // Counts from a clean start: a deselect missed above would give 2, and one counted twice would
    // show here as less than 1.
    QCOMPARE(shared->selectedCount(), 1);
}

QTEST_GUILESS_MAIN(TestTessarySelectModel)
#include "tst_tessaryselectmodel.moc"
