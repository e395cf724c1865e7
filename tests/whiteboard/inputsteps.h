/*
 * Builds Qt mouse, hover and key events and calls the scene's handlers directly, without an event
 * loop, so their direct effects are there when a helper returns. click, drag and typeKey are
 * sequences of the single-event helpers. The describe functions turn the messages in a board's
 * sent list into short strings a test can compare.
 */
#pragma once

#include "boardfixture.h"
#include "graphicrectitem.h"
#include "handledrag.h"

#include <QHoverEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QStringList>


// Drives a board's input handlers the way the view forwards events, and
// describes what the board sent.
namespace inputsteps {

// A committed box filled blue, hit anywhere inside, owned by owner.
inline whiteboard::GraphicItemPtr addBox(Board& board, const QRectF& box, qint64 owner, qint64 time)
{
    auto* rect = new whiteboard::GraphicRectItem(board.scene);
    rect->setBrush(QBrush(Qt::blue));
    handledrag::place(*rect, handledrag::boxPath(box));
    rect->setUserId(owner);
    rect->setTimestamp(time);
    return board.commit(rect);
}

inline void mouse(whiteboard::GraphicScene& scene, QEvent::Type type, const QPointF& at,
                  Qt::MouseButton button = Qt::LeftButton, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    // A move has no button of its own but reports the held one, so it reads as a drag; a release
    // names the button that went up and reports none held.
    const Qt::MouseButton eventButton = type == QEvent::MouseMove ? Qt::NoButton : button;
    const Qt::MouseButtons buttons = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(button);
    QMouseEvent event(type, at, at, at, eventButton, buttons, modifiers);
    switch (type) {
    case QEvent::MouseButtonPress:
        scene.mousePressEvent(&event);
        break;
    case QEvent::MouseMove:
        scene.mouseMoveEvent(&event);
        break;
    case QEvent::MouseButtonDblClick:
        scene.mouseDoubleClickEvent(&event);
        break;
    // A type other than press, move and double click is delivered as a release.
    default:
        scene.mouseReleaseEvent(&event);
        break;
    }
}

inline void click(whiteboard::GraphicScene& scene, const QPointF& at, Qt::MouseButton button = Qt::LeftButton,
                  Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    mouse(scene, QEvent::MouseButtonPress, at, button, modifiers);
    mouse(scene, QEvent::MouseButtonRelease, at, button, modifiers);
}

// The path needs at least one point. With one there is a press and a release and no move; with
// three, two moves, and the release repeats the last position.
inline void drag(whiteboard::GraphicScene& scene, const QList<QPointF>& path)
{
    mouse(scene, QEvent::MouseButtonPress, path.first());
    for (qsizetype i = 1; i < path.size(); ++i)
        mouse(scene, QEvent::MouseMove, path.at(i));
    mouse(scene, QEvent::MouseButtonRelease, path.last());
}

inline void hover(whiteboard::GraphicScene& scene, const QPointF& at)
{
    QHoverEvent event(QEvent::HoverMove, at, at, at);
    scene.hoverMoveEvent(&event);
}

// The event's text is empty, so a handler sees the key code and modifiers but no typed character.
// Types other than KeyPress go to the release handler.
inline void key(whiteboard::GraphicScene& scene, QEvent::Type type, int key,
                Qt::KeyboardModifiers modifiers = Qt::NoModifier, bool autoRepeat = false)
{
    QKeyEvent event(type, key, modifiers, QString(), autoRepeat);
    if (type == QEvent::KeyPress)
        scene.keyPressEvent(&event);
    else
        scene.keyReleaseEvent(&event);
}

inline void typeKey(whiteboard::GraphicScene& scene, int k, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    key(scene, QEvent::KeyPress, k, modifiers);
    key(scene, QEvent::KeyRelease, k, modifiers);
}

// "add:rect_list" for each graphic action of a message, joined by commas;
// "pointer" for a pointer position.
inline QString describe(const parlo::whiteboard::TransferData& data)
{
    QStringList parts;
    for (const auto& entry : data.multi_whiteboard_data().entries()) {
        parlo::whiteboard::WhiteboardData decoded;
        decoded.ParseFromString(entry.data());
        // A pointer position wins over a graphic action in the same entry.
        if (decoded.has_user_action()) {
            parts << QStringLiteral("pointer");
            continue;
        }
        // An entry with neither leaves no part in the result.
        if (!decoded.has_graphic_action())
            continue;
        const auto& action = decoded.graphic_action();
        static const char* const types[] = {"add", "update", "modify", "remove"};
        // The shape lists by their case numbers, 5 to 13.
        static const char* const lists[] = {"line_list",  "poly_line_list", "rect_list",
                                            "text_list",  "ellipse_list",   "path_list",
                                            "image_list", "arrow_list",     "sticker_list"};
        // Case 7 gives index 2, rect_list. An action without data has case 0, which gives -5 and
        // so "none".
        const int list = int(action.action_data_case()) - 5;
        const char* field = list >= 0 && list < 9 ? lists[list] : "none";
        QString part = QStringLiteral("%1:%2").arg(QLatin1String(types[action.type() & 3]),
                                                   QLatin1String(field));
        // Which styles an added box carries.
        if (action.type() == parlo::whiteboard::GRAPHIC_ACTION_ADD && action.rect_list().rects_size() > 0) {
            // The first box stands for the whole list.
            if (action.rect_list().rects(0).has_fill())
                part += QStringLiteral("+fill");
            if (action.rect_list().rects(0).has_stroke())
                part += QStringLiteral("+stroke");
        }
        parts << part;
    }
    return parts.join(u',');
}

// Passing the earlier size of sent as from describes just the messages a step added. A message
// with nothing to describe still yields an empty string, so the result keeps one element per
// message.
inline QStringList describeAll(const Board& board, size_t from = 0)
{
    QStringList result;
    for (size_t i = from; i < board.sent.size(); ++i)
        result << describe(*board.sent[i]);
    return result;
}

} // namespace inputsteps
