import QtQuick
import QtQuick.Controls.Basic
import Quillory.Views

// A command for the user's terminal in white monospaced type on a dark panel, with a copy button
// that reports `copyClicked`; the same dark panel in both appearances.
Rectangle {
    id: block

    property string text

    signal copyClicked()

    width: parent ? parent.width : implicitWidth
    implicitHeight: Math.max(code.implicitHeight, copyButton.implicitHeight) + 24
    radius: 8
    color: SettingsColors.codeBackground

    Text {
        id: code

        objectName: "codeText"
        anchors.left: parent.left
        anchors.leftMargin: 12
        anchors.right: copyButton.left
        anchors.rightMargin: 8
        anchors.verticalCenter: parent.verticalCenter
        text: block.text
        textFormat: Text.PlainText
        elide: Text.ElideRight
        color: "white"
        font.family: Fonts.monospaceFamily
        font.pixelSize: 12
    }

    AbstractButton {
        id: copyButton

        objectName: "codeCopyButton"
        anchors.right: parent.right
        anchors.rightMargin: 12
        anchors.verticalCenter: parent.verticalCenter
        focusPolicy: Qt.NoFocus
        padding: 0
        opacity: pressed ? 0.7 : 1
        contentItem: Icon {
            name: "doc.on.doc"
            size: 12
            color: SettingsColors.onDarkSecondary
        }
        onClicked: block.copyClicked()
    }
}
