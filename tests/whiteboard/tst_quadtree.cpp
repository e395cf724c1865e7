/*
 * Checks where QuadTree puts items on its 5000 by 5000 area and which items a query returns. An
 * item belongs to the deepest node that contains its boundary, down to level 8; one that crosses a
 * middle line, leaves the area or has no extent stays higher up or at the root. Fixed cases pin
 * down edges, lines and points, and a random run compares the tree with a plain scan over the
 * items. The remaining tests change boundaries behind the tree's back, then query, update or
 * remove. Helpers look at object addresses, because handles compare equal when their gids match.
 */
#include "graphicitem.h"
#include "scene/quadtree.h"

#include <QRandomGenerator>
#include <QSet>
#include <QtTest>

#include <algorithm>

using whiteboard::GraphicItem;
using whiteboard::GraphicItemPtr;
using Tree = QuadTree<GraphicItem>;

namespace {

// The name serves only to recognise the item in query results; tests that compare addresses leave
// it empty.
GraphicItemPtr makeItem(const QRectF& boundary, const QString& name = QString())
{
    GraphicItemPtr item(new GraphicItem);
    item->setBoundary(boundary);
    item->setObjectName(name);
    return item;
}

// The node that holds the item object itself, searched through the tree.
const Tree* nodeOf(const Tree& node, const GraphicItemPtr& item)
{
    // Asks the nodes themselves rather than following the boundary, so an item is also found where
    // it was placed before its boundary changed.
    if (node.holds(item))
        return &node;
    for (auto q : {Tree::TopRight, Tree::TopLeft, Tree::BottomLeft, Tree::BottomRight}) {
        // Children are created on demand, so a missing one simply ends this branch.
        if (const Tree* child = node.child(q)) {
            if (const Tree* found = nodeOf(*child, item))
                return found;
        }
    }
    // Null means that no node below this one holds the item.
    return nullptr;
}

// Sorted, because the order of query results is not part of what is tested. Expected lists must
// therefore be in alphabetical order. Duplicates are kept and make a comparison fail.
QStringList names(const QList<GraphicItemPtr>& items)
{
    QStringList result;
    for (const GraphicItemPtr& item : items)
        result.append(item->objectName());
    result.sort();
    return result;
}

// Goes by address, since two objects with the same gid count as equal handles. The set drops
// repeats, so a set smaller than the list means that an object was returned twice.
QSet<GraphicItem*> addresses(const QList<GraphicItemPtr>& items)
{
    QSet<GraphicItem*> result;
    for (const GraphicItemPtr& item : items)
        result.insert(item.data());
    return result;
}

QRectF randomBox(QRandomGenerator& random)
{
    // Mostly strokes and shapes of a few units to a few hundred, some large,
    // one in ten a straight line or a point. Whole units, so that edges
    // often touch.
    const int kind = random.bounded(20);
    // Kinds 0 to 13 give a side of 1 to 40, kinds 14 to 18 one of 40 to 399, and kind 19 one of
    // 400 to 2999. That is 70, 25 and 5 percent of the boxes.
    const int side = kind < 14 ? 1 + random.bounded(40) : kind < 19 ? 40 + random.bounded(360) : 400 + random.bounded(2600);
    int w = 1 + random.bounded(side);
    int h = 1 + random.bounded(side);
    // Three of the thirty values flatten the box, which makes the one in ten.
    switch (random.bounded(30)) {
    case 0:
        w = 0;
        break;
    case 1:
        h = 0;
        break;
    case 2:
        w = h = 0;
        break;
    default:
        break;
    }
    // The upper bound of bounded() is exclusive, so the + 1 lets a box touch the far edge: with w
    // = 100, x goes up to 4900 and the right side reaches 5000.
    return QRectF(random.bounded(5000 - w + 1), random.bounded(5000 - h + 1), w, h);
}

// A line or a point is a box too thin to see: Qt's own intersection test
// then gives what the tree must answer.
QRectF thickened(QRectF box)
{
    // Far smaller than the whole units of the random boxes and queries, so widening cannot reach a
    // neighbour that the line does not touch.
    constexpr double thin = 1e-7;
    // QRectF::intersects() is false for a box with a zero side. A vertical line at x = 100 becomes
    // a strip from 99.9999999 to 100.0000001; a point is widened both ways.
    if (box.width() == 0)
        box.adjust(-thin, 0, thin, 0);
    if (box.height() == 0)
        box.adjust(0, -thin, 0, thin);
    return box;
}

} // namespace

