import QtQuick
import QtQuick.Layouts
import Quillory.Views

// The information page: the program, the user's statistics, how to dictate, the features, the
// technical facts, the update check and the maker's links.
SettingsPageContainer {
    id: page

    property string pageKey
    property var settingsManager: null
    property SettingsPageServices services: null
    readonly property alias viewModel: model

    title: "Quilloryとは"
    subtitle: "音声入力でテキストを自動入力するLinuxアプリ"

    AboutSettingsPageViewModel {
        id: model

        services: page.services
    }

    // Header.
    SettingsCard {
        objectName: "headerCard"

        Row {
            spacing: 16

            BrandIconView {
                anchors.verticalCenter: parent.verticalCenter
                size: 64
            }
            Column {
                anchors.verticalCenter: parent.verticalCenter
                spacing: 4

                Text {
                    text: "Quillory"
                    textFormat: Text.PlainText
                    color: Appearance.labelColor
                    font.family: Fonts.family
                    font.pixelSize: 28
                    font.weight: Font.Bold
                }
                Text {
                    text: "Voice to Text Input for Linux"
                    textFormat: Text.PlainText
                    color: Appearance.secondaryLabelColor
                    font.family: Fonts.family
                    font.pixelSize: 14
                }
                Row {
                    spacing: 8

                    Rectangle {
                        anchors.verticalCenter: parent.verticalCenter
                        width: badgeText.implicitWidth + 12
                        height: badgeText.implicitHeight + 4
                        radius: 6
                        gradient: Gradient {
                            orientation: Gradient.Horizontal
                            GradientStop { position: 0.0; color: SettingsColors.brandPurpleStart }
                            GradientStop { position: 1.0; color: SettingsColors.brandPurpleMid }
                        }

                        Text {
                            id: badgeText

                            objectName: "versionBadge"
                            anchors.centerIn: parent
                            text: "v" + page.viewModel.version
                            textFormat: Text.PlainText
                            color: "white"
                            font.family: Fonts.family
                            font.pixelSize: 11
                            font.weight: Font.DemiBold
                        }
                    }
                    Text {
                        anchors.verticalCenter: parent.verticalCenter
                        text: "Linux (X11)"
                        textFormat: Text.PlainText
                        color: Appearance.secondaryLabelColor
                        font.family: Fonts.family
                        font.pixelSize: 12
                    }
                }
            }
        }
    }

    // Statistics.
    SettingsCard {
        objectName: "statsCard"

        SettingsSectionTitle { title: "あなたの統計" }
        Item { width: 1; height: 12 }
        RowLayout {
            width: parent.width
            spacing: 12

            Repeater {
                model: page.viewModel.statCards

                StatCard {
                    required property var modelData
                    required property int index

                    objectName: "statCard" + index
                    Layout.fillWidth: true
                    Layout.preferredWidth: 1
                    Layout.preferredHeight: implicitHeight
                    icon: modelData.icon
                    value: modelData.value
                    label: modelData.label
                    tooltip: modelData.tooltip
                }
            }
        }
    }

    // Usage guide.
    SettingsCard {
        objectName: "usageCard"

        SettingsSectionTitle { title: "使い方" }
        Item { width: 1; height: 12 }
        Column {
            width: parent.width
            spacing: 8

            UsageStep {
                objectName: "pushToTalkStep"
                number: 1
                title: "ショートカットキーを押しながら話す"
                description: model.pushToTalkStepText
                icon: "keyboard"
            }
            UsageStep {
                number: 2
                title: "キーを離すと音声認識が完了"
                description: "Whisperまたはシステム音声認識で高精度な文字起こし"
                icon: "waveform"
            }
            UsageStep {
                number: 3
                title: "認識されたテキストが自動入力"
                description: "フォーカスされている入力欄に自動でペースト"
                icon: "doc.text.fill"
            }
        }
    }

    // Features.
    SettingsCard {
        objectName: "featuresCard"

        SettingsSectionTitle { title: "主な機能" }
        Item { width: 1; height: 12 }
        GridLayout {
            width: parent.width
            columns: 2
            columnSpacing: 8
            rowSpacing: 8

            Repeater {
                model: [
                    { icon: "brain", title: "Whisper対応", description: "高精度ローカル認識" },
                    { icon: "wifi.slash", title: "オフライン動作", description: "ネット不要" },
                    { icon: "text.book.closed", title: "辞書機能", description: "専門用語の登録" },
                    { icon: "arrow.right.arrow.left", title: "置換機能", description: "フレーズ自動変換" },
                    { icon: "doc.text", title: "カスタム指示", description: "LLMで後処理" },
                    { icon: "clock", title: "履歴管理", description: "過去の記録を保存" }
                ]

                FeatureItem {
                    required property var modelData

                    Layout.fillWidth: true
                    Layout.preferredWidth: 1
                    Layout.preferredHeight: implicitHeight
                    icon: modelData.icon
                    title: modelData.title
                    description: modelData.description
                }
            }
        }
    }

    // Technical details.
    SettingsCard {
        objectName: "technicalCard"

        SettingsSectionTitle { title: "技術仕様" }
        Item { width: 1; height: 12 }
        Item {
            width: parent.width
            height: Math.max(leftColumn.height, rightColumn.height)

            Column {
                id: leftColumn

                spacing: 8

                InfoRow { label: "バージョン"; value: page.viewModel.version }
                InfoRow { label: "対応OS"; value: "Linux (X11) デスクトップ" }
                InfoRow { label: "言語"; value: page.viewModel.techLanguage }
            }
            Column {
                id: rightColumn

                x: Math.max(leftColumn.width + 24, parent.width / 2)
                spacing: 8

                InfoRow { label: "音声認識"; value: "PocketSphinx / Quillory Whisper (ggml)" }
                InfoRow { label: "LLM連携"; value: "Ollama (ローカル)" }
                InfoRow { label: "データ保存"; value: "ローカルのみ" }
            }
        }
    }

    // Update.
    SettingsCard {
        objectName: "updateCard"

        SettingsSectionTitle { title: "アップデート" }
        Item { width: 1; height: 12 }
        Item {
            width: parent.width
            height: Math.max(updateTexts.height, checkButton.height)

            Column {
                id: updateTexts

                width: parent.width - checkButton.width - 16
                spacing: 8

                Row {
                    spacing: 10

                    Icon {
                        name: "arrow.triangle.2.circlepath.circle.fill"
                        size: 20
                        color: SettingsColors.primary
                    }
                    Column {
                        spacing: 2

                        Text {
                            objectName: "currentVersionText"
                            text: "現在のバージョン: v" + page.viewModel.currentVersion
                            textFormat: Text.PlainText
                            color: Appearance.labelColor
                            font.family: Fonts.family
                            font.pixelSize: 13
                            font.weight: Font.Medium
                        }
                        Text {
                            objectName: "lastCheckText"
                            visible: text.length > 0
                            text: page.viewModel.lastCheckText
                            textFormat: Text.PlainText
                            color: Appearance.secondaryLabelColor
                            font.family: Fonts.family
                            font.pixelSize: 12
                        }
                        Text {
                            objectName: "lastFailureText"
                            visible: text.length > 0
                            width: updateTexts.width - 40
                            text: page.viewModel.lastFailureText
                            textFormat: Text.PlainText
                            wrapMode: Text.Wrap
                            color: Appearance.systemOrange
                            font.family: Fonts.family
                            font.pixelSize: 12
                        }
                    }
                }
                Text {
                    objectName: "updateUnavailableText"
                    visible: text.length > 0
                    width: parent.width
                    text: page.viewModel.updateUnavailableText
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    color: Appearance.systemOrange
                    font.family: Fonts.family
                    font.pixelSize: 12
                }
                Text {
                    objectName: "updateNote"
                    width: parent.width
                    text: page.viewModel.updateNote
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    color: Appearance.secondaryLabelColor
                    font.family: Fonts.family
                    font.pixelSize: 12
                }
            }

            SettingsPrimaryButton {
                id: checkButton

                objectName: "checkButton"
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                enabled: page.viewModel.canCheckForUpdates
                symbol: "arrow.clockwise"
                text: page.viewModel.isCheckingForUpdates ? "確認中..." : "アップデートを確認"
                onClicked: page.viewModel.checkForUpdates()

                contentItem: Row {
                    spacing: 6

                    // Indeterminate progress while the check runs, in place of the symbol.
                    Icon {
                        objectName: "checkSpinner"
                        anchors.verticalCenter: parent.verticalCenter
                        visible: page.viewModel.isCheckingForUpdates
                        name: "arrow.triangle.2.circlepath"
                        size: 14
                        color: "white"

                        RotationAnimator on rotation {
                            running: page.viewModel.isCheckingForUpdates
                            from: 0
                            to: 360
                            duration: 1000
                            loops: Animation.Infinite
                        }
                    }
                    SettingsButtonLabel {
                        anchors.verticalCenter: parent.verticalCenter
                        symbol: page.viewModel.isCheckingForUpdates ? "" : checkButton.symbol
                        text: checkButton.text
                        color: "white"
                    }
                }
            }
        }
    }

    // Links, in no card.
    Row {
        objectName: "links"
        spacing: 10

        SettingsSecondaryButton {
            objectName: "contactLink"
            symbol: "envelope.fill"
            text: "お問い合わせ"
            onClicked: page.viewModel.openLink(AboutSettingsPageViewModel.Contact)
        }
        SettingsSecondaryButton {
            objectName: "websiteLink"
            symbol: "globe"
            text: "ウェブサイト"
            onClicked: page.viewModel.openLink(AboutSettingsPageViewModel.Website)
        }
        SettingsSecondaryButton {
            objectName: "communityLink"
            symbol: "bubble.left.and.bubble.right.fill"
            text: "Discord"
            onClicked: page.viewModel.openLink(AboutSettingsPageViewModel.Community)
        }
    }
}
