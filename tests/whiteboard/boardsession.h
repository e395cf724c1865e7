#pragma once

#include "boardfixture.h"
#include "framecheck.h"
#include "inputsteps.h"
#include "graphicpalette.h"
#include "graphictextitem.h"

#include <QHoverEvent>
#include <QKeyEvent>
#include <QMap>
#include <QMouseEvent>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QStringList>

#include <array>
#include <cmath>
#include <deque>
#include <memory>
#include <utility>
#include <vector>

// A session of two users on one board, read from bytes: each user's pointer
// and keys on their own board, messages relayed between the two as the
// host carries them, and messages of a third participant that both receive.
// The fuzz target runs it on every input and the tests replay the inputs
// it found faults with; both check that the boards end alike, and that
// after every step each board's frame and thumbnails, repainted where the
// board marked its changes, show what a whole repaint shows.
//
// Input: a sequence of steps. A step's first byte o picks the board (o & 1)
// and the step ((o >> 1) % StepCount); its operands follow. A step that
// runs out of bytes ends the session.
namespace boardsession {

enum Step {
    Tool, // tool (byte % 11)
    Press, // x, y (bytes, scaled to the view)
    Move, // x, y: a drag while pressed, else a hover
    Release, // x, y
    RightClick, // x, y
    Key, // which (byte): see keyStep
    Undo,
    Redo,
    Type, // n, then n bytes of text: typed into an open text entry, which is then left
    DoubleClick, // x, y
    Zoom, // scale step (byte), x, y
    PeerRaw, // n, then n bytes: a transfer from a third participant to both boards
    PeerEcho, // which, cut, at, value: a relayed entry, cut and changed, to both boards
    Width, // stroke width (byte): see widthStep
    StepCount
};

// The host's text input of one board: a QML TextInput in an offscreen window.
class TextInput
{
public:
    explicit TextInput(QQmlEngine& engine)
    {
        window.resize(1080, 720);
        QQmlComponent component(&engine);
        component.setData("import QtQuick\nTextInput { font.pixelSize: 16; visible: false }", QUrl());
        item.reset(qobject_cast<QQuickItem*>(component.create()));
        if (item)
            item->setParentItem(window.contentItem());
        window.show();
    }
    bool open() const { return item && item->isVisible(); }
    // The user types text and leaves the input, which ends the entry.
    void type(const QString& text)
    {
        if (!open())
            return;
        item->setProperty("text", text);
        item->setFocus(false);
    }

    QQuickWindow window;
    std::unique_ptr<QQuickItem> item;
};

// What both boards must agree on about one item.
struct ItemView
{
    int kind = 0;
    QString text;
    QRectF box;
};

inline QMap<QString, ItemView> items(whiteboard::GraphicScene& scene)
{
    QMap<QString, ItemView> result;
    for (const whiteboard::GraphicItemPtr& item : scene.allItems(whiteboard::AbstractGraphicScene::LayerItems)) {
        ItemView view{item->type(), {}, item->boundary()};
        if (auto* text = qobject_cast<whiteboard::GraphicTextItem*>(item.data()))
            view.text = text->text();
        result.insert(item->gid(), view);
    }
    return result;
}

inline QString describe(const ItemView& view)
{
    return QStringLiteral("kind %1 \"%2\" box %3,%4 %5x%6")
        .arg(view.kind)
        .arg(view.text)
        .arg(view.box.x())
        .arg(view.box.y())
        .arg(view.box.width())
        .arg(view.box.height());
}

// One line per difference between the boards' items; none when alike.
inline QStringList differences(whiteboard::GraphicScene& a, whiteboard::GraphicScene& b)
{
    const QMap<QString, ItemView> left = items(a);
    const QMap<QString, ItemView> right = items(b);
    QStringList lines;
    const auto near = [](double x, double y) { return std::abs(x - y) <= 1.0; };
    for (auto it = left.cbegin(); it != left.cend(); ++it) {
        if (!right.contains(it.key())) {
            lines << QStringLiteral("%1 only on the first board: %2").arg(it.key(), describe(it.value()));
            continue;
        }
        const ItemView& l = it.value();
        const ItemView& r = right.value(it.key());
        if (l.kind != r.kind || l.text != r.text || !near(l.box.x(), r.box.x()) || !near(l.box.y(), r.box.y())
            || !near(l.box.width(), r.box.width()) || !near(l.box.height(), r.box.height()))
            lines << QStringLiteral("%1 differs: %2 | %3").arg(it.key(), describe(l), describe(r));
    }
    for (auto it = right.cbegin(); it != right.cend(); ++it) {
        if (!left.contains(it.key()))
            lines << QStringLiteral("%1 only on the second board: %2").arg(it.key(), describe(it.value()));
    }
    return lines;
}

class Session
{
public:
    Session()
        : m_inputs{std::make_unique<TextInput>(m_engine), std::make_unique<TextInput>(m_engine)}
        , m_boards{std::make_unique<Board>(7, QStringLiteral("Ada")), std::make_unique<Board>(8, QStringLiteral("Bob"))}
    {
        // The first user owns the board and may change everything.
        m_boards[0]->view.isOwner = true;
        for (int i = 0; i < 2; ++i) {
            m_boards[i]->view.textInputer = m_inputs[i]->item.get();
            m_frames[i] = std::make_unique<framecheck::Checker>(m_boards[i]->scene, &m_boards[i]->view);
        }
        // One palette per process: every session starts from the same one.
        whiteboard::GraphicPalette* palette = whiteboard::GraphicPalette::instance();
        palette->setStrokeWidth(1);
        palette->setStrokeColor(Qt::black);
        palette->setOpacity(1.0);
    }

