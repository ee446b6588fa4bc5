import QtQuick
import QtQuick.Layouts
import Quillory.Views

// A row with a tinted icon tile, a title, an optional explanation and trailing controls (the
// default property `content`), which sit at the trailing edge 12 apart, centred vertically.
//
//   SettingsRowWithIcon {
//       icon: "keyboard"; iconColor: SettingsColors.primary
//       title: "入力方式"; subtitle: "..."                 // subtitle optional
//       SettingsSecondaryButton { text: "変更" }          // trailing content
//   }
Item {
    id: row

    property string icon
    property color iconColor: SettingsColors.primary
    property string title
    property string subtitle
    default property alias content: trailing.data

    width: parent ? parent.width : implicitWidth
    implicitWidth: 36 + 12 + Math.max(titleText.implicitWidth, subtitleText.implicitWidth)
                   + (trailing.width > 0 ? 12 + trailing.width : 0)
    implicitHeight: Math.max(36, texts.height, trailing.height)

    IconTile {
        id: tile

        anchors.verticalCenter: parent.verticalCenter
        icon: row.icon
        iconColor: row.iconColor
    }

    Column {
        id: texts

        anchors.verticalCenter: parent.verticalCenter
        x: tile.width + 12
        width: row.width - x - (trailing.width > 0 ? trailing.width + 12 : 0)
        spacing: 2

        Text {
            id: titleText

            objectName: "rowTitle"
            width: parent.width
            text: row.title
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: Appearance.labelColor
            font.family: Fonts.family
            font.pixelSize: 15
        }
        Text {
            id: subtitleText

            objectName: "rowSubtitle"
            width: parent.width
            visible: row.subtitle.length > 0
            text: row.subtitle
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: Appearance.secondaryLabelColor
            font.family: Fonts.family
            font.pixelSize: 12
        }
    }

    // A layout, so the trailing controls are centred vertically without anchors of their own.
    RowLayout {
        id: trailing

        objectName: "trailingContent"
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        spacing: 12
    }
}
