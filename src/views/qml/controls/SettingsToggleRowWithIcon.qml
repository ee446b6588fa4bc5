import QtQuick
import QtQuick.Controls.Basic
import Quillory.Views

// An icon row whose trailing control is a switch, or, when `externalAction` is given, an "開く"
// button that runs it (the switch is then neither shown nor written).
//
//   SettingsToggleRowWithIcon {
//       icon: "dock.rectangle"; iconColor: SettingsColors.primary
//       title: "..."; subtitle: "..."                     // subtitle optional
//       isOn: page.settings.showInDock
//       onIsOnEdited: (value) => page.write("showInDock", value)
//       // externalAction: () => page.openPrivacySettings()   // instead of the switch
//   }
SettingsRowWithIcon {
    id: row

    property bool isOn
    // A function without arguments, or null for the switch.
    property var externalAction: null

    signal isOnEdited(bool value)

    SettingsSwitch {
        objectName: "switch"
        visible: !row.externalAction
        isOn: row.isOn
        onClicked: row.isOnEdited(!row.isOn)
    }

    AbstractButton {
        id: openButton

        objectName: "openButton"
        visible: !!row.externalAction
        focusPolicy: Qt.NoFocus
        padding: 0
        implicitWidth: implicitContentWidth
        implicitHeight: implicitContentHeight
        onClicked: {
            if (row.externalAction)
                row.externalAction()
        }

        contentItem: Row {
            spacing: 4

            Icon {
                anchors.verticalCenter: parent.verticalCenter
                name: "arrow.up.forward.square"
                size: 12
                color: SettingsColors.primary
            }
            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: "開く"
                color: SettingsColors.primary
                font.family: Fonts.family
                font.pixelSize: 13
            }
        }
    }
}