class tst_QuadTree : public QObject
{
    Q_OBJECT

private slots:
    void rootAndChildren();
    void placement_data();
    void placement();
    void queries_data();
    void queries();
    void matchesLinearScan();
    void insertTwiceKeepsOne();
    void growingItemIsFound();
    void removeFindsMovedItem();
    void updateMovesAcrossMiddleLine();
    void updateList();
    void sameGidDifferentObjects();
    void nullHandlesAreIgnored();
    void clearLeavesUsableRoot();
};

void tst_QuadTree::rootAndChildren()
{
    QCOMPARE(Tree::TreeMaxLevel, 8);
    Tree root;
    QCOMPARE(root.rect(), QRectF(0, 0, 5000, 5000));
    QCOMPARE(root.level(), 0);
    QCOMPARE(root.quadrant(), Tree::Root);
    QCOMPARE(root.parent(), nullptr);
    QCOMPARE(root.objectCount(), 0);
    QVERIFY(root.objectsAt(QRectF(0, 0, 5000, 5000)).isEmpty());

    // One item in each quadrant creates exactly that child.
    const GraphicItemPtr items[] = {makeItem(QRectF(3000, 100, 10, 10)), makeItem(QRectF(100, 100, 10, 10)),
                                    makeItem(QRectF(100, 3000, 10, 10)), makeItem(QRectF(3000, 3000, 10, 10))};
    // Runs parallel to items and quadrants, so the order of the three arrays must match. The y
    // axis points down, which is why the top quadrants start at 0.
    const QRectF expected[] = {QRectF(2500, 0, 2500, 2500), QRectF(0, 0, 2500, 2500), QRectF(0, 2500, 2500, 2500),
                               QRectF(2500, 2500, 2500, 2500)};
    const Tree::QuadType quadrants[] = {Tree::TopRight, Tree::TopLeft, Tree::BottomLeft, Tree::BottomRight};
    for (int i = 0; i < 4; ++i) {
        // The child must not exist until its first item arrives.
        QCOMPARE(root.child(quadrants[i]), nullptr);
        root.insertObject(items[i]);
        const Tree* child = root.child(quadrants[i]);
        QVERIFY(child);
        QCOMPARE(child->rect(), expected[i]);
        QCOMPARE(child->level(), 1);
        QCOMPARE(child->quadrant(), quadrants[i]);
        QCOMPARE(child->parent(), &root);
    }
    QCOMPARE(root.objectCount(), 4);
}

