#pragma once

#include "abstractgraphicscene.h"

#include <QImage>
#include <QList>
#include <QMap>
#include <QPair>

// A board without a view: view and scene coordinates differ only by the
// zoom and a pan offset, and repaint requests are recorded for inspection.
class FakeScene final : public whiteboard::AbstractGraphicScene
{
    Q_OBJECT

public:
    explicit FakeScene(QObject* parent = nullptr);
    ~FakeScene() override;

    QPointF transformToScene(const QPointF& point, double factor = 1.0) const override;
    QRectF transformToScene(const QRectF& rect) const override;
    QPointF transformToView(const QPointF& point) const override;
    QRectF transformToView(const QRectF& rect) const override;
    double scale() const override { return m_scale; }
    double devicePixelRatio() const override { return m_devicePixelRatio; }
    QImage* findImage(const QString& key) override;
    QString createImageCache(QImage* image) override;

    void setScale(double scale) { m_scale = scale; }
    void setDevicePixelRatio(double ratio) { m_devicePixelRatio = ratio; }
    // Scene point shown at the view's top-left corner.
    void setOrigin(const QPointF& origin) { m_origin = origin; }

    // Every repaint request, as the layer and the area's bounding rectangle.
    QList<QPair<SceneLayer, QRectF>> repaints;

public slots:
    void updateLayer(whiteboard::AbstractGraphicScene::SceneLayer layer, QRegion region) override;
    void updateLayer(whiteboard::AbstractGraphicScene::SceneLayer layer, QPainterPath path) override;

private:
    double m_scale = 1.0;
    double m_devicePixelRatio = 1.0;
    QPointF m_origin;
    QMap<QString, QImage*> m_images;
};
