pragma ComponentBehavior: Bound

import QtQuick
import Quillory.Views

// The generic select box: a field showing the current choice; a click opens a list below it
// from which one option is picked. Options are told apart with === (use texts or numbers).
// `labelForOption` is a Component whose root declares `property var option`; it draws an
// option's label in the field and in each row.
//
//   CustomSelectBox {
//       selection: page.settings.streamingMode
//       options: ["off", "floating", "inline"]
//       labelForOption: Component { Text { property var option; text: page.label(option); textFormat: Text.PlainText } }
//       onSelectionEdited: (value) => page.write("streamingMode", value)
//   }
// For text labels use CustomSelectBoxString, which draws them in the box's own text style.
Item {
    id: box

    property var selection
    property var options: []
    property Component labelForOption
    readonly property alias isDropdownOpen: selectState.isDropdownOpen
    readonly property alias isHovered: selectState.isHovered

    // The user picked `value` (also the one already selected).
    signal selectionEdited(var value)

    implicitWidth: field.implicitWidth
    implicitHeight: field.implicitHeight

    SelectBoxState {
        id: selectState

        onPicked: (value) => box.selectionEdited(value)
    }

    SelectBoxField {
        id: field

        objectName: "selectField"
        width: box.width
        height: box.height
        selectState: selectState
        minimumWidth: 200

        Loader {
            width: parent.width
            sourceComponent: box.labelForOption
            onLoaded: item.option = Qt.binding(() => box.selection)
        }
    }

    SelectBoxPopup {
        objectName: "selectPopup"
        parent: field
        selectState: selectState
        minimumWidth: 200
        maximumHeight: 300

        model: box.options

        SelectBoxRow {
            required property var modelData
            required property int index

            objectName: "option_" + index
            isSelected: modelData === box.selection
            onClicked: selectState.rowClicked(modelData)

            Loader {
                width: parent.width
                sourceComponent: box.labelForOption
                onLoaded: item.option = Qt.binding(() => modelData)
            }
        }
    }
}
