pragma ComponentBehavior: Bound

import QtQuick
import Quillory.Views

// Picks the local Whisper model. The field and the seven rows show each model's name and
// description, "★推奨" on the model recommended for `languageCode`, and a mark on the models in
// the model cache. Picking only reports the choice; it starts no download.
//
//   WhisperModelSelectBox {
//       selection: page.settings.whisperModel                       // raw value, "large-v3-turbo"
//       downloadedModels: page.downloadedModels                     // services.whisperModelCache.downloadedModels()
//       languageCode: page.settings.languageCode
//       onSelectionEdited: (value) => page.write("whisperModel", value)
//   }
Item {
    id: box

    property string selection
    property var downloadedModels: []
    property string languageCode
    readonly property alias isDropdownOpen: selectState.isDropdownOpen
    readonly property alias isHovered: selectState.isHovered

    signal selectionEdited(string value)

    implicitWidth: field.implicitWidth
    implicitHeight: field.implicitHeight

    SelectBoxState {
        id: selectState

        onPicked: (value) => box.selectionEdited(value)
    }

    SelectBoxField {
        id: field

        objectName: "modelField"
        width: box.width
        height: box.height
        selectState: selectState
        minimumWidth: 340
        topPadding: 10
        bottomPadding: 10

        Column {
            readonly property var choice: WhisperModelChoices.choice(box.selection, box.selection,
                                                                     box.downloadedModels, box.languageCode)

            width: parent.width
            spacing: 2

            WhisperModelNameLine {
                objectName: "fieldNameLine"
                choice: parent.choice
            }
            Text {
                objectName: "fieldDescription"
                width: parent.width
                text: parent.choice.description
                textFormat: Text.PlainText
                elide: Text.ElideRight
                maximumLineCount: 1
                color: Appearance.secondaryLabelColor
                font.family: Fonts.family
                font.pixelSize: 12
            }
        }
    }

    SelectBoxPopup {
        objectName: "modelPopup"
        parent: field
        selectState: selectState
        minimumWidth: 380
        maximumHeight: 400

        model: WhisperModelChoices.rows(box.selection, box.downloadedModels, box.languageCode)

        SelectBoxRow {
            id: modelRow

            required property var modelData
            required property int index

            objectName: "model_" + index
            isSelected: modelData.isSelected
            verticalInset: 10
            topAligned: true
            onClicked: selectState.rowClicked(modelData.value)

            Column {
                width: parent.width
                spacing: 3

                WhisperModelNameLine {
                    objectName: "rowNameLine"
                    choice: modelRow.modelData
                }
                Text {
                    objectName: "rowDescription"
                    width: parent.width
                    text: modelRow.modelData.description
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    color: Appearance.secondaryLabelColor
                    font.family: Fonts.family
                    font.pixelSize: 12
                }
            }
        }
    }
}
