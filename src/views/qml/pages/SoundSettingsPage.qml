import QtQuick
import Quillory.Views

// The sound page: the microphone with its live test level, the three feedback sounds and the
// muting of other applications while recording. Each control writes one field of the record.
SettingsPageContainer {
    id: page

    property string pageKey
    property var settingsManager: null
    property var services: null
    readonly property var settings: settingsManager ? settingsManager.settings : ({})
    readonly property var microphone: services ? services.microphone : null

    function write(key, value) {
        if (settingsManager)
            settingsManager.setSetting(key, value)
    }

    title: "サウンド"
    subtitle: "マイク、サウンド、オーディオ設定を管理します"

    SettingsCard {
        objectName: "microphoneSection"

        Column {
            width: parent.width
            spacing: 16

            SettingsSectionTitle { title: "マイク" }

            MicrophoneSelectorRow {
                objectName: "microphoneRow"
                microphoneManager: page.microphone
                selectedDeviceId: page.settings.microphoneId || "default"
                onSelectedDeviceIdEdited: (id) => page.write("microphoneId", id)
            }

            Column {
                objectName: "levelBlock"
                x: 48
                width: parent.width - x
                spacing: 6
                visible: !!page.microphone && page.microphone.isTesting

                Text {
                    text: "マイク入力レベル"
                    textFormat: Text.PlainText
                    color: Appearance.secondaryLabelColor
                    font.family: Fonts.family
                    font.pixelSize: 12
                }
                AudioLevelIndicator {
                    objectName: "levelIndicator"
                    width: parent.width
                    height: 6
                    level: page.microphone ? page.microphone.testAudioLevel : 0
                }
            }

            SettingsSectionDivider {}

            SettingsInfoRow {
                objectName: "microphoneHint"
                icon: "info.circle"
                iconColor: Appearance.secondaryLabelColor
                title: "マイクが認識されない場合は、サウンド設定で入力デバイスを確認してください"
            }
        }
    }

    SettingsCard {
        objectName: "soundFeedbackSection"

        Column {
            width: parent.width
            spacing: 16

            SettingsSectionTitle { title: "サウンドフィードバック" }

            SettingsToggleRowWithIcon {
                objectName: "startSoundRow"
                icon: "play.circle.fill"
                iconColor: SettingsColors.success
                title: "録音開始時にサウンドを再生"
                subtitle: "録音が開始されたことを音で通知します"
                isOn: !!page.settings.playSoundOnStart
                onIsOnEdited: (value) => page.write("playSoundOnStart", value)
            }
            SettingsSectionDivider {}
            SettingsToggleRowWithIcon {
                objectName: "completeSoundRow"
                icon: "checkmark.circle.fill"
                iconColor: SettingsColors.primary
                title: "入力完了時にサウンドを再生"
                subtitle: "テキスト入力が完了したことを音で通知します"
                isOn: !!page.settings.playSoundOnComplete
                onIsOnEdited: (value) => page.write("playSoundOnComplete", value)
            }
            SettingsSectionDivider {}
            SettingsToggleRowWithIcon {
                objectName: "cancelSoundRow"
                icon: "xmark.circle.fill"
                iconColor: Appearance.systemOrange
                title: "入力キャンセル時にサウンドを再生"
                subtitle: "録音がキャンセルされたことを音で通知します"
                isOn: !!page.settings.playSoundOnCancel
                onIsOnEdited: (value) => page.write("playSoundOnCancel", value)
            }
        }
    }

    SettingsCard {
        objectName: "backgroundAudioSection"

        Column {
            width: parent.width
            spacing: 16

            SettingsSectionTitle { title: "バックグラウンドオーディオ" }

            SettingsToggleRowWithIcon {
                objectName: "muteRow"
                icon: "speaker.slash.fill"
                iconColor: Appearance.systemOrange
                title: "録音中にバックグラウンドオーディオをミュート"
                subtitle: "Quillory使用中は他のアプリの音声をミュートします。音楽やビデオ再生中の録音に便利です。"
                isOn: !!page.settings.muteBackgroundAudio
                onIsOnEdited: (value) => page.write("muteBackgroundAudio", value)
            }
        }
    }
}
