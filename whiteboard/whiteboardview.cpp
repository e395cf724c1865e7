/*
 * Ties a Qt Quick item to the graphic scene it owns: input, painting and host messages go to the
 * scene, and the scene's viewport comes back as content position and size in view pixels. The
 * scene is made in the constructor and used without a null check from then on, so a factory has to
 * return one. The content properties follow the scene one way only: its viewportChanged signal
 * rewrites them, while setting one from outside just stores and signals the number.
 */
#include "whiteboardview.h"

#include "graphicscene.h"
#include "util.h"

#include <QDebug>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QMutexLocker>
#include <QPainter>
#include <QQuickWindow>
#include <QStyleHints>

#include <algorithm>
#include <cmath>

namespace {

constexpr qreal MinimumZoom = 0.1;
constexpr qreal MaximumZoom = 10;
// A bound Flickable keeps at least this many view pixels of the board on
// screen.
constexpr double VisibleContentMargin = 100;

// Rounds to the nearest pixel, so 10.6 becomes 11. Press and move both go through here, which
// keeps their difference in whole pixels.
QPoint roundedPosition(const QSinglePointEvent* event)
{
    return event->position().toPoint();
}

} // namespace

WhiteboardView::WhiteboardView(QQuickItem* parent)
    : WhiteboardView([](QQuickItem* view) { return new whiteboard::GraphicScene(view); }, parent)
{
}

WhiteboardView::WhiteboardView(const SceneFactory& makeScene, QQuickItem* parent)
    : QQuickPaintedItem(parent)
{
    setFlag(ItemIsFocusScope, true);
    setFlag(ItemAcceptsDrops, true);
    setAcceptHoverEvents(true);
    setAcceptTouchEvents(true);
    setAcceptedMouseButtons(Qt::AllButtons);
    setAntialiasing(true);
    setFiltersChildMouseEvents(true);

    // Runs while the view is still being constructed, before QML has assigned a single property,
    // so a factory cannot rely on their values.
    m_scene = makeScene(this);
    m_scene->init(QVariantMap());
    // Connected after init, so a viewport change signalled during init does not reach the content
    // properties.
    connect(m_scene, &whiteboard::GraphicScene::viewportChanged, this, &WhiteboardView::onSceneViewportChanged);
}

WhiteboardView::~WhiteboardView()
{
    // The scene stops its render thread before anything of the view goes;
    // as a mere child it would outlive the view's own members.
    delete m_scene;
    m_scene = nullptr;
}

// Properties --------------------------------------------------------------

void WhiteboardView::setToolType(GraphicDefine::ToolType type)
{
    if (type == m_toolType)
        return;
    m_toolType = type;
    m_scene->setToolType(type);
    emit toolTypeChanged();
}

// The comparison is relative: around 1000, a difference up to about 1e-9 is dropped, while against
// a stored 0 every non-zero value counts as a change. The member is written before the signal, so
// handlers read the new value.
template <typename Signal>
void WhiteboardView::setFuzzy(double& member, double value, Signal changed)
{
    if (qFuzzyCompare(member, value))
        return;
    member = value;
    emit(this->*changed)();
}

void WhiteboardView::setContentX(double value)
{
    setFuzzy(m_contentX, value, &WhiteboardView::contentXChanged);
}

void WhiteboardView::setContentY(double value)
{
    setFuzzy(m_contentY, value, &WhiteboardView::contentYChanged);
}

void WhiteboardView::setContentWidth(double value)
{
    setFuzzy(m_contentWidth, value, &WhiteboardView::contentWidthChanged);
}

void WhiteboardView::setContentHeight(double value)
{
    setFuzzy(m_contentHeight, value, &WhiteboardView::contentHeightChanged);
}

QRectF WhiteboardView::sceneViewport() const
{
    return m_scene->viewport();
}

void WhiteboardView::setSceneViewport(const QRectF& viewport)
{
    if (viewport == m_scene->viewport())
        return;
    m_scene->setViewport(viewport);
    // onSceneViewportChanged emits this signal too, so handlers must bear being run twice for one
    // write.
    emit sceneViewportChanged();
}

void WhiteboardView::setTextInputer(QQuickItem* item)
{
    if (item == m_textInputer)
        return;
    // Held in a QPointer, which turns null by itself when the item is destroyed; no
    // textInputerChanged is emitted then.
    m_textInputer = item;
    emit textInputerChanged();
}

void WhiteboardView::setCanUndo(bool canUndo)
{
    if (canUndo == m_canUndo)
        return;
    m_canUndo = canUndo;
    emit canUndoChanged();
}

