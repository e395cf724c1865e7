/*
 * Checks the base item's defaults, change signals, gids, equality, copying and position mapping.
 * Most signal tests bring an item to a starting state, attach a recorder, make the change and
 * compare the whole list of signals, so an extra, missing or reordered one fails. Functions ending
 * in _data supply the rows for the test of the same name. The program has its own main() because
 * one test runs this executable again, with a switch, to see the random number a fresh process
 * would draw.
 */
#include "fakescene.h"
#include "graphicitem.h"
#include "graphicobject_p.h"
#include "signalrecorder.h"

#include <QDateTime>
#include <QImage>
#include <QJSEngine>
#include <QPainter>
#include <QProcess>
#include <QSet>
#include <QtTest>

#include <cstdio>
#include <cstdlib>
#include <cstring>

using whiteboard::GraphicItem;
using whiteboard::GraphicItemPtr;

namespace {

// An item of a given kind, as a concrete item would make it.
class KindItem : public GraphicItem
{
public:
    // Gives the copy test an item whose type is not 0, the value a plain item reports.
    explicit KindItem(int kind, GraphicItem* parentItem = nullptr)
        : GraphicItem(nullptr, parentItem)
    {
        setType(kind);
    }
};

// Shared by the test that starts the child process and by main(), which recognises it; both ends
// have to use the same text.
const char* const FirstRandSwitch = "--print-first-rand";

} // namespace

class tst_GraphicObject : public QObject
{
    Q_OBJECT

private slots:
    void defaults();
    void propertyNotifications_data();
    void propertyNotifications();
    void gidIsReadOnlyForQml();
    void setBoundary_data();
    void setBoundary();
    void setBoundaryStoresBeforeAnnouncing();
    void widthAndHeightLeaveBoundary();
    void gidFormula_data();
    void gidFormula();
    void gidsDifferWithinOneMillisecond();
    void newObjectGidFromClock();
    void randomFactorSeededPerProcess();
    void identity_data();
    void identity();
    void listsFindItemsByGid();
    void copyTakesStateButNotIdentity();
    void copyOfNullBehavesAsNew();
    void mapToSceneAddsAncestorPositions();
    void parentItemGoneLeavesNoDanglingPointer();
    void plainItemDoesNothing();
};

void tst_GraphicObject::defaults()
{
    FakeScene scene;
    // Declared before the item so that it is destroyed after it. The item is its QObject child,
    // and a parent going first would delete an object that lives on the stack.
    GraphicItem parent;
    GraphicItem item(&scene, &parent);

    QCOMPARE(item.enabled(), true);
    QCOMPARE(item.x(), 0.0);
    QCOMPARE(item.y(), 0.0);
    QCOMPARE(item.z(), 0);
    QCOMPARE(item.opacity(), 1.0);
    QCOMPARE(item.scale(), 1.0);
    QCOMPARE(item.rotation(), 0.0);
    QCOMPARE(item.transformOriginPoint(), QPointF());
    QCOMPARE(item.visible(), true);
    QVERIFY(item.transform().isIdentity());
    QCOMPARE(item.timestamp(), qint64(0));
    QVERIFY(!item.gid().isEmpty());
    QCOMPARE(item.userId(), qint64(0));

    QCOMPARE(item.scene(), &scene);
    QCOMPARE(item.parentItem(), &parent);
    // One constructor argument sets both relations: the parent used for positions and the QObject
    // parent that owns the item.
    QCOMPARE(item.parent(), &parent);
    QCOMPARE(item.controller(), nullptr);
    QCOMPARE(item.cursorShape(), Qt::ArrowCursor);
    QCOMPARE(item.type(), 0);
    QCOMPARE(item.width(), 0.0);
    QCOMPARE(item.height(), 0.0);
    QCOMPARE(item.boundary(), QRectF());
    QCOMPARE(item.selected(), false);
    QCOMPARE(item.moveable(), true);
    QCOMPARE(item.selectable(), true);
    QCOMPARE(item.focusable(), true);
    QCOMPARE(item.activeFocus(), false);
    QCOMPARE(item.isEditMode(), false);
    QCOMPARE(item.hoverEnabled(), false);
    QCOMPARE(item.hovered(), false);
    QCOMPARE(item.cache(), false);

    // No QML engine may ever take an item.
    QCOMPARE(QJSEngine::objectOwnership(&item), QJSEngine::CppOwnership);
}

