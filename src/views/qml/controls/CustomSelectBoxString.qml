import QtQuick
import Quillory.Views

// A select box whose options are labelled by text: `labelForOption` is a function from an
// option to its label, shown verbatim on one line (14 regular).
//
//   CustomSelectBoxString {
//       selection: page.settings.languageCode
//       options: page.languageCodes
//       labelForOption: (code) => page.languageLabel(code)
//       onSelectionEdited: (value) => page.write("languageCode", value)
//   }
Item {
    id: box

    property var selection
    property var options: []
    property var labelForOption: (option) => String(option)
    readonly property alias isDropdownOpen: inner.isDropdownOpen
    readonly property alias isHovered: inner.isHovered

    signal selectionEdited(var value)

    implicitWidth: inner.implicitWidth
    implicitHeight: inner.implicitHeight

    CustomSelectBox {
        id: inner

        anchors.fill: parent
        selection: box.selection
        options: box.options
        onSelectionEdited: (value) => box.selectionEdited(value)
        labelForOption: Component {
            Text {
                property var option

                objectName: "optionLabel"
                // CustomSelectBox's Loader makes this label, and Qt 6.4's Loader does not make a
                // component bound to this file's ids: the box is reached through the context, which
                // the tooling cannot follow.
                text: box.labelForOption(option) // qmllint disable unqualified
                textFormat: Text.PlainText
                elide: Text.ElideRight
                maximumLineCount: 1
                color: Appearance.labelColor
                font.family: Fonts.family
                font.pixelSize: 14
            }
        }
    }
}
