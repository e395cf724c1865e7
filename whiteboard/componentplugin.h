#pragma once

#include "whiteboard_export.h"

#include <QQmlExtensionPlugin>

// The plugin object of the QML module "com.parlo.whiteboard" 1.0.
//
// The types are registered by one idempotent function, reached from both
// doors into the module: the module's registration function, which Qt runs
// when the library is already loaded (a host or test linking it; the
// qmldir's plugin is optional, so the engine then loads nothing), and
// registerTypes, which the engine calls when it loads the plugin itself.
class WHITEBOARD_EXPORT ComponentPlugin : public QQmlExtensionPlugin
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QQmlExtensionInterface_iid)

public:
    explicit ComponentPlugin(QObject* parent = nullptr);

    void initializeEngine(QQmlEngine* engine, const char* uri) override;
    void registerTypes(const char* uri) override;

    // WhiteboardView, GraphicScene, GraphicItem, ThumbnailImage, the
    // GraphicPalette singleton and the uncreatable GraphicDefine, version
    // 1.0, once per URI however often it is called.
    static void registerWhiteboardTypes(const char* uri);
};

// The module's registration function: the module and its types.
WHITEBOARD_EXPORT void qml_register_types_com_parlo_whiteboard();