void WhiteboardView::setCanRedo(bool canRedo)
{
    if (canRedo == m_canRedo)
        return;
    m_canRedo = canRedo;
    emit canRedoChanged();
}

void WhiteboardView::setId(const QString& id)
{
    if (id == m_id)
        return;
    // Stored and signalled only; unlike the account and the user name, it is not pushed to the
    // scene.
    m_id = id;
    emit idChanged();
}

void WhiteboardView::setCurrentAccountId(qint64 accountId)
{
    if (accountId == m_currentAccountId)
        return;
    m_currentAccountId = accountId;
    m_scene->setCurrentAccountId(accountId);
    emit currentAccountIdChanged();
}

void WhiteboardView::setUserName(const QString& userName)
{
    if (userName == m_userName)
        return;
    m_userName = userName;
    m_scene->setUserName(userName);
    emit userNameChanged();
}

void WhiteboardView::setIsOwner(bool isOwner)
{
    if (isOwner == m_isOwner)
        return;
    m_isOwner = isOwner;
    emit isOwnerChanged();
}

void WhiteboardView::setThumbnailSize(const QSize& size)
{
    // The scene hears only of sizes that differ from the stored one: a fresh view holds 1080 x
    // 720, so setting that size stops here.
    if (size == m_thumbnailSize)
        return;
    m_thumbnailSize = size;
    m_scene->setThumbnailSize(size);
    emit thumbnailSizeChanged();
}

// Methods -----------------------------------------------------------------

void WhiteboardView::moveSceneTo(QPointF point)
{
    const QRectF viewport = m_scene->viewport();
    // The point becomes the top left corner: a viewport at (0, 0) sized 0.5 x 0.5 and moved to
    // (0.2, 0.3) still spans 0.5 each way. No bounds are applied here.
    m_scene->setViewport(QRectF(point, viewport.size()));
}

void WhiteboardView::scaleAround(qreal scaleRatio, const QPointF& pos)
{
    // NaN would pass through std::clamp unchanged.
    if (std::isnan(scaleRatio))
        return;
    // A ratio of 25 or infinity becomes 10; 0 or a negative one becomes 0.1.
    m_scene->setScale(std::clamp(scaleRatio, MinimumZoom, MaximumZoom), pos);
}

void WhiteboardView::scaleScene(qreal scaleRatio, QPointF pos)
{
    scaleAround(scaleRatio, pos);
}

void WhiteboardView::scaleSceneToCenter(qreal scaleRatio)
{
    scaleAround(scaleRatio, boundingRect().center());
}

void WhiteboardView::updateUndoRedoStatus(bool canUndo, bool canRedo)
{
    // The two values change one after the other, so a canUndoChanged handler still reads the old
    // canRedo.
    setCanUndo(canUndo);
    setCanRedo(canRedo);
}

bool WhiteboardView::exportScene(QString filePath)
{
    const QString path = Util::toLocalFile(filePath);
    if (path.isEmpty())
        return false;
    // A copy taken under the lock its writer holds: the scene replaces its
    // thumbnail with each frame's.
    QImage thumbnail;
    {
        QMutexLocker locker(m_scene->sceneLock());
        // QImage shares its pixels, so the copy is cheap, and the painting and file writing below
        // run without holding the lock.
        thumbnail = *m_scene->thumbnailImage(false);
    }
    if (thumbnail.isNull())
        return false;
    QImage image(thumbnail.size(), thumbnail.format());
    // The board's own colour, or white: a board without one is shown on
    // white, and filling with an invalid colour would give opaque black,
    // which hides the default black strokes.
    const QColor background = m_scene->backgroundColor();
    image.fill(background.isValid() ? background : QColor(Qt::white));
    {
        // The scope ends the painter before the image is saved.
        QPainter painter(&image);
        painter.drawImage(QRectF(image.rect()), thumbnail, QRectF(thumbnail.rect()));
    }
    return image.save(path);
}

void WhiteboardView::receiveData(parlo::whiteboard::TransferData* data)
{
    m_scene->receiveData(data);
}

void WhiteboardView::updateDevicePixelRatio()
{
    if (!window()) {
        qWarning() << "whiteboard cant access window!";
        return;
    }
    m_scene->setDevicePixelRatio(window()->devicePixelRatio());
}

void WhiteboardView::sendUserJoinData(qlonglong timestamp, QString)
{
    m_scene->sendUserJoinData(timestamp);
}

