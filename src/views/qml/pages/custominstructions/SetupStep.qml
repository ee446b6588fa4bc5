import QtQuick
import Quillory.Views

// One numbered step of the setup guide: the badge with the number, then the title, the
// description and the step's own views (the default property), 4 further below.
Item {
    id: step

    property int number
    property string title
    property string description
    default property alias content: extra.data

    width: parent ? parent.width : implicitWidth
    implicitHeight: Math.max(28, texts.height)

    Rectangle {
        id: badge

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
            font.weight: Font.DemiBold
        }
    }

    Column {
        id: texts

        anchors.left: badge.right
        anchors.leftMargin: 16
        anchors.right: parent.right
        spacing: 8

        Text {
            objectName: "stepTitle"
            width: parent.width
            text: step.title
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: Appearance.labelColor
            font.family: Fonts.family
            font.pixelSize: 15
            font.weight: Font.Medium
        }
        Text {
            width: parent.width
            text: step.description
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: Appearance.secondaryLabelColor
            font.family: Fonts.family
            font.pixelSize: 13
        }
        Column {
            id: extra

            width: parent.width
            topPadding: 4
            spacing: 12
        }
    }
}