    // Runs the steps; returns the differences between the boards at the
    // end, or where a board's picture first differed from a whole repaint.
    QStringList run(const QByteArray& input)
    {
        m_input = input;
        m_at = 0;
        int steps = 0;
        QStringList frames = checkFrames(QStringLiteral("start"));
        while (m_at < m_input.size()) {
            const quint8 o = byte();
            const Step kind = Step((o >> 1) % StepCount);
            if (!step(o & 1, kind))
                break;
            relay();
            if (frames.isEmpty())
                frames = checkFrames(QStringLiteral("step %1 (%2 on board %3)").arg(++steps).arg(kind).arg(o & 1));
        }
        for (int i = 0; i < 2; ++i)
            settle(i);
        relay();
        if (frames.isEmpty())
            frames = checkFrames(QStringLiteral("end"));
        return differences(*m_boards[0]->scene, *m_boards[1]->scene) + frames;
    }

private:
    QStringList checkFrames(const QString& where)
    {
        QStringList lines;
        for (int i = 0; i < 2; ++i)
            lines += m_frames[i]->composeAndCheck(QStringLiteral("board %1, %2").arg(i).arg(where));
        return lines;
    }

    // The palette offers widths 1, 3 and 6; a peer may send any.
    void widthStep(quint8 which)
    {
        static const std::array<int, 4> offered{1, 3, 6, 1};
        const int width = which < 192 ? offered[which % 4] : which % 40;
        whiteboard::GraphicPalette::instance()->setStrokeWidth(width);
    }

    quint8 byte() { return m_at < m_input.size() ? quint8(m_input.at(m_at++)) : 0; }
    bool has(qsizetype n) const { return m_input.size() - m_at >= n; }
    QPointF point()
    {
        // A grid of 4 by 3 view pixels over the whole view, so that gestures
        // often come back to where they started.
        const double x = byte() * 4.25;
        const double y = byte() * 2.85;
        return {x, y};
    }

    void mouse(int board, QEvent::Type type, const QPointF& at, Qt::MouseButton button = Qt::LeftButton)
    {
        if (type == QEvent::MouseButtonPress)
            m_pressed[board] = true;
        else if (type == QEvent::MouseButtonRelease)
            m_pressed[board] = false;
        inputsteps::mouse(*m_boards[board]->scene, type, at, button);
        m_last[board] = at;
    }

