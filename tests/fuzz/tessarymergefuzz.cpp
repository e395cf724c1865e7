// libFuzzer target for the drive's merge of server lists and pushes: each
// input starts a whole drive (a stored tree, the local drive server, every
// page loaded and the server's first list merged), feeds it the records the
// input decodes to (tessarymergefeed.h), checks the tree in memory and in
// the store (tessarytreecheck.h; also across the restarts the input asks
// for) and tears the drive down again. An input of real server traffic only
// (other devices' changes, faulty replies, offline steps, restarts) is
// settled afterwards and the drive compared with the server
// (tessaryconvergecheck.h). A broken tree aborts, printing lines that start
// "INVARIANT:"; a difference from the server prints "DIVERGE[<phase>]:".
//
// With --write-seeds=<folder> it writes the seed corpus instead: the list
// reply and the pushes the local server sends while a drive creates,
// renames, moves, stars and deletes, as the feed reads them.
#include "tessarymergefeed.h"

#include <google/protobuf/stubs/logging.h>

#include <QDir>
#include <QLoggingCategory>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>

namespace {

void quiet(QtMsgType, const QMessageLogContext&, const QString&) {}

// The server's message as the feed takes it: top folders and ids made by
// this run under stable names, contents opened.
class SeedWriter
{
public:
    SeedWriter(ManagedDrive& drive, const QString& folder)
        : m_drive(drive)
        , m_folder(folder)
    {
    }

    QByteArray portable(const QByteArray& bytes, bool list)
    {
        if (list) {
            auto message = parsedMessage<parlo::file::ListDriveNodesResp>(bytes);
            rewrite(*message.mutable_drive_nodes());
            return messageBytes(message);
        }
        auto message = parsedMessage<parlo::notif::DriveNodeUpdatedNotif>(bytes);
        rewrite(*message.mutable_drive_nodes());
        return messageBytes(message);
    }

    void write(const QString& name, const QByteArray& input)
    {
        QFile file(QDir(m_folder).filePath(name));
        if (file.open(QIODevice::WriteOnly))
            file.write(input);
        std::printf("%s: %d bytes\n", qPrintable(file.fileName()), int(input.size()));
    }

private:
    std::string stable(const std::string& id)
    {
        const QString text = QString::fromStdString(id);
        if (text.isEmpty() || text.startsWith(QLatin1String("seed-")))
            return id;
        if (text == m_drive.server().rootId())
            return "root";
        if (text == m_drive.server().trashId())
            return "trash";
        if (!m_names.contains(text))
            m_names.insert(text, QStringLiteral("n%1").arg(m_names.size()));
        return m_names.value(text).toStdString();
    }

    void rewrite(google::protobuf::RepeatedPtrField<parlo::DriveNode>& nodes)
    {
        for (parlo::DriveNode& node : nodes) {
            QByteArray plain;
            if (!node.content().empty()
                && m_drive.account()->decrypt(plain, QByteArray::fromStdString(node.content()),
                                              QString::fromStdString(node.node_id()), 4))
                node.set_content(plain.toStdString());
            node.set_node_id(stable(node.node_id()));
            node.set_parent_id(stable(node.parent_id()));
        }
    }

