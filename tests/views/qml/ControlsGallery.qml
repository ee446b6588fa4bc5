import QtQuick
import Quillory.Views

// Every shared control of the settings pages with sample data, as a page would place them: for
// the screenshot test and for looking at the controls in both appearances.
Item {
    id: gallery

    property bool reminders: true
    property bool mute: false
    property int opened: 0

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
