import QtQuick
import QtQuick.Controls.Basic
import Quillory.Views

// A borderless "xmark" that closes an input row, a card or a sheet; the pointer turns into a
// pointing hand over it.
//
//   SmallCloseButton { onClicked: ... }
AbstractButton {
    id: button

    property real symbolSize: 12

    focusPolicy: Qt.NoFocus
    hoverEnabled: true
    padding: 4
    implicitWidth: implicitContentWidth + leftPadding + rightPadding
    implicitHeight: implicitContentHeight + topPadding + bottomPadding
    opacity: pressed ? 0.7 : 1

    contentItem: Icon {
        name: "xmark"
        size: button.symbolSize
        font.weight: Font.Medium
        color: Appearance.secondaryLabelColor
    }

    HoverHandler {
        cursorShape: Qt.PointingHandCursor
    }
}
