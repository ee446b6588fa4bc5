import QtQuick
import Quillory.Views

// A 14 × 14 round button without chrome; its click never reaches the pill beneath.
Item {
    id: button

    signal clicked()

    width: 14
    height: 14

    Rectangle {
        anchors.fill: parent
        radius: width / 2
        color: SettingsColors.onDarkButtonFill
    }

    MouseArea {
        anchors.fill: parent
        acceptedButtons: Qt.LeftButton
        onClicked: button.clicked()
    }
}