    void key(int board, QEvent::Type type, int k, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QKeyEvent event(type, k, modifiers);
        if (type == QEvent::KeyPress)
            m_boards[board]->scene->keyPressEvent(&event);
        else
            m_boards[board]->scene->keyReleaseEvent(&event);
    }

    void keyStep(int board, quint8 which)
    {
        struct Stroke
        {
            int key;
            Qt::KeyboardModifiers modifiers;
        };
        static const std::array<Stroke, 10> strokes{{{Qt::Key_Delete, {}},
                                                     {Qt::Key_Backspace, {}},
                                                     {Qt::Key_Left, {}},
                                                     {Qt::Key_Right, {}},
                                                     {Qt::Key_Up, {}},
                                                     {Qt::Key_Down, {}},
                                                     {Qt::Key_C, Qt::ControlModifier},
                                                     {Qt::Key_V, Qt::ControlModifier},
                                                     {Qt::Key_E, Qt::ControlModifier},
                                                     {Qt::Key_A, {}}}};
        // Space is held across the steps that follow, until pressed again.
        if (which % 11 == 10) {
            key(board, m_space[board] ? QEvent::KeyRelease : QEvent::KeyPress, Qt::Key_Space);
            m_space[board] = !m_space[board];
            return;
        }
        const Stroke& stroke = strokes[which % 11];
        key(board, QEvent::KeyPress, stroke.key, stroke.modifiers);
        key(board, QEvent::KeyRelease, stroke.key, stroke.modifiers);
    }

    // Ends what the user of board is doing: a drag, a held Space, an open
    // text entry, a polyline.
    void settle(int board)
    {
        if (m_pressed[board])
            mouse(board, QEvent::MouseButtonRelease, m_last[board]);
        if (m_space[board]) {
            key(board, QEvent::KeyRelease, Qt::Key_Space);
            m_space[board] = false;
        }
        if (m_inputs[board]->open())
            m_inputs[board]->type(QString());
        if (m_boards[board]->scene->toolType() == GraphicDefine::Segment)
            m_boards[board]->scene->setToolType(GraphicDefine::Selector);
    }

    // Every message out so far goes to the other board, its graphic entries
    // kept for the third participant.
    void relay()
    {
        for (int i = 0; i < 2; ++i) {
            Board& from = *m_boards[i];
            for (const auto& message : from.sent) {
                const std::string bytes = message->SerializeAsString();
                for (const auto& entry : message->multi_whiteboard_data().entries()) {
                    m_history.push_back(entry.data());
                    if (m_history.size() > 32)
                        m_history.pop_front();
                }
                auto* copy = new parlo::whiteboard::TransferData;
                copy->ParseFromString(bytes);
                m_boards[1 - i]->scene->receiveData(copy);
            }
            from.sent.clear();
        }
    }

    void toBoth(const std::string& bytes)
    {
        for (int i = 0; i < 2; ++i) {
            auto* data = new parlo::whiteboard::TransferData;
            if (!data->ParseFromString(bytes)) {
                delete data;
                return;
            }
            m_boards[i]->scene->receiveData(data);
        }
    }

