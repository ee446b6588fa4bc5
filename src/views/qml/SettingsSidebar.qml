pragma ComponentBehavior: Bound

import QtQuick
import Quillory.Views

// The settings window's left column: the logo, one row per page, and the version badge.
Rectangle {
    id: sidebar

    property string selectedItem: "about"

    width: SettingsLayout.sidebarWidth
    color: SettingsSidebarViewModel.sidebarBackground(Appearance.isDark)

    Column {
        id: logoSection

        y: 28
        width: parent.width
        spacing: 10

        Item {
            anchors.horizontalCenter: parent.horizontalCenter
            width: 48
            height: 48

            // The purple glow beneath the icon, 4 below it.
            Rectangle {
                x: -2; y: 2; width: 52; height: 52
                radius: 14
                color: SettingsColors.brandPurple
                opacity: 0.12
            }
            Rectangle {
                x: 0; y: 4; width: 48; height: 48
                radius: 12
                color: SettingsColors.brandPurple
                opacity: 0.18
            }
            BrandIconView { size: 48 }
        }
        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            text: "Quillory"
            textFormat: Text.PlainText
            color: Appearance.labelColor
            font.family: Fonts.family
            font.pixelSize: 15
            font.weight: Font.DemiBold
        }
    }

    Column {
        id: navigationSection

        objectName: "navigationSection"
        anchors.top: logoSection.bottom
        anchors.topMargin: 16
        x: 10
        width: parent.width - 20
        spacing: 2

        Repeater {
            model: SettingsSidebarViewModel.items

            NavigationItemButton {
                required property var modelData

                objectName: "row_" + modelData.key
                width: navigationSection.width
                key: modelData.key
                title: modelData.title
                icon: modelData.icon
                isSelected: sidebar.selectedItem === modelData.key
                onActivated: sidebar.selectedItem = modelData.key
            }
        }
    }

    Rectangle {
        id: footer

        objectName: "versionBadge"
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 16
        width: badgeRow.implicitWidth + 20
        height: badgeRow.implicitHeight + 8
        radius: 6
        color: SettingsSidebarViewModel.badgeBackground(Appearance.isDark)

        Row {
            id: badgeRow

            anchors.centerIn: parent
            spacing: 4

            Icon {
                anchors.verticalCenter: parent.verticalCenter
                name: "checkmark.seal.fill"
                size: 10
                color: Appearance.secondaryLabelColor
            }
            Text {
                objectName: "versionText"
                anchors.verticalCenter: parent.verticalCenter
                text: SettingsSidebarViewModel.versionBadgeText
                textFormat: Text.PlainText
                color: Appearance.secondaryLabelColor
                font.family: Fonts.family
                font.pixelSize: 11
                font.weight: Font.Medium
            }
        }
    }
}
