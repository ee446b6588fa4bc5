import QtQuick
import QtQuick.Controls.Basic
import Quillory.Views

// One row of a select box's list: a 16-wide slot with the check mark when the row is the
// selection, then its label (the default property); the whole rectangle takes the click and the
// chosen row is highlighted. Rows have no hover look.
AbstractButton {
    id: row

    property bool isSelected
    default property alias label: labelSlot.data
    property real verticalInset: 8
    // The Whisper rows align the mark with their first line; the others centre it.
    property bool topAligned: false

    focusPolicy: Qt.NoFocus
    width: parent ? parent.width : implicitWidth
    leftPadding: 12
    rightPadding: 12
    topPadding: verticalInset
    bottomPadding: verticalInset
    implicitWidth: 16 + 8 + labelSlot.implicitWidth + leftPadding + rightPadding
    implicitHeight: Math.max(labelSlot.implicitHeight, mark.implicitHeight) + topPadding + bottomPadding

    // Made at once, not deferred: the label alias and the implicit size reach its named parts.
    contentItem: Item { // qmllint disable deferred-property-id
        Item {
            id: markSlot

            width: 16
            height: row.topAligned ? mark.implicitHeight : parent.height

            Icon {
                id: mark

                objectName: "checkmark"
                anchors.centerIn: parent
                visible: row.isSelected
                name: "checkmark"
                size: 12
                font.weight: Font.DemiBold
                color: SettingsColors.primary
            }
        }
        Item {
            id: labelSlot

            x: markSlot.width + 8
            anchors.verticalCenter: row.topAligned ? undefined : parent.verticalCenter
            width: parent.width - x
            height: implicitHeight
            implicitWidth: children.length > 0 ? children[0].implicitWidth : 0
            implicitHeight: children.length > 0 ? children[0].implicitHeight : 0
        }
    }

    background: Rectangle {
        objectName: "rowFill"
        radius: 6
        color: SettingsControlColors.listRowFill(row.isSelected, Appearance.isDark)
    }
}
