#pragma once

#include "whiteboard_export.h"

#include <QImage>
#include <QQuickPaintedItem>

// Shows a board thumbnail stretched over the whole item. It keeps its own
// copy of the picture it is given: the scene replaces its thumbnails on
// every frame and may go away before this element does.
class WHITEBOARD_EXPORT ThumbnailImage : public QQuickPaintedItem
{
    Q_OBJECT

public:
    explicit ThumbnailImage(QQuickItem* parent = nullptr);

    // A null pointer clears the picture.
    Q_INVOKABLE void updateImage(QImage* image);

    void paint(QPainter* painter) override;

private:
    QImage m_image;
};
