#pragma once

// What the build's type description of the module "com.parlo.whiteboard"
// (whiteboard.qmltypes, read by QML tooling) says about its six types.
// These declarations only describe: ComponentPlugin registers the types.
#include "graphicdefine.h"
#include "graphicitem.h"
#include "graphicpalette.h"
#include "graphicscene.h"
#include "thumbnailimage.h"
#include "whiteboardview.h"

#include <QtQml/qqmlregistration.h>

namespace whiteboard::qmltypes {

struct WhiteboardViewDescription
{
    Q_GADGET
    QML_FOREIGN(WhiteboardView)
    QML_NAMED_ELEMENT(WhiteboardView)
};

struct GraphicSceneDescription
{
    Q_GADGET
    QML_FOREIGN(whiteboard::GraphicScene)
    QML_NAMED_ELEMENT(GraphicScene)
};

struct GraphicItemDescription
{
    Q_GADGET
    QML_FOREIGN(whiteboard::GraphicItem)
    QML_NAMED_ELEMENT(GraphicItem)
};

struct ThumbnailImageDescription
{
    Q_GADGET
    QML_FOREIGN(ThumbnailImage)
    QML_NAMED_ELEMENT(ThumbnailImage)
};

struct GraphicPaletteDescription
{
    Q_GADGET
    QML_FOREIGN(whiteboard::GraphicPalette)
    QML_NAMED_ELEMENT(GraphicPalette)
    QML_SINGLETON
};

namespace GraphicDefineDescription {
Q_NAMESPACE
QML_FOREIGN_NAMESPACE(GraphicDefine)
QML_NAMED_ELEMENT(GraphicDefine)
QML_UNCREATABLE("GraphicDefine")
} // namespace GraphicDefineDescription

} // namespace whiteboard::qmltypes
