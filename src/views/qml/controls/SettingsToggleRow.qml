import QtQuick
import Quillory.Views

// A setting's name, an optional explanation under it, and a switch at the trailing edge. The
// switch always shows `isOn`; flipping it reports the new value through `isOnEdited`, which the
// page writes to the owner of the value.
//
//   SettingsToggleRow {
//       title: "録音開始時にサウンドを再生"
//       subtitle: "..."                                   // optional
//       isOn: page.viewModel.playSoundOnStart
//       onIsOnEdited: (value) => page.viewModel.setPlaySoundOnStart(value)
//   }
Item {
    id: row

    property string title
    property string subtitle
    property bool isOn

    signal isOnEdited(bool value)

    width: parent ? parent.width : implicitWidth
    implicitWidth: Math.max(titleText.implicitWidth, subtitleText.implicitWidth) + 8 + toggle.width
    implicitHeight: Math.max(texts.height, toggle.height)

    Column {
        id: texts

        anchors.verticalCenter: parent.verticalCenter
        width: row.width - toggle.width - 8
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
            font.pixelSize: 13
        }
    }

    SettingsSwitch {
        id: toggle

        objectName: "switch"
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        isOn: row.isOn
        onClicked: row.isOnEdited(!row.isOn)
    }
}
