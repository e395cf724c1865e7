#include "graphicmarkitem.h"

#include "abstractgraphicscene.h"

#include <QFontMetricsF>
#include <QHash>
#include <QPainter>
#include <QSvgRenderer>
#include <QThread>

namespace whiteboard {

namespace {

// Sizes in view pixels.
constexpr double ArrowWidth = 16;
constexpr double ArrowHeight = 20;
constexpr int LabelPixelSize = 16;
constexpr double LabelMaxTextWidth = 120;
constexpr double LabelPadding = 12;
constexpr double LabelHeight = 18;
constexpr double LabelRadius = 4;
// The label tucks under the arrow's tip corner.
constexpr double LabelOverlap = 2;

} // namespace

QSvgRenderer GraphicMarkItem::s_arrowRender;

namespace {

// A renderer keeps the state of a drawing under way in its document (the
// transforms of its groups among it): two boards' render threads drawing
// through one would each put the other's transform in place. Every other
// thread draws through a copy of its own.
QSvgRenderer& arrowRenderer()
{
    if (QThread::currentThread() == GraphicMarkItem::s_arrowRender.thread())
        return GraphicMarkItem::s_arrowRender;
    thread_local QSvgRenderer renderer(QStringLiteral(":/arrow.svg"));
    return renderer;
}

} // namespace

GraphicMarkItem::GraphicMarkItem(const QString& text, const QFont& font, AbstractGraphicScene* scene,
                                 GraphicItem* parentItem)
    : AbstractGraphicShapeItem(scene, parentItem)
    , m_text(text)
    , m_font(font)
{
    m_font.setPixelSize(12);
    setType(Mark);
    setCursorShape(Qt::PointingHandCursor);
    loadArrow();
}

GraphicMarkItem::GraphicMarkItem(GraphicMarkItem* other)
    : AbstractGraphicShapeItem(other)
{
    if (other) {
        m_text = other->m_text;
        m_font = other->m_font;
    }
    loadArrow();
}

GraphicMarkItem::~GraphicMarkItem() = default;

void GraphicMarkItem::paint(QPainter* painter, const QRectF&)
{
    if (!visible())
        return;
    painter->save();
    const QPointF pos = boundary().topLeft();
    const AbstractGraphicScene* board = scene();
    double s = board ? board->scale() : 1.0;
    if (!(s > 0))
        s = 1.0;

    // Drawn in view pixels: the mark keeps its size at any zoom.
    painter->scale(1 / s, 1 / s);
    const QPointF q = board ? board->transformToScene(board->transformToView(pos), s) : pos;
    arrowRenderer().render(painter, QRectF(q, QSizeF(ArrowWidth, ArrowHeight)));

    m_font.setPixelSize(LabelPixelSize);
    const QFontMetricsF metrics(m_font);
    const QString label = metrics.elidedText(m_text, Qt::ElideRight, LabelMaxTextWidth);
    const double w = metrics.horizontalAdvance(label);
    const QRectF labelRect(q + QPointF(ArrowWidth - LabelOverlap, ArrowHeight - LabelOverlap),
                           QSizeF(w + LabelPadding, LabelHeight));

    painter->setFont(m_font);
    painter->save();
    if (!m_color.isValid())
        m_color = colorById(int(quint32(userId())));
    painter->setBrush(QBrush(m_color));
    painter->setPen(Qt::NoPen);
    painter->drawRoundedRect(labelRect, LabelRadius, LabelRadius, Qt::AbsoluteSize);
    painter->restore();
    painter->setPen(QColor(Qt::white));
    painter->drawText(labelRect, Qt::AlignHCenter | Qt::AlignVCenter, label);

    const QRectF drawn = QRectF(q, QSizeF(ArrowWidth, ArrowHeight)).united(labelRect);
    setBoundary(QRectF(pos, drawn.size()));
    painter->restore();
}

GraphicItem* GraphicMarkItem::copy()
{
    return new GraphicMarkItem(this);
}

bool GraphicMarkItem::contains(const QPointF&, Qt::ItemSelectionMode)
{
    return false;
}

QColor GraphicMarkItem::colorById(int id)
{
    static const QHash<int, QColor> colors{
        {0, QColor(QStringLiteral("#ED4E4E"))}, {1, QColor(QStringLiteral("#6C9DD9"))},
        {2, QColor(QStringLiteral("#EEC74E"))}, {3, QColor(QStringLiteral("#8576F2"))},
        {4, QColor(QStringLiteral("#7BCD59"))}, {5, QColor(QStringLiteral("#BE6CD9"))},
        {6, QColor(QStringLiteral("#63C9BF"))}, {7, QColor(QStringLiteral("#EE6293"))},
    };
    int index = (id / 2 + id % 2) % 8;
    // A negative id would give a negative index: take its mirror, so every
    // account gets one of the eight colours.
    if (index < 0)
        index = -index;
    return colors.value(index);
}

void GraphicMarkItem::setText(const QString& text)
{
    if (m_text == text)
        return;
    m_text = text;
    emit textChanged();
}

void GraphicMarkItem::setFont(const QFont& font)
{
    if (m_font == font)
        return;
    m_font = font;
    emit fontChanged();
}

void GraphicMarkItem::loadArrow()
{
    if (!s_arrowRender.isValid())
        s_arrowRender.load(QStringLiteral(":/arrow.svg"));
}

} // namespace whiteboard
