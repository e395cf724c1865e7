#pragma once

#include "whiteboard_export.h"

#include <QImage>
#include <QQuickPaintedItem>

// Shows a board thumbnail stretched over the whole item. It keeps its own
// copy of the picture it is given: the scene replaces its thumbnails on
// every frame and may go away before this element does.
//
// A picture shown smaller than it is gets shrunk with every one of its
// pixels taken in, keeping thin strokes as strong as they are on the board:
// a smooth draw samples only a few source pixels under each shown one and
// drops lines thinner than the step between them. The shrunk copy is kept,
// and a new picture remakes only the part of it over what changed.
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
    // m_shrunkFrom shrunk to the device pixels it was last shown in.
    QImage m_shrunk;
    QImage m_shrunkFrom;
};
