import QtQuick
import Quillory.Views

// One example of the onboarding card: the trigger in a chip, an arrow and what it becomes.
Item {
    id: row

    property string trigger
    property string replacement

    width: parent ? parent.width : implicitWidth
    implicitHeight: chip.height

    Rectangle {
        id: chip

        width: chipText.implicitWidth + 20
        height: chipText.implicitHeight + 10
        radius: 6
        color: SettingsControlColors.chipFill(Appearance.isDark)

        Text {
            id: chipText

            anchors.centerIn: parent
            text: row.trigger
            textFormat: Text.PlainText
            color: Appearance.labelColor
            font.family: Fonts.family
            font.pixelSize: 13
        }
    }
    Icon {
        id: arrow

        x: chip.width + 10
        anchors.verticalCenter: chip.verticalCenter
        name: "arrow.right"
        size: 12
        color: Appearance.secondaryLabelColor
        opacity: 0.6
    }
    Text {
        x: arrow.x + arrow.width + 10
        width: row.width - x
        anchors.verticalCenter: chip.verticalCenter
        text: row.replacement
        textFormat: Text.PlainText
        elide: Text.ElideRight
        maximumLineCount: 1
        color: Appearance.secondaryLabelColor
        font.family: Fonts.family
        font.pixelSize: 13
    }
}
