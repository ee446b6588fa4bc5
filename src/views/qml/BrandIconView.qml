import QtQuick
import Quillory.Views

// The program's drawn icon: a rounded square in the brand gradient, a faint inner circle and
// the white waveform.
Item {
    id: brand

    property real size: 48

    width: size
    height: size

    Rectangle {
        anchors.fill: parent
        radius: brand.size * 0.25
        gradient: Gradient {
            orientation: Gradient.Horizontal
            GradientStop { position: 0.0; color: SettingsColors.brandBlue }
            GradientStop { position: 1.0; color: SettingsColors.brandPurple }
        }
    }
    Rectangle {
        anchors.centerIn: parent
        width: brand.size * 0.69
        height: width
        radius: width / 2
        color: SettingsColors.onBrandRing
    }
    Icon {
        anchors.centerIn: parent
        name: "waveform"
        size: brand.size * 0.34
        color: "white"
        font.weight: Font.Bold
    }
}