void tst_QuadTree::placement_data()
{
    QTest::addColumn<QRectF>("boundary");
    QTest::addColumn<int>("level");
    QTest::addColumn<QRectF>("node");

    const QRectF root(0, 0, 5000, 5000);
    // The side of a level 8 node: eight halvings divide 5000 by 256, giving 19.53125. This and its
    // multiples are exact in a double, so node rectangles can be compared directly.
    const double leaf = 5000.0 / 256;
    QTest::newRow("small, top-left chain") << QRectF(10, 10, 5, 5) << 8 << QRectF(0, 0, leaf, leaf);
    QTest::newRow("across x = 2500") << QRectF(2490, 10, 20, 5) << 0 << root;
    // The box spans x from 1200 to 1300 and fits the top-left child, but 1250 is that child's own
    // middle line, so it goes no deeper than level 1.
    QTest::newRow("across x = 1250") << QRectF(1200, 600, 100, 100) << 1 << QRectF(0, 0, 2500, 2500);
    // Sharing the edges of a quadrant counts as being inside it.
    QTest::newRow("exactly a quadrant") << QRectF(0, 0, 2500, 2500) << 1 << QRectF(0, 0, 2500, 2500);
    QTest::newRow("whole root") << root << 0 << root;
    // What is not wholly inside the area stays at the root, so level 0 does not always mean that a
    // box crosses a middle line.
    QTest::newRow("outside") << QRectF(6000, 6000, 10, 10) << 0 << root;
    QTest::newRow("partly outside") << QRectF(4990, 10, 20, 5) << 0 << root;
    // The last leaf starts at 4980.46875, and the box ends exactly on its outer edge.
    QTest::newRow("far corner") << QRectF(4999, 4999, 1, 1) << 8 << QRectF(5000 - leaf, 5000 - leaf, leaf, leaf);
    // Boxes without area are placed as the segments and points they are.
    QTest::newRow("horizontal line") << QRectF(100, 100, 50, 0) << 6 << QRectF(78.125, 78.125, 78.125, 78.125);
    // Level 6 nodes are 78.125 wide. This one spans 2968.75 to 3046.875, and its middle,
    // 3007.8125, cuts the segment from 3000 to 3010, so the line stops there.
    QTest::newRow("vertical line") << QRectF(3000, 3000, 0, 10) << 6 << QRectF(2968.75, 2968.75, 78.125, 78.125);
    // The sixth leaf from the left spans 97.65625 to 117.1875 and takes the whole segment from 100
    // to 110.
    QTest::newRow("line on the top edge") << QRectF(100, 0, 10, 0) << 8 << QRectF(5 * leaf, 0, leaf, leaf);
    // On a dividing line the first quadrant in order (top-right) wins.
    QTest::newRow("line on x = 2500") << QRectF(2500, 100, 0, 10) << 8 << QRectF(2500, 5 * leaf, leaf, leaf);
    // A box without extent, such as an item that is still being drawn, stays
    // at the root, where its current boundary is tested by every query.
    QTest::newRow("no boundary yet") << QRectF() << 0 << root;
    QTest::newRow("point") << QRectF(700, 300, 0, 0) << 0 << root;
}

void tst_QuadTree::placement()
{
    QFETCH(QRectF, boundary);
    QFETCH(int, level);
    QFETCH(QRectF, node);

    Tree root;
    const GraphicItemPtr item = makeItem(boundary);
    root.insertObject(item);
    QCOMPARE(root.objectCount(), 1);
    // Found by searching the nodes, so the check does not rely on objectsAt().
    const Tree* holder = nodeOf(root, item);
    QVERIFY(holder);
    QCOMPARE(holder->level(), level);
    QCOMPARE(holder->rect(), node);
    // The chain up to the root is the chain of containing quadrants.
    for (const Tree* n = holder; n->parent(); n = n->parent())
        QCOMPARE(n->parent()->child(n->quadrant()), n);
}

void tst_QuadTree::queries_data()
{
    QTest::addColumn<QRectF>("rect");
    QTest::addColumn<QStringList>("expected");

    // In the sorted order that names() returns, as are the lists in the rows below.
    const QStringList all{"border", "corner", "hline", "outside", "partly out", "point", "small", "straddle", "vline"};
    QTest::newRow("meets nothing") << QRectF(3000, 100, 10, 10) << QStringList();
    QTest::newRow("on horizontal line") << QRectF(120, 100, 1, 1) << QStringList{"hline"};
    // The query ends at y = 100, where the line lies. Touching an item without area counts as a
    // hit; the next row ends at 99 and misses.
    QTest::newRow("touching line from above") << QRectF(120, 99, 1, 1) << QStringList{"hline"};
    QTest::newRow("above line") << QRectF(120, 98, 1, 1) << QStringList();
    QTest::newRow("past line end") << QRectF(151, 100, 1, 1) << QStringList();
    QTest::newRow("across vertical line") << QRectF(2990, 3005, 20, 1) << QStringList{"vline"};
    QTest::newRow("around point") << QRectF(699.5, 299.5, 1, 1) << QStringList{"point"};
    // A query without height is treated as a segment, just as an item is.
    QTest::newRow("line-shaped query") << QRectF(0, 100, 1000, 0) << QStringList{"hline"};
    QTest::newRow("top-left area") << QRectF(0, 0, 1300, 1300) << QStringList{"border", "hline", "point", "small"};
    QTest::newRow("on straddler") << QRectF(2495, 12, 1, 1) << QStringList{"straddle"};
    QTest::newRow("on partly outside") << QRectF(4995, 12, 2, 1) << QStringList{"partly out"};
    // The query reaches past the root's area and must still find what lies inside it.
    QTest::newRow("far corner") << QRectF(4999.5, 4999.5, 10, 10) << QStringList{"corner"};
    // Items beyond the root's area are found by every query that meets
    // them, and by no other.
    QStringList inRoot = all;
    // Only this item misses the area entirely; "partly out" overlaps it from x = 4990 to 5000 and
    // stays in the list.
    inRoot.removeAll("outside");
    QTest::newRow("whole root") << QRectF(0, 0, 5000, 5000) << inRoot;
    QTest::newRow("beyond whole root") << QRectF(-10, -10, 7000, 7000) << all;
    QTest::newRow("beyond root only") << QRectF(5500, 5500, 1000, 1000) << QStringList{"outside"};
    QTest::newRow("on outside item") << QRectF(6005, 6005, 0, 0) << QStringList{"outside"};
    QTest::newRow("beside outside item") << QRectF(6020, 6005, 5, 5) << QStringList();
    // Negative width and height describe the same area as the "top-left area" row, so the result
    // must be the same.
    QTest::newRow("inverted rect") << QRectF(1300, 1300, -1300, -1300)
                                   << QStringList{"border", "hline", "point", "small"};
}

