import QtQuick
import Quillory.Views

// A thin rule between the sections of a card or page, with 8 free above and below.
//
//   SettingsSectionDivider {}
Item {
    width: parent ? parent.width : implicitWidth
    implicitHeight: 17

    Rectangle {
        y: 8
        width: parent.width
        height: 1
        color: Appearance.separatorColor
    }
}
