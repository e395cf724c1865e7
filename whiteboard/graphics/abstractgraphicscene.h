#pragma once

#include "whiteboard_export.h"

#include <QObject>
#include <QPainterPath>
#include <QPointF>
#include <QRectF>
#include <QRegion>
#include <QString>

#include <memory>

class QImage;

namespace whiteboard {

// What items and their handles call back into: the mapping between view and
// scene coordinates, the zoom, the render resolution, repaints of one layer
// and the picture cache. The board's document implements it; keeping items
// on this narrow base lets them be built and tested without a board.
class WHITEBOARD_EXPORT AbstractGraphicScene : public QObject
{
    Q_OBJECT

public:
    // The layers of the board. Dirty areas may name LayerAll instead of one.
    enum SceneLayer {
        LayerBackground = 0,
        LayerItems = 1,      // committed items
        LayerEditing = 2,    // the item being drawn, the rubber band
        LayerMarks = 3,      // other participants' pointers
        LayerAll = 4
    };
    Q_ENUM(SceneLayer)

    explicit AbstractGraphicScene(QObject* parent = nullptr);
    ~AbstractGraphicScene() override;

    // View pixels to board units. factor scales the viewport first (1 for
    // input; the pointer mark passes the zoom to work in view pixels).
    virtual QPointF transformToScene(const QPointF& point, double factor = 1.0) const = 0;
    virtual QRectF transformToScene(const QRectF& rect) const = 0;
    virtual QPointF transformToView(const QPointF& point) const = 0;
    virtual QRectF transformToView(const QRectF& rect) const = 0;

    // View pixels per board unit.
    virtual double scale() const = 0;
    virtual double devicePixelRatio() const = 0;

    // The picture stored under key, or null. The scene keeps owning it.
    virtual QImage* findImage(const QString& key) = 0;
    // Stores image under its content key unless that key is already taken,
    // in which case the stored picture stays and image remains the caller's.
    // Returns the key either way.
    virtual QString createImageCache(QImage* image) = 0;
    // A hold on the picture under key. A scene may free a picture once no
    // hold on it is left, so an item keeps one for the picture it shows.
    // Null when nothing is stored under key, and from a scene that keeps
    // every picture anyway.
    virtual std::shared_ptr<const QImage> holdImage(const QString& key);

public slots:
    // Marks an area of one layer for repainting and asks for a frame.
    virtual void updateLayer(whiteboard::AbstractGraphicScene::SceneLayer layer, QRegion region) = 0;
    virtual void updateLayer(whiteboard::AbstractGraphicScene::SceneLayer layer, QPainterPath path) = 0;
};

} // namespace whiteboard
