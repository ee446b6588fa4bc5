import QtQuick
import Quillory.Views

// A rounded, outlined group holding one section of a page: its views stand in a column without
// spacing, inset 24, and the card spans the width it is given.
//
//   SettingsCard {
//       SettingsSectionTitle { title: "マイク" }
//       Item { width: 1; height: 12 }         // a page adds its own gaps between views
//       MicrophoneSelectorRow { ... }
//   }
Rectangle {
    id: card

    default property alias content: column.data

    width: parent ? parent.width : implicitWidth
    implicitWidth: column.implicitWidth + 2 * SettingsLayout.cardPadding
    implicitHeight: column.height + 2 * SettingsLayout.cardPadding
    height: implicitHeight
    radius: SettingsLayout.cardBorderRadius
    color: SettingsControlColors.pageBackground(Appearance.isDark)
    border.width: 1
    border.color: Appearance.separatorColor

    Column {
        id: column

        x: SettingsLayout.cardPadding
        y: SettingsLayout.cardPadding
        width: card.width - 2 * SettingsLayout.cardPadding
    }
}
