import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Templates as T
import Quillory.Views

// The modal sheet that adds a rule or edits one: the trigger field, the replacement editor with
// its counter, the error line, and cancel / add-or-save. Its buttons and Escape (as in the
// alerts) close it, storing nothing; Return in the trigger field does nothing, in the editor it
// starts a new line.
Popup {
    id: sheet

    required property ReplacementRuleSheetViewModel sheetViewModel

    objectName: "ruleSheet"
    parent: T.Overlay.overlay
    anchors.centerIn: parent
    width: 450
    padding: 0
    modal: true
    focus: true
    closePolicy: Popup.CloseOnEscape
    // Escape closes the popup itself; the page is told as by the cancel button (a second
    // dismissal of a sheet already gone is ignored).
    onClosed: sheetViewModel.dismiss()

    enter: Transition {
        NumberAnimation { property: "opacity"; from: 0; to: 1; duration: 200; easing.type: Easing.InOutQuad }
    }

    background: Rectangle {
        radius: 10
        color: Appearance.isDark ? Appearance.windowBackgroundColor : "white"
        border.width: 1
        border.color: Appearance.separatorColor
    }

    // Made at once, not deferred: the form's parts are named for the tab order and the sizes.
    contentItem: Column { // qmllint disable deferred-property-id
        width: sheet.width

        Item {
            objectName: "sheetHeader"
            width: parent.width
            height: titleText.implicitHeight + 32

            Text {
                id: titleText

                objectName: "sheetTitle"
                x: 24
                anchors.verticalCenter: parent.verticalCenter
                text: sheet.sheetViewModel.title
                textFormat: Text.PlainText
                color: Appearance.labelColor
                font.family: Fonts.family
                font.pixelSize: 16
                font.weight: Font.DemiBold
            }
            SmallCloseButton {
                objectName: "sheetCloseButton"
                anchors.right: parent.right
                anchors.rightMargin: 20
                anchors.verticalCenter: parent.verticalCenter
                onClicked: sheet.sheetViewModel.dismiss()
            }
        }

        Rectangle { width: parent.width; height: 1; color: Appearance.separatorColor }

        Column {
            objectName: "sheetForm"
            width: parent.width
            padding: 24
            spacing: 20

            Column {
                width: parent.width - 48
                spacing: 6

                Text {
                    text: "トリガーフレーズ"
                    textFormat: Text.PlainText
                    color: Appearance.labelColor
                    font.family: Fonts.family
                    font.pixelSize: 13
                    font.weight: Font.Medium
                }
                TextField {
                    id: triggerField

                    objectName: "triggerField"
                    // Has the keys as soon as the sheet shows: taking them only once the fade-in
                    // ends would pull them away from a field clicked meanwhile.
                    focus: true
                    width: parent.width
                    placeholderText: "例：カレンダーリンク"
                    placeholderTextColor: Appearance.secondaryLabelColor
                    text: sheet.sheetViewModel.trigger
                    color: Appearance.labelColor
                    font.family: Fonts.family
                    font.pixelSize: 14
                    leftPadding: 12
                    rightPadding: 12
                    topPadding: 10
                    bottomPadding: 10
                    selectByMouse: true
                    onTextEdited: sheet.sheetViewModel.trigger = text
                    KeyNavigation.tab: replacementArea

                    background: Rectangle {
                        radius: 8
                        color: SettingsControlColors.textFieldFill(Appearance.isDark)
                        border.width: 1
                        border.color: Appearance.separatorColor
                    }
                }
                Text {
                    text: "この言葉を言うと置換されます"
                    textFormat: Text.PlainText
                    color: Appearance.secondaryLabelColor
                    font.family: Fonts.family
                    font.pixelSize: 11
                }
            }

            Column {
                width: parent.width - 48
                spacing: 6

                Text {
                    text: "置換後のテキスト"
                    textFormat: Text.PlainText
                    color: Appearance.labelColor
                    font.family: Fonts.family
                    font.pixelSize: 13
                    font.weight: Font.Medium
                }
                ScrollView {
                    id: replacementScroll

                    width: parent.width
                    height: 100

                    background: Rectangle {
                        radius: 8
                        color: SettingsControlColors.textFieldFill(Appearance.isDark)
                        border.width: 1
                        border.color: Appearance.separatorColor
                    }

                    TextArea {
                        id: replacementArea

                        objectName: "replacementArea"
                        text: sheet.sheetViewModel.replacement
                        textFormat: TextEdit.PlainText
                        wrapMode: TextEdit.Wrap
                        color: Appearance.labelColor
                        font.family: Fonts.family
                        font.pixelSize: 14
                        padding: 10
                        selectByMouse: true
                        background: null
                        onTextChanged: {
                            if (text !== sheet.sheetViewModel.replacement)
                                sheet.sheetViewModel.replacement = text
                        }

                        TextInputLimit {
                            target: replacementArea
                            characterLimit: sheet.sheetViewModel.characterLimit
                        }
                    }
                }
                Item {
                    width: parent.width
                    height: counterText.implicitHeight

                    Text {
                        text: "置換される内容"
                        textFormat: Text.PlainText
                        color: Appearance.secondaryLabelColor
                        font.family: Fonts.family
                        font.pixelSize: 11
                    }
                    Text {
                        id: counterText

                        objectName: "replacementCounter"
                        anchors.right: parent.right
                        text: sheet.sheetViewModel.counterText
                        textFormat: Text.PlainText
                        color: sheet.sheetViewModel.counterExceeded ? Appearance.systemRed
                                                                : Appearance.secondaryLabelColor
                        font.family: Fonts.family
                        font.pixelSize: 11
                    }
                }
            }

            Row {
                objectName: "sheetErrorLine"
                visible: sheet.sheetViewModel.validationError.length > 0
                width: parent.width - 48
                spacing: 4

                Icon {
                    anchors.verticalCenter: parent.verticalCenter
                    name: "exclamationmark.circle.fill"
                    size: 12
                    color: Appearance.systemRed
                }
                Text {
                    objectName: "sheetErrorText"
                    width: parent.width - 20
                    anchors.verticalCenter: parent.verticalCenter
                    text: sheet.sheetViewModel.validationError
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    color: Appearance.systemRed
                    font.family: Fonts.family
                    font.pixelSize: 12
                }
            }
        }

        Rectangle { width: parent.width; height: 1; color: Appearance.separatorColor }

        Item {
            objectName: "sheetFooter"
            width: parent.width
            height: submitButton.height + 32

            Row {
                anchors.right: parent.right
                anchors.rightMargin: 24
                anchors.verticalCenter: parent.verticalCenter
                spacing: 12

                SettingsSecondaryButton {
                    objectName: "cancelButton"
                    text: "キャンセル"
                    onClicked: sheet.sheetViewModel.dismiss()
                }
                SettingsPrimaryButton {
                    id: submitButton

                    objectName: "submitButton"
                    text: sheet.sheetViewModel.submitLabel
                    enabled: sheet.sheetViewModel.canSubmit
                    opacity: !enabled ? 0.5 : (pressed ? 0.8 : 1)
                    onClicked: sheet.sheetViewModel.submit()
                }
            }
        }
    }
}
