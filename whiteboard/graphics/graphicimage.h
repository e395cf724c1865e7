#pragma once

#include "abstractgraphicshapeitem.h"
#include "graphicshapeedit_p.h"
#include "whiteboard_export.h"

#include <QByteArray>
#include <QPainterPathStroker>
#include <QPointF>
#include <QString>

#include <memory>
#include <string>

namespace parlo {
namespace whiteboard {
class Image;
}
} // namespace parlo

namespace whiteboard {

// A picture drawn scaled into its box. The item holds only the key of the
// picture in the board's image cache, so every copy of a picture is stored
// once; its box is dragged like a rectangle's.
class WHITEBOARD_EXPORT GraphicImage final : public AbstractGraphicShapeItem
{
    Q_OBJECT

public:
    explicit GraphicImage(const QString& imageKey, AbstractGraphicScene* scene = nullptr,
                          GraphicItem* parentItem = nullptr);
    // The shape copy (new identity) plus drawing state and key: the copy
    // shows the same cached picture.
    explicit GraphicImage(GraphicImage* other);
    ~GraphicImage() override;

    void paint(QPainter* painter, const QRectF& rect) override;
    QByteArray serialize() override;
    void deserialize(QByteArray data) override;
    void serializeToActionData(parlo::whiteboard::GraphicAction* action) override;
    GraphicItem* copy() override;
    using AbstractGraphicShapeItem::contains;
    // Anywhere in the box, transparent parts included, whatever the mode.
    bool contains(const QPointF& point, Qt::ItemSelectionMode mode) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

    // The rectangle outside which no point hits: the box itself.
    QRectF hitBoundary() const override { return boundary(); }

    // The message of this picture, new (caller owns it) or into message.
    parlo::whiteboard::Image* pbData() const;
    void pbData(parlo::whiteboard::Image* message) const;

    // Empty when the picture failed to load.
    QString imageKey() const { return m_imageKey; }
    QPointF pressPoint() const { return m_drag.pressPoint(); }
    bool pressed() const { return m_drag.pressed(); }
    // Builds the hit path; the corner handles use it too.
    const QPainterPathStroker& stroker() const { return m_drag.stroker(); }

private:
    // Takes the picture of a message, unless it is the one shown already.
    void readPicture(const std::string& bytes);

    detail::ShapeDrag m_drag;
    QString m_imageKey;
    // Keeps the picture in the scene's cache while the item lives.
    std::shared_ptr<const QImage> m_picture;
    // Digest of the message bytes the picture was read from: a peer sends
    // the picture with every change of the item.
    QByteArray m_pictureDigest;
};

} // namespace whiteboard
