// A host's board as QML tooling reads it: the module's elements with the
// properties they take from QtQuick's items.
import QtQuick
import com.parlo.whiteboard 1.0

Item {
    width: 800
    height: 500

    WhiteboardView {
        id: board
        anchors.fill: parent
        anchors.margins: 4
        focus: true
        toolType: GraphicDefine.Segment
        textInputer: input
        onCanUndoChanged: undoThumbnail.visible = board.canUndo

        TextInput {
            id: input
            visible: false
        }
    }

    ThumbnailImage {
        id: undoThumbnail
        anchors.right: parent.right
        width: 120
        height: 90
        opacity: GraphicPalette.opacity
    }
}
