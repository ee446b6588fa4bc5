pragma ComponentBehavior: Bound

import QtQuick
import Quillory.Views

// A row of dots with the current one lit and its neighbours half lit.
Row {
    id: dots

    property int currentIndex: 0
    property int dotCount: 8

    spacing: 3

    Repeater {
        model: dots.dotCount

        Rectangle {
            required property int index

            objectName: "dot" + index
            anchors.verticalCenter: parent.verticalCenter
            width: 4
            height: 4
            radius: 2
            color: SettingsColors.brandBlue
            opacity: PillMetrics.dotOpacity(index, dots.currentIndex, dots.dotCount)
            scale: PillMetrics.dotScale(index, dots.currentIndex, dots.dotCount)

            Behavior on opacity { NumberAnimation { duration: 200; easing.type: Easing.InOutQuad } }
            Behavior on scale { NumberAnimation { duration: 200; easing.type: Easing.InOutQuad } }
        }
    }
}
