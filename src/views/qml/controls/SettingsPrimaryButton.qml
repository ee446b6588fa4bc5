import QtQuick
import QtQuick.Controls.Basic
import Quillory.Views

// The filled accent button: the label in white on a primary rounded rectangle, at 0.8 opacity
// while pressed and at half opacity while disabled, so an unusable button never looks usable.
// Takes no keyboard focus.
//
//   SettingsPrimaryButton { text: "保存"; symbol: "checkmark"; onClicked: ... }   // symbol optional
AbstractButton {
    id: button

    // A symbol name shown before the text; empty for text alone.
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
        color: "white"
    }

    background: Rectangle {
        radius: 8
        color: SettingsColors.primary
    }
}
