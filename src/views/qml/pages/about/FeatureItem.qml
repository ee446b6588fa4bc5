import QtQuick
import Quillory.Views

// One tile of the feature grid: a symbol, the title over a short description.
Rectangle {
    id: item

    property string icon
    property string title
    property string description

    implicitHeight: texts.implicitHeight + 20
    radius: 10
    color: SettingsControlColors.tileFill(Appearance.isDark, 0.3)

    Item {
        id: iconBox

        x: 12
        anchors.verticalCenter: parent.verticalCenter
        width: 24
        height: 24

        Icon {
            anchors.centerIn: parent
            name: item.icon
            size: 16
            color: SettingsColors.primary
        }
    }
    Column {
        id: texts

        anchors.verticalCenter: parent.verticalCenter
        x: iconBox.x + iconBox.width + 10
        width: item.width - x - 12
        spacing: 2

        Text {
            width: parent.width
            text: item.title
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: Appearance.labelColor
            font.family: Fonts.family
            font.pixelSize: 13
            font.weight: Font.Medium
        }
        Text {
            width: parent.width
            text: item.description
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: Appearance.secondaryLabelColor
            font.family: Fonts.family
            font.pixelSize: 11
        }
    }
}