void tst_GraphicObject::propertyNotifications_data()
{
    QTest::addColumn<QByteArray>("property");
    QTest::addColumn<QVariant>("initial");
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QStringList>("expected");

    // For rows where the new value counts as equal, so nothing may be announced.
    const QStringList none;
    auto row = [](const char* name, const char* property, const QVariant& initial, const QVariant& value,
                  const QStringList& expected) {
        QTest::newRow(name) << QByteArray(property) << initial << value << expected;
    };

    row("enabled", "enabled", true, false, {"enabledChanged"});
    row("enabled same", "enabled", true, true, none);
    row("x", "x", 0.0, 5.5, {"xChanged"});
    row("x same", "x", 5.5, 5.5, none);
    // The fuzzy comparison is relative to the smaller of the two values, so next to 0 no
    // difference is small enough to ignore, not even 1e-13.
    row("x from zero is exact", "x", 0.0, 1e-13, {"xChanged"});
    row("y", "y", 0.0, -3.0, {"yChanged"});
    row("z", "z", 0, 2, {"zChanged"});
    row("z same", "z", 2, 2, none);
    row("opacity", "opacity", 1.0, 0.5, {"opacityChanged"});
    // Equal means the difference times 1e12 is no more than the smaller value: 1e-13 gives 0.1
    // against 1 and is ignored, while 1e-11 in the next row gives 10 and is announced.
    row("opacity fuzzy equal", "opacity", 1.0, 1.0 + 1e-13, none);
    row("opacity just beyond fuzz", "opacity", 1.0, 1.0 + 1e-11, {"opacityChanged"});
    row("scale", "scale", 1.0, 2.0, {"scaleChanged"});
    row("scale fuzzy equal", "scale", 1.0, 1.0 + 1e-13, none);
    row("rotation", "rotation", 0.0, 90.0, {"rotationChanged"});
    row("transform", "transform", QTransform(), QTransform::fromScale(2, 2), {"transformChanged"});
    row("transform same", "transform", QTransform::fromScale(2, 2), QTransform::fromScale(2, 2), none);
    row("transformOriginPoint", "transformOriginPoint", QPointF(), QPointF(1, 2),
        {"transformOriginPointChanged"});
    row("visible", "visible", true, false, {"visibleChanged"});
    row("timestamp", "timestamp", qlonglong(0), qlonglong(1700000000000), {"timestampChanged"});
    row("timestamp same", "timestamp", qlonglong(7), qlonglong(7), none);
    row("userId", "userId", qlonglong(0), qlonglong(42), {"userIdChanged"});
    row("userId same", "userId", qlonglong(42), qlonglong(42), none);

    row("width", "width", 0.0, 10.0, {"widthChanged"});
    // The tolerance grows with the value: 1e-12 times 1e12 is 1, well below 10.
    row("width fuzzy equal", "width", 10.0, 10.0 + 1e-12, none);
    row("height", "height", 0.0, 10.0, {"heightChanged"});
    row("selected", "selected", false, true, {"selectedChanged"});
    row("selected same", "selected", true, true, none);
    row("activeFocus", "activeFocus", false, true, {"activeFocusChanged"});
    // Wrapping the enum itself, not an int, lets the variant compare with the one that property()
    // returns.
    row("cursorShape", "cursorShape", QVariant::fromValue(Qt::ArrowCursor),
        QVariant::fromValue(Qt::PointingHandCursor), {"cursorShapeChanged"});
    row("cursorShape same", "cursorShape", QVariant::fromValue(Qt::PointingHandCursor),
        QVariant::fromValue(Qt::PointingHandCursor), none);
    row("moveable", "moveable", true, false, {"moveableChanged"});
    row("selectable", "selectable", true, false, {"selectableChanged"});
    row("focusable", "focusable", true, false, {"focusableChanged"});
    row("isEditMode", "isEditMode", false, true, {"isEditModeChanged"});
    row("hoverEnabled", "hoverEnabled", false, true, {"hoverEnabledChanged"});
    row("hovered", "hovered", false, true, {"hoveredChanged"});
    row("cache", "cache", false, true, {"cacheChanged"});
    row("cache same", "cache", false, false, none);
}

