// The QML module "com.parlo.whiteboard" 1.0 as a QML engine sees it through
// the build tree's import path. Built twice: once linking the library (the
// module is registered before any import) and once without it (the engine
// loads the plugin itself).
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPluginLoader>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickPaintedItem>
#include <QTest>

#include <algorithm>
#include <memory>

#ifdef WHITEBOARD_LINKED
#include "componentplugin.h"

extern "C" QObject* qt_plugin_instance();
#endif

namespace {

constexpr char Import[] = "import QtQuick\nimport com.parlo.whiteboard 1.0\n";

struct Engine
{
    Engine() { engine.addImportPath(QStringLiteral(PARLO_QML_IMPORT_PATH)); }

    // The object made from a QML snippet, or null with the errors in the
    // component.
    std::unique_ptr<QObject> create(const QByteArray& body)
    {
        component = std::make_unique<QQmlComponent>(&engine);
        component->setData(QByteArray(Import) + body, QUrl(QStringLiteral("qrc:/test.qml")));
        return std::unique_ptr<QObject>(component->create());
    }
    QQmlEngine engine;
    std::unique_ptr<QQmlComponent> component;
};

std::unique_ptr<QObject> thumbnailElement(Engine& engine, const QSize& size)
{
    return engine.create(
        QStringLiteral("ThumbnailImage { width: %1; height: %2 }").arg(size.width()).arg(size.height()).toUtf8());
}

QImage painted(QObject* element)
{
    auto* item = qobject_cast<QQuickPaintedItem*>(element);
    QImage canvas(QSize(int(item->width()), int(item->height())), QImage::Format_ARGB32_Premultiplied);
    canvas.fill(Qt::transparent);
    QPainter painter(&canvas);
    item->paint(&painter);
    return canvas;
}

} // namespace

class TestWhiteboardModule : public QObject
{
    Q_OBJECT

private slots:
    void arrowBeforeAnyImport();
    void allNamesExist();
    void graphicDefineIsUncreatable();
    void paletteIsTheProcessPalette();
    void boardIdFromJavaScript();
    void sceneMadeInQmlIsSafe();
    void thumbnailStretchesItsImage();
    void thumbnailKeepsThinStrokes_data();
    void thumbnailKeepsThinStrokes();
    void thumbnailFollowsNewPictures_data();
    void thumbnailFollowsNewPictures();
    void onePluginObject();
};

void TestWhiteboardModule::arrowBeforeAnyImport()
{
#ifdef WHITEBOARD_LINKED
    QVERIFY(QFile::exists(QStringLiteral(":/arrow.svg")));
    QVERIFY(QFile::exists(QStringLiteral(":/com/parlo/whiteboard/qmldir")));
#else
    QSKIP("the library is loaded by the first import");
#endif
}

void TestWhiteboardModule::allNamesExist()
{
    Engine engine;
    const std::unique_ptr<QObject> object = engine.create(R"(
        Item {
            property var view: WhiteboardView { width: 10; height: 10 }
            property var scene: GraphicScene {}
            // Named only: a bare item has no use in QML.
            property GraphicItem item: null
            property var thumbnail: ThumbnailImage {}
            property int strokeWidth: GraphicPalette.strokeWidth
            property int eraser: GraphicDefine.Eraser
            property int custom: GraphicDefine.GCP_Custom
            property bool viewHasScene: view.scene !== null
        })");
    QVERIFY2(object, qPrintable(engine.component->errorString()));
    for (const char* name : {"view", "scene", "thumbnail"})
        QVERIFY2(object->property(name).value<QObject*>(), name);
    QCOMPARE(object->property("strokeWidth").toInt(), 1);
    QCOMPARE(object->property("eraser").toInt(), 10);
    QCOMPARE(object->property("custom").toInt(), 256);
    QVERIFY(object->property("viewHasScene").toBool());
    QCOMPARE(object->property("view").value<QObject*>()->metaObject()->className(), "WhiteboardView");
    QCOMPARE(object->property("thumbnail").value<QObject*>()->metaObject()->className(), "ThumbnailImage");
}

