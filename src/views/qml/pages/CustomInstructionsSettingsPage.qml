import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Templates as T
import Quillory.Views

// The custom-instruction page: the language-model server's status, the rewrite switch, the model,
// the instruction text with its counter and save button, and the setup guide as a sheet. While
// the server is not connected the switch, the model and the editor are dimmed and take no input.
SettingsPageContainer {
    id: page

    property string pageKey
    property var settingsManager: null
    property SettingsPageServices services: null
    readonly property alias model: pageViewModel

    title: "カスタム指示"
    subtitle: "出力スタイルの好みや細かい指示を入力できます。ローカルLLMで処理するため、データは外部に送信されません。"

    CustomInstructionsPageViewModel {
        id: pageViewModel
        services: page.services
    }

    // Server status.
    SettingsCard {
        objectName: "statusCard"

        Item {
            width: parent.width
            height: Math.max(statusTexts.height, statusAction.height)

            Rectangle {
                id: statusDot

                objectName: "statusDot"
                anchors.verticalCenter: parent.verticalCenter
                width: 10
                height: 10
                radius: 5
                color: pageViewModel.isConnected ? SettingsColors.success
                     : pageViewModel.statusKind === CustomInstructionsPageViewModel.Disconnected ? Appearance.systemRed
                     : Appearance.secondaryLabelColor
            }

            Column {
                id: statusTexts

                anchors.left: statusDot.right
                anchors.leftMargin: 12
                anchors.right: statusAction.left
                anchors.rightMargin: 12
                anchors.verticalCenter: parent.verticalCenter
                spacing: 2

                Row {
                    spacing: 8

                    Text {
                        anchors.baseline: statusText.baseline
                        text: "Ollama"
                        color: Appearance.labelColor
                        font.family: Fonts.family
                        font.pixelSize: 15
                        font.weight: Font.Medium
                    }
                    Text {
                        id: statusText

                        objectName: "statusText"
                        text: pageViewModel.statusText
                        textFormat: Text.PlainText
                        color: Appearance.secondaryLabelColor
                        font.family: Fonts.family
                        font.pixelSize: 13
                    }
                }
                Text {
                    objectName: "installHint"
                    width: parent.width
                    visible: !pageViewModel.isConnected
                    text: "カスタム指示を使用するにはOllamaのインストールが必要です"
                    wrapMode: Text.Wrap
                    color: Appearance.secondaryLabelColor
                    font.family: Fonts.family
                    font.pixelSize: 12
                }
            }

            Item {
                id: statusAction

                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                width: pageViewModel.isConnected ? refreshButton.width : setupButton.width
                height: pageViewModel.isConnected ? refreshButton.height : setupButton.height

                AbstractButton {
                    id: refreshButton

                    objectName: "refreshButton"
                    anchors.right: parent.right
                    visible: pageViewModel.isConnected
                    focusPolicy: Qt.NoFocus
                    padding: 4
                    opacity: pressed ? 0.7 : 1
                    contentItem: Icon {
                        name: "arrow.clockwise"
                        size: 13
                        color: SettingsColors.primary
                    }
                    onClicked: pageViewModel.refresh()
                }

                SettingsPrimaryButton {
                    id: setupButton

                    objectName: "setupGuideButton"
                    anchors.right: parent.right
                    visible: !pageViewModel.isConnected
                    leftPadding: 14
                    rightPadding: 14
                    topPadding: 7
                    bottomPadding: 7
                    contentItem: Text {
                        text: "セットアップガイド"
                        color: "white"
                        font.family: Fonts.family
                        font.pixelSize: 13
                        font.weight: Font.Medium
                    }
                    onClicked: pageViewModel.showSetupModal = true
                }
            }
        }
    }

    // The rewrite switch.
    SettingsCard {
        objectName: "enableCard"
        enabled: pageViewModel.isConnected
        opacity: pageViewModel.isConnected ? 1 : 0.5

        SettingsToggleRow {
            objectName: "enableToggle"
            title: "カスタム指示を有効にする"
            subtitle: "オフにすると認識結果をそのまま出力します"
            isOn: pageViewModel.isEnabled
            onIsOnEdited: (value) => pageViewModel.setEnabled(value)
        }
    }

    // The model.
    SettingsCard {
        objectName: "modelCard"
        enabled: pageViewModel.isConnected
        opacity: pageViewModel.isConnected ? 1 : 0.5

        Item {
            width: parent.width
            height: Math.max(modelTexts.height, modelBox.visible ? modelBox.height : noModels.height)

            Column {
                id: modelTexts

                anchors.verticalCenter: parent.verticalCenter
                width: parent.width - 240
                spacing: 2

                Text {
                    width: parent.width
                    text: "使用するモデル"
                    wrapMode: Text.Wrap
                    color: Appearance.labelColor
                    font.family: Fonts.family
                    font.pixelSize: 15
                }
                Text {
                    width: parent.width
                    text: "軽量モデルほど高速に処理できます"
                    wrapMode: Text.Wrap
                    color: Appearance.secondaryLabelColor
                    font.family: Fonts.family
                    font.pixelSize: 12
                }
            }

            OllamaModelSelectBox {
                id: modelBox

                objectName: "modelSelectBox"
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                width: 220
                visible: pageViewModel.availableModels.length > 0
                selection: pageViewModel.selectedModel
                availableModels: pageViewModel.availableModels
                onSelectionEdited: (name) => pageViewModel.selectModel(name)
            }

            Text {
                id: noModels

                objectName: "noModelsText"
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                visible: pageViewModel.availableModels.length === 0
                text: "モデルが見つかりません"
                color: Appearance.secondaryLabelColor
                font.family: Fonts.family
                font.pixelSize: 13
            }
        }
    }

    // The instruction text.
    SettingsCard {
        objectName: "instructionsCard"
        enabled: pageViewModel.isConnected
        opacity: pageViewModel.isConnected ? 1 : 0.5

        Text {
            text: "指示内容"
            color: Appearance.labelColor
            font.family: Fonts.family
            font.pixelSize: 15
            font.weight: Font.Medium
        }
        Item { width: 1; height: 12 }

        InstructionsEditor {
            objectName: "editor"
            width: parent.width
            text: pageViewModel.instructionsText
            characterLimit: pageViewModel.characterLimit
            onTextEdited: (text) => pageViewModel.instructionsText = text
        }
        Item { width: 1; height: 12 }

        Text {
            objectName: "counter"
            anchors.right: parent.right
            text: pageViewModel.counterText
            textFormat: Text.PlainText
            color: pageViewModel.isOverLimit ? Appearance.systemRed : Appearance.secondaryLabelColor
            font.family: Fonts.family
            font.pixelSize: 11
        }
    }

    // The save row, outside a card; a failed save says so at its leading end.
    Item {
        width: parent.width
        height: saveButton.height

        Row {
            objectName: "saveError"
            anchors.left: parent.left
            anchors.right: saveButton.left
            anchors.rightMargin: 12
            anchors.verticalCenter: parent.verticalCenter
            visible: pageViewModel.saveError.length > 0
            spacing: 6

            Icon {
                anchors.verticalCenter: parent.verticalCenter
                name: "exclamationmark.circle.fill"
                size: 13
                color: Appearance.systemRed
            }
            Text {
                objectName: "saveErrorText"
                anchors.verticalCenter: parent.verticalCenter
                text: pageViewModel.saveError
                textFormat: Text.PlainText
                color: Appearance.systemRed
                font.family: Fonts.family
                font.pixelSize: 12
            }
        }

        SettingsPrimaryButton {
            id: saveButton

            objectName: "saveButton"
            anchors.right: parent.right
            enabled: pageViewModel.canSave
            opacity: pressed ? 0.8 : pageViewModel.saveButtonOpacity
            contentItem: Row {
                spacing: 6

                BusyIndicator {
                    objectName: "saveProgress"
                    anchors.verticalCenter: parent.verticalCenter
                    visible: pageViewModel.isProcessing
                    running: visible
                    width: 20
                    height: 20
                    scale: 0.7
                }
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    text: "保存"
                    color: "white"
                    font.family: Fonts.family
                    font.pixelSize: 14
                    font.weight: Font.Medium
                }
            }
            onClicked: pageViewModel.save()
        }
    }

    // The notice on processing time.
    SettingsCard {
        objectName: "performanceNotice"

        Item {
            width: parent.width
            height: Math.max(infoIcon.height, noticeTexts.height)

            Icon {
                id: infoIcon

                name: "info.circle"
                size: 18
                color: SettingsColors.primary
            }
            Column {
                id: noticeTexts

                anchors.left: infoIcon.right
                anchors.leftMargin: 12
                anchors.right: parent.right
                spacing: 4

                Text {
                    text: "処理速度について"
                    color: Appearance.labelColor
                    font.family: Fonts.family
                    font.pixelSize: 14
                    font.weight: Font.Medium
                }
                Text {
                    width: parent.width
                    text: "カスタム指示はローカルLLMで処理するため、モデルやPCのスペックによって処理時間が変わります。通常1〜5秒程度かかります。速度を優先する場合は軽量モデル（gemma2:2b）をお選びください。"
                    wrapMode: Text.Wrap
                    lineHeightMode: Text.FixedHeight
                    lineHeight: 17 + 4
                    color: Appearance.secondaryLabelColor
                    font.family: Fonts.family
                    font.pixelSize: 13
                }
            }
        }
    }

    // The setup guide as a sheet over the window; its content is made anew for every showing.
    Popup {
        id: sheet

        objectName: "setupSheet"
        parent: T.Overlay.overlay
        anchors.centerIn: parent
        modal: true
        focus: true
        // Escape closes the guide as it closes the alerts.
        closePolicy: Popup.CloseOnEscape
        padding: 0
        visible: pageViewModel.showSetupModal
        onClosed: pageViewModel.showSetupModal = false

        contentItem: Loader {
            active: pageViewModel.showSetupModal
            sourceComponent: OllamaSetupModal {}
            // The guide is a component of its own, which does not reach the page's ids: it gets
            // the services and asks to close through here.
            onLoaded: {
                const guide = item as OllamaSetupModal
                guide.services = Qt.binding(() => page.services)
                guide.closeRequested.connect(() => pageViewModel.showSetupModal = false)
            }
        }
    }
}
