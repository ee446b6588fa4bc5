import QtQuick
import QtQuick.Controls.Basic
import Quillory.Views

// The switch of the settings rows. It only shows `isOn`; a click asks for the other value
// through `clicked` and the owner of the value decides, so the switch never drifts from it.
// Takes no keyboard focus: Space typed for a global shortcut must not flip it.
AbstractButton {
    id: control

    property bool isOn

    focusPolicy: Qt.NoFocus
    implicitWidth: 38
    implicitHeight: 22
    padding: 0

    contentItem: Item {
        Rectangle {
            objectName: "switchTrack"
            anchors.fill: parent
            radius: height / 2
            color: control.isOn ? SettingsColors.primary
                                : SettingsControlColors.switchTrackOff(Appearance.isDark)
        }
        Rectangle {
            objectName: "switchKnob"
            y: 2
            x: control.isOn ? parent.width - width - 2 : 2
            width: parent.height - 4
            height: width
            radius: width / 2
            color: "white"
            border.width: 0.5
            border.color: SettingsControlColors.switchKnobStroke()

            Behavior on x { NumberAnimation { duration: 120; easing.type: Easing.InOutQuad } }
        }
    }
}