void TestWhiteboardModule::graphicDefineIsUncreatable()
{
    Engine engine;
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral(".*")));
    const std::unique_ptr<QObject> object = engine.create("GraphicDefine {}");
    QVERIFY(!object);
    QVERIFY(engine.component->isError());
    QVERIFY2(engine.component->errorString().contains(QStringLiteral("GraphicDefine")),
             qPrintable(engine.component->errorString()));
}

void TestWhiteboardModule::paletteIsTheProcessPalette()
{
    // Two engines share one palette: what one QML sets, the other reads.
    Engine first;
    Engine second;
    const std::unique_ptr<QObject> setter =
        first.create("Item { Component.onCompleted: GraphicPalette.strokeWidth = 6 }");
    QVERIFY2(setter, qPrintable(first.component->errorString()));
    const std::unique_ptr<QObject> reader = second.create("Item { property int seen: GraphicPalette.strokeWidth }");
    QVERIFY2(reader, qPrintable(second.component->errorString()));
    QCOMPARE(reader->property("seen").toInt(), 6);
    const std::unique_ptr<QObject> reset =
        first.create("Item { Component.onCompleted: GraphicPalette.strokeWidth = 1 }");
    QVERIFY(reset);
}

void TestWhiteboardModule::boardIdFromJavaScript()
{
    // `id:` in a declaration names the QML object; the board's identifier
    // is set on the object instead.
    Engine engine;
    const std::unique_ptr<QObject> object = engine.create(R"(
        WhiteboardView {
            id: board
            Component.onCompleted: board.id = "board-7"
        })");
    QVERIFY2(object, qPrintable(engine.component->errorString()));
    QCOMPARE(object->property("id").toString(), QStringLiteral("board-7"));
}

void TestWhiteboardModule::sceneMadeInQmlIsSafe()
{
    // A scene without a view has no board size and no frames; everything
    // QML can reach on it must still work.
    Engine engine;
    const std::unique_ptr<QObject> object = engine.create(R"(
        GraphicScene {
            id: scene
            property bool done: false
            Component.onCompleted: {
                scene.update()
                scene.update(Qt.rect(0, 0, 100, 100))
                scene.updateViewport(Qt.point(10, 10))
                scene.move(5, 5)
                scene.move(Qt.point(3, 4))
                scene.moveTo(1, 1)
                scene.scale = 2
                scene.viewport = Qt.rect(0.1, 0.1, 0.5, 0.5)
                scene.sceneSize = Qt.size(200, 100)
                scene.devicePixelRatio = 2
                scene.backgroundColor = "red"
                scene.thumbnailImage()
                scene.thumbnailImage(true)
                done = true
            }
        })");
    QVERIFY2(object, qPrintable(engine.component->errorString()));
    QVERIFY(object->property("done").toBool());
    QCoreApplication::processEvents();
}

void TestWhiteboardModule::thumbnailStretchesItsImage()
{
    Engine engine;
    const std::unique_ptr<QObject> object = engine.create("ThumbnailImage { width: 240; height: 80 }");
    QVERIFY2(object, qPrintable(engine.component->errorString()));
    auto* item = qobject_cast<QQuickPaintedItem*>(object.get());
    QVERIFY(item);

    QImage canvas(240, 80, QImage::Format_ARGB32);
    canvas.fill(Qt::transparent);
    {
        // Nothing given: nothing painted.
        QPainter painter(&canvas);
        item->paint(&painter);
    }
    QCOMPARE(canvas.pixel(120, 40), qRgba(0, 0, 0, 0));

    // A 120 x 90 thumbnail, left half red, right half blue.
    auto thumbnail = std::make_unique<QImage>(120, 90, QImage::Format_ARGB32);
    thumbnail->fill(Qt::blue);
    QPainter(thumbnail.get()).fillRect(0, 0, 60, 90, Qt::red);
    QVERIFY(QMetaObject::invokeMethod(item, "updateImage", Q_ARG(QImage*, thumbnail.get())));
    // The element keeps its own picture: the scene's may go first.
    thumbnail.reset();
    {
        QPainter painter(&canvas);
        item->paint(&painter);
    }
    QCOMPARE(QColor(canvas.pixel(2, 2)), QColor(Qt::red));
    QCOMPARE(QColor(canvas.pixel(117, 77)), QColor(Qt::red));
    QCOMPARE(QColor(canvas.pixel(123, 2)), QColor(Qt::blue));
    QCOMPARE(QColor(canvas.pixel(237, 77)), QColor(Qt::blue));
}

