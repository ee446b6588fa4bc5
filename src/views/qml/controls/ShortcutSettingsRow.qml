import QtQuick
import Quillory.Views

// A shortcut control as the shortcuts page places it, optionally followed by an enable switch
// (`hasToggle`); the control is enabled only while that switch is on.
//
//   ShortcutSettingsRow {
//       title: "録音"; description: "押している間、録音を行う"; icon: "mic.fill"
//       field: "hotkey"; settingsManager: page.settingsManager
//   }
Item {
    id: row

    property string title
    property string description
    property string icon
    property string field
    property var settingsManager: null
    // Why the desktop refused the shortcut; empty when it did not.
    property string refusal
    property bool hasToggle: false
    property bool toggleOn: true
    readonly property alias control: input

    signal toggleEdited(bool value)

    width: parent ? parent.width : implicitWidth
    implicitHeight: Math.max(input.implicitHeight, toggle.visible ? toggle.implicitHeight : 0)

    ShortcutInputComponent {
        id: input

        objectName: "shortcutControl_" + row.field
        width: parent.width - (toggle.visible ? toggle.width + 12 : 0)
        title: row.title
        baseDescription: row.description
        icon: row.icon
        field: row.field
        settingsManager: row.settingsManager
        isEnabled: !row.hasToggle || row.toggleOn
        refusal: row.refusal
    }

    SettingsSwitch {
        id: toggle

        objectName: "enableSwitch"
        anchors.right: parent.right
        y: (36 - height) / 2
        visible: row.hasToggle
        isOn: row.toggleOn
        onClicked: row.toggleEdited(!row.toggleOn)
    }
}
