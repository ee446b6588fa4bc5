import QtQuick
import Quillory.Views

// A symbol of the design by its name ("mic.fill"), drawn from the icon font. `size` is the
// design's symbol font size; the glyph box is a little larger, as symbols are. No name draws
// nothing.
Text {
    id: icon

    property string name
    property real size: 13

    text: name.length > 0 ? Symbols.glyph(name) : ""
    font.family: Symbols.fontFamily
    font.pixelSize: Math.max(1, Math.round(size * 1.2))
    textFormat: Text.PlainText
    horizontalAlignment: Text.AlignHCenter
    verticalAlignment: Text.AlignVCenter
    renderType: Text.QtRendering
}
