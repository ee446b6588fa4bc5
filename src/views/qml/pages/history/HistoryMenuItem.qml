import QtQuick
import QtQuick.Controls.Basic
import Quillory.Views

// An item of a history card's menu: a symbol and a title, red when destructive. A hidden item
// takes no room.
MenuItem {
    id: menuItem

    property string symbol
    property bool destructive

    height: visible ? implicitHeight : 0
    leftPadding: 12
    rightPadding: 16

    contentItem: Row {
        spacing: 8

        Icon {
            anchors.verticalCenter: parent.verticalCenter
            name: menuItem.symbol
            size: 12
            color: menuItem.destructive ? Appearance.systemRed : Appearance.labelColor
        }
        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: menuItem.text
            textFormat: Text.PlainText
            color: menuItem.destructive ? Appearance.systemRed : Appearance.labelColor
            font.family: Fonts.family
            font.pixelSize: 13
        }
    }
    background: Rectangle {
        color: menuItem.highlighted ? HistoryListColors.neutralFill(Appearance.isDark) : "transparent"
        radius: 4
    }
}
