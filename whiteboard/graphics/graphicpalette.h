#pragma once

#include "whiteboard_export.h"

#include <QBrush>
#include <QColor>
#include <QObject>

namespace whiteboard {

// The drawing style chosen in the interface, one per process. QML binds to it
// as a singleton and the board styles each new item from it; changing it
// leaves existing items alone.
class WHITEBOARD_EXPORT GraphicPalette final : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QColor strokeColor READ strokeColor WRITE setStrokeColor NOTIFY strokeColorChanged)
    Q_PROPERTY(int strokeWidth READ strokeWidth WRITE setStrokeWidth NOTIFY strokeWidthChanged)
    Q_PROPERTY(Qt::PenStyle strokeStyle READ strokeStyle WRITE setStrokeStyle NOTIFY strokeStyleChanged)
    Q_PROPERTY(Qt::PenCapStyle strokeCapStyle READ strokeCapStyle WRITE setStrokeCapStyle
                   NOTIFY strokeCapStyleChanged)
    Q_PROPERTY(QBrush fillStyle READ fillStyle WRITE setFillStyle NOTIFY fillStyleChanged)
    Q_PROPERTY(double opacity READ opacity WRITE setOpacity NOTIFY opacityChanged)

public:
    static GraphicPalette* instance();

    QColor strokeColor() const { return m_strokeColor; }
    void setStrokeColor(const QColor& color);
    int strokeWidth() const { return m_strokeWidth; }
    void setStrokeWidth(int width);
    // Offered to QML; new items do not take the stroke style or cap from here.
    Qt::PenStyle strokeStyle() const { return m_strokeStyle; }
    void setStrokeStyle(Qt::PenStyle style);
    Qt::PenCapStyle strokeCapStyle() const { return m_strokeCapStyle; }
    void setStrokeCapStyle(Qt::PenCapStyle style);
    QBrush fillStyle() const { return m_fillStyle; }
    void setFillStyle(const QBrush& brush);
    double opacity() const { return m_opacity; }
    void setOpacity(double opacity);

public slots:
    // A colour name or "#rgb"-style text; unknown text gives an invalid colour.
    void setFillStyleByStringColor(QString color);
    void setFillStyleByColor(QColor color);
    // A texture of the image in the file; a missing file gives a null texture.
    void setFillStyleByImage(QString filename);

signals:
    void strokeColorChanged();
    void strokeWidthChanged();
    void strokeStyleChanged();
    void strokeCapStyleChanged();
    void fillStyleChanged();
    void opacityChanged();

private:
    GraphicPalette();
    ~GraphicPalette() override;

    QColor m_strokeColor = Qt::black;
    int m_strokeWidth = 1;
    Qt::PenStyle m_strokeStyle = Qt::SolidLine;
    Qt::PenCapStyle m_strokeCapStyle = Qt::FlatCap;
    QBrush m_fillStyle = QBrush(Qt::NoBrush);
    double m_opacity = 1.0;
};

} // namespace whiteboard
