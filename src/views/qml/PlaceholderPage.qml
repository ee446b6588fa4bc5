import QtQuick
import Quillory.Views

// Stands for a settings page until that page is built: it shows the page's title.
Item {
    id: page

    property string pageKey
    property var settingsManager: null
    property var services: null

    Text {
        objectName: "pageTitle"
        x: SettingsLayout.mainContentPadding
        y: UISize.titleBarPadding
        text: SettingsSidebarModel.titleOf(page.pageKey)
        textFormat: Text.PlainText
        color: Appearance.labelColor
        font.family: Fonts.family
        font.pixelSize: 22
        font.weight: Font.DemiBold
    }
}
