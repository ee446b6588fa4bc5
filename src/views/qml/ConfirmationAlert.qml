import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Templates as T
import Quillory.Views

// A modal question over the window with a cancel button and a destructive one; either closes it.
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
    width: 300
    modal: true
    focus: true
    padding: 20
    closePolicy: Popup.CloseOnEscape

    T.Overlay.modal: Rectangle { color: Qt.rgba(0, 0, 0, 0.25) }

    background: Rectangle {
        radius: 12
        color: Appearance.controlBackgroundColor
        border.width: 1
        border.color: Appearance.separatorColor
    }

    contentItem: Column {
        spacing: 14

        Text {
            objectName: "alertTitle"
            width: parent.width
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
            width: parent.width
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
            AbstractButton {
                id: destructive

                objectName: "alertDestructive"
                focusPolicy: Qt.NoFocus
                leftPadding: 18
                rightPadding: 18
                topPadding: 10
                bottomPadding: 10
                opacity: pressed ? 0.8 : 1
                text: alert.destructiveText
                onClicked: {
                    alert.close()
                    alert.destructiveChosen()
                }
                contentItem: SettingsButtonLabel {
                    text: destructive.text
                    color: "white"
                }
                background: Rectangle {
                    radius: 8
                    color: Appearance.systemRed
                }
            }
        }
    }
}