    ManagedDrive& m_drive;
    QString m_folder;
    QHash<QString, QString> m_names;
};

int writeSeeds(const QString& folder)
{
    QDir().mkpath(folder);
    ManagedDrive drive;
    QByteArray firstList;
    drive.seedPool(20);
    seedTree(drive, MergeFeed::startTree());
    drive.start(false);
    QObject::connect(drive.manager->getTessaryCmd(), &TessaryCmd::driveListDriveNodesChanged,
                     [&firstList](const QByteArray& bytes) { firstList = bytes; });
    drive.init();
    drive.setBatchDelay(0);
    if (!QTest::qWaitFor([&firstList] { return !firstList.isEmpty(); }, 15000))
        return 1;
    SeedWriter seeds(drive, folder);
    TessaryHandler* myCloud = drive.manager->getMyCloudHandler();
    TessaryHandler* trash = drive.manager->getTrashHandler();
    const QByteArray list = seeds.portable(firstList, true);
    seeds.write(QStringLiteral("first-list"), MergeFeed::record(1, list));

    QByteArray session = MergeFeed::record(1, list);
    auto pushOf = [&](const QString& name, const QStringList& ids) {
        const QByteArray push = MergeFeed::record(0, seeds.portable(drive.server().push(ids), false));
        seeds.write(name, push);
        session += push;
    };
    auto node = [&](qint64 localId) { return myCloud->getNode(localId); };
    // A step the server never answered leaves the seeds unwritten.
    auto waited = [](const std::function<bool()>& done) { return QTest::qWaitFor(done, 10000); };
    auto settled = [&](TessaryNode* n) {
        return QTest::qWaitFor([n] { return n->syncState() == TessaryDefine::SyncState_Finished; }, 10000);
    };

    myCloud->addFolderNode(QStringLiteral("New"));
    TessaryNode* created = childNamed(myCloud->model(), QStringLiteral("New"));
    if (!created || !settled(created))
        return 1;
    pushOf(QStringLiteral("push-created"), {created->nodeId()});

    myCloud->renameNode(7, QStringLiteral("renamed.txt"));
    if (!waited([&] { return serverName(drive, node(7)->nodeId()) == QLatin1String("renamed.txt"); }))
        return 1;
    pushOf(QStringLiteral("push-renamed"), {node(7)->nodeId()});

    myCloud->setStarred(node(4), true);
    if (!waited([&] { return drive.server().requestCount(316) >= 2; }))
        return 1;
    pushOf(QStringLiteral("push-starred"), {node(4)->nodeId()});

    myCloud->moveNode(node(6), qobject_cast<TessaryFolder*>(node(4)));
    if (!waited([&] { return drive.server().requestCount(314) >= 1; }))
        return 1;
    pushOf(QStringLiteral("push-moved"), {seededId(6)});

    myCloud->deleteNode(node(8), false);
    drive.manager->getTessaryDao()->deleteTimeout({}, false);
    if (!waited([&] { return drive.server().requestCount(313) >= 1; }))
        return 1;
    pushOf(QStringLiteral("push-trashed"), {seededId(8)});

    // For good from the trash's top, where the delete put g.pdf.
    trash->deleteNode(trash->getNode(8), true);
    if (!waited([&] { return drive.server().requestCount(313) >= 2; }))
        return 1;
    pushOf(QStringLiteral("push-deleted"), {seededId(8)});

    // The user's own steps between the server's messages.
    session += MergeFeed::record(2, QByteArray("\x00\x00", 2)) + MergeFeed::record(2, QByteArray("\x01", 1))
               + MergeFeed::record(2, QByteArray("\x03\x00", 2)) + MergeFeed::record(2, QByteArray("\x04\x00", 2))
               + MergeFeed::record(2, QByteArray("\x02", 1)) + MergeFeed::record(3, {});
    seeds.write(QStringLiteral("session"), session);
    // The further steps, each once: move, new folder, restore, rename,
    // star, restart.
    for (const QByteArray& step : {QByteArray("\x00\x03\x01", 3), QByteArray("\x01\x01\x00", 3), QByteArray("\x02\x00\x02", 3),
                                   QByteArray("\x03\x02\x01", 3), QByteArray("\x04\x01\x01", 3), QByteArray("\x05", 1)})
        session += MergeFeed::record(10, step);
    seeds.write(QStringLiteral("session-further-steps"), session);

    // Real server traffic only: another device's changes, faulty replies,
    // offline steps and a restart with changes pending.
    QByteArray traffic;
    auto serverStep = [&traffic](const char* payload) { traffic += MergeFeed::record(11, QByteArray(payload, 3)); };
    auto userStep = [&traffic](const QByteArray& payload) { traffic += MergeFeed::record(10, payload); };
    serverStep("\x00\x00\x21"); // another device moves a node
    serverStep("\x01\x05\x00"); // the next rename's reply is held
    userStep(QByteArray("\x03\x01\x01", 3));
    serverStep("\x03\x00\x00"); // offline
    serverStep("\x00\x02\x02"); // another device deletes for good
    userStep(QByteArray("\x00\x02\x01", 3));
    serverStep("\x07\x00\x00"); // restart with changes pending
    serverStep("\x04\x00\x00"); // online
    serverStep("\x01\x02\x03"); // the next delete is refused
    traffic += MergeFeed::record(2, QByteArray("\x00\x01", 2));
    serverStep("\x02\x00\x01");
    serverStep("\x05\x00\x00"); // list from the saved offset
    seeds.write(QStringLiteral("session-real-traffic"), traffic);

    // Server news late, out of order or lost: every reply held, pushes on
    // their way, answers given in another order, a refusal out of level.
    QByteArray late;
    auto timingStep = [&late](const char* payload) { late += MergeFeed::record(27, QByteArray(payload, 3)); };
    auto lateUser = [&late](const QByteArray& payload) { late += MergeFeed::record(10, payload); };
    auto lateServer = [&late](const char* payload) { late += MergeFeed::record(11, QByteArray(payload, 3)); };
    timingStep("\x00\x01\x00"); // every reply held
    lateUser(QByteArray("\x03\x02\x01", 3));
    timingStep("\x04\x03\x22"); // another device renames, its push late
    lateServer("\x05\x00\x00"); // list from the saved offset
    timingStep("\x01\x01\x00"); // the held replies, newest first
    timingStep("\x02\x00\x00"); // the pushes on their way arrive
    timingStep("\x00\x00\x00");
    lateServer("\x00\x80\x31"); // another device moves a node, its push lost
    lateServer("\x00\x02\x01"); // and deletes a folder for good
    timingStep("\x03\x03\x00"); // the next move is out of level
    lateUser(QByteArray("\x00\x04\x02", 3));
    timingStep("\x05\x00\x00"); // what the drive changed is pushed back
    timingStep("\x01\x02\x00");
    seeds.write(QStringLiteral("session-late-news"), late);
    return 0;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    static QCoreApplication app(*argc, *argv);
    for (int i = 1; i < *argc; ++i) {
        const char* arg = (*argv)[i];
        if (std::strncmp(arg, "--write-seeds=", 14) == 0)
            std::exit(writeSeeds(QString::fromLocal8Bit(arg + 14)));
    }
    // Refusals and parse failures are logged by the thousand.
    qInstallMessageHandler(quiet);
    google::protobuf::SetLogHandler(nullptr);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    ManagedDrive drive;
    if (!MergeFeed::start(drive)) {
        std::fputs("the drive did not start\n", stderr);
        std::abort();
    }
    // A broken tree fails the input as a crash does: it is kept.
    QStringList broken = MergeFeed::feed(drive, QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));
    broken += TreeCheck::violations(drive);
    if (!broken.isEmpty()) {
        for (const QString& violation : std::as_const(broken)) {
            const bool divergence = violation.startsWith(QLatin1String("DIVERGE"));
            std::fprintf(stderr, "%s%s\n", divergence ? "" : "INVARIANT: ", qPrintable(violation));
        }
        std::abort();
    }
    return 0;
}
