import QtQuick
import Quillory.Views

// The settings window's content: the sidebar, a one-point separator and the selected page, with
// a resize grip in the bottom-right corner. A page's own state is dropped when it is left.
Item {
    id: root

    required property string initialItem
    property var settingsManager: null
    // What the pages reach of the program (SettingsPageServices); every page gets it.
    property SettingsPageServices services: null
    property string selectedItem: initialItem
    // The page shown now (for tests and the page issues).
    readonly property Item currentPage: pageHost.current ? pageHost.current.item as Item : null

    // The page of each item; the pages of later work replace these placeholders.
    readonly property var pageComponents: ({
        "about": aboutPage,
        "settings": mainSettingsPage,
        "sound": soundPage,
        "shortcuts": shortcutsPage,
        "dictionary": dictionaryPage,
        "replacement": replacementPage,
        "customInstructions": customInstructionsPage,
        "history": historyPage
    })

    implicitWidth: SettingsLayout.windowWidth
    implicitHeight: SettingsLayout.windowHeight

    Component { id: placeholderPage; PlaceholderPage {} }
    Component { id: dictionaryPage; DictionarySettingsPage {} }
    Component { id: replacementPage; ReplacementSettingsPage {} }
    Component { id: historyPage; HistorySettingsPage {} }
    Component { id: customInstructionsPage; CustomInstructionsSettingsPage {} }
    Component { id: soundPage; SoundSettingsPage {} }
    Component { id: shortcutsPage; ShortcutsSettingsPage {} }
    Component { id: aboutPage; AboutSettingsPage {} }
    Component { id: mainSettingsPage; MainSettingsPage {} }

    // Under the translucent separator.
    Rectangle {
        anchors.fill: parent
        color: Appearance.windowBackgroundColor
    }

    function receivesSettingsManager(key) {
        const items = SettingsSidebarViewModel.items
        for (let i = 0; i < items.length; ++i) {
            if (items[i].key === key)
                return items[i].receivesSettingsManager
        }
        return false
    }

    // Width and height kept within the window's least and greatest sizes.
    Item {
        id: frame

        width: Math.max(SettingsLayout.windowMinWidth, Math.min(SettingsLayout.windowMaxWidth, root.width))
        height: Math.max(SettingsLayout.windowMinHeight, Math.min(SettingsLayout.windowMaxHeight, root.height))

        SettingsSidebar {
            id: sidebar

            objectName: "sidebar"
            height: parent.height
            selectedItem: root.selectedItem
            onSelectedItemChanged: root.selectedItem = selectedItem
        }

        Rectangle {
            id: separator

            objectName: "separator"
            x: sidebar.width
            width: 1
            height: parent.height
            color: Appearance.separatorColor
        }

        Rectangle {
            id: pageHost

            property Loader current: null

            objectName: "pageHost"
            x: separator.x + separator.width
            width: parent.width - x
            height: parent.height
            color: Appearance.windowBackgroundColor
            clip: true

            function show(key) {
                const old = current
                const next = pageLoaderComponent.createObject(pageHost, {
                    pageKey: key,
                    pageComponent: root.pageComponents[key],
                    services: root.services,
                    receivesSettingsManager: root.receivesSettingsManager(key),
                    settingsManager: root.settingsManager
                })
                current = next
                if (old)
                    old.leave()
            }

            Component {
                id: pageLoaderComponent

                // Made by show() with all it hands to its page: a component of its own, it does not
                // reach the view's ids.
                Loader {
                    id: loader

                    required property string pageKey
                    required property Component pageComponent
                    required property SettingsPageServices services
                    required property bool receivesSettingsManager
                    required property var settingsManager

                    anchors.fill: parent
                    opacity: 0
                    sourceComponent: pageComponent
                    onLoaded: {
                        item.pageKey = pageKey
                        item.services = services
                        if (receivesSettingsManager)
                            item.settingsManager = settingsManager
                    }
                    Component.onCompleted: fadeIn.start()

                    function leave() {
                        fadeIn.stop()
                        fadeOut.start()
                    }

                    NumberAnimation {
                        id: fadeIn
                        target: loader; property: "opacity"; to: 1
                        duration: 150; easing.type: Easing.InOutQuad
                    }
                    SequentialAnimation {
                        id: fadeOut
                        NumberAnimation {
                            target: loader; property: "opacity"; to: 0
                            duration: 150; easing.type: Easing.InOutQuad
                        }
                        ScriptAction { script: loader.destroy() }
                    }
                }
            }
        }
    }

    // The initial item arrives while the view is still being made, which already changes
    // selectedItem: the first page is made once, when the view is complete and has its services.
    property bool complete: false
    onSelectedItemChanged: {
        if (complete)
            pageHost.show(selectedItem)
    }
    Component.onCompleted: {
        complete = true
        pageHost.show(selectedItem)
    }

    ResizeIndicator {
        objectName: "resizeIndicator"
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.margins: 4
        size: 12
        lineColor: SettingsControlColors.resizeGripLine()
    }
}
