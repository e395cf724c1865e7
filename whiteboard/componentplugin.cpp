#include "componentplugin.h"

#include "graphicdefine.h"
#include "graphicitem.h"
#include "graphicpalette.h"
#include "graphicscene.h"
#include "thumbnailimage.h"
#include "whiteboardview.h"

#include <QByteArray>
#include <QMutex>
#include <QMutexLocker>
#include <QQmlEngine>
#include <QSet>
#include <QtQml/qqmlmoduleregistration.h>

namespace {

constexpr char ModuleUri[] = "com.parlo.whiteboard";

QObject* paletteSingleton(QQmlEngine*, QJSEngine*)
{
    // The process-wide palette, owned by the library: QML and the scene
    // share one drawing style.
    return whiteboard::GraphicPalette::instance();
}

// Runs when the library is loaded: the engine then finds the module
// registered and skips loading the optional plugin.
const QQmlModuleRegistration moduleRegistration(ModuleUri, qml_register_types_com_parlo_whiteboard);

} // namespace

ComponentPlugin::ComponentPlugin(QObject* parent)
    : QQmlExtensionPlugin(parent)
{
}

void ComponentPlugin::initializeEngine(QQmlEngine* engine, const char* uri)
{
    QQmlExtensionPlugin::initializeEngine(engine, uri);
}

void ComponentPlugin::registerTypes(const char* uri)
{
    registerWhiteboardTypes(uri);
}

void ComponentPlugin::registerWhiteboardTypes(const char* uri)
{
    // Both doors may open for one import; a type registered twice would
    // exist twice.
    static QMutex lock;
    static QSet<QByteArray> registered;
    QMutexLocker locker(&lock);
    if (registered.contains(uri))
        return;
    registered.insert(uri);

    qmlRegisterType<WhiteboardView>(uri, 1, 0, "WhiteboardView");
    qmlRegisterType<whiteboard::GraphicScene>(uri, 1, 0, "GraphicScene");
    qmlRegisterType<whiteboard::GraphicItem>(uri, 1, 0, "GraphicItem");
    qmlRegisterType<ThumbnailImage>(uri, 1, 0, "ThumbnailImage");
    qmlRegisterSingletonType<whiteboard::GraphicPalette>(uri, 1, 0, "GraphicPalette", paletteSingleton);
    qmlRegisterUncreatableMetaObject(GraphicDefine::staticMetaObject, uri, 1, 0, "GraphicDefine",
                                     QStringLiteral("GraphicDefine"));
}

void qml_register_types_com_parlo_whiteboard()
{
    qmlRegisterModule(ModuleUri, 1, 0);
    ComponentPlugin::registerWhiteboardTypes(ModuleUri);
}