void tst_QuadTree::queries()
{
    QFETCH(QRectF, rect);
    QFETCH(QStringList, expected);

    Tree root;
    // Every row queries the same nine items, so a row also shows which of them must not be
    // returned.
    const QList<GraphicItemPtr> fixture{
        makeItem(QRectF(10, 10, 5, 5), "small"),
        makeItem(QRectF(2490, 10, 20, 5), "straddle"),
        makeItem(QRectF(100, 100, 50, 0), "hline"),
        makeItem(QRectF(3000, 3000, 0, 10), "vline"),
        makeItem(QRectF(700, 300, 0, 0), "point"),
        makeItem(QRectF(6000, 6000, 10, 10), "outside"),
        makeItem(QRectF(4990, 10, 20, 5), "partly out"),
        makeItem(QRectF(1200, 600, 100, 100), "border"),
        makeItem(QRectF(4999, 4999, 1, 1), "corner"),
    };
    for (const GraphicItemPtr& item : fixture)
        root.insertObject(item);
    QCOMPARE(root.objectCount(), int(fixture.size()));

    const QList<GraphicItemPtr> found = root.objectsAt(rect);
    QCOMPARE(names(found), expected);
    // Each item at most once.
    QCOMPARE(addresses(found).size(), found.size());
}

void tst_QuadTree::matchesLinearScan()
{
    // A fixed seed, so a failing run can be repeated.
    QRandomGenerator random(20240611);
    QList<GraphicItemPtr> items;
    Tree root;
    for (int i = 0; i < 3000; ++i) {
        items.append(makeItem(randomBox(random)));
        root.insertObject(items.last());
    }

    // Captures items by reference, so the second round of queries scans the list as it is after
    // the moves and removals.
    const auto scan = [&items](const QRectF& rect) {
        QSet<GraphicItem*> result;
        for (const GraphicItemPtr& item : std::as_const(items)) {
            if (rect.intersects(thickened(item->boundary())))
                result.insert(item.data());
        }
        return result;
    };
    // A failing QCOMPARE returns from this lambda only, which is why the test asks
    // currentTestFailed() after the first round.
    const auto compareQueries = [&]() {
        QCOMPARE(root.objectCount(), int(items.size()));
        for (int i = 0; i < 300; ++i) {
            // Cycles through three query sizes: a single unit, a side of up to 50, and a side of
            // up to 1500.
            const int side = i % 3 == 0 ? 1 : 1 + random.bounded(i % 3 == 1 ? 50 : 1500);
            // The corner can lie close to 5000, so some queries stick out of the root's area.
            const QRectF rect(random.bounded(5000), random.bounded(5000), side, 1 + random.bounded(side));
            const QList<GraphicItemPtr> found = root.objectsAt(rect);
            QCOMPARE(addresses(found).size(), found.size());
            QCOMPARE(addresses(found), scan(rect));
        }
    };
    compareQueries();
    if (QTest::currentTestFailed())
        return;

    // Move a sixth of the items and re-place them, drop another sixth.
    QList<GraphicItemPtr> moved;
    for (int i = 0; i < items.size(); i += 6) {
        // The tree still holds the item under its old boundary here, and updateObject() has to
        // cope with that.
        items[i]->setBoundary(randomBox(random));
        moved.append(items[i]);
    }
    root.updateObject(moved);
    // Runs backwards, so removeAt() does not shift the indexes still to be visited. Remainder 3
    // never meets the moved items, whose remainder is 0; of 3000 items, 500 are moved and 500
    // dropped.
    for (int i = items.size() - 1; i >= 0; --i) {
        if (i % 6 == 3) {
            root.removeObject(items[i]);
            items.removeAt(i);
        }
    }
    compareQueries();
}

