/*
 * Gives each board object its identity and keeps its visual state behind setters that signal only
 * a change. Loading the library seeds rand(), and both constructors then mint a gid from the next
 * rand() value and the current milliseconds. The copying constructor takes over the visual fields
 * but neither gid nor user id. Setters return early on an equal value, so two properties bound to
 * each other settle instead of signalling forever.
 */
#include "graphicobject.h"
#include "graphicobject_p.h"

#include <QDateTime>
#include <QJSEngine>

#include <chrono>
#include <cstdlib>
#include <random>

#include <unistd.h>

namespace {

// rand() is the gid's random factor. Left unseeded, every client would mint
// the same sequence, and two participants drawing in the same millisecond
// would collide; so the library seeds it once when it is loaded.
unsigned int processSeed()
{
    unsigned int seed = 0;
    try {
        std::random_device device;
        seed = device();
    } catch (const std::exception&) {
        // No entropy source: time and pid below still tell processes apart.
    }
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    const auto nanos = static_cast<unsigned long long>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(now).count());
    // The cast keeps only the low 32 bits, so the high half of the clock is folded into them
    // first.
    seed ^= static_cast<unsigned int>(nanos ^ (nanos >> 32));
    // Multiplying by an odd constant modulo 2^32 keeps different pids different and moves
    // neighbours far apart: pid 1 gives 2654435761, pid 2 gives 1013904226.
    seed ^= static_cast<unsigned int>(::getpid()) * 2654435761u;
    return seed;
}

// The variable exists only to run its initialiser. srand() acts on the whole process, so a later
// call elsewhere would replace this seed.
[[maybe_unused]] const bool s_randSeeded = [] {
    std::srand(processSeed());
    return true;
}();

QString freshGid()
{
    return whiteboard::detail::gidFromFactors(std::rand(), QDateTime::currentMSecsSinceEpoch());
}

} // namespace

namespace whiteboard {
namespace detail {

// With random 3 and msecs 1700000000000 the text is "5100000000000"; with random 6000000 the
// product passes 2^63 and the text is "-8246744073709551616".
QString gidFromFactors(int random, qint64 msecs)
{
    // Signed overflow would be undefined; the unsigned product wraps and its
    // conversion back gives the two's-complement value the text has always had.
    const quint64 product = static_cast<quint64>(random) * static_cast<quint64>(msecs);
    return QString::number(static_cast<qint64>(product), 10);
}

} // namespace detail
} // namespace whiteboard

GraphicObject::GraphicObject(QObject* parent)
    : QObject(parent)
{
    // Without this, QML could take a parentless object returned to it as its own and
    // garbage-collect it while C++ still holds it.
    QJSEngine::setObjectOwnership(this, QJSEngine::CppOwnership);
    m_gid = freshGid();
}

// The copy joins the QObject parent of other, which then deletes it as well. A null other gives
// the default state and no parent.
GraphicObject::GraphicObject(GraphicObject* other, bool)
    : QObject(other ? other->parent() : nullptr)
{
    if (other) {
        m_enabled = other->m_enabled;
        m_x = other->m_x;
        m_y = other->m_y;
        m_z = other->m_z;
        m_opacity = other->m_opacity;
        m_scale = other->m_scale;
        m_rotation = other->m_rotation;
        m_transformOriginPoint = other->m_transformOriginPoint;
        m_visible = other->m_visible;
        m_transform = other->m_transform;
    }
    // The plain constructor leaves the timestamp at 0; a copy is stamped at once.
    m_timestamp = QDateTime::currentMSecsSinceEpoch();
    QJSEngine::setObjectOwnership(this, QJSEngine::CppOwnership);
    m_gid = freshGid();
}

GraphicObject::~GraphicObject() = default;

void GraphicObject::setEnabled(bool enabled)
{
    if (m_enabled == enabled)
        return;
    m_enabled = enabled;
    emit enabledChanged();
}

void GraphicObject::setX(double x)
{
    // The tolerance is relative, about one part in 10^12: at 1000 a step of 1e-10 is ignored,
    // while from 0 even the smallest step counts as a change.
    if (qFuzzyCompare(m_x, x))
        return;
    m_x = x;
    emit xChanged();
}

void GraphicObject::setY(double y)
{
    if (qFuzzyCompare(m_y, y))
        return;
    m_y = y;
    emit yChanged();
}

void GraphicObject::setZ(int z)
{
    if (m_z == z)
        return;
    m_z = z;
    emit zChanged();
}

void GraphicObject::setOpacity(double opacity)
{
    if (qFuzzyCompare(m_opacity, opacity))
        return;
    m_opacity = opacity;
    emit opacityChanged();
}

void GraphicObject::setScale(double scale)
{
    if (qFuzzyCompare(m_scale, scale))
        return;
    m_scale = scale;
    emit scaleChanged();
}

void GraphicObject::setRotation(double rotation)
{
    if (qFuzzyCompare(m_rotation, rotation))
        return;
    m_rotation = rotation;
    emit rotationChanged();
}

void GraphicObject::setTransformOriginPoint(const QPointF& point)
{
    if (m_transformOriginPoint == point)
        return;
    m_transformOriginPoint = point;
    emit transformOriginPointChanged();
}

void GraphicObject::setVisible(bool visible)
{
    if (m_visible == visible)
        return;
    m_visible = visible;
    emit visibleChanged();
}

void GraphicObject::setTransform(const QTransform& transform)
{
    // This comparison is exact, unlike the fuzzy ones for the doubles, so even a rounding
    // difference is stored and signalled.
    if (m_transform == transform)
        return;
    m_transform = transform;
    emit transformChanged();
}

void GraphicObject::setTimestamp(qint64 timestamp)
{
    if (m_timestamp == timestamp)
        return;
    m_timestamp = timestamp;
    emit timestampChanged();
}

void GraphicObject::setGid(const QString& gid)
{
    if (m_gid == gid)
        return;
    m_gid = gid;
    emit gidChanged();
}

void GraphicObject::setUserId(qint64 userId)
{
    if (m_userId == userId)
        return;
    m_userId = userId;
    emit userIdChanged();
}
