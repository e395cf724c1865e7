#pragma once

#include <QObject>
#include <QString>

class WhiteboardView;

// A board's export, as the window's Export buttons write it: the board
// exports into a temporary folder, and its picture, once it reads back
// whole, replaces the file. A failure leaves an earlier file as it was.
class BoardExport final : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    // Empty when written; else why not.
    Q_INVOKABLE QString save(WhiteboardView* board, const QString& path) const;
};
