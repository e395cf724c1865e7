/*
 * Holds the current drawing style and signals its changes. The first instance() call builds the
 * palette and later calls return the same object, so interface and board share one state. The
 * colour, text and image slots only build a brush; setFillStyle() alone compares, stores and
 * signals it.
 */
#include "graphicpalette.h"

#include <QImage>
#include <QJSEngine>

namespace whiteboard {

GraphicPalette* GraphicPalette::instance()
{
    // Built once even if threads race here; the QObject belongs to the thread that made the first
    // call.
    static GraphicPalette palette;
    return &palette;
}

GraphicPalette::GraphicPalette()
{
    // QML reaches the palette as a singleton; no engine may ever delete it.
    QJSEngine::setObjectOwnership(this, QJSEngine::CppOwnership);
}

GraphicPalette::~GraphicPalette() = default;

void GraphicPalette::setStrokeColor(const QColor& color)
{
    if (m_strokeColor == color)
        return;
    m_strokeColor = color;
    emit strokeColorChanged();
}

void GraphicPalette::setStrokeWidth(int width)
{
    if (m_strokeWidth == width)
        return;
    m_strokeWidth = width;
    emit strokeWidthChanged();
}

void GraphicPalette::setStrokeStyle(Qt::PenStyle style)
{
    if (m_strokeStyle == style)
        return;
    m_strokeStyle = style;
    emit strokeStyleChanged();
}

void GraphicPalette::setStrokeCapStyle(Qt::PenCapStyle style)
{
    if (m_strokeCapStyle == style)
        return;
    m_strokeCapStyle = style;
    emit strokeCapStyleChanged();
}

void GraphicPalette::setFillStyle(const QBrush& brush)
{
    if (m_fillStyle == brush)
        return;
    m_fillStyle = brush;
    emit fillStyleChanged();
}

void GraphicPalette::setOpacity(double opacity)
{
    if (qFuzzyCompare(m_opacity, opacity))
        return;
    m_opacity = opacity;
    emit opacityChanged();
}

void GraphicPalette::setFillStyleByStringColor(QString color)
{
    QColor parsed;
    // Text that does not parse still replaces the earlier fill, as a solid brush with an invalid
    // colour.
    parsed.setNamedColor(color);
    setFillStyle(QBrush(parsed, Qt::SolidPattern));
}

void GraphicPalette::setFillStyleByColor(QColor color)
{
    setFillStyle(QBrush(color, Qt::SolidPattern));
}

void GraphicPalette::setFillStyleByImage(QString filename)
{
    // Brushes compare textures by image identity, not by pixels, so loading the same picture again
    // still signals a change.
    setFillStyle(QBrush(QImage(filename)));
}

} // namespace whiteboard