void tst_GraphicObject::propertyNotifications()
{
    QFETCH(QByteArray, property);
    QFETCH(QVariant, initial);
    QFETCH(QVariant, value);
    QFETCH(QStringList, expected);

    GraphicItem item;
    // Fails for a property that is undeclared or not writable, so each row also checks the
    // declaration. It comes before the recorder, which would otherwise note this first change.
    QVERIFY(item.setProperty(property, initial));
    SignalRecorder recorder(&item);

    QVERIFY(item.setProperty(property, value));
    QCOMPARE(recorder.names, expected);
    // Rows without a signal expect the initial value back, so an input taken as equal is to leave
    // the property as it was.
    if (!expected.isEmpty())
        QCOMPARE(item.property(property), value);
    else
        QCOMPARE(item.property(property), initial);
}

void tst_GraphicObject::gidIsReadOnlyForQml()
{
    GraphicItem item;
    const QString gid = item.gid();
    SignalRecorder recorder(&item);
    // Through the property system the write is refused and returns false; the C++ setter below
    // remains the way to replace a gid.
    QVERIFY(!item.setProperty("gid", QStringLiteral("forged")));
    QCOMPARE(item.gid(), gid);

    // The wire reader's setter: exact, case-sensitive comparison.
    item.setGid(QStringLiteral("abc"));
    item.setGid(QStringLiteral("abc"));
    item.setGid(QStringLiteral("ABC"));
    // Three calls but two signals: the second "abc" changes nothing, while "ABC" counts as a
    // different gid.
    QCOMPARE(recorder.names, QStringList({"gidChanged", "gidChanged"}));
    QCOMPARE(item.gid(), QStringLiteral("ABC"));
}

void tst_GraphicObject::setBoundary_data()
{
    QTest::addColumn<QRectF>("from");
    QTest::addColumn<QRectF>("to");
    QTest::addColumn<QStringList>("expected");

    const QRectF base(1, 2, 3, 4);
    // All four parts differ from the empty rectangle, which shows the full order: position, then
    // size, and boundaryChanged once at the end.
    QTest::newRow("from empty")
        << QRectF() << base
        << QStringList{"xChanged", "yChanged", "widthChanged", "heightChanged", "boundaryChanged"};
    QTest::newRow("equal") << base << base << QStringList();
    // The width is off by 1e-13, within the tolerance, so not even boundaryChanged may follow.
    QTest::newRow("fuzzy equal") << base << QRectF(1, 2, 3 + 1e-13, 4) << QStringList();
    QTest::newRow("only x") << base << QRectF(5, 2, 3, 4) << QStringList{"xChanged", "boundaryChanged"};
    QTest::newRow("only y") << base << QRectF(1, 7, 3, 4) << QStringList{"yChanged", "boundaryChanged"};
    QTest::newRow("moved") << base << QRectF(5, 7, 3, 4)
                           << QStringList{"xChanged", "yChanged", "boundaryChanged"};
    QTest::newRow("only width") << base << QRectF(1, 2, 9, 4)
                                << QStringList{"widthChanged", "boundaryChanged"};
    QTest::newRow("only height") << base << QRectF(1, 2, 3, 9)
                                 << QStringList{"heightChanged", "boundaryChanged"};
    // The width is carried over unchanged although the rectangle moved.
    QTest::newRow("to origin") << base << QRectF(0, 0, 3, 4)
                               << QStringList{"xChanged", "yChanged", "boundaryChanged"};
}

void tst_GraphicObject::setBoundary()
{
    QFETCH(QRectF, from);
    QFETCH(QRectF, to);
    QFETCH(QStringList, expected);

    GraphicItem item;
    // Set before the recorder is attached, so only the step from one rectangle to the other is
    // recorded.
    item.setBoundary(from);
    SignalRecorder recorder(&item);
    item.setBoundary(to);

    QCOMPARE(recorder.names, expected);
    // Comparing doubles and rectangles is itself fuzzy here, so the row that differs by 1e-13
    // passes whether the old or the new width is held.
    QCOMPARE(item.boundary(), to);
    QCOMPARE(item.x(), to.x());
    QCOMPARE(item.y(), to.y());
    QCOMPARE(item.width(), to.width());
    QCOMPARE(item.height(), to.height());
}

