#pragma once

// Server messages and a few user steps fed to a whole drive, from bytes: the
// merge's fuzz target and the regression cases it found use this one
// decoding, so a kept input replays exactly as it crashed.
//
// An input is a sequence of records [kind: 1 byte][length: 2 bytes, little
// endian][payload]; a record cut short ends the input. By kind & 3:
//   0  a push, payload a parlo::notif::DriveNodeUpdatedNotif;
//   1  a list reply, payload a parlo::file::ListDriveNodesResp;
//   2  a user step, payload [step][argument]: see MergeFeed::userStep; with
//      kind & 8 one of the further steps, payload [step][first][second]:
//      see MergeFeed::furtherStep;
//   3  the event loop runs (pending deletes of objects happen anyway); with
//      kind & 8 a step of the server's side, payload [step][first][second]:
//      see MergeFeed::serverStep, and with kind & 8 and kind & 16 one of
//      the steps of timing: see MergeFeed::timingStep.
// Node ids "root" and "trash" (also as parent ids) stand for the server's
// top folders, whose ids differ per run. Contents are plain: the feed seals
// them with the node's key as the server would hand them over, unless kind
// & 4 is set (then they go as they are, and do not open). A payload that
// does not parse goes to the drive as it is.
//
// The drive's requests pass through a transport that the server's steps
// make faulty. An input that feeds no made-up message (kinds 0 and 1) is
// all real server traffic: once it has run, everything settles and the
// drive must show what the server holds, and again after a restart.
#include "tessaryconvergecheck.h"
#include "tessaryfaultytransport.h"
#include "tessarytesttree.h"
#include "tessarytreecheck.h"

#include "drivenotif.pb.h"

#include <QCoreApplication>

#include <memory>
#include <vector>

class MergeFeed
{
public:
    // A drive that has met its server before, with its first list merged:
    // A/B/C nested folders, files in A and the root (one starred), a folder
    // in the trash.
    static QList<TreeNode> startTree()
    {
        using namespace TessaryDefine;
        return {{4, 1, QStringLiteral("A"), Node_Folder},
                {5, 4, QStringLiteral("B"), Node_Folder},
                {6, 5, QStringLiteral("C"), Node_Folder},
                {7, 4, QStringLiteral("f.txt"), Node_File},
                {8, 1, QStringLiteral("g.pdf"), Node_File, true},
                {9, 2, QStringLiteral("T"), Node_Folder},
                {10, 9, QStringLiteral("t.txt"), Node_File}};
    }

    static bool start(ManagedDrive& drive)
    {
        seedTree(drive, startTree());
        const qint64 offset = drive.server().lastOffset();
        drive.start();
        drive.setBatchDelay(0);
        return QTest::qWaitFor(
            [&drive, offset] { return drive.manager->getTessaryDao()->listNodeOffset() == offset; }, 60000);
    }

    // Feeds the whole input; the drive's teardown afterwards is part of it.
    // Returns what the restarts it asked for found broken in the tree, and
    // for an input of real server traffic only, lines "DIVERGE[<phase>]: "
    // for each difference from the server once settled.
    static QStringList feed(ManagedDrive& drive, const QByteArray& input)
    {
        Session session(drive);
        QStringList broken;
        bool madeUp = false;
        qsizetype at = 0;
        while (at + 3 <= input.size()) {
            const auto kind = quint8(input.at(at));
            const int length = quint8(input.at(at + 1)) | quint8(input.at(at + 2)) << 8;
            at += 3;
            if (at + length > input.size())
                break;
            const QByteArray payload = input.mid(at, length);
            at += length;
            const bool sealed = !(kind & 4);
            switch (kind & 3) {
            case 0:
                madeUp = true;
                emit drive.manager->driveNodesChangeds(
                    translated<parlo::notif::DriveNodeUpdatedNotif>(drive, payload, sealed));
                break;
            case 1:
                madeUp = true;
                emit drive.manager->getTessaryCmd()->driveListDriveNodesChanged(
                    translated<parlo::file::ListDriveNodesResp>(drive, payload, sealed));
                break;
            case 2:
                if (!(kind & 8))
                    userStep(drive, payload);
                else if (furtherStep(drive, payload))
                    broken += session.restarted();
                break;
            default:
                if (kind & 8)
                    broken += (kind & 16) ? timingStep(session, payload) : serverStep(session, payload);
                break;
            }
            settle();
        }
        if (!madeUp)
            broken += session.divergences();
        return broken;
    }

