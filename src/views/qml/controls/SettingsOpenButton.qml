import QtQuick
import QtQuick.Controls.Basic
import Quillory.Views

// The borderless "開く" button of a row whose setting lives elsewhere: the symbol
// "arrow.up.forward.square" and the text, both in the accent colour.
//
//   SettingsOpenButton { onClicked: page.viewModel.openAccessibilityPreferences() }
AbstractButton {
    focusPolicy: Qt.NoFocus
    padding: 0
    implicitWidth: implicitContentWidth
    implicitHeight: implicitContentHeight

    contentItem: Row {
        spacing: 4

        Icon {
            anchors.verticalCenter: parent.verticalCenter
            name: "arrow.up.forward.square"
            size: 12
            color: SettingsColors.primary
        }
        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: "開く"
            color: SettingsColors.primary
            font.family: Fonts.family
            font.pixelSize: 13
        }
    }
}
