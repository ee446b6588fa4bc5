pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls.Basic
import Quillory.Views

// One recommended model of the setup guide: the name with its size and speed badges over the
// description, and a copy button that shows "コピー済み" while `isCopied`.
Rectangle {
    id: row

    // { id, name, size, speed, description, command }
    property var entry: ({})
    property bool isCopied: false

    signal copyClicked()

    readonly property color badgeColor: SettingsControlColors.tileFill(Appearance.isDark, 1)

    width: parent ? parent.width : implicitWidth
    implicitHeight: Math.max(texts.height, copyButton.height) + 24
    radius: 8
    color: SettingsControlColors.tileFill(Appearance.isDark, 0.5)

    Column {
        id: texts

        x: 12
        y: 12
        width: row.width - 24 - copyButton.width - 12
        spacing: 4

        Row {
            spacing: 8

            Text {
                objectName: "modelName"
                anchors.verticalCenter: parent.verticalCenter
                text: row.entry.name || ""
                textFormat: Text.PlainText
                color: Appearance.labelColor
                font.family: Fonts.family
                font.pixelSize: 14
                font.weight: Font.Medium
            }
            Row {
                anchors.verticalCenter: parent.verticalCenter
                spacing: 4

                Repeater {
                    model: [row.entry.size || "", row.entry.speed || ""]

                    Rectangle {
                        id: badge

                        required property string modelData
                        required property int index

                        objectName: "badge_" + index
                        width: badgeText.implicitWidth + 12
                        height: badgeText.implicitHeight + 4
                        radius: 4
                        color: row.badgeColor

                        Text {
                            id: badgeText

                            objectName: "badgeText"
                            anchors.centerIn: parent
                            text: badge.modelData
                            textFormat: Text.PlainText
                            color: Appearance.secondaryLabelColor
                            font.family: Fonts.family
                            font.pixelSize: 11
                        }
                    }
                }
            }
        }
        Text {
            objectName: "modelDescription"
            width: parent.width
            text: row.entry.description || ""
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: Appearance.secondaryLabelColor
            font.family: Fonts.family
            font.pixelSize: 12
        }
    }

    AbstractButton {
        id: copyButton

        objectName: "copyCommandButton"
        anchors.right: parent.right
        anchors.rightMargin: 12
        y: 12
        focusPolicy: Qt.NoFocus
        padding: 0
        opacity: pressed ? 0.7 : 1
        contentItem: Row {
            spacing: 4

            Icon {
                anchors.verticalCenter: parent.verticalCenter
                name: row.isCopied ? "checkmark" : "doc.on.doc"
                size: 11
                color: row.isCopied ? SettingsColors.success : SettingsColors.primary
            }
            Text {
                objectName: "copyLabel"
                anchors.verticalCenter: parent.verticalCenter
                text: row.isCopied ? "コピー済み" : "コマンドをコピー"
                textFormat: Text.PlainText
                color: row.isCopied ? SettingsColors.success : SettingsColors.primary
                font.family: Fonts.family
                font.pixelSize: 11
            }
        }
        onClicked: row.copyClicked()
    }
}