void tst_GraphicObject::setBoundaryStoresBeforeAnnouncing()
{
    // Listeners of xChanged (the handles follow the boundary) must already
    // see the new rectangle, and the geometry must be complete by boundaryChanged.
    GraphicItem item;
    // Differs from the initial empty rectangle in every part, so both signals listened to are sure
    // to be due.
    const QRectF target(10, 20, 30, 40);
    QRectF seenAtX;
    QSizeF seenAtBoundary;
    // The lambda runs inside the emit, so it captures what a listener could read at that moment
    // and not the final state. At xChanged only boundary() has to be new; width() and height()
    // have until boundaryChanged.
    connect(&item, &GraphicItem::xChanged, [&] { seenAtX = item.boundary(); });
    connect(&item, &GraphicItem::boundaryChanged, [&] { seenAtBoundary = QSizeF(item.width(), item.height()); });
    item.setBoundary(target);
    QCOMPARE(seenAtX, target);
    QCOMPARE(seenAtBoundary, target.size());
}

void tst_GraphicObject::widthAndHeightLeaveBoundary()
{
    GraphicItem item;
    item.setBoundary(QRectF(1, 2, 3, 4));
    SignalRecorder recorder(&item);
    // The size properties are kept apart from the rectangle: setting them announces their own
    // signal and leaves boundary() as it was, with no boundaryChanged.
    item.setWidth(50);
    item.setHeight(60);
    QCOMPARE(recorder.names, QStringList({"widthChanged", "heightChanged"}));
    QCOMPARE(item.boundary(), QRectF(1, 2, 3, 4));

    // The boundary still differs in size, so setting it again restores both.
    recorder.clear();
    // Against the stored rectangle only the height differs, 5 instead of 4. The width is announced
    // as well because that property held 50 and goes back to 3, so each part is compared with its
    // property and not with the old rectangle.
    item.setBoundary(QRectF(1, 2, 3, 5));
    QCOMPARE(recorder.names, QStringList({"widthChanged", "heightChanged", "boundaryChanged"}));
}

void tst_GraphicObject::gidFormula_data()
{
    QTest::addColumn<int>("random");
    QTest::addColumn<qint64>("msecs");
    QTest::addColumn<QString>("gid");

    QTest::newRow("zero random") << 0 << qint64(1700000000000) << QStringLiteral("0");
    QTest::newRow("small") << 3 << qint64(1000) << QStringLiteral("3000");
    // The product is 8.5e18, still below 2^63, which is about 9.22e18.
    QTest::newRow("no wrap") << 5000000 << qint64(1700000000000) << QStringLiteral("8500000000000000000");
    // Past 2^63 the product wraps: the text is the two's-complement value.
    QTest::newRow("wraps negative") << 2147483647 << qint64(1700000000000)
                                    << QStringLiteral("-1733126694491219968");
    // This product also passes 2^64 many times, but what remains is below 2^63, so the text has no
    // minus sign.
    QTest::newRow("wraps positive") << 1804289383 << qint64(1712345678901)
                                    << QStringLiteral("8960868157506288211");
}

void tst_GraphicObject::gidFormula()
{
    QFETCH(int, random);
    QFETCH(qint64, msecs);
    QFETCH(QString, gid);
    // Both factors are passed in, so the arithmetic is checked without the clock or the random
    // generator.
    QCOMPARE(whiteboard::detail::gidFromFactors(random, msecs), gid);
}

void tst_GraphicObject::newObjectGidFromClock()
{
    // Replay the random factor the next object will draw: reseeding with
    // one value gives the same factor twice.
    constexpr unsigned int Seed = 20240607;
    std::srand(Seed);
    // Stands for the object's factor as long as construction takes the first number drawn after
    // seeding.
    const int random = std::rand();
    std::srand(Seed);
    // The clock is read on both sides of the construction, because the exact millisecond the
    // object used cannot be seen from outside.
    const qint64 before = QDateTime::currentMSecsSinceEpoch();
    const GraphicObject object;
    const qint64 after = QDateTime::currentMSecsSinceEpoch();
    // Leaves the fixed sequence, so that objects made by later tests do not draw the same factors
    // on every run.
    std::srand(unsigned(after));

    // The factor times the millisecond clock at some instant of the
    // construction; a clock in seconds would match none of them.
    bool matched = false;
    // Tries each millisecond of the interval, ends included, and stops at the first match. The
    // product is formed unsigned because signed overflow is undefined in C++; the cast back gives
    // the signed text.
    for (qint64 now = before; now <= after && !matched; ++now)
        matched = object.gid() == QString::number(qint64(quint64(random) * quint64(now)));
    QVERIFY2(matched, qPrintable(object.gid()));
}

