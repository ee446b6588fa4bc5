import QtQuick
import Quillory.Views

// An icon row whose trailing control is a CustomSelectBoxString over `options`; with no options
// it shows a 220-wide picker over `legacyContent` ([{ value, text }]) instead, and with neither,
// nothing.
//
//   SettingsDropdownRow {
//       icon: "globe"; iconColor: SettingsColors.primary; title: "言語"
//       selection: page.settings.languageCode
//       options: page.languageCodes
//       labelForOption: (code) => page.languageLabel(code)
//       onSelectionEdited: (value) => page.write("languageCode", value)
//   }
SettingsRowWithIcon {
    id: row

    property var selection
    property var options: []
    property var labelForOption: (option) => String(option)
    property var legacyContent: []

    signal selectionEdited(var value)

    CustomSelectBoxString {
        objectName: "selectBox"
        visible: row.options.length > 0
        selection: row.selection
        options: row.options
        labelForOption: row.labelForOption
        onSelectionEdited: (value) => row.selectionEdited(value)
    }

    // Our own box stands in for the platform's pop-up picker.
    CustomSelectBoxString {
        objectName: "legacyPicker"
        visible: row.options.length === 0 && row.legacyContent.length > 0
        implicitWidth: 220
        selection: row.selection
        options: row.legacyContent.map((item) => item.value)
        labelForOption: (value) => {
            const item = row.legacyContent.find((candidate) => candidate.value === value)
            return item ? item.text : ""
        }
        onSelectionEdited: (value) => row.selectionEdited(value)
    }
}
