#pragma once

#include "abstractgraphicshapeitem.h"
#include "graphicshapeedit_p.h"
#include "whiteboard_export.h"

#include <QFont>
#include <QPainterPathStroker>
#include <QPointF>
#include <QString>

namespace parlo {
namespace whiteboard {
class Text;
}
} // namespace parlo

namespace whiteboard {

// A piece of text drawn in the pen colour into its box, top-left aligned,
// one line per line break and clipped at the box. Its box is dragged like
// a rectangle's; the board writes the typed text back into it. The box is
// both its geometry and its boundary: given only a boundary, the text takes
// it as its geometry too, so it hits, moves and resizes all the same.
class WHITEBOARD_EXPORT GraphicTextItem final : public AbstractGraphicShapeItem
{
    Q_OBJECT
    Q_PROPERTY(QFont font READ font WRITE setFont NOTIFY fontChanged)
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged)

public:
    GraphicTextItem(const QString& text, const QFont& font, AbstractGraphicScene* scene = nullptr,
                    GraphicItem* parentItem = nullptr);
    // The shape copy (new identity) plus drawing state, text and font; the
    // mode starts afresh.
    explicit GraphicTextItem(GraphicTextItem* other);
    ~GraphicTextItem() override;

    void paint(QPainter* painter, const QRectF& rect) override;
    QByteArray serialize() override;
    void deserialize(QByteArray data) override;
    void serializeToActionData(parlo::whiteboard::GraphicAction* action) override;
    GraphicItem* copy() override;
    using AbstractGraphicShapeItem::contains;
    // Anywhere in the box, whatever the mode.
    bool contains(const QPointF& point, Qt::ItemSelectionMode mode) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

    // The rectangle outside which no point hits: the box itself.
    QRectF hitBoundary() const override { return boundary(); }

    // The box text needs in font, as the painting lays it out: the advance
    // of a single line, the widest line and all lines' height otherwise.
    static QSizeF measure(const QFont& font, const QString& text);

    // The message of this text, new (caller owns it) or into message.
    parlo::whiteboard::Text* pbData() const;
    void pbData(parlo::whiteboard::Text* message) const;

    QString text() const { return m_text; }
    // Neither setter changes the box.
    void setText(const QString& text);
    QFont font() const { return m_font; }
    void setFont(const QFont& font);
    // Travels with the text; nothing on this side reads it.
    int mode() const { return m_mode; }
    void setMode(int mode) { m_mode = mode; }

    QPointF pressPoint() const { return m_drag.pressPoint(); }
    bool pressed() const { return m_drag.pressed(); }
    // Builds the hit path; the corner handles use it too.
    const QPainterPathStroker& stroker() const { return m_drag.stroker(); }

signals:
    void fontChanged();
    void textChanged();

private:
    // A boundary set on its own becomes the geometry too.
    void followBoundary();

    detail::ShapeDrag m_drag;
    QString m_text;
    QFont m_font;
    int m_mode = 1;
};

} // namespace whiteboard
