pragma ComponentBehavior: Bound

import QtQuick
import Quillory.Views

// Picks one of the language models installed on the local Ollama server, by name. The field
// shows "name (size)" for an installed model and the stored name alone otherwise; each row shows
// the name over the size ("不明" without one).
//
//   OllamaModelSelectBox {
//       selection: page.selectedModel
//       availableModels: services.languageModels.models                // [{ name, size }]
//       onSelectionEdited: (name) => page.selectModel(name)
//   }
Item {
    id: box

    property string selection
    property var availableModels: []
    readonly property alias isDropdownOpen: selectState.isDropdownOpen
    readonly property alias isHovered: selectState.isHovered

    signal selectionEdited(string value)

    implicitWidth: 220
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
        minimumWidth: 220

        Text {
            objectName: "fieldText"
            width: parent.width
            text: OllamaModelChoices.fieldText(box.selection, box.availableModels)
            textFormat: Text.PlainText
            elide: Text.ElideRight
            maximumLineCount: 1
            color: Appearance.labelColor
            font.family: Fonts.family
            font.pixelSize: 14
        }
    }

    SelectBoxPopup {
        objectName: "modelPopup"
        parent: field
        selectState: selectState
        minimumWidth: 260
        maximumHeight: 300

        model: box.availableModels

        SelectBoxRow {
            id: modelRow

            required property var modelData
            required property int index

            objectName: "model_" + index
            isSelected: modelData.name === box.selection
            onClicked: selectState.rowClicked(modelData.name)

            Column {
                spacing: 2

                Text {
                    objectName: "rowName"
                    text: modelRow.modelData.name
                    textFormat: Text.PlainText
                    color: Appearance.labelColor
                    font.family: Fonts.family
                    font.pixelSize: 14
                    font.weight: Font.Medium
                }
                Text {
                    objectName: "rowSize"
                    text: OllamaModelChoices.sizeText(modelRow.modelData.size)
                    textFormat: Text.PlainText
                    color: Appearance.secondaryLabelColor
                    font.family: Fonts.family
                    font.pixelSize: 12
                }
            }
        }
    }
}
