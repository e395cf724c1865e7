/*
 * Supplies the defaults of the scene interface; a scene that does not override holdImage hands out
 * null, which callers must accept.
 */
#include "abstractgraphicscene.h"

namespace whiteboard {

AbstractGraphicScene::AbstractGraphicScene(QObject* parent)
    : QObject(parent)
{
}

AbstractGraphicScene::~AbstractGraphicScene() = default;

std::shared_ptr<const QImage> AbstractGraphicScene::holdImage(const QString&)
{
    return nullptr;
}

} // namespace whiteboard
