// Two participants' boards side by side. The demo host relays what each
// board sends to the other, as the messaging client carries it over the
// network; each board has its own tools, zoom, undo, redo and export, and
// shows its two thumbnails. The window's size is shared by the boards.
pragma ComponentBehavior: Bound

import QtQuick
import com.parlo.whiteboard 1.0

Rectangle {
    id: root
    width: 1360
    height: 750
    color: "#e9edf2"

    // Where the export buttons write, and what writes there; set by the host.
    property string exportFolder: ""
    property var exporter: null

    // The board that keys go to, if any.
    function focusedBoard() {
        if (left.board.activeFocus)
            return left.board
        return right.board.activeFocus ? right.board : null
    }

    component ToolButton: Rectangle {
        id: button
        property string label
        property bool checked: false
        property bool enabled: true
        signal clicked()
        width: Math.max(30, caption.implicitWidth + 12)
        height: 26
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
        id: swatch
        property color swatchColor
        width: 24
        height: 24
        radius: 12
        color: swatchColor
        border.width: Qt.colorEqual(GraphicPalette.strokeColor, swatchColor) ? 3 : 1
        border.color: Qt.colorEqual(GraphicPalette.strokeColor, swatchColor) ? "#2a6fdb" : "#8892a0"
        MouseArea {
            anchors.fill: parent
            onClicked: GraphicPalette.strokeColor = swatch.swatchColor
        }
    }

    component BoardPane: Item {
        id: pane
        property alias board: board
        property alias textInput: textInput
        property string who
        property string exportFolder
        property var exporter
        // A text is being typed on one of the boards.
        property bool typing
        // Zoomed to show the whole board; it keeps doing so as the window
        // changes size, until the user zooms or pans.
        property bool fitted: true
        property bool fitting: false
        property size fittedFor

        function fit() {
            const boardSize = board.scene.sceneSize
            if (board.width <= 0 || board.height <= 0 || boardSize.width <= 0 || boardSize.height <= 0)
                return
            const scale = Math.min(board.width / boardSize.width, board.height / boardSize.height)
            fitting = true
            board.scaleSceneToCenter(scale)
            // Centred: the part of the view the board does not fill is shared
            // out on both sides.
            const shownWidth = board.width / (board.scene.scale * boardSize.width)
            const shownHeight = board.height / (board.scene.scale * boardSize.height)
            board.moveSceneTo(Qt.point(0.5 - shownWidth / 2, 0.5 - shownHeight / 2))
            fitting = false
            fittedFor = Qt.size(board.width, board.height)
            fitted = true
        }

        function zoomBy(factor, at) {
            board.scaleScene(board.scene.scale * factor, at)
        }

        // Shortened when the pane is too narrow for it and the buttons.
        Text {
            id: title
            objectName: "title"
            text: pane.who
            font.pixelSize: 16
            font.bold: true
            color: "#1d2633"
            elide: Text.ElideRight
            anchors.left: parent.left
            anchors.right: view.left
            anchors.rightMargin: 8
            anchors.verticalCenter: view.verticalCenter
        }

        Row {
            id: view
            anchors.right: parent.right
            spacing: 4
            ToolButton {
                objectName: "zoomOut"
                label: "\u2212"
                onClicked: pane.zoomBy(1 / 1.25, Qt.point(board.width / 2, board.height / 2))
            }
            // Shows the zoom; a click shows the whole board again.
            ToolButton {
                objectName: "zoomReset"
                label: Math.round(board.scene.scale * 100) + " %"
                onClicked: pane.fit()
            }
            ToolButton {
                objectName: "zoomIn"
                label: "+"
                onClicked: pane.zoomBy(1.25, Qt.point(board.width / 2, board.height / 2))
            }
            Item { width: 6; height: 1 }
            ToolButton {
                objectName: "export"
                label: "Export"
                onClicked: {
                    const file = pane.exportFolder + "/whiteboard-" + board.userName + ".png"
                    const why = pane.exporter.save(board, file)
                    console.warn(why === "" ? "exported " + file : "cannot export " + file + ": " + why)
                }
            }
        }

        Flow {
            id: tools
            anchors.top: view.bottom
            anchors.topMargin: 6
            width: pane.width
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
                    required property var modelData
                    objectName: "tool-" + modelData.label
                    label: modelData.label
                    checked: pane.board.toolType === modelData.tool
                    onClicked: pane.board.toolType = modelData.tool
                }
            }
            Item { width: 6; height: 1 }
            ToolButton {
                objectName: "undo"
                label: "Undo"
                enabled: board.canUndo
                onClicked: board.scene.undo()
            }
            ToolButton {
                objectName: "redo"
                label: "Redo"
                enabled: board.canRedo
                onClicked: board.scene.redo()
            }
        }

        Rectangle {
            id: frame
            anchors.top: tools.bottom
            anchors.topMargin: 8
            anchors.bottom: thumbnails.top
            anchors.bottomMargin: 8
            width: pane.width
            color: "#b2b2b2"
            // Keys go to the board drawn with a blue frame.
            border.color: board.activeFocus ? "#2a6fdb" : "#8892a0"
            border.width: board.activeFocus ? 2 : 1

            WhiteboardView {
                id: board
                anchors.fill: parent
                anchors.margins: 2
                focus: true
                textInputer: textInput
                toolType: GraphicDefine.Pen

                onWidthChanged: if (pane.fitted) refit.restart()
                onHeightChanged: if (pane.fitted) refit.restart()

                // After the board has taken its new size itself.
                Timer {
                    id: refit
                    interval: 0
                    onTriggered: pane.fit()
                }
                // A zoom or a pan at the size it was fitted for is the user's.
                onSceneViewportChanged: {
                    if (!pane.fitting && board.width === pane.fittedFor.width
                            && board.height === pane.fittedFor.height)
                        pane.fitted = false
                }

                WheelHandler {
                    id: wheel
                    acceptedModifiers: Qt.ControlModifier
                    target: null
                    onWheel: event => pane.zoomBy(Math.pow(1.25, event.angleDelta.y / 120), wheel.point.position)
                }

                // Space and the keys go to the board under the pointer, unless
                // a text is being typed.
                HoverHandler {
                    onHoveredChanged: {
                        if (hovered && !board.activeFocus && !pane.typing)
                            board.forceActiveFocus()
                    }
                }
            }

            // The host's text input, in the board's coordinates but outside
            // its focus scope: a click on the board takes the focus from it,
            // which ends the text. It shows only on the part of the view the
            // board covers, as the board cuts its texts at its edges.
            Item {
                id: boardShown
                readonly property rect part: {
                    const shown = board.sceneViewport
                    if (shown.width <= 0 || shown.height <= 0)
                        return Qt.rect(0, 0, board.width, board.height)
                    const left = Math.max(0, -shown.x / shown.width * board.width)
                    const top = Math.max(0, -shown.y / shown.height * board.height)
                    const right = Math.min(board.width, (1 - shown.x) / shown.width * board.width)
                    const bottom = Math.min(board.height, (1 - shown.y) / shown.height * board.height)
                    return Qt.rect(left, top, Math.max(0, right - left), Math.max(0, bottom - top))
                }
                x: board.x + part.x
                y: board.y + part.y
                width: part.width
                height: part.height
                clip: true
                Item {
                    x: -boardShown.part.x
                    y: -boardShown.part.y
                    width: board.width
                    height: board.height
                    TextInput {
                        id: textInput
                        visible: false
                        // The board takes its texts' size from here, in board units.
                        font.pixelSize: 24
                        onAccepted: board.forceActiveFocus()
                        Keys.onEscapePressed: board.forceActiveFocus()
                    }
                }
            }
        }

        Row {
            id: thumbnails
            objectName: "thumbnails"
            anchors.bottom: parent.bottom
            spacing: 12
            // The thumbnails give way first when the window is small, and
            // keep within the pane's width, the small one's label included.
            property real size: Math.floor(Math.min(160, pane.height * 0.2, (pane.width - spacing) / 2.25,
                                                    (pane.width - spacing - smallLabel.implicitWidth) / 1.5))
            Column {
                spacing: 2
                Text { text: "thumbnail"; font.pixelSize: 11; color: "#4a5565" }
                Rectangle {
                    width: thumbnails.size * 1.5; height: thumbnails.size; color: "white"; border.color: "#b8c2d0"
                    ThumbnailImage { id: thumbnail; anchors.fill: parent; anchors.margins: 1 }
                }
            }
            Column {
                spacing: 2
                Text { id: smallLabel; text: "small thumbnail"; font.pixelSize: 11; color: "#4a5565" }
                Rectangle {
                    width: thumbnails.size * 0.75; height: thumbnails.size * 0.5625; color: "white"
                    border.color: "#b8c2d0"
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
        id: styleBar
        x: 12
        y: 10
        spacing: 10
        Text { text: "Colour"; font.pixelSize: 13; anchors.verticalCenter: parent.verticalCenter }
        Repeater {
            model: ["#1d2633", "#d62828", "#2a6fdb", "#2a9d8f", "#f4a261"]
            Swatch {
                required property string modelData
                swatchColor: modelData
            }
        }
        Text { text: "Width"; font.pixelSize: 13; anchors.verticalCenter: parent.verticalCenter }
        Repeater {
            model: [1, 3, 6]
            ToolButton {
                required property int modelData
                label: modelData
                checked: GraphicPalette.strokeWidth === modelData
                onClicked: GraphicPalette.strokeWidth = modelData
            }
        }
        Text {
            anchors.verticalCenter: parent.verticalCenter
            width: root.width - x - 2 * styleBar.x
            elide: Text.ElideRight
            text: "Colour and width are one palette per process: both boards draw with the last picked."
            font.pixelSize: 12
            color: "#4a5565"
        }
    }

    BoardPane {
        id: left
        objectName: "left"
        x: 12
        y: 46
        width: (root.width - 3 * 12) / 2
        height: root.height - y - 10
        who: "Ada (account 1001)"
        exportFolder: root.exportFolder
        exporter: root.exporter
        typing: left.textInput.activeFocus || right.textInput.activeFocus
    }
    BoardPane {
        id: right
        objectName: "right"
        x: left.x + left.width + 12
        y: left.y
        width: left.width
        height: left.height
        who: "Ben (account 1002)"
        exportFolder: root.exportFolder
        exporter: root.exporter
        typing: left.typing
    }

    Shortcut {
        sequences: ["Ctrl+Z"]
        onActivated: {
            const board = root.focusedBoard()
            if (board)
                board.scene.undo()
        }
    }
    Shortcut {
        sequences: ["Ctrl+Shift+Z", "Ctrl+Y"]
        onActivated: {
            const board = root.focusedBoard()
            if (board)
                board.scene.redo()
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
