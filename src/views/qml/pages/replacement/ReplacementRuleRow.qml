import QtQuick
import QtQuick.Controls.Basic
import Quillory.Views

// One rule of the list: its trigger in a chip, an arrow, the start of its replacement, and the
// edit and delete buttons, which show themselves fully while the pointer is over the row. The
// row only reports the clicks.
Item {
    id: row

    property string trigger
    property string preview
    readonly property bool isHovered: hover.hovered

    signal editClicked()
    signal deleteClicked()

    readonly property color hoverFill: SettingsControlColors.tileFill(Appearance.isDark, 1)

    width: parent ? parent.width : implicitWidth
    implicitHeight: Math.max(chip.height, buttons.height) + 20

    HoverHandler { id: hover }

    Rectangle {
        objectName: "rowBackground"
        anchors.fill: parent
        radius: 4
        color: row.isHovered ? row.hoverFill : "transparent"

        Behavior on color { ColorAnimation { duration: 100; easing.type: Easing.InOutQuad } }
    }

    Rectangle {
        id: chip

        x: 4
        anchors.verticalCenter: parent.verticalCenter
        width: Math.min(chipText.implicitWidth + 20, row.width * 0.4)
        height: chipText.implicitHeight + 10
        radius: 6
        color: row.hoverFill

        Text {
            id: chipText

            objectName: "triggerText"
            x: 10
            width: parent.width - 20
            anchors.verticalCenter: parent.verticalCenter
            text: row.trigger
            textFormat: Text.PlainText
            elide: Text.ElideRight
            maximumLineCount: 1
            color: Appearance.labelColor
            font.family: Fonts.family
            font.pixelSize: 13
        }
    }
    Icon {
        id: arrow

        x: chip.x + chip.width + 12
        anchors.verticalCenter: parent.verticalCenter
        name: "arrow.right"
        size: 12
        color: Appearance.secondaryLabelColor
        opacity: 0.6
    }
    Text {
        objectName: "previewText"
        x: arrow.x + arrow.width + 12
        width: buttons.x - 12 - x
        anchors.verticalCenter: parent.verticalCenter
        text: row.preview
        textFormat: Text.PlainText
        elide: Text.ElideRight
        maximumLineCount: 1
        color: Appearance.secondaryLabelColor
        font.family: Fonts.family
        font.pixelSize: 13
    }

    Row {
        id: buttons

        x: row.width - width - 4
        anchors.verticalCenter: parent.verticalCenter
        spacing: 8
        opacity: row.isHovered ? 1.0 : 0.5

        AbstractButton {
            id: editButton

            objectName: "editButton"
            focusPolicy: Qt.NoFocus
            hoverEnabled: true
            padding: 2
            implicitWidth: implicitContentWidth + 4
            implicitHeight: implicitContentHeight + 4
            onClicked: row.editClicked()
            ToolTip.visible: hovered
            ToolTip.text: "編集"
            ToolTip.delay: 500

            contentItem: Icon {
                name: "pencil"
                size: 13
                color: row.isHovered ? SettingsColors.primary : Appearance.secondaryLabelColor
            }
        }
        AbstractButton {
            id: deleteButton

            objectName: "deleteButton"
            focusPolicy: Qt.NoFocus
            hoverEnabled: true
            padding: 2
            implicitWidth: implicitContentWidth + 4
            implicitHeight: implicitContentHeight + 4
            onClicked: row.deleteClicked()
            ToolTip.visible: hovered
            ToolTip.text: "削除"
            ToolTip.delay: 500

            contentItem: Icon {
                name: "trash"
                size: 13
                color: row.isHovered ? Appearance.systemRed : Appearance.secondaryLabelColor
            }
        }
    }
}
