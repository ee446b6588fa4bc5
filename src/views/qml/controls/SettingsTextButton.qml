import QtQuick
import QtQuick.Controls.Basic
import Quillory.Views

// A button drawn as its label alone, in `color`, at 0.7 opacity while pressed and half opacity
// while disabled. Takes no keyboard focus.
//
//   SettingsTextButton { text: "デフォルトにリセット"; color: Appearance.systemRed; onClicked: ... }
AbstractButton {
    id: button

    property string symbol
    property color color: Appearance.labelColor

    focusPolicy: Qt.NoFocus
    padding: 0
    implicitWidth: implicitContentWidth
    implicitHeight: implicitContentHeight
    opacity: !enabled ? 0.5 : (pressed ? 0.7 : 1)

    contentItem: SettingsButtonLabel {
        symbol: button.symbol
        text: button.text
        color: button.color
    }
}
