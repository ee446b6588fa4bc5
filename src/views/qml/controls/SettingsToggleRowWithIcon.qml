import QtQuick
import Quillory.Views

// An icon row whose trailing control is a switch, or, when `externalAction` is given, an "開く"
// button that runs it (the switch is then neither shown nor written).
//
//   SettingsToggleRowWithIcon {
//       icon: "dock.rectangle"; iconColor: SettingsColors.primary
//       title: "..."; subtitle: "..."                     // subtitle optional
//       isOn: page.viewModel.showInTaskbar
//       onIsOnEdited: (value) => page.viewModel.setShowInTaskbar(value)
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

    SettingsOpenButton {
        objectName: "openButton"
        visible: !!row.externalAction
        onClicked: {
            // A function held in a var property: QML has no property type for functions, so the
            // tooling cannot tell it is one.
            if (row.externalAction)
                row.externalAction() // qmllint disable type
        }
    }
}