void tst_GraphicObject::gidsDifferWithinOneMillisecond()
{
    // A burst of objects shares few milliseconds; the random factor alone
    // must tell them apart, the copies included.
    QSet<QString> gids;
    // Only the keys are used, to count how many different milliseconds the copies were made in.
    QMultiHash<qint64, QString> byMillisecond;
    const int count = 500;
    GraphicItem original;
    for (int i = 0; i < count; ++i) {
        // The copy dies at the end of each round, so its gid has to be stored before that.
        GraphicItem copy(&original);
        byMillisecond.insert(copy.timestamp(), copy.gid());
        gids.insert(copy.gid());
    }
    QCOMPARE(gids.size(), count);
    // Fewer milliseconds than copies means that at least two copies shared one. Without this the
    // check above could pass on the clock alone.
    QVERIFY(byMillisecond.uniqueKeys().size() < count);
}

void tst_GraphicObject::randomFactorSeededPerProcess()
{
    // Without a seed every process draws the same first factor, so two
    // clients starting together mint the same gids.
    auto firstRand = [] {
        // Runs this same executable with the switch, so a real new process goes through its own
        // start-up and seeding.
        QProcess child;
        child.start(QCoreApplication::applicationFilePath(), {QString::fromLatin1(FirstRandSwitch)});
        // A child that fails to start, runs over a minute or exits with an error gives an empty
        // result, which the checks below report as a failure.
        if (!child.waitForFinished(60000) || child.exitCode() != 0)
            return QByteArray();
        return child.readAllStandardOutput().trimmed();
    };
    const QByteArray a = firstRand();
    const QByteArray b = firstRand();
    QVERIFY(!a.isEmpty());
    QVERIFY(!b.isEmpty());
    QVERIFY2(a != b, a.constData());
    QVERIFY(a != "1804289383" && b != "1804289383"); // glibc's unseeded first value
}

void tst_GraphicObject::identity_data()
{
    // The columns describe how the pair is built, and "equal" is the verdict. Rows with a null
    // leave sameGid false, since the test would otherwise reach through a null pointer to set the
    // gid.
    QTest::addColumn<bool>("firstNull");
    QTest::addColumn<bool>("secondNull");
    QTest::addColumn<bool>("sameObject");
    QTest::addColumn<bool>("sameGid");
    QTest::addColumn<bool>("equal");

    QTest::newRow("both null") << true << true << false << false << true;
    QTest::newRow("null and item") << true << false << false << false << false;
    QTest::newRow("item and null") << false << true << false << false << false;
    QTest::newRow("same object") << false << false << true << true << true;
    QTest::newRow("two items, two gids") << false << false << false << false << false;
    QTest::newRow("two items, one gid") << false << false << false << true << true;
}

void tst_GraphicObject::identity()
{
    QFETCH(bool, firstNull);
    QFETCH(bool, secondNull);
    QFETCH(bool, sameObject);
    QFETCH(bool, sameGid);
    QFETCH(bool, equal);

    GraphicItemPtr a = firstNull ? GraphicItemPtr() : GraphicItemPtr(new GraphicItem);
    GraphicItemPtr b;
    // The same object means a second shared pointer to it, not a copy.
    if (!secondNull)
        b = sameObject ? a : GraphicItemPtr(new GraphicItem);
    // Separate objects given one gid are the case that tells comparison by gid from comparison by
    // address.
    if (sameGid && !sameObject)
        b->setGid(a->gid());

    // Asked in both directions, so a null is tried on either side of the operator.
    QCOMPARE(a == b, equal);
    QCOMPARE(b == a, equal);
    QCOMPARE(a != b, !equal);
    // The items themselves can be compared only when neither pointer is null.
    if (a && b) {
        QCOMPARE(*a == *b, equal);
        QCOMPARE(*a != *b, !equal);
    }
}

