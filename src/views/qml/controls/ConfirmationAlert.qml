import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Templates as T
import Quillory.Views

// The one question every page asks before something cannot be undone: a title, a message, a
// cancel button that only closes and a red destructive button that closes and reports
// `destructiveChosen`. Centred over the window unless the page gives another `parent`; the
// dimming always covers the whole window.
//
//   ConfirmationAlert {
//       title: "設定をリセット"; message: "..."; destructiveText: "リセット"
//       onDestructiveChosen: page.viewModel.resetToDefaults()
//   }
Popup {
    id: alert

    property string title
    property string message
    property string cancelText: "キャンセル"
    property string destructiveText

    signal destructiveChosen()

    parent: T.Overlay.overlay
    x: parent ? Math.round((parent.width - width) / 2) : 0
    y: parent ? Math.round((parent.height - height) / 2) : 0
    width: 320
    modal: true
    focus: true
    padding: 20
    closePolicy: Popup.CloseOnEscape

    T.Overlay.modal: Rectangle { color: SettingsControlColors.modalDim() }

    background: Rectangle {
        radius: 12
        color: SettingsControlColors.popoverBackground(Appearance.isDark)
        border.width: 1
        border.color: Appearance.separatorColor
    }

    contentItem: Column {
        spacing: 12

        Text {
            objectName: "alertTitle"
            width: alert.availableWidth
            text: alert.title
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignHCenter
            color: Appearance.labelColor
            font.family: Fonts.family
            font.pixelSize: 15
            font.weight: Font.DemiBold
        }
        Text {
            objectName: "alertMessage"
            width: alert.availableWidth
            text: alert.message
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignHCenter
            color: Appearance.labelColor
            font.family: Fonts.family
            font.pixelSize: 13
        }
        Row {
            anchors.horizontalCenter: parent.horizontalCenter
            spacing: 10

            SettingsSecondaryButton {
                objectName: "alertCancel"
                text: alert.cancelText
                onClicked: alert.close()
            }
            SettingsPrimaryButton {
                objectName: "alertDestructive"
                text: alert.destructiveText
                background: Rectangle {
                    radius: 8
                    color: Appearance.systemRed
                }
                onClicked: {
                    alert.close()
                    alert.destructiveChosen()
                }
            }
        }
    }
}