    // The bytes a record of the kind with the payload takes.
    static QByteArray record(quint8 kind, const QByteArray& payload)
    {
        QByteArray bytes;
        bytes.append(char(kind));
        bytes.append(char(payload.size() & 0xff));
        bytes.append(char(payload.size() >> 8 & 0xff));
        return bytes + payload.left(0xffff);
    }

private:
    static void settle()
    {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // The drive's link to its server for one input: the faulty transport,
    // online or not.
    class Session
    {
    public:
        explicit Session(ManagedDrive& drive)
            : m_net(std::make_shared<FaultyTransport>(&drive.server()))
            , drive(drive)
            , net(*m_net)
        {
            // The drives of earlier inputs are gone, and their workers with
            // them.
            retired().clear();
            drive.account()->setRequestTransport(&net);
        }
        ~Session()
        {
            // The teardown after the input talks to the server directly. A
            // worker of the drive may have taken the transport just before:
            // it stays until the drive is gone.
            net.failHeld();
            drive.account()->setRequestTransport(&drive.server());
            retired().push_back(m_net);
        }

        void goOffline()
        {
            if (offline)
                return;
            offline = true;
            drive.account()->setRequestTransport(nullptr);
            net.failHeld();
            drive.account()->setState(3);
        }

        void goOnline()
        {
            if (!offline)
                return;
            offline = false;
            drive.account()->setRequestTransport(&net);
            drive.account()->setState(0);
        }

        // The server pushes the nodes' state now; a drive offline misses it.
        void deliver(const QStringList& ids)
        {
            if (!offline && !ids.isEmpty())
                emit drive.manager->driveNodesChangeds(drive.server().push(ids));
        }

        // The program quits with changes pending (held replies never
        // arrive) and starts again on the same store; what the restart
        // broke in the tree.
        QStringList restarted()
        {
            net.dropHeld();
            QStringList broken = TreeCheck::violationsAcrossRestart(drive);
            drive.setBatchDelay(0);
            // A restart finds the connection as it was.
            if (offline)
                drive.account()->setState(3);
            return broken;
        }

        // Everything settles: online, nothing held or refused, undo windows
        // ended, the resume run and the list from the saved offset
        // answered, until nothing waits. Then the differences from the
        // server, and again after a restart.
        QStringList divergences()
        {
            QStringList lines;
            settleAll();
            for (const QString& line : ConvergeCheck::differences(drive))
                lines.append(QStringLiteral("DIVERGE[settled]: ") + line);
            net.dropHeld();
            drive.restart();
            drive.setBatchDelay(0);
            settleAll();
            for (const QString& line : ConvergeCheck::differences(drive))
                lines.append(QStringLiteral("DIVERGE[after a restart]: ") + line);
            return lines;
        }

    private:
        static std::vector<std::shared_ptr<FaultyTransport>>& retired()
        {
            static std::vector<std::shared_ptr<FaultyTransport>> transports;
            return transports;
        }

        std::shared_ptr<FaultyTransport> m_net;

    public:
        ManagedDrive& drive;
        FaultyTransport& net;
        bool offline = false;
        // Pushes on their way, to arrive at a later step (or never, when the
        // input ends first).
        QStringList pushesWaiting;

    private:
        bool waits()
        {
            for (const QString& line : ConvergeCheck::differences(drive)) {
                if (line.contains(QLatin1String("still waits")))
                    return true;
            }
            return net.heldCount() != 0
                || drive.manager->getTessaryDao()->listNodeOffset() < drive.server().lastOffset();
        }

        void settleAll()
        {
            goOnline();
            net.disarm();
            TessaryDao* dao = drive.manager->getTessaryDao();
            for (int round = 0; round < 6; ++round) {
                net.release();
                dao->deleteTimeout({}, false);
                drive.waitForResume();
                net.release();
                settle();
                // What a reconnect does: the resume sends what waits.
                drive.account()->setState(3);
                drive.account()->setState(0);
                drive.waitForResume();
                net.release();
                settle();
                dao->listNodesFromService(dao->listNodeOffset());
                const bool listed =
                    QTest::qWaitFor([&] { return dao->listNodeOffset() >= drive.server().lastOffset(); }, 3000);
                net.release();
                drive.waitForResume();
                if (listed && !waits())
                    break;
            }
        }
    };

    static TessaryNode* shown(TessaryHandler* page, quint8 index)
    {
        const int count = page->model()->count();
        return count > 0 ? page->model()->getNodeByIndex(index % count) : nullptr;
    }

    // step % 6: 0 delete the shown node number argument on my drive (into
    // the trash, with undo), 1 undo that, 2 end the undo window now, 3 open
    // the shown folder number argument on my drive, 4 delete the trash's
    // shown node number argument for good, 5 back to my drive's top.
    static void userStep(ManagedDrive& drive, const QByteArray& payload)
    {
        if (payload.isEmpty())
            return;
        const quint8 argument = payload.size() > 1 ? quint8(payload.at(1)) : 0;
        TessaryHandler* myCloud = drive.manager->getMyCloudHandler();
        TessaryHandler* trash = drive.manager->getTrashHandler();
        switch (quint8(payload.at(0)) % 6) {
        case 0:
            if (TessaryNode* node = shown(myCloud, argument))
                myCloud->deleteNode(node, false);
            break;
        case 1:
            myCloud->undoDelete();
            break;
        case 2:
            drive.manager->getTessaryDao()->deleteTimeout({}, false);
            break;
        case 3:
            if (TessaryNode* node = shown(myCloud, argument); node && qobject_cast<TessaryFolder*>(node))
                myCloud->appendPath({node->localId()}, true);
            break;
        case 4:
            if (TessaryNode* node = shown(trash, argument))
                trash->deleteNode(node, true);
            break;
        default:
            myCloud->setPathIndex(0);
            break;
        }
    }

    // Every node of my drive's tree, in display order, and its folders
    // (the top first).
    static QList<TessaryNode*> driveNodes(ManagedDrive& drive, bool foldersOnly)
    {
        TessaryHandler* myCloud = drive.manager->getMyCloudHandler();
        auto* top = qobject_cast<TessaryFolder*>(myCloud->getNode(myCloud->rootLocalId()));
        QList<TessaryNode*> nodes;
        if (!top)
            return nodes;
        if (foldersOnly)
            nodes.append(top);
        QList<TessaryFolder*> pending{top};
        QSet<TessaryNode*> seen{top};
        while (!pending.isEmpty()) {
            for (TessaryNode* child : pending.takeFirst()->getNodes()) {
                if (seen.contains(child))
                    continue;
                seen.insert(child);
                auto* folder = qobject_cast<TessaryFolder*>(child);
                if (folder)
                    pending.append(folder);
                if (folder || !foldersOnly)
                    nodes.append(child);
            }
        }
        return nodes;
    }

    static TessaryNode* pick(const QList<TessaryNode*>& nodes, quint8 index)
    {
        return nodes.isEmpty() ? nullptr : nodes.at(index % nodes.size());
    }

    // step % 6: 0 move my drive's node number first into its folder number
    // second, 1 a new folder in folder number first, 2 restore the trash's
    // shown node number first into my drive's folder number second, 3
    // rename node number first, 4 star (second odd) or unstar node number
    // first, 5 quit and start again (true: the caller checks the tree
    // across it).
    static bool furtherStep(ManagedDrive& drive, const QByteArray& payload)
    {
        if (payload.isEmpty())
            return false;
        const quint8 first = payload.size() > 1 ? quint8(payload.at(1)) : 0;
        const quint8 second = payload.size() > 2 ? quint8(payload.at(2)) : 0;
        TessaryHandler* myCloud = drive.manager->getMyCloudHandler();
        TessaryHandler* trash = drive.manager->getTrashHandler();
        auto folder = [&drive](quint8 index) { return qobject_cast<TessaryFolder*>(pick(driveNodes(drive, true), index)); };
        TessaryNode* node = pick(driveNodes(drive, false), first);
        switch (quint8(payload.at(0)) % 6) {
        case 0:
            if (TessaryFolder* target = folder(second); node && target)
                myCloud->moveNode(node, target);
            break;
        case 1:
            if (TessaryFolder* parent = folder(first))
                myCloud->addFolderNode(QStringLiteral("N%1").arg(second % 4), parent);
            break;
        case 2:
            if (TessaryFolder* target = folder(second)) {
                if (TessaryNode* entry = shown(trash, first))
                    trash->moveNode(entry, target);
            }
            break;
        case 3:
            if (node)
                myCloud->renameNode(node->localId(), QStringLiteral("r%1").arg(second % 4));
            break;
        case 4:
            if (node)
                myCloud->setStarred(node, second & 1);
            break;
        default:
            return true;
        }
        return false;
    }

    enum class Push { Now, Later, Never };

    // Another device of the account changes the server's table through the
    // server's own commands; its push comes at once, later or never.
    static void otherDevice(Session& session, quint8 first, quint8 second, Push push)
    {
        using namespace TessaryDefine;
        ManagedDrive& drive = session.drive;
        DriveServer& server = drive.server();
        const QHash<QString, ConvergeCheck::ServerNode> all = ConvergeCheck::serverNodes(drive);
        QStringList live;
        QStringList folders{server.rootId()};
        QStringList trashTop;
        for (auto it = all.cbegin(); it != all.cend(); ++it) {
            parlo::DriveNode pb;
            server.node(it.key(), &pb);
            if (!it->inTrash)
                live.append(it.key());
            if (!it->inTrash && pb.node_type() == Node_Folder)
                folders.append(it.key());
            if (it->parentId == server.trashId())
                trashTop.append(it.key());
        }
        QStringList everything = all.keys();
        for (QStringList* ids : {&live, &folders, &trashTop, &everything})
            std::sort(ids->begin() + (ids == &folders ? 1 : 0), ids->end());
        auto pickId = [](const QStringList& ids, quint8 index) {
            return ids.isEmpty() ? QString() : ids.at(index % ids.size());
        };
        const QString node = pickId(live, second & 15);
        const QString target = pickId(folders, second >> 4);
        auto call = [&server](int command, const QByteArray& bytes) {
            int code = -99;
            server.request(command, bytes, [&code](int answer, const QByteArray&) { code = answer; });
            return code;
        };
        QStringList touched;
        int code = -99;
        switch (first % 7) {
        case 0: // move
        case 6: { // restore out of the trash
            const QString moved = first % 7 == 0 ? node : pickId(trashTop, second & 15);
            if (moved.isEmpty())
                return;
            parlo::file::MoveDriveNodesReq request;
            request.set_target_id(target.toStdString());
            request.add_node_ids(moved.toStdString());
            code = call(314, messageBytes(request));
            touched.append(moved);
            break;
        }
        case 1: // to the trash
        case 2: { // for good, in the trash or not
            const bool permanent = first % 7 == 2;
            const QString gone = permanent ? pickId(everything, second) : node;
            if (gone.isEmpty())
                return;
            parlo::file::DeleteDriveNodesReq request;
            request.add_node_ids(gone.toStdString());
            request.set_permanent(permanent);
            code = call(313, messageBytes(request));
            // Its push names everything it took along.
            for (auto it = all.cbegin(); it != all.cend(); ++it) {
                parlo::DriveNode after;
                if (server.node(it.key(), &after) && after.deleted())
                    touched.append(it.key());
            }
            touched.append(gone);
            break;
        }
        case 3: // rename
        case 4: { // star or unstar
            parlo::DriveNode pb;
            if (node.isEmpty() || !server.node(node, &pb))
                return;
            QByteArray plain;
            drive.account()->decrypt(plain, QByteArray::fromStdString(pb.content()), node, 4);
            QByteArray changed;
            if (pb.node_type() == Node_File) {
                auto content = parsedMessage<parlo::DriveFile>(plain);
                if (first % 7 == 3)
                    content.set_name("o" + std::to_string(second % 3));
                else
                    content.set_starred(!content.starred());
                changed = messageBytes(content);
            } else {
                auto content = parsedMessage<parlo::DriveFolder>(plain);
                if (first % 7 == 3)
                    content.set_name("o" + std::to_string(second % 3));
                else
                    content.set_starred(!content.starred());
                changed = messageBytes(content);
            }
            QByteArray cipher;
            drive.account()->encrypt(cipher, changed, node, 4);
            parlo::file::UpdateDriveNodeReq request;
            request.set_node_id(node.toStdString());
            request.set_update_time(pb.update_time() + 1);
            request.set_content(cipher.toStdString());
            code = call(316, messageBytes(request));
            touched.append(node);
            break;
        }
        default: { // a new folder
            const QString id = QStringLiteral("other-%1").arg(server.lastOffset());
            parlo::DriveFolder content;
            content.set_name("o" + std::to_string(second % 3));
            QByteArray cipher;
            drive.account()->encrypt(cipher, messageBytes(content), id, 4);
            parlo::file::CreateDriveNodeReq request;
            parlo::DriveNode* made = request.add_drive_nodes();
            made->set_node_id(id.toStdString());
            made->set_parent_id(target.toStdString());
            made->set_node_type(Node_Folder);
            made->set_create_time(1700000000000 + server.lastOffset());
            made->set_update_time(made->create_time());
            made->set_content(cipher.toStdString());
            request.add_device_messages()->set_device_id("other-device");
            code = call(312, messageBytes(request));
            touched.append(id);
            break;
        }
        }
        // The push reaches a connected drive, unless the step loses it.
        if (code != 0)
            return;
        if (push == Push::Now)
            session.deliver(touched);
        else if (push == Push::Later)
            session.pushesWaiting += touched;
    }

    // step % 8: 0 another device changes the server (first % 7: move,
    // trash, delete for good, rename, star, new folder, restore; second
    // picks the node and the target; first & 0x80 loses the push), 1 the
    // next request of command 311 + first % 6 meets a fault (second % 4:
    // its reply held, the request lost, the reply lost after the server
    // applied it, refused), 2 the held replies come (second odd: newest
    // first), 3 offline, 4 online, 5 the drive lists from its saved
    // offset, 6 the server pushes the state of the drive's node number
    // first, 7 quit with changes pending and start again. What the restart
    // broke in the tree.
    static QStringList serverStep(Session& session, const QByteArray& payload)
    {
        if (payload.isEmpty())
            return {};
        const quint8 first = payload.size() > 1 ? quint8(payload.at(1)) : 0;
        const quint8 second = payload.size() > 2 ? quint8(payload.at(2)) : 0;
        ManagedDrive& drive = session.drive;
        switch (quint8(payload.at(0)) % 8) {
        case 0:
            otherDevice(session, first, second, (first & 0x80) ? Push::Never : Push::Now);
            break;
        case 1:
            session.net.arm(311 + first % 6, FaultyTransport::Fault(1 + second % 4));
            break;
        case 2:
            session.net.release(second & 1);
            break;
        case 3:
            session.goOffline();
            break;
        case 4:
            session.goOnline();
            break;
        case 5:
            drive.manager->getTessaryDao()->listNodesFromService(drive.manager->getTessaryDao()->listNodeOffset());
            break;
        case 6:
            if (TessaryNode* node = pick(driveNodes(drive, false), first);
                node && !node->nodeId().isEmpty() && !session.offline)
                emit drive.manager->driveNodesChangeds(drive.server().push({node->nodeId()}));
            break;
        default:
            return session.restarted();
        }
        return {};
    }

    // step % 6: 0 every reply but those of command 311 is held from now on
    // (first odd) or no longer, 1 the held replies come (first % 4: in
    // order, reversed, only the newest, only the oldest), 2 the pushes on
    // their way arrive, 3 the next request of command 311 + first % 6 is
    // out of level, 4 another device changes the server as server step 0
    // does, its push arriving at a later step, 5 the server pushes back
    // what the drive's requests changed since the last such step (second %
    // 3: now, at a later step, never).
    static QStringList timingStep(Session& session, const QByteArray& payload)
    {
        if (payload.isEmpty())
            return {};
        const quint8 first = payload.size() > 1 ? quint8(payload.at(1)) : 0;
        const quint8 second = payload.size() > 2 ? quint8(payload.at(2)) : 0;
        switch (quint8(payload.at(0)) % 6) {
        case 0:
            session.net.holdAll(first & 1);
            break;
        case 1:
            if (first % 4 < 2)
                session.net.release(first % 4 == 1);
            else
                session.net.releaseOne(first % 4 == 2);
            break;
        case 2:
            session.deliver(std::exchange(session.pushesWaiting, {}));
            break;
        case 3:
            session.net.arm(311 + first % 6, FaultyTransport::OutOfLevel);
            break;
        case 4:
            otherDevice(session, first, second, Push::Later);
            break;
        default:
            if (const QStringList touched = session.net.takeTouched(); second % 3 == 0)
                session.deliver(touched);
            else if (second % 3 == 1)
                session.pushesWaiting += touched;
            break;
        }
        return {};
    }

    static std::string serverSide(ManagedDrive& drive, const std::string& id)
    {
        if (id == "root")
            return drive.server().rootId().toStdString();
        if (id == "trash")
            return drive.server().trashId().toStdString();
        return id;
    }

    template<typename Message>
    static QByteArray translated(ManagedDrive& drive, const QByteArray& payload, bool sealed)
    {
        Message message;
        if (!message.ParseFromArray(payload.constData(), int(payload.size())))
            return payload;
        for (parlo::DriveNode& node : *message.mutable_drive_nodes()) {
            node.set_node_id(serverSide(drive, node.node_id()));
            node.set_parent_id(serverSide(drive, node.parent_id()));
            if (!sealed || node.content().empty())
                continue;
            QByteArray cipher;
            if (!drive.account()->encrypt(cipher, QByteArray::fromStdString(node.content()),
                                          QString::fromStdString(node.node_id()), 4)
                     .isEmpty())
                node.set_content(cipher.toStdString());
        }
        return messageBytes(message);
    }
};
