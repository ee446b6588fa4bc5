import QtQuick
import QtQuick.Controls.Basic
import Quillory.Views

// One word of the dictionary: the word, and "削除" at the trailing end, which shows itself fully
// (in red) while the pointer is over the row. The row only reports the click.
Item {
    id: row

    property string word
    readonly property bool isHovered: hover.hovered

    signal deleteClicked()

    width: parent ? parent.width : implicitWidth
    implicitHeight: Math.max(wordText.implicitHeight, deleteButton.implicitHeight) + 20

    HoverHandler { id: hover }

    Rectangle {
        objectName: "rowBackground"
        anchors.fill: parent
        radius: 4
        color: row.isHovered
               ? SettingsControlColors.tileFill(Appearance.isDark, 1)
               : "transparent"

        Behavior on color { ColorAnimation { duration: 100; easing.type: Easing.InOutQuad } }
    }

    Text {
        id: wordText

        objectName: "wordText"
        anchors.left: parent.left
        anchors.leftMargin: 4
        anchors.right: deleteButton.left
        anchors.rightMargin: 8
        anchors.verticalCenter: parent.verticalCenter
        text: row.word
        textFormat: Text.PlainText
        elide: Text.ElideRight
        maximumLineCount: 1
        color: Appearance.labelColor
        font.family: Fonts.family
        font.pixelSize: 14
    }

    AbstractButton {
        id: deleteButton

        objectName: "deleteButton"
        anchors.right: parent.right
        anchors.rightMargin: 4
        anchors.verticalCenter: parent.verticalCenter
        focusPolicy: Qt.NoFocus
        padding: 0
        opacity: row.isHovered ? 1.0 : 0.5
        implicitWidth: implicitContentWidth
        implicitHeight: implicitContentHeight
        onClicked: row.deleteClicked()

        contentItem: Text {
            text: "削除"
            textFormat: Text.PlainText
            color: row.isHovered ? Appearance.systemRed : Appearance.secondaryLabelColor
            font.family: Fonts.family
            font.pixelSize: 12
        }
    }
}
