#pragma once

#include "abstractgraphicscene.h"
#include "graphicitem.h"
#include "whiteboard_export.h"

#include <QColor>
#include <QImage>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QPainterPath>
#include <QRegion>
#include <QTransform>

#include <array>
#include <atomic>
#include <functional>

class QTimer;

namespace whiteboard {

class GraphicScene;

// Composes the board's picture away from the GUI thread: the items of the
// four layers, the selection handles and a veil over the part of the view
// beyond the board, and both thumbnails of the committed items. At most one
// frame per FrameInterval; a request inside that window is answered by one
// trailing frame when it ends.
//
// Frames are retained. The worker keeps the committed layers (0 and 1) as
// last painted and repaints only what changed: the dirty areas of those
// layers, and what a pan or resize uncovers; a zoom, rotation, new pixel
// ratio, board size or background repaints them whole. The item being
// drawn, the pointer marks, the handles and the veil are few and move all
// the time, so they are drawn afresh over a copy of that picture for every
// frame. The thumbnails follow the same rule as the committed layers. The
// pixels are those a whole repaint of the same board would give.
//
// For that, a dirty area of layers 0 and 1 must cover every change there:
// the item's board area before and after the change. The worker grows each
// area by how far item outlines reach past their boundaries
// (GraphicScene::paintMargin) and by a pixel of antialiasing.
//
// The scene calls the dirty-area and size operations directly from the GUI
// thread; everything else runs on the worker's own thread. The worker lock
// guards only the dirty lists and is never held together with the scene
// lock on the worker's thread. The scene lock guards the render size, the
// ratio, the border region and the last frame; the retained pictures are
// the worker's alone. A frame hands the scene lock over to a waiting GUI
// thread between items, so input never waits for a whole frame; what the
// GUI changes meanwhile is marked dirty and put right by the next frame.
class WHITEBOARD_EXPORT SceneRender final : public QObject
{
    Q_OBJECT

public:
    using SceneLayer = AbstractGraphicScene::SceneLayer;
    // Milliseconds on a monotonic clock.
    using Clock = std::function<qint64()>;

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

    // The clock of the throttle; set before the first frame.
    void setClock(Clock clock);

    // Caller holds the worker lock. LayerAll adds the area to every layer.
    void addDirtyArea(const DirtyArea& area, SceneLayer layer);

    // A transparent image of size at ratio, filled with background unless
    // that is Qt::NoBrush, with old's top-left part drawn over it, so the
    // last frame stays on screen until the next one replaces it.
    static QImage resizeImage(const QImage* old, const QSize& size, qreal ratio, const QBrush& background);

    // One frame now from the pending dirty areas, whatever the throttle
    // says: what paint() does once a frame is due. False when nothing was
    // pending, there is nothing to paint into or the frame was abandoned.
    bool composeChanges();
    // One whole frame with both thumbnails now, repainted from nothing,
    // whatever the throttle and the dirty areas say. False when there is
    // nothing to paint into or the frame was abandoned.
    bool composeFrame();
    // Both thumbnails repainted whole; false when abandoned.
    bool composeThumbnails();
    // Repaints the part of both thumbnails over a board area and hands them
    // over; false when abandoned.
    bool updateThumbnails(const QRectF& sceneArea);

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
    using DirtyLists = std::array<QList<DirtyArea>, 4>;

    // What the committed layers were painted with: a change of anything
    // but the viewport's position means painting them anew.
    struct Raster
    {
        QSize pixels;
        qreal ratio = 0;
        double scale = 0;
        double rotation = 0;
        QSize sceneSize;
        QRectF viewport;
        QColor background;
        // The board's part of the view, in device pixels.
        QRect border;
        // Board units to device pixels.
        QTransform toDevice;
        bool sameRasterAs(const Raster& other) const;
    };

    bool compose(const DirtyLists& dirty, bool whole);
    Raster currentRaster() const;
    // The device pixels of the committed layers that must be repainted,
    // after moving what stays to where it shows now.
    QRegion reuseBoard(const Raster& now, bool whole);
    struct ClipSides
    {
        bool left, right, top, bottom;
    };
    // Where the items of the committed layers crossing some sides of a clip
    // paint: a whole repaint with another clip draws them a little
    // differently.
    QRegion itemsCutAt(const QRect& clip, const ClipSides& sides, const Raster& raster) const;
    QRegion toPixels(const DirtyLists& dirty, const QTransform& toPixels, const QRect& bounds) const;
    bool paintBoard(const QRegion& area, const Raster& raster);
    // Repaints an area of target with its background and the items, as
    // a whole repaint clipped to clip would.
    bool repaint(QImage& target, QImage& scratch, const QRegion& area, const QRect& clip, const QColor& fill,
                 const QTransform& toPixels, const QList<GraphicItemPtr>& items);
    bool paintOverlay(QImage& frame, const Raster& raster);
    bool paintThumbnails(const QRegion& area);
    // The items of a layer whose painting may reach a device area, oldest
    // first.
    QList<GraphicItemPtr> itemsReaching(SceneLayer layer, const QRegion& area, const QTransform& toPixels) const;
    // Each returns false when the quit flag stopped it.
    // Items of the committed layers also tell how far painting reaches.
    bool paintItems(QPainter* painter, const QList<GraphicItemPtr>& items, bool committed = true);
    bool paintHandles(QPainter* painter);
    bool paintVeil(QPainter* painter, const QRect& view, const QRect& border);
    void computeBorderRegion();
    double margin() const;

    std::atomic<int> m_quit{0};
    mutable QMutex m_lock;
    bool m_initialised = false;
    GraphicScene* m_scene = nullptr;
    qreal m_devicePixelRatio = 2.0;
    // The view's size in view pixels, from updateRenderSize.
    QSize m_renderSize;
    QImage m_frameImage;
    QRegion m_borderRegion;
    Clock m_clock;
    qint64 m_lastPaint = 0;
    bool m_painted = false;
    QTimer* m_throttle = nullptr;
    // Pending areas of layers 0 to 3.
    DirtyLists m_dirty;

    // The worker's own, on its thread.
    // Layers 0 and 1 as the last frame left them, in device pixels.
    QImage m_board;
    QImage m_boardScratch;
    Raster m_boardRaster;
    bool m_boardValid = false;
    // The widest reach past its boundary seen on an item painted.
    double m_seenMargin = 0;
    QImage m_thumbnail;
    QImage m_smallThumbnail;
    QImage m_thumbnailScratch;
    QSize m_thumbnailSceneSize;
    // Thumbnail pixels still to repaint, kept until a frame can be made.
    QRegion m_thumbnailPending;
};

} // namespace whiteboard
