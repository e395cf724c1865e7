#pragma once

#include <QString>

namespace whiteboard {
class GraphicScene;
}

// The scene the board window starts with, drawn on each participant's
// board the way that participant would draw it: every item made, styled
// and committed as the board's own tools do, so it moves, resizes and
// undoes like anything drawn by hand.
class BoardScript final
{
public:
    // Ada's shapes, stroke and text, and Ben's stroke and box.
    static void drawAda(whiteboard::GraphicScene* scene);
    static void drawBen(whiteboard::GraphicScene* scene);

    // The text Ada's part writes.
    static QString adaText() { return QStringLiteral("plan for Friday"); }

    static constexpr qint64 Ada = 1001;
    static constexpr qint64 Ben = 1002;
};
