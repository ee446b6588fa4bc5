import QtQuick
import Quillory.Views

// A note or warning under a row: a symbol and a text, indented to start under the row's title.
Row {
    id: note

    property string symbol
    property color symbolColor: SettingsColors.primary
    property string text
    property color textColor: Appearance.secondaryLabelColor
    // Under the title of a row with an icon tile; 0 where a note stands on its own.
    property real indent: 48

    x: indent
    width: (parent ? parent.width : implicitWidth) - indent
    spacing: 8

    Icon {
        anchors.verticalCenter: parent.verticalCenter
        name: note.symbol
        size: 14
        color: note.symbolColor
    }
    Text {
        objectName: "noteText"
        anchors.verticalCenter: parent.verticalCenter
        width: note.width - 14 * 1.2 - note.spacing
        text: note.text
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        color: note.textColor
        font.family: Fonts.family
        font.pixelSize: 13
    }
}
