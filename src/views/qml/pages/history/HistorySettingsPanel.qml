import QtQuick
import Quillory.Views

// The history page's settings, folded away below the header until the settings button shows
// them: whether dictations are kept in the history at all.
Item {
    id: panelSlot

    property bool shown
    property real sideMargin
    required property HistoryPageViewModel viewModel

    height: panelSlot.shown ? panel.height + 24 : 0
    clip: true
    Behavior on height { NumberAnimation { duration: 200; easing.type: Easing.InOutQuad } }

    Rectangle {
        id: panel

        objectName: "settingsPanel"
        x: panelSlot.sideMargin
        y: panelSlot.shown ? 16 : -height
        opacity: panelSlot.shown ? 1 : 0
        width: parent.width - 2 * panelSlot.sideMargin
        height: panelColumn.implicitHeight + 32
        radius: 8
        color: SettingsControlColors.tileFill(Appearance.isDark, 0.5)
        Behavior on y { NumberAnimation { duration: 200; easing.type: Easing.InOutQuad } }
        Behavior on opacity { NumberAnimation { duration: 200; easing.type: Easing.InOutQuad } }

        Column {
            id: panelColumn

            x: 16
            y: 16
            width: parent.width - 32
            spacing: 12

            Item {
                width: parent.width
                height: Math.max(switchLabel.implicitHeight, saveSwitch.implicitHeight)

                Column {
                    id: switchLabel

                    width: parent.width - saveSwitch.width - 12
                    spacing: 2

                    Text {
                        text: "履歴を保存"
                        textFormat: Text.PlainText
                        color: Appearance.labelColor
                        font.family: Fonts.family
                        font.pixelSize: 13
                        font.weight: Font.Medium
                    }
                    Text {
                        width: parent.width
                        wrapMode: Text.Wrap
                        text: "音声認識結果を履歴に保存します。オフにすると新しい履歴は保存されません。"
                        textFormat: Text.PlainText
                        color: Appearance.secondaryLabelColor
                        font.family: Fonts.family
                        font.pixelSize: 11
                    }
                }
                SettingsSwitch {
                    id: saveSwitch

                    objectName: "saveHistorySwitch"
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    isOn: panelSlot.viewModel.saveHistory
                    onClicked: panelSlot.viewModel.saveHistory = !panelSlot.viewModel.saveHistory
                }
            }
            Rectangle {
                width: parent.width
                height: 1
                color: Appearance.separatorColor
            }
            Row {
                spacing: 8

                Icon {
                    anchors.verticalCenter: parent.verticalCenter
                    name: "waveform"
                    size: 12
                    color: Appearance.secondaryLabelColor
                }
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    text: "音声データの保存は今後のアップデートで追加予定です"
                    textFormat: Text.PlainText
                    color: Appearance.secondaryLabelColor
                    font.family: Fonts.family
                    font.pixelSize: 12
                }
            }
        }
    }
}
