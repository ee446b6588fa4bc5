import QtQuick
import Quillory.Views

// The small heading at the top of a card.
//
//   SettingsSectionTitle { title: "サウンド効果" }
Text {
    property string title

    text: title
    textFormat: Text.PlainText
    wrapMode: Text.Wrap
    color: Appearance.secondaryLabelColor
    font.family: Fonts.family
    font.pixelSize: 15
    font.weight: Font.Medium
}