void WhiteboardView::onSceneViewportChanged()
{
    const QRectF geometry = m_scene->currentViewportGeometry();
    const double scale = m_scene->scale();
    const QSizeF board(m_scene->sceneSize());
    // Width and height come first because the position limits below read them. With a board 1000
    // wide at scale 2, contentWidth is 2000, so contentX stops at 1900; in a view 800 wide it also
    // stops at -700. If contentWidth and the view's width add up to less than 200, the limits
    // cross and the lower one wins, as std::max is applied last.
    setContentWidth(board.width() * scale);
    setContentHeight(board.height() * scale);
    // View pixels throughout, like contentWidth and contentHeight, so a
    // Flickable bound to all four agrees with the board at every zoom.
    setContentX(std::max(std::min(m_contentWidth - VisibleContentMargin, geometry.x() * scale),
                         VisibleContentMargin - width()));
    setContentY(std::max(std::min(m_contentHeight - VisibleContentMargin, geometry.y() * scale),
                         VisibleContentMargin - height()));
    emit sceneViewportChanged();
}

// Item overrides ----------------------------------------------------------

void WhiteboardView::paint(QPainter* painter)
{
    if (!isComponentComplete())
        return;
    m_scene->render(painter);
}

bool WhiteboardView::event(QEvent* event)
{
    if (event->type() == QEvent::Gesture)
        qDebug() << "gesture";
    return QQuickPaintedItem::event(event);
}

void WhiteboardView::itemChange(ItemChange change, const ItemChangeData& value)
{
    QQuickPaintedItem::itemChange(change, value);
    if (change == ItemDevicePixelRatioHasChanged)
        m_scene->setDevicePixelRatio(value.realValue);
}

void WhiteboardView::componentComplete()
{
    QQuickPaintedItem::componentComplete();
    // Without a window the ratio is left to itemChange or updateDevicePixelRatio.
    if (window())
        m_scene->setDevicePixelRatio(window()->devicePixelRatio());
}

void WhiteboardView::keyPressEvent(QKeyEvent* event)
{
    // Key events arrive accepted; only the scene may accept this one.
    event->ignore();
    m_scene->keyPressEvent(event);
    // A key the scene leaves alone goes to the base class, which ignores it, so it travels on to
    // the parent item.
    if (!event->isAccepted())
        QQuickPaintedItem::keyPressEvent(event);
}

void WhiteboardView::keyReleaseEvent(QKeyEvent* event)
{
    event->ignore();
    m_scene->keyReleaseEvent(event);
    if (!event->isAccepted())
        QQuickPaintedItem::keyReleaseEvent(event);
}

void WhiteboardView::focusOutEvent(QFocusEvent* event)
{
    m_scene->focusOutEvent(event);
}

void WhiteboardView::mousePressEvent(QMouseEvent* event)
{
    m_pressPoint = roundedPosition(event);
    m_scene->mousePressEvent(event);
    // The keys go to the board itself: as a focus scope the view would
    // hand them on to the child it last focused, such as the host's text
    // input.
    if (QQuickItem* child = scopedFocusItem())
        child->setFocus(false);
    forceActiveFocus();
    // Accepting the press keeps the mouse grab here, so the moves and the release arrive whatever
    // the scene did with the event.
    event->accept();
}

void WhiteboardView::mouseMoveEvent(QMouseEvent* event)
{
    // Every move of the gesture is measured from the press: one that comes
    // back near it is dropped too.
    const QPoint distance = roundedPosition(event) - m_pressPoint;
    // With a drag distance of 10, a press at (100, 100) and a move to (104, 103) gives 7 and is
    // dropped; (106, 105) gives 11 and reaches the scene.
    if (distance.manhattanLength() < QGuiApplication::styleHints()->startDragDistance()) {
        event->ignore();
        return;
    }
    m_scene->mouseMoveEvent(event);
    event->accept();
}

void WhiteboardView::mouseReleaseEvent(QMouseEvent* event)
{
    // No distance test here: a plain click reaches the scene as a press and a release with no move
    // between.
    m_scene->mouseReleaseEvent(event);
    event->accept();
}

void WhiteboardView::mouseUngrabEvent()
{
    // Once the grab is lost no release follows, so the scene has to learn from this call that the
    // gesture is over.
    m_scene->mouseUngrabEvent();
}

void WhiteboardView::mouseDoubleClickEvent(QMouseEvent* event)
{
    m_scene->mouseDoubleClickEvent(event);
    event->accept();
}

void WhiteboardView::hoverEnterEvent(QHoverEvent* event)
{
    m_scene->hoverEnterEvent(event);
}

void WhiteboardView::hoverMoveEvent(QHoverEvent* event)
{
    // Unlike mouse moves, hover moves are passed on however small they are.
    m_scene->hoverMoveEvent(event);
}

void WhiteboardView::hoverLeaveEvent(QHoverEvent* event)
{
    m_scene->hoverLeaveEvent(event);
}
