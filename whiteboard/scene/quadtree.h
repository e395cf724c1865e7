#pragma once

#include <QHash>
#include <QList>
#include <QMutexLocker>
#include <QRecursiveMutex>
#include <QRectF>
#include <QSharedPointer>

#include <array>
#include <memory>

// The spatial index of one board layer. An item sits in the deepest node
// whose area wholly contains its hit box (the item's hitBoundary(): its
// boundary grown by the band within which it can be hit), so a query only
// tests the items of nodes its rectangle meets, and a point query finds
// every item whose band covers the point.
//
// Boxes of zero width or height are the segments or points they are:
// segments are placed by closed containment, and both are found when a
// query touches them, where QRectF would let them neither lie in nor meet
// anything.
//
// Every caller holds the board's lock; each node also guards its own set
// with a recursive lock, taken parent before child.
template<typename T>
class QuadTree final
{
public:
    using ItemPtr = QSharedPointer<T>;

    // The deepest level a node can have; the root is level 0.
    static constexpr int TreeMaxLevel = 8;

    // A node's place in its parent (top is the smaller y).
    enum QuadType { Root = 0, TopRight = 1, TopLeft = 2, BottomLeft = 3, BottomRight = 4 };

    explicit QuadTree(const QRectF& rect = QRectF(0, 0, 5000, 5000), int level = 0,
                      QuadType quadrant = Root, QuadTree* parent = nullptr)
        : m_parent(parent)
        , m_quadrant(quadrant)
        , m_rect(rect)
        , m_level(level)
    {
    }

    QuadTree(const QuadTree&) = delete;
    QuadTree& operator=(const QuadTree&) = delete;
    ~QuadTree() = default;

    // Places the item in the deepest node that wholly contains its box. An
    // item already in the tree is re-placed, so it is never held twice.
    void insertObject(const ItemPtr& item)
    {
        if (item.isNull())
            return;
        QMutexLocker locker(&m_lock);
        if (QuadTree* node = m_placements.take(item.data()))
            node->drop(item.data());
        m_placements.insert(item.data(), placeBox(item, hitBox(item), isUnplaced(item)));
    }

    // Finds the item wherever it was placed, whatever its boundary says now.
    void removeObject(const ItemPtr& item)
    {
        if (item.isNull())
            return;
        QMutexLocker locker(&m_lock);
        if (QuadTree* node = m_placements.take(item.data()))
            node->drop(item.data());
    }

    // Re-places an item after its boundary changed; insertObject already
    // takes it from where it was.
    void updateObject(const ItemPtr& item) { insertObject(item); }

    void updateObject(const QList<ItemPtr>& items)
    {
        for (const ItemPtr& item : items)
            updateObject(item);
    }

    // The items whose hit box meets rect, in walk order (unsorted).
    QList<ItemPtr> objectsAt(const QRectF& rect) const
    {
        QList<ItemPtr> result;
        collect(rect.normalized(), result);
        return result;
    }

    // Whether the item object is anywhere in the tree.
    bool containsObject(const ItemPtr& item) const
    {
        QMutexLocker locker(&m_lock);
        return m_placements.contains(item.data());
    }

    int objectCount() const
    {
        QMutexLocker locker(&m_lock);
        int count = int(m_objects.size());
        for (const auto& child : m_children) {
            if (child)
                count += child->objectCount();
        }
        return count;
    }

    // Drops every item and every child; the node stays usable.
    void clear()
    {
        QMutexLocker locker(&m_lock);
        m_placements.clear();
        m_objects.clear();
        m_slots.clear();
        for (auto& child : m_children)
            child.reset();
    }

    QuadTree* parent() const { return m_parent; }
    QuadType quadrant() const { return m_quadrant; }
    QRectF rect() const { return m_rect; }
    int level() const { return m_level; }
    // The child of that quadrant, or null while none was needed. Children
    // are changed only through the root, which keeps their placements.
    const QuadTree* child(QuadType quadrant) const
    {
        return quadrant == Root ? nullptr : m_children[quadrant - 1].get();
    }
    // Whether this node itself (not its subtree) holds the item object.
    bool holds(const ItemPtr& item) const
    {
        QMutexLocker locker(&m_lock);
        return m_slots.contains(item.data());
    }

private:
    QRectF quadrantRect(QuadType quadrant) const
    {
        const double w = m_rect.width() / 2;
        const double h = m_rect.height() / 2;
        switch (quadrant) {
        case TopRight:
            return QRectF(m_rect.x() + w, m_rect.y(), w, h);
        case TopLeft:
            return QRectF(m_rect.x(), m_rect.y(), w, h);
        case BottomLeft:
            return QRectF(m_rect.x(), m_rect.y() + h, w, h);
        case BottomRight:
            return QRectF(m_rect.x() + w, m_rect.y() + h, w, h);
        case Root:
            break;
        }
        return m_rect;
    }

