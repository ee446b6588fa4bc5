pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls.Basic
import Quillory.Views

// The language-model server setup guide, 520 × 600: install the server, download a model, test
// the connection, and the recommended models with their download commands. The close button
// reports `closeRequested`; the sheet that holds the guide also closes on Escape.
Rectangle {
    id: modal

    property SettingsPageServices services: null
    readonly property alias guide: guideViewModel

    signal closeRequested()

    implicitWidth: 520
    implicitHeight: 600
    color: Appearance.isDark ? Appearance.windowBackgroundColor : "white"

    OllamaSetupGuideViewModel {
        id: guideViewModel
        services: modal.services
    }

    Item {
        id: header

        width: parent.width
        height: Math.max(headerTitle.implicitHeight, closeButton.implicitHeight) + 40

        Text {
            id: headerTitle

            anchors.left: parent.left
            anchors.leftMargin: 20
            anchors.verticalCenter: parent.verticalCenter
            text: "Ollamaのセットアップ"
            color: Appearance.labelColor
            font.family: Fonts.family
            font.pixelSize: 18
            font.weight: Font.DemiBold
        }

        AbstractButton {
            id: closeButton

            objectName: "closeButton"
            anchors.right: parent.right
            anchors.rightMargin: 20
            anchors.verticalCenter: parent.verticalCenter
            focusPolicy: Qt.NoFocus
            padding: 0
            opacity: pressed ? 0.7 : 1
            contentItem: Icon {
                name: "xmark.circle.fill"
                size: 20
                color: Appearance.secondaryLabelColor
            }
            onClicked: modal.closeRequested()
        }
    }

    Rectangle {
        id: divider

        anchors.top: header.bottom
        width: parent.width
        height: 1
        color: Appearance.separatorColor
    }

    Flickable {
        id: scroll

        objectName: "guideScroll"
        anchors.top: divider.bottom
        anchors.bottom: parent.bottom
        width: parent.width
        contentWidth: width
        contentHeight: steps.height + 40
        boundsBehavior: Flickable.StopAtBounds
        clip: true

        ScrollBar.vertical: ScrollBar {
            policy: ScrollBar.AlwaysOn
        }

        Column {
            id: steps

            x: 20
            y: 20
            width: scroll.width - 40
            spacing: 24

            SetupStep {
                objectName: "step1"
                number: 1
                title: "Ollamaをインストール"
                description: "公式サイトからOllamaをダウンロードしてインストールしてください"

                AbstractButton {
                    objectName: "siteLink"
                    focusPolicy: Qt.NoFocus
                    padding: 0
                    opacity: pressed ? 0.7 : 1
                    contentItem: Row {
                        spacing: 6

                        Icon {
                            anchors.verticalCenter: parent.verticalCenter
                            name: "arrow.up.right.square"
                            size: 13
                            color: SettingsColors.primary
                        }
                        Text {
                            objectName: "siteLinkText"
                            anchors.verticalCenter: parent.verticalCenter
                            text: guideViewModel.siteLinkText
                            textFormat: Text.PlainText
                            color: SettingsColors.primary
                            font.family: Fonts.family
                            font.pixelSize: 13
                            font.weight: Font.Medium
                        }
                    }
                    HoverHandler { cursorShape: Qt.PointingHandCursor }
                    onClicked: guideViewModel.openSite()
                }
            }

            SetupStep {
                objectName: "step2"
                number: 2
                title: "モデルをダウンロード"
                description: "ターミナルで以下のコマンドを実行してモデルをダウンロードします"

                CodeBlock {
                    objectName: "codeBlock"
                    text: guideViewModel.pullCommand
                    onCopyClicked: guideViewModel.copyCode()
                }
                Text {
                    width: parent.width
                    text: "gemma2:2bは軽量で高速なモデルです（約1.6GB）"
                    wrapMode: Text.Wrap
                    color: Appearance.secondaryLabelColor
                    font.family: Fonts.family
                    font.pixelSize: 12
                }
            }

            SetupStep {
                objectName: "step3"
                number: 3
                title: "接続を確認"
                description: "Ollamaが起動していることを確認し、下のボタンで接続テストを行います"

                SettingsPrimaryButton {
                    objectName: "testButton"
                    enabled: guideViewModel.testResult !== OllamaSetupGuideViewModel.Testing
                    contentItem: Row {
                        spacing: 8

                        BusyIndicator {
                            objectName: "testProgress"
                            anchors.verticalCenter: parent.verticalCenter
                            visible: guideViewModel.testResult === OllamaSetupGuideViewModel.Testing
                            running: visible
                            width: 20
                            height: 20
                            scale: 0.7
                        }
                        Text {
                            anchors.verticalCenter: parent.verticalCenter
                            text: "接続をテスト"
                            color: "white"
                            font.family: Fonts.family
                            font.pixelSize: 14
                            font.weight: Font.Medium
                        }
                    }
                    onClicked: guideViewModel.testConnection()
                }

                Row {
                    objectName: "testResultLine"
                    readonly property bool succeeded: guideViewModel.testResult === OllamaSetupGuideViewModel.Success
                    readonly property color lineColor: succeeded ? SettingsColors.success : Appearance.systemRed

                    visible: guideViewModel.testResult === OllamaSetupGuideViewModel.Success
                             || guideViewModel.testResult === OllamaSetupGuideViewModel.Failure
                    spacing: 6

                    Icon {
                        anchors.verticalCenter: parent.verticalCenter
                        name: parent.succeeded ? "checkmark.circle.fill" : "xmark.circle.fill"
                        size: 13
                        color: parent.lineColor
                    }
                    Text {
                        objectName: "testResultText"
                        anchors.verticalCenter: parent.verticalCenter
                        text: parent.succeeded ? "接続成功！カスタム指示を使用できます"
                                               : "接続できません。Ollamaが起動しているか確認してください"
                        textFormat: Text.PlainText
                        color: parent.lineColor
                        font.family: Fonts.family
                        font.pixelSize: 13
                    }
                }
            }

            Item {
                width: parent.width
                height: 17

                Rectangle {
                    anchors.verticalCenter: parent.verticalCenter
                    width: parent.width
                    height: 1
                    color: Appearance.separatorColor
                }
            }

            Column {
                objectName: "recommendedModels"
                width: parent.width
                spacing: 16

                Text {
                    text: "推奨モデル"
                    color: Appearance.labelColor
                    font.family: Fonts.family
                    font.pixelSize: 15
                    font.weight: Font.DemiBold
                }
                Column {
                    width: parent.width
                    spacing: 12

                    Repeater {
                        model: guideViewModel.recommendedModels

                        RecommendedModelRow {
                            required property var modelData
                            required property int index

                            objectName: "recommended_" + index
                            entry: modelData
                            isCopied: guideViewModel.copiedIds.indexOf(modelData.id) >= 0
                            onCopyClicked: guideViewModel.copyCommand(modelData.id)
                        }
                    }
                }
            }
        }
    }
}
