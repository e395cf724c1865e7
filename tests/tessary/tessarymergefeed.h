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
//   3  the event loop runs (pending deletes of objects happen anyway).
// Node ids "root" and "trash" (also as parent ids) stand for the server's
// top folders, whose ids differ per run. Contents are plain: the feed seals
// them with the node's key as the server would hand them over, unless kind
// & 4 is set (then they go as they are, and do not open). A payload that
// does not parse goes to the drive as it is.
#include "tessarytesttree.h"
#include "tessarytreecheck.h"

#include "drivenotif.pb.h"

#include <QCoreApplication>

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
            [&drive, offset] { return drive.manager->getTessaryDao()->listNodeOffset() == offset; }, 15000);
    }

    // Feeds the whole input; the drive's teardown afterwards is part of it.
    // Returns what the restarts it asked for found broken in the tree.
    static QStringList feed(ManagedDrive& drive, const QByteArray& input)
    {
        QStringList broken;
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
                emit drive.manager->driveNodesChangeds(
                    translated<parlo::notif::DriveNodeUpdatedNotif>(drive, payload, sealed));
                break;
            case 1:
                emit drive.manager->getTessaryCmd()->driveListDriveNodesChanged(
                    translated<parlo::file::ListDriveNodesResp>(drive, payload, sealed));
                break;
            case 2:
                if (!(kind & 8))
                    userStep(drive, payload);
                else if (furtherStep(drive, payload))
                    broken += TreeCheck::violationsAcrossRestart(drive);
                break;
            default:
                break;
            }
            settle();
        }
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
