import QtQuick
import Quillory.Views

// Stands for a settings page until that page is built: the page frame with the page's title.
SettingsPageContainer {
    id: page

    property string pageKey
    property var settingsManager: null
    property SettingsPageServices services: null

    title: SettingsSidebarViewModel.titleOf(page.pageKey)
}