void TestWhiteboardModule::thumbnailKeepsThinStrokes_data()
{
    QTest::addColumn<QSize>("shown");
    // The board window shows the 1080 x 720 thumbnail about this small.
    QTest::newRow("a sixth") << QSize(180, 120);
    QTest::newRow("a fifth") << QSize(216, 144);
    QTest::newRow("under a quarter") << QSize(240, 160);
}

// Strokes one board unit wide, on a thumbnail of the whole board shown
// several times smaller: all along each stroke, a shown pixel keeps about
// half its strength or more, as much as the board's own pixels have (a
// smooth draw leaves gaps, an average keeps a tenth).
void TestWhiteboardModule::thumbnailKeepsThinStrokes()
{
    QFETCH(QSize, shown);
    Engine engine;
    const std::unique_ptr<QObject> object = engine.create(
        QStringLiteral("ThumbnailImage { width: %1; height: %2 }").arg(shown.width()).arg(shown.height()).toUtf8());
    QVERIFY2(object, qPrintable(engine.component->errorString()));
    auto* item = qobject_cast<QQuickPaintedItem*>(object.get());
    QVERIFY(item);

    // As the render worker paints the board: each stroke a pen of 1 on
    // whole units, so that it falls half on each of two pixel rows.
    const QSize board(1080, 720);
    QImage thumbnail(board, QImage::Format_ARGB32_Premultiplied);
    thumbnail.fill(Qt::transparent);
    QPainterPath strokes;
    strokes.addRect(QRectF(100, 100, 400, 300));
    strokes.addEllipse(QPointF(760, 300), 150, 150);
    strokes.moveTo(100, 600);
    strokes.lineTo(1000, 640);
    // An arrow head.
    strokes.moveTo(1000, 640);
    strokes.lineTo(985, 628);
    {
        QPainter painter(&thumbnail);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(Qt::red, 1));
        painter.drawPath(strokes);
    }
    QVERIFY(QMetaObject::invokeMethod(item, "updateImage", Q_ARG(QImage*, &thumbnail)));
    QImage canvas(shown, QImage::Format_ARGB32_Premultiplied);
    canvas.fill(Qt::transparent);
    {
        QPainter painter(&canvas);
        item->paint(&painter);
    }

    const double sx = double(shown.width()) / board.width();
    const double sy = double(shown.height()) / board.height();
    int weakest = 255;
    QPointF where;
    for (const QPolygonF& outline : strokes.toSubpathPolygons()) {
        for (int i = 1; i < outline.size(); ++i) {
            const QLineF segment(outline.at(i - 1), outline.at(i));
            for (double t = 0; t <= 1; t += 1.0 / std::max(1.0, segment.length())) {
                const QPointF p = segment.pointAt(t);
                // A stroke across the edge between two shown pixels may
                // show in either: the pixels within a board unit count.
                int alpha = 0;
                for (const QPointF& corner : {QPointF(-1, -1), QPointF(1, -1), QPointF(-1, 1), QPointF(1, 1)}) {
                    const QPoint pixel(int((p.x() + corner.x()) * sx), int((p.y() + corner.y()) * sy));
                    if (canvas.rect().contains(pixel))
                        alpha = std::max(alpha, qAlpha(canvas.pixel(pixel)));
                }
                if (alpha < weakest) {
                    weakest = alpha;
                    where = p;
                }
            }
        }
    }
    QVERIFY2(weakest >= 120, qPrintable(QStringLiteral("the stroke at %1, %2 shows with alpha %3")
                                            .arg(where.x())
                                            .arg(where.y())
                                            .arg(weakest)));
    // Still red, where nothing else is.
    const QColor side = QColor::fromRgba(canvas.pixel(int(100 * sx), int(250 * sy)));
    QVERIFY2(side.red() > 3 * side.green() && side.red() > 3 * side.blue(), qPrintable(side.name(QColor::HexArgb)));
}