void tst_GraphicObject::listsFindItemsByGid()
{
    GraphicItemPtr first(new GraphicItem);
    GraphicItemPtr second(new GraphicItem);
    // A third object that carries the second one's gid but is never put in the list.
    GraphicItemPtr twin(new GraphicItem);
    twin->setGid(second->gid());

    QList<GraphicItemPtr> items{first, second};
    // The list finds position 1 through the pointers' operator==, which goes by gid, although it
    // holds a different address.
    QCOMPARE(items.indexOf(twin), 1);
    QVERIFY(items.contains(twin));
    // Removal follows the same rule: asking for the twin takes the second item out and leaves the
    // first.
    QCOMPARE(items.removeAll(twin), 1);
    QVERIFY(items == QList<GraphicItemPtr>{first});
    // A null pointer equals no item, so looking for one in a list of real items finds nothing.
    QCOMPARE(items.indexOf(GraphicItemPtr()), -1);
}

void tst_GraphicObject::copyTakesStateButNotIdentity()
{
    FakeScene scene;
    GraphicItem parent;
    KindItem original(GraphicItem::Rectangle, &parent);
    // The values set from here on differ from the defaults, so a field that the copy constructor
    // forgot would show up as its default.
    original.setEnabled(false);
    original.setBoundary(QRectF(10, 20, 30, 40));
    original.setZ(3);
    original.setOpacity(0.25);
    original.setScale(2);
    original.setRotation(45);
    original.setTransformOriginPoint(QPointF(1, 1));
    original.setVisible(false);
    original.setTransform(QTransform::fromTranslate(5, 5));
    // So far in the past that a timestamp carried over could not fall between the two clock
    // readings below.
    original.setTimestamp(5);
    original.setUserId(42);
    original.setCursorShape(Qt::PointingHandCursor);
    original.setSelected(true);
    original.setMoveable(false);
    original.setSelectable(false);
    original.setFocusable(false);
    original.setActiveFocus(true);
    original.setIsEditMode(true);
    original.setHoverEnabled(true);
    original.setHovered(true);
    original.setCache(true);

    // Brackets the copying, because the copy takes the current time and not the original's.
    const qint64 before = QDateTime::currentMSecsSinceEpoch();
    GraphicItem copy(&original);
    const qint64 after = QDateTime::currentMSecsSinceEpoch();

    QVERIFY(copy.gid() != original.gid());
    QVERIFY(copy.timestamp() >= before && copy.timestamp() <= after);
    QCOMPARE(copy.userId(), qint64(0));
    // The copy joins the same parent, which then owns it too. It is declared later than the parent
    // and so is destroyed first.
    QCOMPARE(copy.parent(), &parent);
    QCOMPARE(copy.parentItem(), &parent);
    // The original was made without a scene, so this only compares absent scenes; the check at the
    // end uses a real one.
    QCOMPARE(copy.scene(), original.scene());
    QCOMPARE(copy.controller(), nullptr);

    QCOMPARE(copy.enabled(), false);
    QCOMPARE(copy.x(), 10.0);
    QCOMPARE(copy.y(), 20.0);
    QCOMPARE(copy.z(), 3);
    QCOMPARE(copy.opacity(), 0.25);
    QCOMPARE(copy.scale(), 2.0);
    QCOMPARE(copy.rotation(), 45.0);
    QCOMPARE(copy.transformOriginPoint(), QPointF(1, 1));
    QCOMPARE(copy.visible(), false);
    QCOMPARE(copy.transform(), QTransform::fromTranslate(5, 5));
    // The type is carried over as a value: this copy is a plain GraphicItem and still reports
    // Rectangle.
    QCOMPARE(copy.type(), int(GraphicItem::Rectangle));
    QCOMPARE(copy.cursorShape(), Qt::PointingHandCursor);
    QCOMPARE(copy.boundary(), QRectF(10, 20, 30, 40));
    QCOMPARE(copy.width(), 30.0);
    QCOMPARE(copy.height(), 40.0);
    QCOMPARE(copy.selected(), true);
    QCOMPARE(copy.moveable(), false);
    QCOMPARE(copy.selectable(), false);
    QCOMPARE(copy.focusable(), false);
    QCOMPARE(copy.activeFocus(), true);
    QCOMPARE(copy.isEditMode(), true);
    QCOMPARE(copy.hoverEnabled(), true);
    QCOMPARE(copy.hovered(), true);
    QCOMPARE(copy.cache(), true);
    // Ownership belongs to each object and has to be set again for the copy.
    QCOMPARE(QJSEngine::objectOwnership(&copy), QJSEngine::CppOwnership);

    GraphicItem withScene(&scene);
    GraphicItem sceneCopy(&withScene);
    QCOMPARE(sceneCopy.scene(), &scene);
}

