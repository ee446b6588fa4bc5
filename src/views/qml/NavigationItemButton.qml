import QtQuick
import Quillory.Views

// One sidebar row: the page's symbol and title on a rounded fill that shows selection or hover.
Item {
    id: row

    required property string key
    required property string title
    required property string icon
    property bool isSelected: false
    readonly property bool isHovered: mouse.containsMouse

    signal activated()

    implicitHeight: label.implicitHeight + 14

    Rectangle {
        objectName: "rowFill"
        anchors.fill: parent
        radius: 6
        color: SettingsSidebarViewModel.rowBackground(row.isSelected, row.isHovered, Appearance.isDark)
        Behavior on color {
            enabled: !row.isHovered
            ColorAnimation { duration: 150; easing.type: Easing.InOutQuad }
        }
    }

    Row {
        id: label

        anchors.verticalCenter: parent.verticalCenter
        x: 10
        spacing: 10

        Icon {
            width: 20
            anchors.verticalCenter: parent.verticalCenter
            name: row.icon
            size: 15
            color: row.isSelected ? SettingsColors.primary : Appearance.labelColor
        }
        Text {
            objectName: "rowTitle"
            anchors.verticalCenter: parent.verticalCenter
            text: row.title
            textFormat: Text.PlainText
            color: row.isSelected ? SettingsColors.primary : Appearance.labelColor
            font.family: Fonts.family
            font.pixelSize: 14
            font.weight: row.isSelected ? Font.Medium : Font.Normal
        }
    }

    MouseArea {
        id: mouse
        anchors.fill: parent
        hoverEnabled: true
        onClicked: row.activated()
    }
}
