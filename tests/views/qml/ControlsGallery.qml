import QtQuick
import Quillory.Views

// Every shared control of the settings pages with sample data, as a page would place them: for
// the screenshot test and for looking at the controls in both appearances.
Item {
    id: gallery

    property bool reminders: true
    property bool mute: false
    property int opened: 0
    property string language: "ja"
    property string streaming: "floating"
    property string inputMethod: "clipboard"
    property string sample: "b"
    property string microphoneId: "default"
    // The pages' microphones (services.microphone) over sample inputs, from the test.
    required property MicrophoneViewModel microphones
    property string whisperModel: "large-v3-turbo"
    property string languageModel: "llama3.2:3b"
    readonly property var languageModels: [
        { name: "gemma2:2b", size: 1629518495 },
        { name: "llama3.2:3b", size: 2019393189 },
        { name: "phi3:mini", size: 2176178913 },
        { name: "<b>manual</b>:latest" }
    ]
    readonly property var languageLabels: ({
        "auto": "自動検出", "ja": "日本語 (Japanese)", "en": "English",
        "zh": "普通话 (Mandarin)", "ko": "한국어 (Korean)"
    })

    width: 779
    height: 720

    SettingsPageContainer {
        id: page

        objectName: "galleryPage"
        anchors.fill: parent
        title: "コントロール"
        subtitle: "設定ページの共通コントロール"
        actionButton: SettingsPrimaryButton { objectName: "headerAction"; text: "追加"; symbol: "plus" }

        SettingsCard {
            objectName: "rowsCard"

            SettingsSectionTitle { title: "行とスイッチ" }
            Item { width: 1; height: 12 }
            SettingsToggleRow {
                title: "録音開始時にサウンドを再生"
                subtitle: "録音の開始をサウンドで知らせます"
                isOn: gallery.reminders
                onIsOnEdited: (value) => gallery.reminders = value
            }
            SettingsSectionDivider {}
            SettingsToggleRow {
                title: "説明のない行"
                isOn: !gallery.reminders
                onIsOnEdited: (value) => gallery.reminders = !value
            }
            SettingsSectionDivider {}
            SettingsToggleRowWithIcon {
                icon: "speaker.slash.fill"
                iconColor: Appearance.systemOrange
                title: "録音中はほかの音声をミュート"
                subtitle: "録音が終わると元に戻します"
                isOn: gallery.mute
                onIsOnEdited: (value) => gallery.mute = value
            }
            SettingsSectionDivider {}
            SettingsToggleRowWithIcon {
                icon: "lock.shield"
                iconColor: SettingsColors.success
                title: "アクセシビリティ"
                subtitle: "外部の設定を開く行"
                externalAction: () => gallery.opened += 1
            }
            SettingsSectionDivider {}
            SettingsRowWithIcon {
                icon: "keyboard"
                title: "後ろに二つのボタン"

                SettingsSecondaryButton { text: "変更" }
                SettingsPrimaryButton { text: "保存" }
            }
        }

        SettingsCard {
            objectName: "choiceCard"

            SettingsSectionTitle { title: "選択" }
            Item { width: 1; height: 12 }
            SettingsDropdownRow {
                objectName: "languageRow"
                icon: "globe"
                title: "言語"
                selection: gallery.language
                options: ["auto", "ja", "en", "zh", "ko"]
                labelForOption: (code) => gallery.languageLabels[code]
                onSelectionEdited: (value) => gallery.language = value
            }
            SettingsSectionDivider {}
            SettingsDropdownRow {
                icon: "text.cursor"
                title: "ストリーミングモード"
                subtitle: "認識中のテキストをリアルタイムで表示するかどうか"
                selection: gallery.streaming
                options: ["off", "floating", "inline"]
                labelForOption: (mode) => ({ "off": "オフ", "floating": "フローティング", "inline": "インライン" })[mode]
                onSelectionEdited: (value) => gallery.streaming = value
            }
            SettingsSectionDivider {}
            SettingsRowWithIcon {
                icon: "star.fill"
                iconColor: Appearance.systemOrange
                title: "汎用の選択ボックス"

                CustomSelectBox {
                    selection: gallery.sample
                    options: ["a", "b", "c"]
                    onSelectionEdited: (value) => gallery.sample = value
                    labelForOption: Component {
                        Row {
                            property var option
                            spacing: 6
                            Icon { anchors.verticalCenter: parent.verticalCenter; name: "star.fill"; size: 12; color: Appearance.systemOrange }
                            Text {
                                text: "オプション " + String(parent.option).toUpperCase()
                                textFormat: Text.PlainText
                                color: Appearance.labelColor
                                font.family: Fonts.family
                                font.pixelSize: 14
                            }
                        }
                    }
                }
            }
            SettingsSectionDivider {}
            RadioOptionRow {
                value: "clipboard"
                selection: gallery.inputMethod
                title: "クリップボード経由（推奨）"
                description: "テキストをクリップボードに置いて貼り付けます"
                onSelectionEdited: (value) => gallery.inputMethod = value
            }
            RadioOptionRow {
                value: "keystrokes"
                selection: gallery.inputMethod
                title: "キー入力"
                onSelectionEdited: (value) => gallery.inputMethod = value
            }
        }

        SettingsCard {
            objectName: "microphoneCard"

            SettingsSectionTitle { title: "マイク" }
            Item { width: 1; height: 12 }
            MicrophoneSelectorRow {
                objectName: "microphoneRow"
                microphone: gallery.microphones
                selectedDeviceId: gallery.microphoneId
                onSelectedDeviceIdEdited: (id) => gallery.microphoneId = id
            }
            Item { width: 1; height: 12 }
            AudioLevelIndicator { level: gallery.microphones.testAudioLevel }
            Item { width: 1; height: 8 }
            AudioLevelIndicator { level: 0.3 }
            Item { width: 1; height: 8 }
            AudioLevelIndicator { level: 0.8 }
            Item { width: 1; height: 8 }
            AudioLevelIndicator { level: 0.95 }
        }

        SettingsCard {
            objectName: "modelCard"

            SettingsSectionTitle { title: "モデル" }
            Item { width: 1; height: 12 }
            WhisperModelDropdownRow {
                objectName: "whisperRow"
                icon: "cube.fill"
                title: "Whisperモデル"
                subtitle: "精度と速度のバランスを選びます"
                selection: gallery.whisperModel
                downloadedModels: ["large-v3-turbo", "tiny", "small"]
                languageCode: gallery.language
                onSelectionEdited: (value) => gallery.whisperModel = value
            }
            SettingsSectionDivider {}
            SettingsRowWithIcon {
                icon: "brain"
                iconColor: SettingsColors.brandPurple
                title: "言語モデル"

                OllamaModelSelectBox {
                    objectName: "ollamaBox"
                    selection: gallery.languageModel
                    availableModels: gallery.languageModels
                    onSelectionEdited: (name) => gallery.languageModel = name
                }
            }
        }

        SettingsCard {
            objectName: "infoCard"

            SettingsSectionTitle { title: "情報とボタン" }
            Item { width: 1; height: 12 }
            SettingsInfoRow { icon: "checkmark.circle.fill"; title: "狭いシンボル"; iconColor: SettingsColors.success }
            SettingsInfoRow { icon: "bubble.left.and.bubble.right.fill"; title: "広いシンボルでも本文は揃う"; iconColor: SettingsColors.primary }
            SettingsInfoRow { icon: "exclamationmark.triangle.fill"; title: "注意"; iconColor: Appearance.systemOrange }
            Item { width: 1; height: 12 }
            Row {
                spacing: 12
                SettingsPrimaryButton { text: "主ボタン" }
                SettingsSecondaryButton { text: "副ボタン"; symbol: "arrow.clockwise" }
                SettingsTextButton {
                    anchors.verticalCenter: parent.verticalCenter
                    text: "デフォルトにリセット"
                    color: Appearance.systemRed
                }
            }
        }
    }
}