void tst_GraphicObject::copyOfNullBehavesAsNew()
{
    // The cast selects the constructor that copies an item; a bare nullptr could just as well
    // stand for a scene.
    GraphicItem copy(static_cast<GraphicItem*>(nullptr));
    QVERIFY(!copy.gid().isEmpty());
    QCOMPARE(copy.parent(), nullptr);
    QCOMPARE(copy.opacity(), 1.0);
    // Copying stamps the time even when there is no source, unlike plain construction, which
    // leaves the timestamp at 0.
    QVERIFY(copy.timestamp() > 0);
}

void tst_GraphicObject::mapToSceneAddsAncestorPositions()
{
    GraphicItem root;
    root.setBoundary(QRectF(100, 200, 10, 10));
    GraphicItem middle(nullptr, &root);
    middle.setBoundary(QRectF(10, 20, 10, 10));
    GraphicItem leaf(nullptr, &middle);
    // Large numbers, so that adding the leaf's own position by mistake could not be overlooked.
    leaf.setBoundary(QRectF(1000, 1000, 1, 1));

    // Without a parent there is nothing to add, and the point comes back as it was.
    QCOMPARE(root.mapToScene(QPointF(1, 2)), QPointF(1, 2));
    QCOMPARE(middle.mapToScene(QPointF(1, 2)), QPointF(101, 202));
    // The item's own position is not added.
    QCOMPARE(leaf.mapToScene(QPointF(1, 2)), QPointF(111, 222));
}

void tst_GraphicObject::parentItemGoneLeavesNoDanglingPointer()
{
    // Lives on the stack and outlives the parent below, so setting the property must not make it a
    // QObject child: the parent's destructor would delete it.
    GraphicItem child;
    {
        GraphicItem parent;
        parent.setBoundary(QRectF(5, 5, 1, 1));
        // Unlike the constructor argument used elsewhere, this goes through the property, as QML
        // would.
        QVERIFY(child.setProperty("parentItem", QVariant::fromValue(&parent)));
        QCOMPARE(child.mapToScene(QPointF()), QPointF(5, 5));
    }
    // The link clears itself when the parent is destroyed, so the mapping below finds no ancestor
    // and adds nothing.
    QCOMPARE(child.parentItem(), nullptr);
    QCOMPARE(child.mapToScene(QPointF(1, 1)), QPointF(1, 1));
}

void tst_GraphicObject::plainItemDoesNothing()
{
    // What QML gets when it creates a GraphicItem: no scene, no drawing.
    GraphicItem item;
    // Reaches around or overlaps everything asked about below, so the negative answers do not come
    // from the geometry.
    item.setBoundary(QRectF(0, 0, 50, 50));

    QImage image(20, 20, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    item.paint(&painter, QRectF());
    painter.end();
    QCOMPARE(image.pixel(10, 10), qRgba(0, 0, 0, 0));

    QVERIFY(item.serialize().isEmpty());
    // The base class returns null, so whoever calls copy() through a GraphicItem pointer has to
    // expect that.
    QCOMPARE(item.copy(), nullptr);
    QVERIFY(!item.contains(QPointF(10, 10), Qt::IntersectsItemBoundingRect));
    QVERIFY(!item.contains(QRectF(0, 0, 100, 100), Qt::IntersectsItemShape));
    QPainterPath all;
    all.addRect(0, 0, 100, 100);
    QVERIFY(!item.contains(all, Qt::IntersectsItemShape));
    QVERIFY(item.shape().isEmpty());
    GraphicItem other;
    // The addresses are compared, not the contents: shape() returns a reference, and the two items
    // share a single empty path.
    QCOMPARE(&item.shape(), &other.shape());
}

int main(int argc, char* argv[])
{
    // Child mode of randomFactorSeededPerProcess: the first factor this
    // process would draw for a gid, after the library has seeded itself.
    if (argc > 1 && std::strcmp(argv[1], FirstRandSwitch) == 0) {
        // Nothing may draw a number before this, and nothing in this branch calls the library, so
        // the seeding has to happen before main() starts. The parent process reads the number from
        // standard output.
        std::printf("%d\n", std::rand());
        return 0;
    }
    // Created only after the switch has been handled, which is why QTEST_MAIN is not used here:
    // the child needs no application object.
    QGuiApplication app(argc, argv);
    tst_GraphicObject test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_graphicobject.moc"
