import QtQuick
import Quillory.Views

// One step of the usage guide: its number in a circle, the title over the description, and a
// symbol at the trailing end.
Rectangle {
    id: step

    property int number
    property string title
    property string description
    property string icon

    width: parent ? parent.width : implicitWidth
    implicitHeight: Math.max(32, texts.implicitHeight) + 24
    radius: 10
    color: SettingsControlColors.tileFill(Appearance.isDark, 0.3)

    Rectangle {
        id: badge

        x: 12
        anchors.verticalCenter: parent.verticalCenter
        width: 28
        height: 28
        radius: 14
        color: SettingsColors.primary

        Text {
            anchors.centerIn: parent
            text: step.number
            textFormat: Text.PlainText
            color: "white"
            font.family: Fonts.family
            font.pixelSize: 14
            font.weight: Font.Bold
        }
    }
    Column {
        id: texts

        anchors.verticalCenter: parent.verticalCenter
        x: badge.x + badge.width + 12
        width: step.width - x - 48
        spacing: 3

        Text {
            objectName: "stepTitle"
            width: parent.width
            text: step.title
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: Appearance.labelColor
            font.family: Fonts.family
            font.pixelSize: 14
            font.weight: Font.Medium
        }
        Text {
            width: parent.width
            text: step.description
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: Appearance.secondaryLabelColor
            font.family: Fonts.family
            font.pixelSize: 12
        }
    }
    Icon {
        anchors.right: parent.right
        anchors.rightMargin: 16
        anchors.verticalCenter: parent.verticalCenter
        name: step.icon
        size: 18
        color: SettingsColors.primary
        opacity: 0.6
    }
}
