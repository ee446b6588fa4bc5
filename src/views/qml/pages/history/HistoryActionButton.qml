import QtQuick
import QtQuick.Controls.Basic
import Quillory.Views

// A round icon button of a history card: the symbol in a 24-point circle, in the primary colour
// on a pale primary circle while `active`, otherwise secondary on the neutral fill.
AbstractButton {
    id: button

    property string symbol
    property string tooltip
    property bool active

    focusPolicy: Qt.NoFocus
    implicitWidth: 24
    implicitHeight: 24
    padding: 0

    ToolTip.visible: hovered && tooltip.length > 0
    ToolTip.delay: 600
    ToolTip.text: tooltip

    contentItem: Item {
        Icon {
            anchors.centerIn: parent
            name: button.symbol
            size: 11
            font.weight: Font.Medium
            color: button.active ? SettingsColors.primary : Appearance.secondaryLabelColor
        }
    }
    background: Rectangle {
        radius: width / 2
        color: button.active ? SettingsControlColors.tint(SettingsColors.primary)
                             : HistoryListColors.neutralFill(Appearance.isDark)
    }
}
