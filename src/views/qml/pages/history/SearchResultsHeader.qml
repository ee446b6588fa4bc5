import QtQuick
import Quillory.Views

// The heading above the search results: the query and how many entries it found.
Rectangle {
    id: header

    property int count
    property string query

    implicitHeight: label.implicitHeight + 24
    color: SettingsControlColors.pageBackground(Appearance.isDark)

    Text {
        id: label

        objectName: "searchResultsTitle"
        y: 16
        width: parent.width
        // Joined rather than formatted: a "%1" typed into the query stays as typed.
        text: "「" + header.query + "」の検索結果: " + header.count + "件"
        textFormat: Text.PlainText
        elide: Text.ElideRight
        color: Appearance.secondaryLabelColor
        font.family: Fonts.family
        font.pixelSize: 12
        font.weight: Font.Medium
    }
}
