import QtQuick
import QtQuick.Controls.Basic
import Quillory.Views

// One choice of a group of radio choices bound to one selection: the ring (filled when
// `selection` equals `value`), the title and an optional description. The whole row, empty
// space included, takes the click, which reports `value`.
//
//   RadioOptionRow {
//       value: "clipboard"
//       selection: page.settings.textInputMethod
//       title: "クリップボード経由"; description: "..."          // description optional
//       onSelectionEdited: (value) => page.write("textInputMethod", value)
//   }
AbstractButton {
    id: row

    property var value
    property var selection
    property string title
    property string description
    readonly property bool isSelected: selection === value

    signal selectionEdited(var value)

    focusPolicy: Qt.NoFocus
    width: parent ? parent.width : implicitWidth
    topPadding: 5
    bottomPadding: 5
    leftPadding: 0
    rightPadding: 0
    implicitWidth: 20 + 12 + Math.max(titleText.implicitWidth, descriptionText.implicitWidth)
    implicitHeight: Math.max(20, texts.height) + topPadding + bottomPadding

    onClicked: row.selectionEdited(row.value)

    // Made at once, not deferred: the row's implicit size reads its named texts.
    contentItem: Item { // qmllint disable deferred-property-id
        Item {
            objectName: "radioMark"
            anchors.verticalCenter: parent.verticalCenter
            width: 20
            height: 20

            Rectangle {
                anchors.fill: parent
                radius: 10
                color: "transparent"
                border.width: 2
                border.color: row.isSelected ? SettingsColors.primary : Appearance.separatorColor
            }
            Rectangle {
                objectName: "radioDot"
                anchors.centerIn: parent
                visible: row.isSelected
                width: 12
                height: 12
                radius: 6
                color: SettingsColors.primary
            }
        }

        Column {
            id: texts

            anchors.verticalCenter: parent.verticalCenter
            x: 32
            width: parent.width - x
            spacing: 3

            Text {
                id: titleText

                objectName: "radioTitle"
                width: parent.width
                text: row.title
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                color: Appearance.labelColor
                font.family: Fonts.family
                font.pixelSize: 15
                font.weight: row.isSelected ? Font.Medium : Font.Normal
            }
            Text {
                id: descriptionText

                objectName: "radioDescription"
                width: parent.width
                visible: row.description.length > 0
                text: row.description
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                color: Appearance.secondaryLabelColor
                font.family: Fonts.family
                font.pixelSize: 13
            }
        }
    }
}
