#pragma once

#include "graphicscene.h"

#include "whiteboard.pb.h"

#include <QList>
#include <QPair>
#include <QQuickItem>

#include <memory>
#include <vector>

// The view as the scene sees it: a board id, the owner flag, the host's
// text input, and the undo report it keeps.
class BoardView final : public QQuickItem
{
    Q_OBJECT
    Q_PROPERTY(QString id MEMBER id)
    Q_PROPERTY(bool isOwner MEMBER isOwner)
    Q_PROPERTY(QObject* textInputer MEMBER textInputer)

public:
    Q_INVOKABLE void updateUndoRedoStatus(bool canUndo, bool canRedo) { statuses.append({canUndo, canRedo}); }

    QString id = QStringLiteral("board-1");
    bool isOwner = false;
    QObject* textInputer = nullptr;
    // Every report, oldest first: (canUndo, canRedo).
    QList<QPair<bool, bool>> statuses;
};

// A scene in a view that shows the whole default board at zoom 1, so view
// and board points coincide, with every outbound message kept. Its clock is
// the system's, stepped on by a millisecond whenever it would repeat one:
// items made one after another are newer in that order however fast the
// test runs, as they are when a person makes them.
class Board final : public QObject
{
    Q_OBJECT

public:
    explicit Board(qint64 accountId = 7, const QString& userName = QStringLiteral("Ada"));
    ~Board() override;

    // Adds an item as committed, without a command.
    whiteboard::GraphicItemPtr commit(whiteboard::GraphicItem* item);
    // Serializes, parses and hands each kept message to target, as the host
    // would relay it; the messages are dropped here.
    void relayTo(Board& target);
    // The (type, gid) of every graphic-action entry of a message, and the
    // decoded payload of its first entry.
    static QList<QPair<int, QString>> actions(const parlo::whiteboard::TransferData& data);
    static parlo::whiteboard::WhiteboardData payload(const parlo::whiteboard::TransferData& data);

    BoardView view;
    whiteboard::GraphicScene* scene = nullptr;
    std::vector<std::unique_ptr<parlo::whiteboard::TransferData>> sent;

private:
    qint64 m_lastTick = 0;
};
