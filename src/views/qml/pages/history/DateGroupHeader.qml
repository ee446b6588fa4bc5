import QtQuick
import Quillory.Views

// The heading of one date section. It sits on the page's own fill, so that pinned at the top of
// the list it hides the cards scrolling under it.
Rectangle {
    id: header

    property string title

    implicitHeight: label.implicitHeight + 24
    color: SettingsControlColors.pageBackground(Appearance.isDark)

    Text {
        id: label

        objectName: "dateGroupTitle"
        y: 16
        width: parent.width
        text: header.title
        textFormat: Text.PlainText
        elide: Text.ElideRight
        color: Appearance.secondaryLabelColor
        font.family: Fonts.family
        font.pixelSize: 12
        font.weight: Font.Medium
    }
}
