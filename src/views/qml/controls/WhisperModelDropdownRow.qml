import QtQuick
import Quillory.Views

// An icon row whose trailing control is the Whisper model box.
//
//   WhisperModelDropdownRow {
//       icon: "cube.fill"; iconColor: SettingsColors.primary; title: "モデル"; subtitle: "..."
//       selection: page.settings.whisperModel
//       downloadedModels: page.downloadedModels
//       languageCode: page.settings.languageCode
//       onSelectionEdited: (value) => page.write("whisperModel", value)
//   }
SettingsRowWithIcon {
    id: row

    property string selection
    property var downloadedModels: []
    property string languageCode

    signal selectionEdited(string value)

    WhisperModelSelectBox {
        objectName: "whisperModelBox"
        selection: row.selection
        downloadedModels: row.downloadedModels
        languageCode: row.languageCode
        onSelectionEdited: (value) => row.selectionEdited(value)
    }
}
