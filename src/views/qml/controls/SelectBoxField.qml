import QtQuick
import QtQuick.Controls.Basic
import Quillory.Views

// The closed field of a select box: its label (the default property), a flexible space and the
// chevron, on a rounded fill that lightens while hovered. A click toggles the list. Shared by
// the generic select box, the microphone field and the model boxes.
AbstractButton {
    id: field

    required property SelectBoxState selectState
    default property alias label: labelSlot.data
    property real minimumWidth: 200

    focusPolicy: Qt.NoFocus
    hoverEnabled: true
    leftPadding: 12
    rightPadding: 12
    topPadding: 8
    bottomPadding: 8
    implicitWidth: Math.max(minimumWidth,
                            labelSlot.implicitWidth + 8 + chevron.implicitWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(labelSlot.implicitHeight, chevron.implicitHeight) + topPadding + bottomPadding

    onHoveredChanged: selectState.isHovered = hovered
    onClicked: selectState.fieldClicked()

    // Made at once, not deferred: the label alias and the implicit size reach its named parts.
    contentItem: Item { // qmllint disable deferred-property-id
        Item {
            id: labelSlot

            anchors.left: parent.left
            anchors.verticalCenter: parent.verticalCenter
            width: parent.width - chevron.width - 8
            height: implicitHeight
            implicitWidth: children.length > 0 ? children[0].implicitWidth : 0
            implicitHeight: children.length > 0 ? children[0].implicitHeight : 0
        }
        Icon {
            id: chevron

            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            name: "chevron.down"
            size: 11
            font.weight: Font.Medium
            color: Appearance.secondaryLabelColor
        }
    }

    background: Rectangle {
        objectName: "fieldShape"
        radius: 8
        color: SettingsControlColors.fieldFill(field.selectState.isHovered, Appearance.isDark)
        border.width: 1
        border.color: SettingsControlColors.fieldStroke(Appearance.isDark)

        Behavior on color { ColorAnimation { duration: 100; easing.type: Easing.InOutQuad } }
    }
}
