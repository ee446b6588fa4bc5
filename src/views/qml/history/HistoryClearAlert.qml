import QtQuick
import QtQuick.Controls.Basic
import Quillory.Views

// Asks before the whole history is deleted: "キャンセル" only closes, "すべて削除" confirms.
Popup {
    id: alert

    signal confirmed()

    // Centred on the page it is declared in; the dimming covers the whole window.
    x: parent ? (parent.width - width) / 2 : 0
    y: parent ? (parent.height - height) / 2 : 0
    modal: true
    dim: true
    focus: true
    closePolicy: Popup.CloseOnEscape
    width: 320
    padding: 20

    background: Rectangle {
        radius: 12
        color: SettingsControlColors.popoverBackground(Appearance.isDark)
        border.width: 1
        border.color: Appearance.separatorColor
    }

    contentItem: Column {
        spacing: 12

        Text {
            width: alert.availableWidth
            text: "すべての履歴を削除"
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignHCenter
            color: Appearance.labelColor
            font.family: Fonts.family
            font.pixelSize: 14
            font.weight: Font.DemiBold
        }
        Text {
            width: alert.availableWidth
            text: "この操作は取り消せません。すべての履歴と音声データが完全に削除されます。"
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignHCenter
            color: Appearance.labelColor
            font.family: Fonts.family
            font.pixelSize: 12
        }
        Row {
            anchors.horizontalCenter: parent.horizontalCenter
            spacing: 12

            SettingsSecondaryButton {
                objectName: "clearCancelButton"
                text: "キャンセル"
                onClicked: alert.close()
            }
            SettingsPrimaryButton {
                objectName: "clearConfirmButton"
                text: "すべて削除"
                background: Rectangle {
                    radius: 8
                    color: Appearance.systemRed
                }
                onClicked: {
                    alert.close()
                    alert.confirmed()
                }
            }
        }
    }
}
