pragma ComponentBehavior: Bound

import QtQuick
import Quillory.Views

// The recent input levels as a row of thin bars, oldest first, each easing to its new height.
Row {
    id: wave

    property var audioLevels: []

    spacing: UISize.waveformBarSpacing

    Repeater {
        model: wave.audioLevels.length

        Rectangle {
            required property int index

            objectName: "levelBar" + index
            anchors.verticalCenter: parent.verticalCenter
            width: UISize.waveformBarWidth
            height: PillMetrics.barHeight(wave.audioLevels[index])
            radius: 1.5
            gradient: Gradient {
                GradientStop { position: 0.0; color: Appearance.systemOrange }
                GradientStop { position: 1.0; color: Appearance.systemRed }
            }

            // A lively, lightly damped settle in place of the design's spring.
            Behavior on height {
                NumberAnimation { duration: 220; easing.type: Easing.OutBack; easing.overshoot: 2.2 }
            }
        }
    }
}
