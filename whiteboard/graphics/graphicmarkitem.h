#pragma once

#include "abstractgraphicshapeitem.h"
#include "whiteboard_export.h"

#include <QColor>
#include <QFont>
#include <QString>

class QSvgRenderer;

namespace whiteboard {

// Where another participant's pointer is: an arrow with a label in the
// participant's colour carrying the name, drawn at a fixed size in view
// pixels whatever the zoom. Never selected, hit, sent or stored, so it has
// no handles and no message.
class WHITEBOARD_EXPORT GraphicMarkItem final : public AbstractGraphicShapeItem
{
    Q_OBJECT
    Q_PROPERTY(QFont font READ font WRITE setFont NOTIFY fontChanged)
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged)

public:
    GraphicMarkItem(const QString& text, const QFont& font, AbstractGraphicScene* scene = nullptr,
                    GraphicItem* parentItem = nullptr);
    // The shape copy (new identity) plus name and font; the colour is
    // taken again at the first paint.
    explicit GraphicMarkItem(GraphicMarkItem* other);
    ~GraphicMarkItem() override;

    // Also fits the boundary to the arrow and the label as drawn.
    void paint(QPainter* painter, const QRectF& rect) override;
    GraphicItem* copy() override;
    using AbstractGraphicShapeItem::contains;
    bool contains(const QPointF& point, Qt::ItemSelectionMode mode) override;

    // The label colour of an account, by the low 32 bits of its id.
    static QColor colorById(int id);

    QString text() const { return m_text; }
    void setText(const QString& text);
    QFont font() const { return m_font; }
    void setFont(const QFont& font);
    // Invalid until the first paint.
    QColor color() const { return m_color; }

    // The arrow picture every mark draws, loaded by the first mark made.
    static QSvgRenderer s_arrowRender;

signals:
    void fontChanged();
    void textChanged();

private:
    static void loadArrow();

    QString m_text;
    QFont m_font;
    QColor m_color;
};

} // namespace whiteboard