    bool step(int board, Step kind)
    {
        // One user at a time.
        settle(1 - board);
        relay();
        whiteboard::GraphicScene& scene = *m_boards[board]->scene;
        switch (kind) {
        case Tool:
            if (!has(1))
                return false;
            scene.setToolType(GraphicDefine::ToolType(byte() % 11));
            return true;
        case Press:
        case Release:
        case RightClick:
        case DoubleClick: {
            if (!has(2))
                return false;
            const QPointF at = point();
            if (kind == Press) {
                if (m_pressed[board])
                    mouse(board, QEvent::MouseButtonRelease, m_last[board]);
                mouse(board, QEvent::MouseButtonPress, at);
            } else if (kind == Release) {
                if (m_pressed[board])
                    mouse(board, QEvent::MouseButtonRelease, at);
            } else if (kind == RightClick) {
                if (m_pressed[board])
                    mouse(board, QEvent::MouseButtonRelease, m_last[board]);
                mouse(board, QEvent::MouseButtonPress, at, Qt::RightButton);
                mouse(board, QEvent::MouseButtonRelease, at, Qt::RightButton);
            } else {
                if (m_pressed[board])
                    mouse(board, QEvent::MouseButtonRelease, m_last[board]);
                mouse(board, QEvent::MouseButtonPress, at);
                mouse(board, QEvent::MouseButtonRelease, at);
                mouse(board, QEvent::MouseButtonDblClick, at);
                mouse(board, QEvent::MouseButtonRelease, at);
            }
            return true;
        }
        case Move: {
            if (!has(2))
                return false;
            const QPointF at = point();
            if (m_pressed[board]) {
                mouse(board, QEvent::MouseMove, at);
            } else {
                QHoverEvent event(QEvent::HoverMove, at, at, at);
                scene.hoverMoveEvent(&event);
            }
            return true;
        }
        case Key:
            if (!has(1))
                return false;
            keyStep(board, byte());
            return true;
        case Undo:
            scene.undo();
            return true;
        case Redo:
            scene.redo();
            return true;
        case Type: {
            if (!has(1))
                return false;
            const int n = byte() % 17;
            if (!has(n))
                return false;
            m_inputs[board]->type(QString::fromLatin1(m_input.mid(m_at, n)));
            m_at += n;
            return true;
        }
        case Zoom: {
            if (!has(3))
                return false;
            const double scale = 0.5 + (byte() % 16) * 0.25;
            scene.setScale(scale, point());
            return true;
        }
        case PeerRaw: {
            if (!has(1))
                return false;
            const int n = byte();
            if (!has(n))
                return false;
            settle(board);
            relay();
            toBoth(m_input.mid(m_at, n).toStdString());
            m_at += n;
            return true;
        }
        case PeerEcho: {
            if (!has(4))
                return false;
            const quint8 which = byte();
            const quint8 cut = byte();
            const quint8 at = byte();
            const quint8 value = byte();
            if (m_history.empty())
                return true;
            std::string entry = m_history[which % m_history.size()];
            // A cut of 255 keeps the whole entry.
            if (cut < 255)
                entry.resize(entry.size() * cut / 255);
            if (!entry.empty())
                entry[at % entry.size()] = char(entry[at % entry.size()] ^ value);
            settle(board);
            relay();
            parlo::whiteboard::TransferData data;
            data.mutable_multi_whiteboard_data()->add_entries()->set_data(entry);
            toBoth(data.SerializeAsString());
            return true;
        }
        case Width:
            if (!has(1))
                return false;
            widthStep(byte());
            return true;
        case StepCount:
            break;
        }
        return true;
    }

