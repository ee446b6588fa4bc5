import QtQuick
import Quillory.Views

// The rounded square in front of a settings row: the symbol in `color` on a faint wash of the
// same colour.
//
//   IconTile { icon: "mic.fill" }                                // color optional
Rectangle {
    id: tile

    property string icon
    property color iconColor: SettingsColors.primary

    objectName: "iconTile"
    width: 36
    height: 36
    radius: 8
    color: SettingsControlColors.tint(tile.iconColor)

    Icon {
        anchors.centerIn: parent
        name: tile.icon
        size: 16
        color: tile.iconColor
    }
}