    // Closed containment of normalized rectangles: edges count, and a box
    // without area can lie inside.
    static bool encloses(const QRectF& outer, const QRectF& inner)
    {
        return outer.left() <= inner.left() && inner.right() <= outer.right()
            && outer.top() <= inner.top() && inner.bottom() <= outer.bottom();
    }

    // Along one axis two extents of length meet when they share a stretch;
    // one without length meets what it touches.
    static bool overlaps(double lo1, double hi1, double lo2, double hi2)
    {
        if (lo1 < hi1 && lo2 < hi2)
            return lo1 < hi2 && lo2 < hi1;
        return lo1 <= hi2 && lo2 <= hi1;
    }

    static bool meets(const QRectF& a, const QRectF& b)
    {
        return overlaps(a.left(), a.right(), b.left(), b.right())
            && overlaps(a.top(), a.bottom(), b.top(), b.bottom());
    }

    static QRectF hitBox(const ItemPtr& item) { return item->hitBoundary().normalized(); }

    // A boundary without extent (none yet, as for an item still being drawn,
    // or a single point) keeps the item at the root, where every query that
    // meets the root tests its current hit box: it is not re-placed while it
    // grows.
    static bool isUnplaced(const ItemPtr& item)
    {
        const QRectF boundary = item->boundary();
        return boundary.width() == 0 && boundary.height() == 0;
    }

    // Returns the node that took the item.
    QuadTree* placeBox(const ItemPtr& item, const QRectF& box, bool keepHere)
    {
        if (m_level < TreeMaxLevel && !keepHere) {
            for (int q = TopRight; q <= BottomRight; ++q) {
                const auto quadrant = QuadType(q);
                const QRectF area = quadrantRect(quadrant);
                if (!encloses(area, box))
                    continue;
                auto& child = m_children[q - 1];
                if (!child)
                    child = std::make_unique<QuadTree>(area, m_level + 1, quadrant, this);
                return child->placeBox(item, box, false);
            }
        }
        QMutexLocker locker(&m_lock);
        if (!m_slots.contains(item.data())) {
            m_slots.insert(item.data(), m_objects.size());
            m_objects.append(item);
        }
        return this;
    }

    void drop(T* item)
    {
        QMutexLocker locker(&m_lock);
        const auto slot = m_slots.constFind(item);
        if (slot == m_slots.cend())
            return;
        // Swap with the last entry: the order within a node means nothing.
        const qsizetype index = *slot;
        m_slots.erase(slot);
        if (index != m_objects.size() - 1) {
            m_objects[index] = std::move(m_objects.last());
            m_slots[m_objects[index].data()] = index;
        }
        m_objects.removeLast();
    }

    void collect(const QRectF& rect, QList<ItemPtr>& result) const
    {
        // A child lies within its parent, so a rectangle that misses this
        // node misses its subtree. The root alone also keeps items outside
        // its area (dragged or received off the board), so it always tests
        // its own set.
        const bool meetsNode = meets(rect, m_rect);
        if (!meetsNode && m_parent)
            return;
        {
            QMutexLocker locker(&m_lock);
            if (m_parent && encloses(rect, m_rect)) {
                for (const ItemPtr& item : m_objects)
                    result.append(item);
            } else {
                for (const ItemPtr& item : m_objects) {
                    if (meets(rect, hitBox(item)))
                        result.append(item);
                }
            }
        }
        if (meetsNode && m_level < TreeMaxLevel) {
            for (const auto& child : m_children) {
                if (child)
                    child->collect(rect, result);
            }
        }
    }

    mutable QRecursiveMutex m_lock;
    // The node's items, packed so a query walks them in one sweep, and
    // their places in it keyed by the object's address: the tree tells
    // items apart by object, whatever their gids say.
    QList<ItemPtr> m_objects;
    QHash<T*, qsizetype> m_slots;
    // At the root: the node holding each item, so removal does not search.
    QHash<T*, QuadTree*> m_placements;
    QuadTree* m_parent = nullptr;
    // Top-right, top-left, bottom-left, bottom-right.
    std::array<std::unique_ptr<QuadTree>, 4> m_children;
    QuadType m_quadrant = Root;
    QRectF m_rect;
    int m_level = 0;
};
