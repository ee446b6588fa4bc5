pragma ComponentBehavior: Bound

import QtQuick
import Quillory.Views

// The general page: engine, Whisper model or the system recogniser's features, language,
// streaming mode, input method, the system switches and the reset. Every control writes one field
// through the view model; nothing is kept here but the alert.
SettingsPageContainer {
    id: page

    property string pageKey
    property var settingsManager: null
    property SettingsPageServices services: null
    readonly property alias viewModel: model

    title: "設定"
    subtitle: "音声認識エンジン、入力方式、システム設定"

    MainSettingsPageViewModel {
        id: model

        services: page.services
    }

    // Engine card.
    SettingsCard {
        objectName: "engineCard"

        SettingsSectionTitle { title: "音声認識エンジン" }
        Item { width: 1; height: 16 }
        Column {
            width: parent.width
            spacing: 12

            Repeater {
                model: page.viewModel.engineOptions

                RadioOptionRow {
                    required property var modelData

                    objectName: "engineRow_" + modelData.value
                    value: modelData.value
                    selection: page.viewModel.speechEngine
                    title: modelData.name
                    description: modelData.description
                    onSelectionEdited: (value) => page.viewModel.selectEngine(value)
                }
            }
        }
    }

    // Whisper card.
    SettingsCard {
        objectName: "whisperCard"
        visible: page.viewModel.isWhisper

        Column {
            width: parent.width
            spacing: 16

            SettingsSectionTitle { title: "Whisper設定" }
            WhisperModelDropdownRow {
                objectName: "whisperModelRow"
                icon: "cube.fill"
                iconColor: SettingsColors.primary
                title: "モデル"
                selection: page.viewModel.whisperModel
                downloadedModels: page.viewModel.downloadedModels
                languageCode: page.viewModel.languageCode
                onSelectionEdited: (value) => page.viewModel.setWhisperModel(value)
            }
            // Where the chosen model stands: downloading or loading with its progress, ready, or
            // failed with the whole reason and a way to try again.
            Column {
                objectName: "modelStatus"
                width: parent.width
                spacing: 10

                readonly property string phase: page.viewModel.modelState
                readonly property bool busy: phase === "downloading" || phase === "loading"

                MainSettingsNote {
                    objectName: "modelStatusNote"
                    symbol: parent.phase === "failed" ? "exclamationmark.triangle.fill"
                          : parent.busy ? "arrow.triangle.2.circlepath"
                          : parent.phase === "ready" ? "checkmark.circle.fill" : "info.circle.fill"
                    symbolColor: parent.phase === "failed" ? Appearance.systemRed
                               : parent.phase === "ready" ? SettingsColors.success
                               : SettingsColors.primary
                    text: page.viewModel.modelStatusText
                    textColor: parent.phase === "failed" ? Appearance.systemRed
                                                         : Appearance.secondaryLabelColor
                }
                Rectangle {
                    objectName: "modelProgressBar"
                    x: 48
                    width: Math.min(parent.width - x, 340)
                    height: 4
                    radius: 2
                    visible: parent.busy
                    color: Appearance.separatorColor

                    readonly property real value: Math.max(0, Math.min(1, page.viewModel.modelProgress))

                    Rectangle {
                        width: parent.width * parent.value
                        height: parent.height
                        radius: 2
                        color: SettingsColors.primary
                    }
                }
                SettingsSecondaryButton {
                    objectName: "retryModelButton"
                    x: 48
                    visible: parent.phase === "failed"
                    symbol: "arrow.clockwise"
                    text: "再試行"
                    onClicked: page.viewModel.retryModelLoad()
                }
            }
            SettingsSectionDivider {}
            Column {
                width: parent.width
                spacing: 8

                SettingsInfoRow { icon: "star.fill"; title: "高精度な多言語認識" }
                SettingsInfoRow { icon: "wifi.slash"; title: "完全オフライン動作" }
                SettingsInfoRow { icon: "lock.shield"; title: "プライバシー保護" }
            }
        }
    }

    // The streaming system recogniser's card.
    SettingsCard {
        objectName: "systemRecognizerCard"
        visible: !page.viewModel.isWhisper

        Column {
            width: parent.width
            spacing: 16

            SettingsSectionTitle { title: "システム音声認識の特徴" }
            Column {
                width: parent.width
                spacing: 8

                SettingsInfoRow { icon: "bolt.fill"; title: "リアルタイム認識" }
                SettingsInfoRow { icon: "checkmark.circle"; title: "追加のダウンロード不要" }
                SettingsInfoRow { icon: "desktopcomputer"; title: "追加のサービス不要" }
            }
            SettingsSectionDivider {}
            MainSettingsNote {
                indent: 0
                symbol: "exclamationmark.triangle.fill"
                symbolColor: Appearance.systemOrange
                text: "英語（米国）の音声のみ認識できます"
                textColor: Appearance.systemOrange
            }
        }
    }

    // Language card.
    SettingsCard {
        objectName: "languageCard"

        Column {
            width: parent.width
            spacing: 12

            SettingsDropdownRow {
                objectName: "languageRow"
                icon: "globe"
                iconColor: SettingsColors.primary
                title: "言語"
                options: page.viewModel.languageOptions
                selection: page.viewModel.languageCode
                labelForOption: (code) => page.viewModel.languageLabel(code)
                onSelectionEdited: (value) => page.viewModel.setLanguageCode(value)
            }
            MainSettingsNote {
                objectName: "unsupportedLanguageWarning"
                visible: page.viewModel.showsUnsupportedLanguageWarning
                symbol: "exclamationmark.triangle.fill"
                symbolColor: Appearance.systemOrange
                text: "この言語はシステム音声認識でサポートされていません（英語のみ）。Whisperへの切り替えをお勧めします。"
                textColor: Appearance.systemOrange
            }
            MainSettingsNote {
                objectName: "autoDetectionNote"
                visible: page.viewModel.showsAutoDetectionNote
                symbol: "info.circle.fill"
                text: "短い発話では言語の自動検出が誤る場合があります。"
            }
        }
    }

    // Streaming card.
    SettingsCard {
        objectName: "streamingCard"

        Column {
            width: parent.width
            spacing: 12

            SettingsDropdownRow {
                objectName: "streamingRow"
                enabled: page.viewModel.isStreamingModeEnabled
                opacity: enabled ? 1.0 : 0.5
                icon: "text.cursor"
                iconColor: SettingsColors.primary
                title: "ストリーミングモード"
                subtitle: "認識中のテキストをリアルタイムで表示するかどうか"
                options: page.viewModel.streamingModeOptions
                selection: page.viewModel.streamingMode
                labelForOption: (mode) => page.viewModel.streamingModeLabel(mode)
                onSelectionEdited: (value) => page.viewModel.setStreamingMode(value)
            }
            MainSettingsNote {
                objectName: "whisperStreamingNote"
                visible: page.viewModel.isWhisper
                symbol: "info.circle.fill"
                text: "Whisperはバッチ処理のため、ストリーミングモードは利用できません。リアルタイム表示が必要な場合はシステム音声認識をお使いください。"
            }
        }
    }

    // Input-method card.
    SettingsCard {
        objectName: "inputMethodCard"

        SettingsSectionTitle { title: "入力方式" }
        Item { width: 1; height: 16 }
        Column {
            width: parent.width
            spacing: 12

            Repeater {
                model: page.viewModel.inputMethodOptions

                RadioOptionRow {
                    required property var modelData

                    objectName: "inputMethod_" + modelData.value
                    value: modelData.value
                    selection: page.viewModel.inputMethod
                    title: modelData.title
                    description: modelData.description
                    onSelectionEdited: (value) => page.viewModel.setInputMethod(value)
                }
            }
        }
    }

    // System card.
    SettingsCard {
        objectName: "systemCard"

        SettingsSectionTitle { title: "システム" }
        Item { width: 1; height: 16 }
        SettingsToggleRowWithIcon {
            objectName: "floatingBarRow"
            icon: "rectangle.on.rectangle"
            title: "フローティングバーを表示"
            subtitle: "画面の下部に常にフローティングバーを表示します。"
            isOn: page.viewModel.showFloatingBar
            onIsOnEdited: (value) => page.viewModel.setShowFloatingBar(value)
        }
        SettingsSectionDivider {}
        SettingsToggleRowWithIcon {
            objectName: "taskbarRow"
            icon: "dock.rectangle"
            title: "タスクバーにアイコンを表示"
            subtitle: "設定ウィンドウをタスクバーに表示します。"
            isOn: page.viewModel.showInTaskbar
            onIsOnEdited: (value) => page.viewModel.setShowInTaskbar(value)
        }
        SettingsSectionDivider {}
        SettingsToggleRowWithIcon {
            objectName: "demoModeRow"
            icon: "play.rectangle.fill"
            title: "デモモード"
            subtitle: "アプリ使用中に「Quilloryでのディクテーション」を表示する"
            isOn: page.viewModel.demoMode
            onIsOnEdited: (value) => page.viewModel.setDemoMode(value)
        }
        SettingsSectionDivider {}
        // The state shows in the symbol's colour; where the desktop has a pane for it the row
        // opens that pane, elsewhere it says the state in words (nothing could be opened).
        SettingsRowWithIcon {
            id: accessibilityRow

            readonly property string accessState: page.viewModel.accessibilityState
            readonly property color stateColor: accessState === "granted" ? SettingsColors.success
                                              : accessState === "missing" ? Appearance.systemOrange
                                              : Appearance.secondaryLabelColor

            objectName: "accessibilityRow"
            icon: "lock.open.fill"
            iconColor: stateColor
            title: "アクセシビリティ権限"
            subtitle: "必須。クリップボードを介してテキストを挿入するために使用されます。"

            SettingsOpenButton {
                objectName: "openButton"
                visible: page.viewModel.canOpenAccessibilityPreferences
                onClicked: page.viewModel.openAccessibilityPreferences()
            }
            Text {
                objectName: "accessibilityStatusText"
                visible: !page.viewModel.canOpenAccessibilityPreferences
                text: page.viewModel.accessibilityStatusText
                textFormat: Text.PlainText
                color: accessibilityRow.accessState === "checking" ? Appearance.secondaryLabelColor
                                                              : accessibilityRow.stateColor
                font.family: Fonts.family
                font.pixelSize: 13
            }
        }
        SettingsSectionDivider {}
        SettingsToggleRowWithIcon {
            objectName: "launchAtLoginRow"
            icon: "power"
            title: "ログイン時に起動"
            subtitle: "コンピューター起動時にQuilloryをバックグラウンドで起動します。"
            isOn: page.viewModel.launchAtLogin
            onIsOnEdited: (value) => page.viewModel.setLaunchAtLogin(value)
        }
    }

    // Reset row, under the last card and in none.
    Item {
        width: parent.width
        height: resetButton.height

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
        title: "設定をリセット"
        message: "すべての設定をデフォルトに戻しますか？この操作は取り消せません。"
        destructiveText: "リセット"
        onDestructiveChosen: page.viewModel.resetToDefaults()
    }
}
