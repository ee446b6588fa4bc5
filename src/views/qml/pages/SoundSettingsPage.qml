import QtQuick
import Quillory.Views

// The sound page: the microphone with its live test level, the three feedback sounds and the
// muting of other applications while recording. Each control writes one field through the view
// model.
SettingsPageContainer {
    id: page

    property string pageKey
    property var settingsManager: null
    property SettingsPageServices services: null
    readonly property alias viewModel: model
    readonly property MicrophoneViewModel microphone: services ? services.microphone : null

    SoundSettingsPageViewModel {
        id: model

        services: page.services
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
                microphone: page.microphone
                selectedDeviceId: page.viewModel.microphoneId
                onSelectedDeviceIdEdited: (id) => page.viewModel.setMicrophoneId(id)
            }

            // A test that could not start, or whose device went away, says why under its row.
            MainSettingsNote {
                objectName: "microphoneTestFailure"
                visible: text.length > 0
                symbol: "exclamationmark.triangle.fill"
                symbolColor: Appearance.systemOrange
                text: page.microphone ? page.microphone.testFailure : ""
                textColor: Appearance.systemOrange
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
                isOn: page.viewModel.playSoundOnStart
                onIsOnEdited: (value) => page.viewModel.setPlaySoundOnStart(value)
            }
            SettingsSectionDivider {}
            SettingsToggleRowWithIcon {
                objectName: "completeSoundRow"
                icon: "checkmark.circle.fill"
                iconColor: SettingsColors.primary
                title: "入力完了時にサウンドを再生"
                subtitle: "テキスト入力が完了したことを音で通知します"
                isOn: page.viewModel.playSoundOnComplete
                onIsOnEdited: (value) => page.viewModel.setPlaySoundOnComplete(value)
            }
            SettingsSectionDivider {}
            SettingsToggleRowWithIcon {
                objectName: "cancelSoundRow"
                icon: "xmark.circle.fill"
                iconColor: Appearance.systemOrange
                title: "入力キャンセル時にサウンドを再生"
                subtitle: "録音がキャンセルされたことを音で通知します"
                isOn: page.viewModel.playSoundOnCancel
                onIsOnEdited: (value) => page.viewModel.setPlaySoundOnCancel(value)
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
                isOn: page.viewModel.muteBackgroundAudio
                onIsOnEdited: (value) => page.viewModel.setMuteBackgroundAudio(value)
            }
        }
    }
}
