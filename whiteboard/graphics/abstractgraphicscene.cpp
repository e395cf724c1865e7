#include "abstractgraphicscene.h"

namespace whiteboard {

AbstractGraphicScene::AbstractGraphicScene(QObject* parent)
    : QObject(parent)
{
}

AbstractGraphicScene::~AbstractGraphicScene() = default;

} // namespace whiteboard
