/*
 * Stores the board's items in one quad tree per layer and turns changes to them into dirty areas
 * for a render worker on its own thread. A change to a committed item updates its tree and the
 * m_committed and m_gidIndex hashes under m_lock, then marks where the item painted before and
 * where it paints now; a separate requestFrame asks the worker to compose those areas. The
 * finished frame comes back through onRenderFinished into m_frameImage, guarded by its own
 * m_frameLock, and render draws it over the view. Pictures for image items are shared through a
 * cache keyed on their content, and outbound messages are built by m_protocol and leave through
 * send.
 */
#include "graphicscene.h"

#include "graphicimage.h"
#include "graphicmarkitem.h"
#include "graphictextitem.h"
#include "paintbounds.h"
#include "scenerender.h"
#include "util.h"

#include <QDebug>
#include <QDeadlineTimer>
#include <QJSEngine>
#include <QMutexLocker>
#include <QPainter>
#include <QQuickItem>

#include <algorithm>
#include <memory>

namespace whiteboard {

namespace {

// Strict ordering for std::sort: the smaller timestamp first, then the smaller gid. Two items
// stamped 500 with gids "b" and "a" come out as "a", "b" whatever order the tree returned them in.
// Two null handles compare equal.
bool olderFirst(const GraphicItemPtr& a, const GraphicItemPtr& b)
{
    if (!a || !b)
        return a && !b; // null handles go last
    if (a->timestamp() != b->timestamp())
        return a->timestamp() < b->timestamp();
    return a->gid() < b->gid();
}

// The arguments are swapped rather than the result negated: negation would call two equal items
// less than each other, which std::sort does not allow. Nulls are settled before the swap, since
// swapping would move them to the front.
bool newerFirst(const GraphicItemPtr& a, const GraphicItemPtr& b)
{
    if (!a || !b)
        return a && !b;
    return olderFirst(b, a);
}

} // namespace

GraphicScene::GraphicScene(QQuickItem* view)
    : AbstractGraphicScene(view)
    , m_view(view)
{
    if (view) {
        // The view's scene is handed to QML, whose collector must leave it
        // alone. A scene that QML creates itself is the engine's to manage;
        // marking it here would also leak the engine's bookkeeping, which it
        // lays out in place of ours.
        QJSEngine::setObjectOwnership(this, QJSEngine::CppOwnership);
        connect(view, &QQuickItem::widthChanged, this, &GraphicScene::onViewWidthChanged);
        connect(view, &QQuickItem::heightChanged, this, &GraphicScene::onViewHeightChanged);
        // The view re-emits every outbound message; a stand-in without the
        // signal simply has none to pass on.
        if (view->metaObject()->indexOfSignal("sendData(parlo::whiteboard::TransferData*)") >= 0)
            connect(this, SIGNAL(sendData(parlo::whiteboard::TransferData*)), view,
                    SIGNAL(sendData(parlo::whiteboard::TransferData*)));
    }

    // The loop relies on the layer values being consecutive. The map holds plain pointers, so the
    // destructor has to delete the trees.
    for (int layer = LayerBackground; layer <= LayerMarks; ++layer)
        m_layers.insert(SceneLayer(layer), new QuadTree<GraphicItem>(QRectF(0, 0, 5000, 5000)));

    // A QObject that has a parent cannot be moved to another thread, so the worker gets the scene
    // as an argument and must not become its QObject child.
    m_render = new SceneRender(this);
    m_renderThread.setObjectName(QStringLiteral("graphic_render_thread"));
    m_render->moveToThread(&m_renderThread);
    // Scene and worker live on different threads from here on, so signals emitted by one are
    // queued for the other: startRender returns at once, and a finished frame is delivered when
    // the scene's own event loop runs.
    connect(this, &GraphicScene::initScene, m_render, &SceneRender::onInitScene);
    connect(this, &GraphicScene::startRender, m_render, &SceneRender::paint);
    connect(this, &GraphicScene::viewportChanged, m_render, &SceneRender::updateBorderRegion);
    connect(m_render, &SceneRender::ready, this, &GraphicScene::onReady);
    connect(m_render, &SceneRender::finished, this, &GraphicScene::onRenderFinished);
    connect(m_render, &SceneRender::thumbnailFinished, this, &GraphicScene::onThumbnailFinished);
    connect(m_render, &SceneRender::smallThumbnailFinished, this, &GraphicScene::onSmallThumbnailFinished);
    // QThread emits finished on the ending thread itself, where the worker lives, so quit runs
    // there directly. It needs no event loop, which has already ended by then.
    connect(&m_renderThread, &QThread::finished, m_render, &SceneRender::quit);
    m_renderThread.start(QThread::InheritPriority);

    // A queued delivery of sendData looks up its argument type at run time by this name.
    qRegisterMetaType<parlo::whiteboard::TransferData*>("parlo::whiteboard::TransferData*");

    // A view that already has its size announces no change of it.
    if (view && view->width() > 0 && view->height() > 0)
        followViewSize();
}

// The order matters: the worker reads the layers, so its thread has to be over before the trees
// are deleted.
GraphicScene::~GraphicScene()
{
    m_view = nullptr;

    // From here the worker belongs to its thread, which deletes it on the
    // way out. It checks the flag between items, so it is gone long before
    // the deadline; terminating stays the last resort for an item whose own
    // painting never returns.
    if (m_render) {
        m_render->requestQuit();
        // With the pointer cleared, the makeDirty functions do nothing, so a late change during
        // teardown cannot reach a worker that its own thread may already have deleted.
        m_render = nullptr;
    }
    m_renderThread.quit();
    if (!m_renderThread.wait(QDeadlineTimer(3000, Qt::CoarseTimer))) {
        qWarning() << "render thread did not stop in time, terminating it";
        m_renderThread.terminate();
        // Termination is not immediate, and destroying a QThread that still runs aborts the
        // program, so this second wait has no deadline.
        m_renderThread.wait();
    }

    m_imageCache.clear();
    for (QuadTree<GraphicItem>* layer : std::as_const(m_layers)) {
        layer->clear();
        delete layer;
    }
    m_layers.clear();
    // A command or caller may hold an item longer than the scene lives. Without the disconnect its
    // gidChanged could still run reindexGid on hashes that are being torn down.
    for (const CommittedEntry& entry : std::as_const(m_committed))
        disconnect(entry.gidWatch);
    m_committed.clear();
    m_gidIndex.clear();
}

QQuickItem* GraphicScene::view() const
{
    return m_view;
}

// Posts the worker's onInitScene. When the worker emits ready, onReady answers with refreshFrame.
void GraphicScene::init(const QVariantMap&)
{
    QMutexLocker locker(&m_lock);
    emit initScene();
}

// Layers ------------------------------------------------------------------

QuadTree<GraphicItem>* GraphicScene::tree(SceneLayer layer) const
{
    // Gives null for a value that has no tree. The map is filled in the constructor, so callers
    // can look up the tree before they take m_lock.
    return m_layers.value(layer, nullptr);
}

GraphicItemPtr GraphicScene::addItem(SceneLayer layer, GraphicItem* item)
{
    if (!item)
        return GraphicItemPtr();
    // The handle owns the item from here. With a layer that has no tree the item is not placed,
    // and it lives just as long as the returned handle.
    GraphicItemPtr handle(item);
    addItem(layer, handle);
    return handle;
}

void GraphicScene::addItem(SceneLayer layer, const GraphicItemPtr& item)
{
    QuadTree<GraphicItem>* index = tree(layer);
    if (!item || !index) {
        if (!index)
            qWarning() << "no layer" << layer << "to add an item to";
        return;
    }
    QMutexLocker locker(&m_lock);
    index->insertObject(item);
    // For a new item indexItem records and marks the area, and markCommitted then finds it
    // unchanged. For one already committed indexItem returns early, and markCommitted marks the
    // old and new areas if they differ. No frame is requested here; that is left to the caller.
    if (layer == LayerItems) {
        indexItem(item);
        markCommitted(item);
    } else {
        makeDirty(PaintBounds::of(*item), layer);
    }
}

void GraphicScene::addItems(SceneLayer layer, const QList<GraphicItemPtr>& items)
{
    // Held over the whole list so that the worker sees either none or all of the batch. addItem
    // locks again on the same thread, which requires m_lock to be recursive.
    QMutexLocker locker(&m_lock);
    for (const GraphicItemPtr& item : items)
        addItem(layer, item);
}

void GraphicScene::removeItem(SceneLayer layer, const GraphicItemPtr& item)
{
    QuadTree<GraphicItem>* index = tree(layer);
    if (!item || !index)
        return;
    // The caller's handle may be the last besides ours: keep the item alive
    // until both indexes have let go of it.
    const GraphicItemPtr keep = item;
    QMutexLocker locker(&m_lock);
    index->removeObject(keep);
    if (layer == LayerItems) {
        // The recorded area is where the item was last known to paint. The item may have changed
        // since without being re-placed, so this area is marked as well as the current one below,
        // and it must be read before unindexItem erases the entry.
        const auto entry = m_committed.constFind(keep.data());
        if (entry != m_committed.cend())
            makeDirty(entry->painted, layer);
        unindexItem(keep.data());
    }
    makeDirty(PaintBounds::of(*keep), layer);
}

void GraphicScene::removeItems(SceneLayer layer, const QList<GraphicItemPtr>& items)
{
    // The copy keeps the items alive and the iteration valid even if the caller's list is one that
    // changes while items are removed.
    const QList<GraphicItemPtr> keep = items;
    QMutexLocker locker(&m_lock);
    for (const GraphicItemPtr& item : keep)
        removeItem(layer, item);
}

void GraphicScene::updateItem(SceneLayer layer, const GraphicItemPtr& item)
{
    QuadTree<GraphicItem>* index = tree(layer);
    if (!item || !index)
        return;
    QMutexLocker locker(&m_lock);
    // A command undone or redone after a peer removed its item must not
    // bring the item back.
    if (!index->containsObject(item))
        return;
    index->updateObject(item);
    if (layer == LayerItems)
        markCommitted(item);
}

void GraphicScene::updateItems(SceneLayer layer, const QList<GraphicItemPtr>& items)
{
    QMutexLocker locker(&m_lock);
    for (const GraphicItemPtr& item : items)
        updateItem(layer, item);
}

int GraphicScene::itemCount(SceneLayer layer) const
{
    QuadTree<GraphicItem>* index = tree(layer);
    if (!index)
        return 0;
    QMutexLocker locker(&m_lock);
    return index->objectCount();
}

void GraphicScene::indexItem(const GraphicItemPtr& item)
{
    GraphicItem* raw = item.data();
    // A second registration would connect gidChanged twice and put the item into m_gidIndex twice.
    if (m_committed.contains(raw))
        return;
    CommittedEntry entry{item, raw->gid(), {}, PaintBounds::of(*raw)};
    // The margin only grows: after items with margins 3 and 8, removing the second leaves 8. A
    // search widened by it may look at too many items but does not miss one.
    m_paintMargin = std::max(m_paintMargin, PaintBounds::margin(*raw));
    makeDirty(entry.painted, LayerItems);
    // Only a received message renames an item, on the GUI thread.
    entry.gidWatch = connect(
        raw, &GraphicObject::gidChanged, this, [this, raw] { reindexGid(raw); }, Qt::DirectConnection);
    m_gidIndex.insert(entry.gid, raw);
    // The hash stores a copy of the entry, so gidWatch has to be set before this line; otherwise
    // unindexItem would have no connection to undo.
    m_committed.insert(raw, entry);
}

void GraphicScene::markCommitted(const GraphicItemPtr& item)
{
    const auto entry = m_committed.find(item.data());
    if (entry == m_committed.end())
        return;
    const QRectF painted = PaintBounds::of(*item);
    m_paintMargin = std::max(m_paintMargin, PaintBounds::margin(*item));
    // A change that leaves the area as it was, such as another colour, marks nothing here; the
    // caller has to mark it, for instance through repaintItem. An item moved from x 10 to x 40
    // marks both places, so that the old picture is cleared and the new one drawn.
    if (painted == entry->painted)
        return;
    makeDirty(entry->painted, LayerItems);
    makeDirty(painted, LayerItems);
    entry->painted = painted;
}

// The caller must hold a handle of its own: erasing the entry drops one, and if it were the last
// the item would be deleted here.
void GraphicScene::unindexItem(GraphicItem* item)
{
    const auto entry = m_committed.find(item);
    if (entry == m_committed.end())
        return;
    disconnect(entry->gidWatch);
    // Removes just this pair, so other items that share the gid can still be found.
    m_gidIndex.remove(entry->gid, item);
    m_committed.erase(entry);
}

void GraphicScene::reindexGid(GraphicItem* item)
{
    QMutexLocker locker(&m_lock);
    const auto entry = m_committed.find(item);
    if (entry == m_committed.end())
        return;
    // The item already carries its new gid when the signal arrives. The old key is known only from
    // the entry, which is why the entry keeps its own copy.
    m_gidIndex.remove(entry->gid, item);
    entry->gid = item->gid();
    m_gidIndex.insert(entry->gid, item);
}

// Queries -----------------------------------------------------------------

void GraphicScene::sortGraphicItems(QList<GraphicItemPtr>& items, Qt::SortOrder order)
{
    // Items stamped 10, 30 and 20 come out as 30, 20, 10 for Qt::AscendingOrder and as 10, 20, 30
    // otherwise.
    if (order == Qt::AscendingOrder)
        std::sort(items.begin(), items.end(), newerFirst);
    else
        std::sort(items.begin(), items.end(), olderFirst);
}

QList<GraphicItemPtr> GraphicScene::allItems(SceneLayer layer, Qt::SortOrder order) const
{
    QuadTree<GraphicItem>* index = tree(layer);
    if (!index)
        return {};
    QMutexLocker locker(&m_lock);
    if (!sceneSized())
        return {};
    // The tree is asked for the board's rectangle, so an item lying wholly outside it is not in
    // the result, although itemByGid still finds it.
    QList<GraphicItemPtr> items = index->objectsAt(QRectF(QPointF(0, 0), QSizeF(m_sceneSize)));
    sortGraphicItems(items, order);
    return items;
}

QList<GraphicItemPtr> GraphicScene::findItems(SceneLayer layer, const QRectF& viewRect, Qt::SortOrder order) const
{
    QMutexLocker locker(&m_lock);
    // Without a view size every view point maps to (0, 0), and the query would answer with
    // whatever lies at that corner.
    if (!viewSized())
        return {};
    return itemsInSceneRect(layer, transformToScene(viewRect), order);
}

QList<GraphicItemPtr> GraphicScene::itemsInSceneRect(SceneLayer layer, const QRectF& sceneRect,
                                                     Qt::SortOrder order) const
{
    QuadTree<GraphicItem>* index = tree(layer);
    if (!index)
        return {};
    QMutexLocker locker(&m_lock);
    QList<GraphicItemPtr> items = index->objectsAt(sceneRect);
    sortGraphicItems(items, order);
    return items;
}

GraphicItemPtr GraphicScene::itemAt(const QPointF& viewPoint, Qt::SortOrder order, Qt::ItemSelectionMode mode,
                                    const QTransform& transform) const
{
    QMutexLocker locker(&m_lock);
    // The extra transform applies after the mapping, so it works in board units and not in view
    // pixels.
    const QPointF scenePoint = transform.map(transformToScene(viewPoint));
    // A rectangle without extent finds exactly the items whose hit box
    // covers the point, edges included.
    QList<GraphicItemPtr> candidates = tree(LayerItems)->objectsAt(QRectF(scenePoint, QSizeF(0, 0)));
    if (candidates.isEmpty())
        return GraphicItemPtr();
    sortGraphicItems(candidates, order);
    // The tree compares boxes, while contains tests the item itself: a point in an empty corner of
    // a diagonal line's box is a candidate but need not be a hit. With the default order the first
    // hit is the topmost item.
    for (const GraphicItemPtr& item : std::as_const(candidates)) {
        if (item->contains(scenePoint, mode))
            return item;
    }
    return GraphicItemPtr();
}

GraphicItemPtr GraphicScene::itemAt(double x, double y, Qt::SortOrder order, Qt::ItemSelectionMode mode,
                                    const QTransform& transform) const
{
    return itemAt(QPointF(x, y), order, mode, transform);
}

GraphicItemPtr GraphicScene::itemByGid(const QString& gid) const
{
    QMutexLocker locker(&m_lock);
    GraphicItemPtr oldest;
    // A QMultiHash keeps equal keys next to each other, so the walk can stop at the first
    // different key.
    for (auto it = m_gidIndex.constFind(gid); it != m_gidIndex.cend() && it.key() == gid; ++it) {
        // value returns a copy of the entry; binding its member to a const reference keeps that
        // copy alive to the end of the iteration.
        const GraphicItemPtr& item = m_committed.value(it.value()).item;
        if (!oldest || olderFirst(item, oldest))
            oldest = item;
    }
    return oldest;
}

// Repaints and frames -----------------------------------------------------

void GraphicScene::makeDirty(const QRectF& rect, SceneLayer layer)
{
    // This is a direct call on the worker object, not a queued one, so it has returned before
    // requestFrame posts the paint that depends on it.
    if (m_render)
        m_render->makeDirty(rect, layer);
}

void GraphicScene::makeDirtyRegion(const QRegion& region, SceneLayer layer)
{
    if (m_render)
        m_render->makeDirtyRegion(region, layer);
}

void GraphicScene::makeDirtyPath(const QPainterPath& path, SceneLayer layer)
{
    if (m_render)
        m_render->makeDirtyPath(path, layer);
}

double GraphicScene::paintMargin() const
{
    QMutexLocker locker(&m_lock);
    return m_paintMargin;
}

void GraphicScene::requestFrame()
{
    emit beforeRendering();
    emit startRender();
    // Emitted as soon as the request is posted, not when the frame exists. Code that needs the
    // finished frame waits for afterSynchronizing.
    emit afterRendering();
}

void GraphicScene::refreshFrame()
{
    // The committed layers are not dirty: the worker itself sees what a new
    // viewport, size, zoom or ratio exposes of them, and the thumbnails do
    // not depend on the view at all. An area of the drawing layer only asks
    // for the frame.
    makeDirty(currentViewportGeometry(), LayerEditing);
    requestFrame();
}

void GraphicScene::update(QRectF rect)
{
    makeDirty(rect, LayerAll);
    requestFrame();
}

void GraphicScene::update()
{
    update(QRectF());
}

void GraphicScene::updateLayer(SceneLayer layer, QRegion region)
{
    makeDirtyRegion(region, layer);
    requestFrame();
}

void GraphicScene::updateLayer(SceneLayer layer, QPainterPath path)
{
    makeDirtyPath(path, layer);
    requestFrame();
}

void GraphicScene::onReady()
{
    refreshFrame();
}

void GraphicScene::onRenderFinished(QImage result)
{
    // The signals go out with the frame lock released: a handler that
    // paints the view at once takes it again.
    emit beforeSynchronizing();
    {
        // A lock apart from m_lock, which the worker holds for a whole frame: render can draw the
        // previous frame without waiting for the next. Assigning a QImage shares its pixels, so
        // this lock is held briefly.
        QMutexLocker locker(&m_frameLock);
        m_frameImage = result;
    }
    if (m_view)
        m_view->update();
    emit afterSynchronizing();
}

void GraphicScene::onThumbnailFinished(const QImage& image)
{
    {
        QMutexLocker locker(&m_lock);
        m_thumbnail = image;
    }
    // The signal carries the address of the member, not a copy. A receiver that stores the pointer
    // will find the next thumbnail there, so it must copy the image to keep this one.
    emit thumbnailChanged(&m_thumbnail);
}

void GraphicScene::onSmallThumbnailFinished(const QImage& image)
{
    {
        QMutexLocker locker(&m_lock);
        m_smallThumbnail = image;
    }
    emit smallThumbnailChanged(&m_smallThumbnail);
}

void GraphicScene::render(QPainter* painter, const QRectF&, const QRectF&, Qt::AspectRatioMode)
{
    if (!painter)
        return;
    QMutexLocker locker(&m_frameLock);
    if (m_frameImage.isNull())
        return;
    // The frame is measured in device pixels: a view of 800 by 600 at a ratio of 1.5 takes the
    // 1200 by 900 pixels from the frame's top left corner. The target and source arguments are not
    // used.
    const QRectF source(0, 0, m_viewSize.width() * m_devicePixelRatio, m_viewSize.height() * m_devicePixelRatio);
    painter->drawImage(QRectF(QPointF(0, 0), m_viewSize), m_frameImage, source);
}

QImage* GraphicScene::thumbnailImage(bool smallThumbnail)
{
    QMutexLocker locker(&m_lock);
    return smallThumbnail ? &m_smallThumbnail : &m_thumbnail;
}

QImage* GraphicScene::thumbnailImage()
{
    return thumbnailImage(false);
}

// Picture cache and factories ---------------------------------------------

QString GraphicScene::hashImage(const QImage& image)
{
    return ImageCache::key(image);
}

QImage* GraphicScene::findImage(const QString& key)
{
    QMutexLocker locker(&m_lock);
    return m_imageCache.find(key);
}

QString GraphicScene::createImageCache(QImage* image)
{
    if (!image)
        return QString();
    QMutexLocker locker(&m_lock);
    const QString key = ImageCache::key(*image);
    // A picture already cached is served by its existing entry, and the passed image is not
    // stored. For a new picture, insert below takes over the pointer.
    if (key.isEmpty() || m_imageCache.contains(key))
        return key;
    // The cost is the decoded size, not that of a file: 1000 by 1000 pixels at 32 bits count as
    // 4,000,000 bytes.
    if (!m_imageCache.admit(image->sizeInBytes())) {
        qWarning() << "refusing a picture of" << image->size() << "beyond the board's picture budget of"
                   << m_imageCache.budget() << "bytes";
        return QString();
    }
    return m_imageCache.insert(key, image);
}

std::shared_ptr<const QImage> GraphicScene::holdImage(const QString& key)
{
    QMutexLocker locker(&m_lock);
    return m_imageCache.hold(key);
}

qint64 GraphicScene::imageBudget() const
{
    QMutexLocker locker(&m_lock);
    return m_imageCache.budget();
}

void GraphicScene::setImageBudget(qint64 bytes)
{
    QMutexLocker locker(&m_lock);
    m_imageCache.setBudget(bytes);
}

qint64 GraphicScene::imageBytes() const
{
    QMutexLocker locker(&m_lock);
    return m_imageCache.bytes();
}

GraphicTextItem* GraphicScene::createText(const QString& text, const QFont& font)
{
    auto* item = new GraphicTextItem(text, font, this);
    // Timestamps decide the stacking order, and the participants' own clocks may differ, so the
    // server's clock is used.
    item->setTimestamp(qint64(serverTimestamp()));
    return item;
}

GraphicMarkItem* GraphicScene::createMark(const QString& text, const QFont& font)
{
    auto* item = new GraphicMarkItem(text, font, this);
    item->setTimestamp(qint64(serverTimestamp()));
    return item;
}

GraphicImage* GraphicScene::createImage(const QImage& image)
{
    if (image.isNull()) {
        auto* item = new GraphicImage(QString(), this);
        item->setTimestamp(qint64(serverTimestamp()));
        return item;
    }
    QMutexLocker locker(&m_lock);
    const QString key = hashImage(image);
    // Unlike createImageCache, this path does not ask admit before inserting.
    if (!m_imageCache.contains(key)) {
        // A deep copy gives the cache pixels of its own, even when the caller's image wraps a
        // foreign buffer. It comes out null when memory runs out; until release, the unique_ptr
        // frees it on an early return.
        auto copy = std::make_unique<QImage>(image.copy());
        if (copy->isNull())
            return nullptr;
        // The copy has the original's size, format and pixels, so its key.
        m_imageCache.insert(key, copy.release());
    }
    return new GraphicImage(key, this);
}

GraphicImage* GraphicScene::createImage(const QString& path)
{
    const QString localPath = Util::toLocalFile(path);
    // An empty path and an unreadable file both become a null QImage and take the branch for items
    // without a key. The file is decoded before createImage takes m_lock, so the worker is not
    // held up by it.
    return createImage(localPath.isEmpty() ? QImage() : QImage(localPath));
}

// Plain properties --------------------------------------------------------

void GraphicScene::setBackgroundBrush(const QBrush& brush)
{
    if (brush == m_backgroundBrush)
        return;
    m_backgroundBrush = brush;
    emit backgroundBrushChanged();
}

void GraphicScene::setBackgroundColor(const QColor& color)
{
    if (color == m_backgroundColor)
        return;
    {
        // The lock covers just the write and is released before the signals below, so their
        // handlers run without it.
        QMutexLocker locker(&m_lock);
        m_backgroundColor = color;
    }
    makeDirty(QRectF(0, 0, 1, 1), LayerAll);
    requestFrame();
    emit backgroundColorChanged();
}

void GraphicScene::setFillShape(bool fillShape)
{
    if (fillShape == m_fillShape)
        return;
    m_fillShape = fillShape;
    emit fillShapeChanged();
}

void GraphicScene::setImagePath(const QString& path)
{
    if (path == m_imagePath)
        return;
    m_imagePath = path;
    emit imagePathChanged();
}

void GraphicScene::setDisableEdit(bool disableEdit)
{
    if (disableEdit == m_disableEdit)
        return;
    m_disableEdit = disableEdit;
    emit disableEditChanged();
}

void GraphicScene::setToolType(GraphicDefine::ToolType type)
{
    if (type == m_toolType)
        return;
    // A change of tool ends a text still being typed.
    endTextEntry();
    // A polyline is drawn over several clicks; leaving its tool ends it.
    if (m_toolType == GraphicDefine::Segment)
        finishPolyline();
    // Assigned after the text entry and the polyline have ended, so both finish while the old tool
    // is still the current one.
    m_toolType = type;
    emit toolTypeChanged();
}

void GraphicScene::setDisableDrag(bool disableDrag)
{
    if (disableDrag == m_disableDrag)
        return;
    m_disableDrag = disableDrag;
    emit disableDragChanged();
}

void GraphicScene::setCurrentAccountId(qint64 accountId)
{
    m_currentAccountId = accountId;
}

void GraphicScene::setUserName(const QString& userName)
{
    m_userName = userName;
}

void GraphicScene::setThumbnailSize(const QSize&) {}

qulonglong GraphicScene::serverTimestamp() const
{
    return qulonglong(m_protocol.serverTimestamp());
}

// Outbound ----------------------------------------------------------------

QString GraphicScene::boardId() const
{
    // Read from the view for each message, so a changed id takes effect at once. Without a view
    // the id is empty.
    return m_view ? m_view->property("id").toString() : QString();
}

parlo::whiteboard::TransferData* GraphicScene::pbTransferData() const
{
    return m_protocol.pbTransferData(boardId());
}

parlo::whiteboard::TransferData* GraphicScene::pbGraphicActionTransferData(parlo::whiteboard::GraphicActionType type,
                                                                         GraphicItemPtr item) const
{
    return m_protocol.pbGraphicActionTransferData(boardId(), type, item);
}

parlo::whiteboard::TransferData* GraphicScene::pbBatchOperationGraphicData(parlo::whiteboard::GraphicActionType type,
                                                                         const QList<GraphicItemPtr>& items) const
{
    return m_protocol.pbBatchOperationGraphicData(boardId(), type, items);
}

void GraphicScene::sendClearSceneData(parlo::whiteboard::UserOperation_Type type)
{
    send(m_protocol.pbClearSceneData(boardId(), type, m_currentAccountId));
}

void GraphicScene::updateUserMouseInfoData(QPointF scenePoint)
{
    send(m_protocol.pbUserMouseInfoData(boardId(), m_currentAccountId, m_userName, scenePoint));
}

void GraphicScene::sendUserJoinData(qlonglong serverTime)
{
    // Uses what allItems gives: oldest first, just the items that meet the board's rectangle, and
    // an empty list while the board has no size.
    const QList<GraphicItemPtr> committed = allItems(LayerItems, Qt::DescendingOrder);
    send(m_protocol.pbUserJoinData(boardId(), serverTime, committed));
}

void GraphicScene::send(parlo::whiteboard::TransferData* data)
{
    if (!data)
        return;
    // Only the GUI thread sends; an input handler still holding the lock
    // sends when it lets go.
    if (m_inputDepth > 0) {
        // The list owns the message meanwhile, and appending keeps messages in the order they were
        // made.
        m_outbound.append(data);
        return;
    }
    // The receiver takes ownership; with none, the message would leak.
    if (isSignalConnected(QMetaMethod::fromSignal(&GraphicScene::sendData)))
        emit sendData(data);
    else
        delete data;
}

// Input -------------------------------------------------------------------

void GraphicScene::focusInEvent(QFocusEvent*) {}
// The board does nothing with these events and leaves their accepted flag as it came; a derived
// scene can override them.
void GraphicScene::inputMethodEvent(QInputMethodEvent*) {}
void GraphicScene::inputMethodQueryEvent(QInputMethodQueryEvent*) {}
void GraphicScene::hoverEnterEvent(QHoverEvent*) {}
void GraphicScene::wheelEvent(QWheelEvent*) {}
void GraphicScene::dragEnterEvent(QDragEnterEvent*) {}
void GraphicScene::dragMoveEvent(QDragMoveEvent*) {}
void GraphicScene::dragLeaveEvent(QDragLeaveEvent*) {}
void GraphicScene::dropEvent(QDropEvent*) {}

} // namespace whiteboard
