import QtQuick
import Quillory.Views

// A level between 0 and 1 as the filled share of a thin track: red above 0.8, orange above 0.5,
// the success colour otherwise. A level outside 0..1 (or not a number) draws as the nearest bound.
//
//   AudioLevelIndicator { level: services.microphone.testAudioLevel }   // spans its parent
Item {
    id: indicator

    property real level

    width: parent ? parent.width : implicitWidth
    implicitWidth: 100
    implicitHeight: 4
    height: 4

    Rectangle {
        anchors.fill: parent
        radius: 2
        color: Appearance.separatorColor
    }
    Rectangle {
        objectName: "levelBar"
        height: parent.height
        width: parent.width * AudioLevelStyle.fraction(indicator.level)
        radius: 2
        color: {
            switch (AudioLevelStyle.tone(indicator.level)) {
            case AudioLevelStyle.TooLoud:
                return Appearance.systemRed
            case AudioLevelStyle.Loud:
                return Appearance.systemOrange
            default:
                return SettingsColors.success
            }
        }
    }
}
