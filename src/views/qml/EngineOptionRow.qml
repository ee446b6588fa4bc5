import QtQuick
import QtQuick.Controls.Basic
import Quillory.Views

// One engine of the engine card: a radio mark, the engine's name over its description. The whole
// row takes the click.
AbstractButton {
    id: row

    property string engine
    property string name
    property string description
    property bool isSelected
    // The engine card's action for this row (`action` is the button's own property).
    property var rowAction: null

    focusPolicy: Qt.NoFocus
    width: parent ? parent.width : implicitWidth
    topPadding: 5
    bottomPadding: 5
    leftPadding: 0
    rightPadding: 0
    implicitHeight: Math.max(20, texts.height) + topPadding + bottomPadding

    onClicked: {
        if (row.rowAction)
            row.rowAction()
    }

    background: Rectangle { color: "transparent" }

    contentItem: Item {
        Item {
            anchors.verticalCenter: parent.verticalCenter
            width: 20
            height: 20

            Rectangle {
                anchors.fill: parent
                radius: 10
                color: "transparent"
                border.width: 2
                border.color: row.isSelected ? SettingsColors.primary : Appearance.separatorColor
            }
            Rectangle {
                objectName: "engineDot"
                anchors.centerIn: parent
                visible: row.isSelected
                width: 12
                height: 12
                radius: 6
                color: SettingsColors.primary
            }
        }

        Column {
            id: texts

            anchors.verticalCenter: parent.verticalCenter
            x: 32
            width: parent.width - x
            spacing: 3

            Text {
                objectName: "engineName"
                width: parent.width
                text: row.name
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                color: Appearance.labelColor
                font.family: Fonts.family
                font.pixelSize: 15
                font.weight: row.isSelected ? Font.Medium : Font.Normal
            }
            Text {
                width: parent.width
                text: row.description
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                color: Appearance.secondaryLabelColor
                font.family: Fonts.family
                font.pixelSize: 13
            }
        }
    }
}
