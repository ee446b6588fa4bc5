import QtQuick
import Quillory.Views

// A small coloured symbol and a line of secondary text, for notes and feature lists. The symbol
// sits in a 22-wide slot, so the texts of stacked info rows start at one position.
//
//   SettingsInfoRow { icon: "info.circle.fill"; title: "..."; iconColor: SettingsColors.primary }
Row {
    id: row

    property string icon
    property string title
    property color iconColor: SettingsColors.primary

    spacing: 10

    Item {
        objectName: "iconSlot"
        anchors.verticalCenter: parent.verticalCenter
        width: 22
        height: symbol.implicitHeight

        Icon {
            id: symbol

            anchors.centerIn: parent
            name: row.icon
            size: 15
            color: row.iconColor
        }
    }
    Text {
        objectName: "rowTitle"
        anchors.verticalCenter: parent.verticalCenter
        // As wide as the text, but never past the container's edge.
        width: row.parent ? Math.min(implicitWidth, row.parent.width - 22 - row.spacing)
                          : implicitWidth
        text: row.title
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        color: Appearance.secondaryLabelColor
        font.family: Fonts.family
        font.pixelSize: 14
    }
}
