import QtQuick
import Quillory.Views

// A Whisper model's name line: its display name, the "★推奨" badge when it is the model
// recommended for the language, and the downloaded mark when it is in the model cache.
Row {
    id: line

    // An entry of WhisperModelChoices.
    property var choice: ({})

    spacing: 6

    Text {
        objectName: "modelName"
        anchors.verticalCenter: parent.verticalCenter
        text: line.choice.displayName || ""
        textFormat: Text.PlainText
        color: Appearance.labelColor
        font.family: Fonts.family
        font.pixelSize: 14
        font.weight: Font.Medium
    }
    Rectangle {
        objectName: "recommendedBadge"
        anchors.verticalCenter: parent.verticalCenter
        visible: !!line.choice.isRecommended
        width: badgeText.implicitWidth + 12
        height: badgeText.implicitHeight + 4
        radius: 4
        color: SettingsColors.primary

        Text {
            id: badgeText

            anchors.centerIn: parent
            text: "★推奨"
            color: "white"
            font.family: Fonts.family
            font.pixelSize: 10
            font.weight: Font.DemiBold
        }
    }
    Icon {
        objectName: "downloadedMark"
        anchors.verticalCenter: parent.verticalCenter
        visible: !!line.choice.isDownloaded
        name: "checkmark.circle.fill"
        size: 11
        color: SettingsColors.success
    }
}
