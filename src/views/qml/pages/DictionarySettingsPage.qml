pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls.Basic
import Quillory.Views

// The dictionary page: the words the Whisper recogniser is prompted with, an add row that stays
// open for the next word, and "削除" on every row. The store validates and saves; this page shows
// its messages under the row and keeps what was typed.
SettingsPageContainer {
    id: page

    property string pageKey
    property var settingsManager: null
    property SettingsPageServices services: null
    readonly property DictionaryPageViewModel viewModel: DictionaryPageViewModel {
        services: page.services
    }

    title: "辞書"
    subtitle: "カスタムワードを登録して認識精度を向上させます"

    actionButton: Row {
        spacing: 12

        Text {
            objectName: "wordCounter"
            anchors.verticalCenter: parent.verticalCenter
            text: page.viewModel.counterText
            textFormat: Text.PlainText
            color: Appearance.secondaryLabelColor
            font.family: Fonts.family
            font.pixelSize: 13
        }
        SettingsSecondaryButton {
            objectName: "headerAddButton"
            anchors.verticalCenter: parent.verticalCenter
            symbol: "plus"
            text: "追加"
            enabled: page.viewModel.canOpenInput
            opacity: !enabled ? 0.5 : (pressed ? 0.8 : 1)
            onClicked: page.viewModel.openInput()
        }
    }

    SettingsCard {
        objectName: "dictionaryCard"

        Row {
            objectName: "cardHeader"
            width: parent.width
            spacing: 12

            Icon {
                anchors.verticalCenter: parent.verticalCenter
                name: "text.book.closed"
                size: 24
                color: SettingsColors.primary
            }
            Column {
                anchors.verticalCenter: parent.verticalCenter
                width: parent.width - 48
                spacing: 2

                Text {
                    width: parent.width
                    text: "カスタム辞書"
                    textFormat: Text.PlainText
                    color: Appearance.labelColor
                    font.family: Fonts.family
                    font.pixelSize: 15
                    font.weight: Font.Medium
                }
                Text {
                    width: parent.width
                    text: "専門用語や固有名詞を登録すると、音声認識で優先的に使用されます"
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    color: Appearance.secondaryLabelColor
                    font.family: Fonts.family
                    font.pixelSize: 12
                }
            }
        }

        Item {
            width: parent.width
            height: 33

            Rectangle {
                y: 16
                width: parent.width
                height: 1
                color: Appearance.separatorColor
            }
        }

        Column {
            id: emptyState

            objectName: "emptyState"
            visible: page.viewModel.showsEmptyState
            width: parent.width
            topPadding: 32
            bottomPadding: 32
            spacing: 12

            Icon {
                anchors.horizontalCenter: parent.horizontalCenter
                name: "character.book.closed"
                size: 36
                color: Appearance.secondaryLabelColor
                opacity: 0.5
            }
            Text {
                anchors.horizontalCenter: parent.horizontalCenter
                text: "まだ単語が登録されていません"
                textFormat: Text.PlainText
                color: Appearance.secondaryLabelColor
                font.family: Fonts.family
                font.pixelSize: 14
                font.weight: Font.Medium
            }
            Text {
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                text: "固有名詞や専門用語を追加すると、音声認識の精度が向上します"
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                color: Appearance.secondaryLabelColor
                opacity: 0.7
                font.family: Fonts.family
                font.pixelSize: 12
            }
            Item {
                anchors.horizontalCenter: parent.horizontalCenter
                width: firstWordButton.width
                height: firstWordButton.height + 8

                SettingsPrimaryButton {
                    id: firstWordButton

                    objectName: "firstWordButton"
                    y: 8
                    symbol: "plus"
                    text: "最初の単語を追加"
                    onClicked: page.viewModel.openInput()
                }
            }
        }

        Column {
            id: wordListContent

            objectName: "wordListContent"
            visible: !page.viewModel.showsEmptyState
            width: parent.width

            Column {
                id: addWordInputRow

                objectName: "addWordInputRow"
                visible: page.viewModel.isAddingWord
                opacity: visible ? 1 : 0

                Behavior on opacity { NumberAnimation { duration: 200; easing.type: Easing.InOutQuad } }

                width: parent.width
                spacing: 8
                bottomPadding: 12

                Row {
                    width: parent.width
                    spacing: 10

                    TextField {
                        id: wordField

                        objectName: "wordField"
                        width: parent.width - addButton.width - closeButton.width - 2 * parent.spacing
                        anchors.verticalCenter: parent.verticalCenter
                        placeholderText: "単語を入力..."
                        placeholderTextColor: Appearance.secondaryLabelColor
                        text: page.viewModel.newWord
                        color: Appearance.labelColor
                        font.family: Fonts.family
                        font.pixelSize: 14
                        leftPadding: 12
                        rightPadding: 12
                        topPadding: 8
                        bottomPadding: 8
                        selectByMouse: true
                        onTextEdited: page.viewModel.newWord = text
                        onAccepted: page.viewModel.addWord()
                        onActiveFocusChanged: page.viewModel.isInputFocused = activeFocus

                        background: Rectangle {
                            objectName: "wordFieldShape"
                            radius: 6
                            color: SettingsControlColors.textFieldFill(Appearance.isDark)
                            border.width: 1
                            border.color: page.viewModel.validationError.length > 0
                                          ? SettingsControlColors.withAlpha(Appearance.systemRed, 0.5)
                                          : Appearance.separatorColor
                        }
                    }
                    SettingsPrimaryButton {
                        id: addButton

                        objectName: "addButton"
                        anchors.verticalCenter: parent.verticalCenter
                        text: "追加"
                        enabled: page.viewModel.canAdd
                        opacity: !enabled ? 0.5 : (pressed ? 0.8 : 1)
                        onClicked: page.viewModel.addWord()
                    }
                    SmallCloseButton {
                        id: closeButton

                        objectName: "closeButton"
                        anchors.verticalCenter: parent.verticalCenter
                        onClicked: page.viewModel.cancelAddWord()
                    }
                }

                Row {
                    objectName: "errorLine"
                    visible: page.viewModel.validationError.length > 0
                    width: parent.width
                    spacing: 4

                    Icon {
                        anchors.verticalCenter: parent.verticalCenter
                        name: "exclamationmark.circle.fill"
                        size: 11
                        color: Appearance.systemRed
                    }
                    Text {
                        objectName: "errorText"
                        width: parent.width - 20
                        anchors.verticalCenter: parent.verticalCenter
                        text: page.viewModel.validationError
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        color: Appearance.systemRed
                        font.family: Fonts.family
                        font.pixelSize: 11
                    }
                }
            }

            Repeater {
                objectName: "wordRows"
                model: page.viewModel.wordRows

                WordListRow {
                    required property var model
                    required property int index

                    objectName: "wordRow_" + index
                    word: model.word
                    onDeleteClicked: page.viewModel.deleteWord(model.id)
                }
            }
        }
    }

    Connections {
        target: page.viewModel
        function onFocusRequested() { wordField.forceActiveFocus() }
    }
}
