#pragma once

#include "signalcleanup.h"

#include <QByteArray>
#include <QString>

#include <memory>

class DriveServer;

// The folder of the drive command: the account's key, the local drive
// server's state and the account's folder, which make a drive only
// together, and, while what the demo makes on the drive (its folder and
// file) is not known to be stored, a note that says so. The demo's sample
// file lives in a folder of the account's that the demo makes itself, so
// it never takes the place of a file of the user's.
class DriveFolder final
{
public:
    // The account's folder's name, and the account's.
    static const QString Account;

    // root: the folder the command was given, or its temporary one.
    explicit DriveFolder(const QString& root);

    QString keyFile() const;
    QString stateFile() const;
    QString accountFolder() const;

    // Whether the folder holds the drive of an earlier run.
    bool holdsDrive() const;
    // Why no drive run can go on in the folder (a drive's part without the
    // rest); empty when one can.
    QString problem() const;

    // The key of the drive an earlier run made; empty, with why, when it
    // cannot be read.
    QByteArray readKey(QString* error) const;

    // Makes a new drive's key, the server's state (server keeps it from
    // then on) and the note, each whole, in a side folder, and moves them
    // into place, replacing nothing. Null, with why, when they cannot be
    // made; else the new files, the account's folder among them, which go
    // again unless kept once the account has opened.
    std::unique_ptr<SignalCleanup::NewFiles> makeDrive(DriveServer& server, QByteArray* key, QString* error);

    // Whether what the demo makes on the drive is not known to be stored.
    bool stepsUnfinished() const;
    // It is (or is no more for the demo to make): the note goes. Why not,
    // when it cannot.
    QString stepsFinished() const;

    // A new file of the demo's with this name and content, in its own
    // folder of the account's: its path, or empty, with why, when it
    // cannot be written. One made by an earlier try is taken as it is;
    // anything else there is left alone.
    QString makeSample(const QString& name, const QByteArray& content, QString* error) const;
    // What is not the demo's and keeps that file from being made: its
    // path, or empty when nothing does.
    QString inTheWayOfSample(const QString& name) const;

private:
    QString m_root;
};
