import QtQuick
import Quillory.Views

// The label of the settings buttons: an optional symbol and the text, 14 medium.
Row {
    id: label

    property string symbol
    property string text
    property color color

    spacing: 6

    Icon {
        anchors.verticalCenter: parent.verticalCenter
        visible: label.symbol.length > 0
        name: label.symbol
        size: 14
        color: label.color
    }
    Text {
        objectName: "buttonText"
        anchors.verticalCenter: parent.verticalCenter
        text: label.text
        textFormat: Text.PlainText
        color: label.color
        font.family: Fonts.family
        font.pixelSize: 14
        font.weight: Font.Medium
    }
}
