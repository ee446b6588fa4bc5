import QtQuick
import QtQuick.Controls.Basic
import Quillory.Views

// The outlined neutral button: the label on the control background, outlined in the separator
// colour, at 0.8 opacity while pressed and half opacity while disabled. Takes no keyboard focus.
//
//   SettingsSecondaryButton { text: "キャンセル"; onClicked: ... }   // `symbol` as the primary one
AbstractButton {
    id: button

    property string symbol

    focusPolicy: Qt.NoFocus
    leftPadding: 18
    rightPadding: 18
    topPadding: 10
    bottomPadding: 10
    implicitWidth: implicitContentWidth + leftPadding + rightPadding
    implicitHeight: implicitContentHeight + topPadding + bottomPadding
    opacity: !enabled ? 0.5 : (pressed ? 0.8 : 1)

    contentItem: SettingsButtonLabel {
        symbol: button.symbol
        text: button.text
        color: Appearance.labelColor
    }

    background: Rectangle {
        radius: 8
        color: Appearance.controlBackgroundColor
        border.width: 1
        border.color: Appearance.separatorColor
    }
}
