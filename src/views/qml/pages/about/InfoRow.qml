import QtQuick
import Quillory.Views

// A label and its value on one line, in the same size.
Row {
    id: row

    property string label
    property string value

    spacing: 8

    Text {
        text: row.label
        textFormat: Text.PlainText
        color: Appearance.secondaryLabelColor
        font.family: Fonts.family
        font.pixelSize: 13
    }
    Text {
        objectName: "infoValue"
        text: row.value
        textFormat: Text.PlainText
        color: Appearance.labelColor
        font.family: Fonts.family
        font.pixelSize: 13
        font.weight: Font.Medium
    }
}
