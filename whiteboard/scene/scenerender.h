#pragma once

#include "abstractgraphicscene.h"
#include "graphicitem.h"
#include "whiteboard_export.h"

#include <QElapsedTimer>
#include <QImage>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QPainterPath>
#include <QRegion>

#include <array>
#include <atomic>

class QTimer;

namespace whiteboard {

class GraphicScene;

// Composes the board's picture away from the GUI thread: every visible
// item of the four layers, the selection handles and a veil over the part
// of the view beyond the board, then both thumbnails of the committed items
// whenever those have changed. Dirty areas only decide that a frame is due;
// a frame always repaints the whole view. At most one frame per
// FrameInterval; a request inside that window is answered by one trailing
// frame when it ends.
//
// The scene calls the dirty-area and size operations directly from the GUI
// thread; everything else runs on the worker's own thread. The worker lock
// guards only the dirty lists and is never held together with the scene
// lock on the worker's thread. The images, the ratio and the border region
// are guarded by the scene lock.
class WHITEBOARD_EXPORT SceneRender final : public QObject
{
    Q_OBJECT

public:
    using SceneLayer = AbstractGraphicScene::SceneLayer;

    // Milliseconds between two frames at the least.
    static constexpr int FrameInterval = 40;

    struct DirtyArea
    {
        enum Kind { Region = 0, Path = 1 };
        int kind = Region;
        QRegion region;
        QPainterPath path;
    };

    explicit SceneRender(GraphicScene* scene, QObject* parent = nullptr);
    ~SceneRender() override;

    // Raised once, by the scene going away: a frame in progress is abandoned
    // at its next check and emits nothing.
    void requestQuit() { m_quit.store(1); }
    bool quitRequested() const { return m_quit.load() != 0; }

    // Caller holds the worker lock. LayerAll adds the area to every layer.
    void addDirtyArea(const DirtyArea& area, SceneLayer layer);

    // A transparent image of size at ratio, filled with background unless
    // that is Qt::NoBrush, with old's top-left part drawn over it, so the
    // last frame stays on screen until the next one replaces it.
    static QImage resizeImage(const QImage* old, const QSize& size, qreal ratio, const QBrush& background);

    // One whole frame with both thumbnails now, whatever the throttle and
    // the dirty areas say. False when there is nothing to paint into or the
    // frame was abandoned.
    bool composeFrame();
    // Both thumbnails from the committed items; false when abandoned.
    bool composeThumbnails();

    // Under the scene lock: what the last frame or size change left.
    QRegion borderRegion() const;
    QImage frameImage() const;
    qreal renderRatio() const;

signals:
    void ready();
    void finished(const QImage& result);
    // The thumbnails of a frame, handed to the scene, which owns the images
    // that readers see.
    void thumbnailFinished(const QImage& image);
    void smallThumbnailFinished(const QImage& image);

public slots:
    void onInitScene();
    void updateRenderSize(const QSize& size, qreal devicePixelRatio);
    void makeDirty(const QRectF& rect,
                   whiteboard::AbstractGraphicScene::SceneLayer layer = AbstractGraphicScene::LayerAll);
    void makeDirtyPath(const QPainterPath& path,
                       whiteboard::AbstractGraphicScene::SceneLayer layer = AbstractGraphicScene::LayerAll);
    void makeDirtyRegion(const QRegion& region,
                         whiteboard::AbstractGraphicScene::SceneLayer layer = AbstractGraphicScene::LayerAll);
    void paint();
    void updateBorderRegion();
    void quit();

private:
    bool compose(bool withThumbnails);
    // Each returns false when the quit flag stopped it.
    bool paintItems(QPainter* painter, const QRectF& viewRect);
    bool paintItems(QPainter* painter, const QList<GraphicItemPtr>& items);
    bool paintHandles(QPainter* painter);
    bool paintVeil(QPainter* painter, const QRectF& viewRect);
    bool paintThumbnail(QImage& image, const QSize& size, const QList<GraphicItemPtr>& items);
    void computeBorderRegion();

    std::atomic<int> m_quit{0};
    mutable QMutex m_lock;
    bool m_initialised = false;
    GraphicScene* m_scene = nullptr;
    qreal m_devicePixelRatio = 2.0;
    QImage m_baseImage;
    QImage m_frameImage;
    QRegion m_borderRegion;
    // Monotonic, so a change of the wall clock never stalls the frames.
    QElapsedTimer m_sinceLastPaint;
    QTimer* m_throttle = nullptr;
    // Committed items changed since the thumbnails were last made.
    bool m_thumbnailsStale = true;
    // Pending areas of layers 0 to 3.
    std::array<QList<DirtyArea>, 4> m_dirty;
};

} // namespace whiteboard
