// Two participants' boards side by side. The demo host relays what each
// board sends to the other, as the messaging client carries it over the
// network; each board has its own tools, colours, undo, redo and export,
// and shows its two thumbnails.
import QtQuick
import com.parlo.whiteboard 1.0

Rectangle {
    id: root
    width: 1360
    height: 750
    color: "#e9edf2"

    // Where the export buttons write; set by the host.
    property string exportFolder: ""

    component ToolButton: Rectangle {
        id: button
        property string label
        property bool checked: false
        property bool enabled: true
        signal clicked()
        width: Math.max(34, caption.implicitWidth + 14)
        height: 28
        radius: 5
        color: checked ? "#2a6fdb" : (area.pressed ? "#d0d7e2" : "#ffffff")
        border.color: "#b8c2d0"
        opacity: enabled ? 1 : 0.45
        Text {
            id: caption
            anchors.centerIn: parent
            text: button.label
            color: button.checked ? "white" : "#1d2633"
            font.pixelSize: 13
        }
        MouseArea {
            id: area
            anchors.fill: parent
            enabled: button.enabled
            onClicked: button.clicked()
        }
    }

    component Swatch: Rectangle {
        property color swatch
        width: 24
        height: 24
        radius: 12
        color: swatch
        border.width: GraphicPalette.strokeColor === swatch ? 3 : 1
        border.color: GraphicPalette.strokeColor === swatch ? "#2a6fdb" : "#8892a0"
        MouseArea {
            anchors.fill: parent
            onClicked: GraphicPalette.strokeColor = parent.swatch
        }
    }

    component BoardPane: Column {
        id: pane
        property alias board: board
        property string who
        property int tool: GraphicDefine.Pen
        spacing: 8

        Text {
            text: pane.who
            font.pixelSize: 16
            font.bold: true
            color: "#1d2633"
        }

        Row {
            spacing: 4
            Repeater {
                model: [
                    { label: "Select", tool: GraphicDefine.Selector },
                    { label: "Pen", tool: GraphicDefine.Pen },
                    { label: "Line", tool: GraphicDefine.Line },
                    { label: "Arrow", tool: GraphicDefine.ArrowLine },
                    { label: "Polyline", tool: GraphicDefine.Segment },
                    { label: "Rect", tool: GraphicDefine.Rectangle },
                    { label: "Ellipse", tool: GraphicDefine.Ellipse },
                    { label: "Text", tool: GraphicDefine.Text },
                    { label: "Eraser", tool: GraphicDefine.Eraser }
                ]
                ToolButton {
                    label: modelData.label
                    checked: board.toolType === modelData.tool
                    onClicked: board.toolType = modelData.tool
                }
            }
            Item { width: 8; height: 1 }
            ToolButton {
                label: "Undo"
                enabled: board.canUndo
                onClicked: board.scene.undo()
            }
            ToolButton {
                label: "Redo"
                enabled: board.canRedo
                onClicked: board.scene.redo()
            }
            ToolButton {
                label: "Export"
                onClicked: {
                    const file = root.exportFolder + "/whiteboard-" + board.userName + ".png"
                    console.log(board.exportScene(file) ? "exported " + file : "nothing to export yet")
                }
            }
        }

        Rectangle {
            width: 656
            height: 440
            color: "#b2b2b2"
            border.color: "#8892a0"
            WhiteboardView {
                id: board
                anchors.fill: parent
                anchors.margins: 1
                toolType: pane.tool
                focus: true
                textInputer: textInput
                TextInput {
                    id: textInput
                    visible: false
                }
            }
        }

        Row {
            spacing: 12
            Column {
                spacing: 2
                Text { text: "thumbnail"; font.pixelSize: 11; color: "#4a5565" }
                Rectangle {
                    width: 240; height: 160; color: "white"; border.color: "#b8c2d0"
                    ThumbnailImage { id: thumbnail; anchors.fill: parent; anchors.margins: 1 }
                }
            }
            Column {
                spacing: 2
                Text { text: "small thumbnail"; font.pixelSize: 11; color: "#4a5565" }
                Rectangle {
                    width: 120; height: 90; color: "white"; border.color: "#b8c2d0"
                    ThumbnailImage { id: smallThumbnail; anchors.fill: parent; anchors.margins: 1 }
                }
            }
        }

        Connections {
            target: board.scene
            function onThumbnailChanged(imageData) { thumbnail.updateImage(imageData) }
            function onSmallThumbnailChanged(imageData) { smallThumbnail.updateImage(imageData) }
        }
    }

    Row {
        x: 12
        y: 10
        spacing: 10
        Text { text: "Colour"; font.pixelSize: 13; anchors.verticalCenter: parent.verticalCenter }
        Repeater {
            model: ["#1d2633", "#d62828", "#2a6fdb", "#2a9d8f", "#f4a261"]
            Swatch { swatch: modelData }
        }
        Text { text: "Width"; font.pixelSize: 13; anchors.verticalCenter: parent.verticalCenter }
        Repeater {
            model: [1, 3, 6]
            ToolButton {
                label: modelData
                checked: GraphicPalette.strokeWidth === modelData
                onClicked: GraphicPalette.strokeWidth = modelData
            }
        }
    }

    Row {
        x: 12
        y: 48
        spacing: 16
        BoardPane {
            id: left
            objectName: "left"
            who: "Ada (account 1001)"
        }
        BoardPane {
            id: right
            objectName: "right"
            who: "Ben (account 1002)"
        }
    }

    Component.onCompleted: {
        // `id` is a QML keyword: the board's identifier is set on the object.
        left.board.id = "demo-board"
        right.board.id = "demo-board"
        left.board.currentAccountId = 1001
        left.board.userName = "Ada"
        left.board.isOwner = true
        right.board.currentAccountId = 1002
        right.board.userName = "Ben"
        left.board.scene.backgroundColor = "white"
        right.board.scene.backgroundColor = "white"
    }
}