void tst_QuadTree::insertTwiceKeepsOne()
{
    Tree root;
    const GraphicItemPtr item = makeItem(QRectF(10, 10, 5, 5));
    root.insertObject(item);
    root.insertObject(item);
    QCOMPARE(root.objectCount(), 1);
    QCOMPARE(root.objectsAt(QRectF(0, 0, 100, 100)).size(), 1);

    // Inserted again after a move, it is re-placed rather than held twice.
    item->setBoundary(QRectF(3000, 3000, 5, 5));
    root.insertObject(item);
    QCOMPARE(root.objectCount(), 1);
    // The first position must be vacated, not just the second one filled.
    QVERIFY(root.objectsAt(QRectF(0, 0, 100, 100)).isEmpty());
    QCOMPARE(root.objectsAt(QRectF(0, 0, 5000, 5000)).size(), 1);

    root.removeObject(item);
    QCOMPARE(root.objectCount(), 0);
}

void tst_QuadTree::growingItemIsFound()
{
    // The board adds an item it is drawing before the item has any extent
    // and re-places it only when done; meanwhile every frame must find it.
    Tree root;
    const GraphicItemPtr item = makeItem(QRectF());
    root.insertObject(item);
    QCOMPARE(nodeOf(root, item), &root);
    // Only the boundary changes and updateObject() is not called. The query must use the current
    // boundary, not one remembered from the insertion.
    item->setBoundary(QRectF(3000, 3000, 50, 0));
    QCOMPARE(root.objectsAt(QRectF(3010, 2990, 20, 20)).size(), 1);
    item->setBoundary(QRectF(3000, 3000, 50, 80));
    QCOMPARE(root.objectsAt(QRectF(3010, 3070, 1, 1)).size(), 1);
    // Being held at the root does not put the item into every result; its boundary is still
    // tested.
    QVERIFY(root.objectsAt(QRectF(0, 0, 100, 100)).isEmpty());
}

void tst_QuadTree::removeFindsMovedItem()
{
    Tree root;
    const GraphicItemPtr item = makeItem(QRectF(10, 10, 5, 5));
    // Lies in the same leaf as item, so the removal must pick out one object and leave its
    // neighbour.
    const GraphicItemPtr other = makeItem(QRectF(12, 12, 2, 2));
    root.insertObject(item);
    root.insertObject(other);
    // The boundary changes without a re-placement: removal still finds it.
    item->setBoundary(QRectF(4000, 4000, 50, 50));
    root.removeObject(item);
    QCOMPARE(root.objectCount(), 1);
    QCOMPARE(nodeOf(root, item), nullptr);
    QVERIFY(nodeOf(root, other));
    // Removing what is not there changes nothing.
    root.removeObject(item);
    QCOMPARE(root.objectCount(), 1);
}

void tst_QuadTree::updateMovesAcrossMiddleLine()
{
    Tree root;
    // Ends at x = 2420, left of the middle line at 2500, so it starts out below the root.
    const GraphicItemPtr item = makeItem(QRectF(2400, 100, 20, 20));
    root.insertObject(item);
    QVERIFY(nodeOf(root, item)->level() > 0);

    // Now spans 2490 to 2510 across the middle line, where no child can contain it.
    item->setBoundary(QRectF(2490, 100, 20, 20));
    root.updateObject(item);
    QCOMPARE(nodeOf(root, item), &root);
    QCOMPARE(root.objectCount(), 1);
    QCOMPARE(names(root.objectsAt(QRectF(2505, 105, 1, 1))).size(), 1);
    QVERIFY(root.objectsAt(QRectF(2405, 105, 1, 1)).isEmpty());
}

