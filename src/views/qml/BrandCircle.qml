import QtQuick
import Quillory.Views

// A circle in the brand gradient (blue to purple, leading to trailing) with the white waveform.
Rectangle {
    property real diameter: 14
    property real glyphSize: 7

    width: diameter
    height: diameter
    radius: diameter / 2
    gradient: Gradient {
        orientation: Gradient.Horizontal
        GradientStop { position: 0.0; color: SettingsColors.brandBlue }
        GradientStop { position: 1.0; color: SettingsColors.brandPurple }
    }

    Icon {
        anchors.centerIn: parent
        name: "waveform"
        size: parent.glyphSize
        color: "white"
        font.weight: Font.Bold
    }
}
