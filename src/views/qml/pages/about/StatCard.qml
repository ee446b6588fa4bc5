import QtQuick
import QtQuick.Controls.Basic
import Quillory.Views

// One usage figure: symbol, value, label and an info mark; hovering highlights the card and shows
// its explanation in a popover under it at once.
Item {
    id: card

    property string icon
    property string value
    property string label
    property string tooltip
    property bool isHovering: false
    property bool showTooltip: false

    implicitWidth: 120
    implicitHeight: column.implicitHeight + 32

    HoverHandler {
        id: hover

        onHoveredChanged: {
            card.isHovering = hovered
            card.showTooltip = hovered
        }
    }

    Rectangle {
        id: plate

        objectName: "statPlate"
        anchors.fill: parent
        radius: 12
        scale: card.isHovering ? 1.02 : 1
        color: card.isHovering
               ? SettingsControlColors.withAlpha(SettingsColors.primary, 0.15)
               : SettingsControlColors.tileFill(Appearance.isDark, 0.5)
        border.width: 1
        border.color: card.isHovering
                      ? SettingsControlColors.withAlpha(SettingsColors.primary, 0.3)
                      : "transparent"

        Behavior on scale { NumberAnimation { duration: 150; easing.type: Easing.InOutQuad } }
        Behavior on color { ColorAnimation { duration: 150; easing.type: Easing.InOutQuad } }

        Column {
            id: column

            anchors.centerIn: parent
            width: parent.width - 16
            spacing: 6

            Icon {
                anchors.horizontalCenter: parent.horizontalCenter
                name: card.icon
                size: 20
                color: SettingsColors.primary
            }
            Text {
                objectName: "statValue"
                anchors.horizontalCenter: parent.horizontalCenter
                text: card.value
                textFormat: Text.PlainText
                color: Appearance.labelColor
                font.family: Fonts.family
                font.pixelSize: 24
                font.weight: Font.Bold
            }
            Row {
                anchors.horizontalCenter: parent.horizontalCenter
                spacing: 4

                Text {
                    objectName: "statLabel"
                    anchors.verticalCenter: parent.verticalCenter
                    text: card.label
                    textFormat: Text.PlainText
                    color: Appearance.secondaryLabelColor
                    font.family: Fonts.family
                    font.pixelSize: 12
                }
                Icon {
                    anchors.verticalCenter: parent.verticalCenter
                    name: "info.circle"
                    size: 11
                    color: card.isHovering ? SettingsColors.primary
                                           : SettingsControlColors.withAlpha(Appearance.secondaryLabelColor, 0.5)
                }
            }
        }
    }

    Popup {
        id: popover

        objectName: "statTooltip"
        y: card.height + 6
        x: Math.round((card.width - width) / 2)
        visible: card.showTooltip
        padding: 10
        width: 200 + leftPadding + rightPadding
        closePolicy: Popup.NoAutoClose
        onClosed: card.showTooltip = false

        background: Rectangle {
            radius: 8
            color: SettingsControlColors.popoverBackground(Appearance.isDark)
            border.width: 1
            border.color: Appearance.separatorColor
        }

        contentItem: Text {
            objectName: "statTooltipText"
            width: 200
            text: card.tooltip
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignLeft
            color: Appearance.labelColor
            font.family: Fonts.family
            font.pixelSize: 11
        }
    }
}