void tst_QuadTree::updateList()
{
    Tree root;
    const GraphicItemPtr a = makeItem(QRectF(10, 10, 5, 5), "a");
    const GraphicItemPtr b = makeItem(QRectF(20, 20, 5, 5), "b");
    root.insertObject(a);
    root.insertObject(b);
    a->setBoundary(QRectF(4000, 10, 5, 5));
    b->setBoundary(QRectF(10, 4000, 5, 5));
    // The null handle in the middle must be skipped without ending the loop: b, which comes after
    // it, still has to be moved.
    root.updateObject(QList<GraphicItemPtr>{a, GraphicItemPtr(), b});
    QCOMPARE(root.objectCount(), 2);
    QCOMPARE(names(root.objectsAt(QRectF(3990, 0, 50, 50))), QStringList{"a"});
    QCOMPARE(names(root.objectsAt(QRectF(0, 3990, 50, 50))), QStringList{"b"});
    QVERIFY(root.objectsAt(QRectF(0, 0, 50, 50)).isEmpty());
}

void tst_QuadTree::sameGidDifferentObjects()
{
    // A peer's copy can carry the gid of an item already on the board: the
    // tree must keep and remove each object on its own.
    Tree root;
    const GraphicItemPtr first = makeItem(QRectF(10, 10, 5, 5), "first");
    const GraphicItemPtr second = makeItem(QRectF(10, 10, 5, 5), "second");
    second->setGid(first->gid());
    QVERIFY(first == second); // the board's lists still see one item

    root.insertObject(first);
    root.insertObject(second);
    QCOMPARE(root.objectCount(), 2);
    QCOMPARE(names(root.objectsAt(QRectF(0, 0, 20, 20))), (QStringList{"first", "second"}));

    // Removing by gid could take out first instead, or both.
    root.removeObject(second);
    QCOMPARE(root.objectCount(), 1);
    const QList<GraphicItemPtr> left = root.objectsAt(QRectF(0, 0, 20, 20));
    QCOMPARE(left.size(), 1);
    // Compared by address, because the handles of first and second are equal and would not tell
    // which one is left.
    QCOMPARE(left.first().data(), first.data());
}

void tst_QuadTree::nullHandlesAreIgnored()
{
    Tree root;
    // Insert, update and remove each accept a null handle and leave the count at 0.
    root.insertObject(GraphicItemPtr());
    root.updateObject(GraphicItemPtr());
    root.removeObject(GraphicItemPtr());
    QCOMPARE(root.objectCount(), 0);
}

void tst_QuadTree::clearLeavesUsableRoot()
{
    Tree root;
    // Watches the item without keeping it alive.
    QWeakPointer<GraphicItem> watch;
    {
        // The handle goes out of scope with the block, leaving the tree as the only owner.
        const GraphicItemPtr item = makeItem(QRectF(10, 10, 5, 5));
        watch = item;
        root.insertObject(item);
        // Crosses x = 2500 and sits at the root, so clear() has to empty the root's own list as
        // well as drop the children.
        root.insertObject(makeItem(QRectF(2490, 10, 20, 5)));
    }
    // Still alive after the block, which shows that the tree shares ownership of its items.
    QVERIFY(!watch.isNull());
    root.clear();
    // The tree held the last references.
    QVERIFY(watch.isNull());
    QCOMPARE(root.objectCount(), 0);
    for (auto q : {Tree::TopRight, Tree::TopLeft, Tree::BottomLeft, Tree::BottomRight})
        QCOMPARE(root.child(q), nullptr);
    QVERIFY(root.objectsAt(QRectF(0, 0, 5000, 5000)).isEmpty());

    const GraphicItemPtr again = makeItem(QRectF(10, 10, 5, 5));
    root.insertObject(again);
    QCOMPARE(root.objectCount(), 1);
    // Reaching level 8 again shows that the root kept its area and can grow new children after
    // clear().
    QCOMPARE(nodeOf(root, again)->level(), 8);
}

// These tests need no GUI application, so a core application object is enough.
QTEST_GUILESS_MAIN(tst_QuadTree)
#include "tst_quadtree.moc"