    QQmlEngine m_engine;
    // The boards go first, while their text inputs still exist.
    std::array<std::unique_ptr<TextInput>, 2> m_inputs;
    std::array<std::unique_ptr<Board>, 2> m_boards;
    std::array<std::unique_ptr<framecheck::Checker>, 2> m_frames;
    std::array<bool, 2> m_pressed{};
    std::array<bool, 2> m_space{};
    std::array<QPointF, 2> m_last{};
    std::deque<std::string> m_history;
    QByteArray m_input;
    qsizetype m_at = 0;
};

// The steps of a session as bytes, for seeds and scripted cases.
class Script
{
public:
    Script& on(int board, Step kind)
    {
        m_bytes.append(char((int(kind) << 1) | board));
        return *this;
    }
    Script& with(std::initializer_list<int> operands)
    {
        for (int operand : operands)
            m_bytes.append(char(operand));
        return *this;
    }
    Script& text(const QByteArray& typed)
    {
        m_bytes.append(char(typed.size())).append(typed);
        return *this;
    }
    // x and y in view pixels, on the step grid.
    Script& at(double x, double y) { return with({int(std::lround(x / 4.25)), int(std::lround(y / 2.85))}); }
    Script& drag(int board, const QList<QPointF>& path)
    {
        on(board, Press).at(path.first().x(), path.first().y());
        for (qsizetype i = 1; i < path.size(); ++i)
            on(board, Move).at(path.at(i).x(), path.at(i).y());
        return on(board, Release).at(path.last().x(), path.last().y());
    }
    QByteArray bytes() const { return m_bytes; }

private:
    QByteArray m_bytes;
};

inline QStringList run(const QByteArray& input)
{
    Session session;
    return session.run(input);
}

// Sessions around horizontal and vertical lines, whose boxes have no height
// or width, drawn with the palette's widths and a peer's wider one: each
// selection, move, rubber band and eraser pass must show on both boards.
inline std::vector<std::pair<QString, QByteArray>> lineSessions()
{
    // Width operands: 0 gives 1, 1 gives 3, 2 gives 6; 210 gives 10.
    const auto drawLine = [](Script& s, int board, const QPointF& from, const QPointF& to) {
        s.on(board, Tool).with({GraphicDefine::Line});
        s.drag(board, {from, from + (to - from) / 10, to});
    };
    const QPointF left(100, 200), right(400, 200), top(600, 100), bottom(600, 400);
    std::vector<std::pair<QString, QByteArray>> result;

    Script select;
    drawLine(select, 0, left, right);
    select.on(0, Tool).with({GraphicDefine::Selector});
    select.on(0, Press).at(300, 200).on(0, Release).at(300, 200);
    select.on(0, Press).at(800, 600).on(0, Release).at(800, 600);
    result.emplace_back(QStringLiteral("selected horizontal line"), select.bytes());

    Script vertical;
    vertical.on(0, Width).with({2});
    drawLine(vertical, 0, top, bottom);
    vertical.on(0, Tool).with({GraphicDefine::Selector});
    vertical.on(0, Press).at(800, 600).on(0, Release).at(800, 600);
    vertical.on(0, Press).at(600, 300).on(0, Release).at(600, 300);
    vertical.on(0, Key).with({0});
    result.emplace_back(QStringLiteral("selected vertical line, pen 6"), vertical.bytes());

    Script moved;
    moved.on(0, Width).with({1});
    drawLine(moved, 0, left, right);
    moved.on(0, Tool).with({GraphicDefine::Selector});
    moved.drag(0, {{300, 200}, {310, 230}, {340, 280}});
    moved.on(0, Press).at(800, 600).on(0, Release).at(800, 600);
    moved.on(0, Undo).on(0, Redo);
    result.emplace_back(QStringLiteral("moved horizontal line, then the board clicked"), moved.bytes());

    Script band;
    band.on(0, Width).with({2});
    drawLine(band, 0, left, right);
    drawLine(band, 0, top, bottom);
    band.on(0, Tool).with({GraphicDefine::Selector});
    band.on(0, Press).at(800, 600).on(0, Release).at(800, 600);
    band.drag(0, {{50, 150}, {150, 250}, {450, 250}, {700, 450}, {450, 250}});
    band.on(0, Press).at(800, 600).on(0, Release).at(800, 600);
    result.emplace_back(QStringLiteral("rubber band over straight lines, pen 6"), band.bytes());

    // The board's owner erases what the other user drew.
    Script received;
    received.on(1, Width).with({1});
    drawLine(received, 1, left, right);
    drawLine(received, 1, top, bottom);
    received.on(0, Tool).with({GraphicDefine::Eraser}).on(0, Press).at(250, 150);
    received.on(0, Move).at(250, 200).on(0, Move).at(500, 300).on(0, Move).at(600, 250);
    received.on(0, Move).at(700, 250).on(0, Release).at(700, 250);
    result.emplace_back(QStringLiteral("eraser over received straight lines"), received.bytes());

    Script erasedAfterMove;
    drawLine(erasedAfterMove, 0, left, right);
    erasedAfterMove.on(0, Tool).with({GraphicDefine::Selector});
    erasedAfterMove.drag(0, {{300, 200}, {300, 230}, {300, 260}});
    erasedAfterMove.on(0, Tool).with({GraphicDefine::Eraser}).on(0, Press).at(200, 300);
    erasedAfterMove.on(0, Move).at(200, 259).on(0, Move).at(200, 230).on(0, Release).at(200, 230);
    erasedAfterMove.on(0, Undo);
    result.emplace_back(QStringLiteral("eraser over a moved line"), erasedAfterMove.bytes());

    Script wide;
    wide.on(0, Width).with({210});
    drawLine(wide, 0, left, right);
    // A band just below the pen, beyond the line's hit band.
    wide.on(0, Tool).with({GraphicDefine::Selector});
    wide.on(0, Press).at(800, 600).on(0, Release).at(800, 600);
    wide.drag(0, {{200, 240}, {210, 208}, {380, 260}});
    result.emplace_back(QStringLiteral("pen 10 line, its box on both boards"), wide.bytes());
    return result;
}

// One input per tool, then sessions of selection, keys, undo, text and
// peer messages, and of straight lines.
inline std::vector<std::pair<QString, QByteArray>> seeds()
{
    std::vector<std::pair<QString, QByteArray>> result;
    const QList<QPointF> stroke{{100, 100}, {160, 130}, {220, 200}, {300, 210}};
    const std::array<std::pair<const char*, int>, 6> tools{{{"pen", GraphicDefine::Pen},
                                                           {"line", GraphicDefine::Line},
                                                           {"arrow", GraphicDefine::ArrowLine},
                                                           {"rectangle", GraphicDefine::Rectangle},
                                                           {"ellipse", GraphicDefine::Ellipse},
                                                           {"eraser", GraphicDefine::Eraser}}};
    for (const auto& [name, tool] : tools) {
        Script s;
        s.on(0, Tool).with({tool}).drag(0, stroke).on(1, Tool).with({tool}).drag(1, {{400, 300}, {500, 400}});
        result.emplace_back(QString::fromLatin1(name), s.bytes());
    }
    Script polyline;
    polyline.on(0, Tool).with({GraphicDefine::Segment});
    for (const QPointF& p : stroke)
        polyline.on(0, Press).at(p.x(), p.y()).on(0, Release).at(p.x(), p.y());
    polyline.on(0, RightClick).at(300, 210);
    result.emplace_back(QStringLiteral("polyline"), polyline.bytes());

    Script text;
    text.on(0, Tool).with({GraphicDefine::Text}).on(0, Press).at(200, 200).on(0, Release).at(200, 200);
    text.on(0, Type).text("hello").on(0, Tool).with({GraphicDefine::Selector});
    text.on(0, DoubleClick).at(210, 205).on(0, Type).text("changed");
    result.emplace_back(QStringLiteral("text"), text.bytes());

    Script edit;
    edit.on(0, Tool).with({GraphicDefine::Rectangle}).drag(0, {{100, 100}, {200, 200}});
    edit.on(0, Tool).with({GraphicDefine::Line}).drag(0, {{300, 300}, {310, 300}, {400, 350}});
    edit.on(1, Tool).with({GraphicDefine::Selector}).drag(1, {{150, 100}, {180, 120}, {250, 180}});
    edit.on(0, Tool).with({GraphicDefine::Selector}).on(0, Press).at(350, 325).on(0, Release).at(350, 325);
    edit.drag(0, {{400, 350}, {350, 330}, {310, 300}});
    edit.on(0, Key).with({3}).on(0, Key).with({6}).on(0, Key).with({7}).on(0, Undo).on(0, Undo).on(0, Redo);
    edit.on(1, Key).with({0}).on(0, Undo);
    edit.on(0, Zoom).with({6}).at(300, 300).on(0, Tool).with({GraphicDefine::ArrowLine});
    edit.drag(0, {{100, 400}, {110, 400}, {200, 450}});
    result.emplace_back(QStringLiteral("edit"), edit.bytes());

    Script peer(edit);
    peer.on(1, PeerEcho).with({0, 255, 0, 0}).on(1, PeerEcho).with({1, 200, 17, 0x40});
    peer.on(0, PeerEcho).with({3, 255, 40, 0x08}).on(0, PeerEcho).with({5, 128, 3, 0x10});
    result.emplace_back(QStringLiteral("peer"), peer.bytes());

    for (auto& [name, bytes] : lineSessions())
        result.emplace_back(std::move(name), std::move(bytes));
    return result;
}

} // namespace boardsession