void TestWhiteboardModule::thumbnailFollowsNewPictures_data()
{
    QTest::addColumn<QSize>("picture");
    QTest::addColumn<QSize>("shown");
    QTest::addColumn<QSize>("shownThen");
    // The caller paints over the picture it gave and gives the same again.
    QTest::addColumn<bool>("paintedOver");
    QTest::newRow("shown smaller") << QSize(1080, 720) << QSize(180, 120) << QSize(180, 120) << false;
    QTest::newRow("shown smaller, painted over") << QSize(1080, 720) << QSize(217, 145) << QSize(217, 145) << true;
    QTest::newRow("shown smaller, then resized") << QSize(1080, 720) << QSize(180, 120) << QSize(216, 144) << false;
    QTest::newRow("shown larger") << QSize(120, 90) << QSize(240, 160) << QSize(240, 160) << false;
}

// A second picture of the same size after the first was painted: the
// element shows it as an element given only that picture does.
void TestWhiteboardModule::thumbnailFollowsNewPictures()
{
    QFETCH(QSize, picture);
    QFETCH(QSize, shown);
    QFETCH(QSize, shownThen);
    QFETCH(bool, paintedOver);
    Engine engine;
    const std::unique_ptr<QObject> element = thumbnailElement(engine, shown);
    QVERIFY2(element, qPrintable(engine.component->errorString()));

    QImage first(picture, QImage::Format_ARGB32_Premultiplied);
    first.fill(Qt::transparent);
    {
        QPainter painter(&first);
        painter.setPen(QPen(Qt::red, 2));
        painter.drawRect(QRectF(QPointF(0, 0), QSizeF(picture)).adjusted(5, 5, -5, -5));
    }
    QImage given = first;
    QVERIFY(QMetaObject::invokeMethod(element.get(), "updateImage", Q_ARG(QImage*, &given)));
    const QImage before = painted(element.get());

    QImage second = paintedOver ? given : first.copy();
    {
        // A stroke and a filled blot, as a board changes.
        QPainter painter(&second);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(Qt::blue, 1));
        painter.drawLine(QPointF(picture.width() * 0.2, picture.height() * 0.7),
                         QPointF(picture.width() * 0.9, picture.height() * 0.75));
        painter.setBrush(Qt::darkGreen);
        painter.drawEllipse(QPointF(picture.width() * 0.4, picture.height() * 0.4), picture.width() / 10.0,
                            picture.height() / 10.0);
    }
    if (paintedOver)
        given = second;
    element->setProperty("width", shownThen.width());
    element->setProperty("height", shownThen.height());
    QVERIFY(QMetaObject::invokeMethod(element.get(), "updateImage",
                                      Q_ARG(QImage*, paintedOver ? &given : &second)));
    const QImage after = painted(element.get());

    const std::unique_ptr<QObject> fresh = thumbnailElement(engine, shownThen);
    QVERIFY(QMetaObject::invokeMethod(fresh.get(), "updateImage", Q_ARG(QImage*, &second)));
    QCOMPARE(after, painted(fresh.get()));
    if (shown == shownThen)
        QVERIFY(after != before);
}

void TestWhiteboardModule::onePluginObject()
{
#ifdef WHITEBOARD_LINKED
    QObject* first = qt_plugin_instance();
    QVERIFY(qobject_cast<ComponentPlugin*>(first));
    QCOMPARE(qt_plugin_instance(), first);
#else
    QPluginLoader loader(QStringLiteral(PARLO_QML_IMPORT_PATH "/com/parlo/whiteboard/libwhiteboardplugin.so"));
    QObject* first = loader.instance();
    QVERIFY2(first, qPrintable(loader.errorString()));
    QCOMPARE(first->metaObject()->className(), "ComponentPlugin");
    QCOMPARE(loader.metaData().value(QStringLiteral("className")).toString(), QStringLiteral("ComponentPlugin"));
    QCOMPARE(QPluginLoader(loader.fileName()).instance(), first);
#endif
}

QTEST_MAIN(TestWhiteboardModule)
#include "tst_whiteboardmodule.moc"
