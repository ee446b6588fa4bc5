import QtQuick
import Quillory.Views

// The shortcuts page: the three global shortcuts with their tap counts, the fixed Escape row,
// what the desktop needs for global keys, and the reset of all three shortcuts.
SettingsPageContainer {
    id: page

    property string pageKey
    property var settingsManager: null
    property SettingsPageServices services: null
    // Why the desktop refused a shortcut, by its field (services.shortcutRegistration).
    readonly property var refusals: services && services.shortcutRegistration
                                    ? services.shortcutRegistration.refusals : ({})
    readonly property alias pageViewModel: pageViewModel
    readonly property alias resetAlert: resetAlert

    title: "ショートカット"
    subtitle: "キーボードショートカットを設定します"

    ShortcutsPageViewModel {
        id: pageViewModel

        settingsManager: page.settingsManager
        services: page.services
    }

    SettingsCard {
        objectName: "keybindingsSection"

        Column {
            width: parent.width
            spacing: 16

            SettingsSectionTitle { title: "キーバインド" }

            ShortcutSettingsRow {
                objectName: "pushToTalkRow"
                title: "録音"
                description: "押している間、録音を行う"
                icon: "mic.fill"
                field: "hotkey"
                settingsManager: page.settingsManager
                refusal: page.refusals["hotkey"] || ""
            }
            SettingsSectionDivider {}
            ShortcutSettingsRow {
                objectName: "handsFreeRow"
                title: "ハンズフリー録音"
                description: "押すと録音開始、もう一度押すと停止"
                icon: "hand.raised.fill"
                field: "handsFreeHotkey"
                settingsManager: page.settingsManager
                refusal: page.refusals["handsFreeHotkey"] || ""
            }
            SettingsSectionDivider {}
            ShortcutSettingsRow {
                objectName: "pasteLastRow"
                title: "最後の文字起こしを貼り付け"
                description: "直前の認識結果を再度ペースト"
                icon: "doc.on.clipboard.fill"
                field: "lastTranscriptionHotkey"
                settingsManager: page.settingsManager
                refusal: page.refusals["lastTranscriptionHotkey"] || ""
            }
            SettingsSectionDivider {}

            // Escape cancels a recording; it is fixed.
            Item {
                objectName: "cancelShortcutRow"
                width: parent.width
                height: 36

                IconTile {
                    id: cancelTile

                    anchors.verticalCenter: parent.verticalCenter
                    icon: "xmark.circle"
                }
                Column {
                    anchors.verticalCenter: parent.verticalCenter
                    x: cancelTile.width + 12
                    spacing: 2

                    Text {
                        text: "キャンセル"
                        textFormat: Text.PlainText
                        color: Appearance.labelColor
                        font.family: Fonts.family
                        font.pixelSize: 15
                    }
                    Text {
                        text: "録音をキャンセル"
                        textFormat: Text.PlainText
                        color: Appearance.secondaryLabelColor
                        font.family: Fonts.family
                        font.pixelSize: 12
                    }
                }
                Rectangle {
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    width: escapeText.implicitWidth + 28
                    height: escapeText.implicitHeight + 16
                    radius: 8
                    color: SettingsControlColors.tileFill(Appearance.isDark, 1)

                    Text {
                        id: escapeText

                        objectName: "escapeKeyCap"
                        anchors.centerIn: parent
                        text: "Escape"
                        textFormat: Text.PlainText
                        color: Appearance.secondaryLabelColor
                        font.family: "monospace"
                        font.pixelSize: 14
                        font.weight: Font.Medium
                    }
                }
            }
        }
    }

    SettingsCard {
        objectName: "accessibilitySection"

        Column {
            width: parent.width
            spacing: 16

            SettingsSectionTitle { title: "アクセシビリティ" }

            Column {
                width: parent.width
                spacing: 12

                Row {
                    objectName: "accessibilityStatus"
                    spacing: 8

                    Icon {
                        anchors.verticalCenter: parent.verticalCenter
                        visible: !pageViewModel.isCheckingKeySynthesis
                        name: pageViewModel.isKeySynthesisAvailable ? "checkmark.circle.fill"
                                                                : "exclamationmark.triangle.fill"
                        size: 14
                        color: pageViewModel.isKeySynthesisAvailable ? SettingsColors.success
                                                                 : Appearance.systemOrange
                    }
                    Text {
                        objectName: "accessibilityStatusText"
                        anchors.verticalCenter: parent.verticalCenter
                        text: pageViewModel.isCheckingKeySynthesis ? "確認中..."
                              : pageViewModel.isKeySynthesisAvailable
                                ? "アクセシビリティ権限が許可されています"
                                : "ショートカットキーと入力には X11 セッションが必要です"
                        textFormat: Text.PlainText
                        color: Appearance.labelColor
                        font.family: Fonts.family
                        font.pixelSize: 14
                    }
                }

                // On this desktop nothing is granted in a settings pane: global keys and typed
                // text need an X11 session with the XTest and XInput2 extensions.
                Column {
                    objectName: "accessibilitySteps"
                    width: parent.width
                    visible: !pageViewModel.isKeySynthesisAvailable && !pageViewModel.isCheckingKeySynthesis
                    spacing: 8

                    SettingsInfoRow {
                        icon: "1.circle.fill"
                        title: "ログアウトする"
                    }
                    SettingsInfoRow {
                        icon: "2.circle.fill"
                        title: "ログイン画面で X11（Xorg）のセッションを選ぶ"
                    }
                    SettingsInfoRow {
                        icon: "3.circle.fill"
                        title: "Quilloryを起動し直す"
                    }
                }
            }
        }
    }

    Item {
        objectName: "resetSection"
        width: parent.width
        height: resetButton.implicitHeight

        SettingsTextButton {
            id: resetButton

            objectName: "resetButton"
            anchors.right: parent.right
            text: "デフォルトにリセット"
            color: Appearance.systemRed
            onClicked: resetAlert.open()
        }
    }

    ConfirmationAlert {
        id: resetAlert

        objectName: "resetAlert"
        // Centred on the page rather than the window.
        parent: page
        title: "ショートカットをリセット"
        message: "すべてのショートカットをデフォルトに戻しますか？"
        destructiveText: "リセット"
        onDestructiveChosen: pageViewModel.resetToDefaults()
    }
}
