pragma ComponentBehavior: Bound

import QtQuick
import Quillory.Views

// The replacement page: an onboarding card until the user closes it, an empty card, or the list
// of rules with edit and delete; "追加" and the rows open the rule sheet.
SettingsPageContainer {
    id: page

    property string pageKey
    property var settingsManager: null
    property SettingsPageServices services: null
    readonly property ReplacementPageViewModel viewModel: ReplacementPageViewModel {
        services: page.services
    }

    title: "置換"
    subtitle: "文字起こし内のフレーズを自動置換"

    actionButton: Row {
        spacing: 12

        Text {
            objectName: "ruleCounter"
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
            enabled: page.viewModel.canAdd
            opacity: !enabled ? 0.5 : (pressed ? 0.8 : 1)
            onClicked: page.viewModel.openAdd()
        }
    }

    SettingsCard {
        objectName: "onboardingCard"
        visible: page.viewModel.content === "onboarding"

        Column {
            width: parent.width
            spacing: 20

            Item {
                width: parent.width
                height: onboardingClose.height

                SmallCloseButton {
                    id: onboardingClose

                    objectName: "onboardingCloseButton"
                    anchors.right: parent.right
                    onClicked: page.viewModel.closeOnboarding()
                }
            }
            Column {
                width: parent.width
                spacing: 8

                Text {
                    width: parent.width
                    text: "繰り返しを止めましょう。"
                    textFormat: Text.PlainText
                    color: Appearance.labelColor
                    font.family: Fonts.family
                    font.pixelSize: 22
                    font.weight: Font.DemiBold
                }
                Text {
                    width: parent.width
                    text: "ショートカットフレーズを言うと、Quilloryが即座に置き換えます。\nプロンプト、メール、リンクに最適です。"
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    lineHeight: 1.2
                    color: Appearance.secondaryLabelColor
                    font.family: Fonts.family
                    font.pixelSize: 14
                }
            }
            Rectangle { width: parent.width; height: 1; color: Appearance.separatorColor }
            Column {
                width: parent.width
                spacing: 12

                Text {
                    text: "例"
                    textFormat: Text.PlainText
                    color: Appearance.secondaryLabelColor
                    font.family: Fonts.family
                    font.pixelSize: 13
                }
                OnboardingExampleRow {
                    trigger: "カレンダーリンク"
                    replacement: "https://calendar.example.com/your-name/30min"
                }
                OnboardingExampleRow {
                    trigger: "仕事メール"
                    replacement: "your.name@example.co.jp"
                }
                OnboardingExampleRow {
                    trigger: "AIプロンプト"
                    replacement: "あなたは優秀なアシスタントです..."
                }
            }
            Rectangle { width: parent.width; height: 1; color: Appearance.separatorColor }
            SettingsPrimaryButton {
                objectName: "onboardingAddButton"
                symbol: "plus"
                text: "置換を追加"
                enabled: page.viewModel.canAdd
                onClicked: page.viewModel.openAdd()
            }
        }
    }

    SettingsCard {
        objectName: "rulesCard"
        visible: page.viewModel.content !== "onboarding"

        Row {
            objectName: "cardHeader"
            width: parent.width
            spacing: 12

            Icon {
                anchors.verticalCenter: parent.verticalCenter
                name: "arrow.right.arrow.left"
                size: 22
                color: SettingsColors.primary
            }
            Column {
                anchors.verticalCenter: parent.verticalCenter
                width: parent.width - 48
                spacing: 2

                Text {
                    width: parent.width
                    text: "自動置換ルール"
                    textFormat: Text.PlainText
                    color: Appearance.labelColor
                    font.family: Fonts.family
                    font.pixelSize: 15
                    font.weight: Font.Medium
                }
                Text {
                    width: parent.width
                    text: "特定のフレーズを別のテキストに自動変換します"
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
            objectName: "emptyState"
            visible: page.viewModel.content === "empty"
            width: parent.width
            topPadding: 32
            bottomPadding: 32
            spacing: 12

            Icon {
                anchors.horizontalCenter: parent.horizontalCenter
                name: "arrow.right.arrow.left"
                size: 36
                color: Appearance.secondaryLabelColor
                opacity: 0.5
            }
            Text {
                anchors.horizontalCenter: parent.horizontalCenter
                text: "置換ルールがありません"
                textFormat: Text.PlainText
                color: Appearance.secondaryLabelColor
                font.family: Fonts.family
                font.pixelSize: 14
                font.weight: Font.Medium
            }
            Text {
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                text: "よく使うURL、メールアドレス、定型文を登録しましょう"
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                color: Appearance.secondaryLabelColor
                opacity: 0.7
                font.family: Fonts.family
                font.pixelSize: 12
            }
            Item {
                anchors.horizontalCenter: parent.horizontalCenter
                width: firstRuleButton.width
                height: firstRuleButton.height + 8

                SettingsPrimaryButton {
                    id: firstRuleButton

                    objectName: "firstRuleButton"
                    y: 8
                    symbol: "plus"
                    text: "最初のルールを追加"
                    enabled: page.viewModel.canAdd
                    onClicked: page.viewModel.openAdd()
                }
            }
        }

        Column {
            objectName: "ruleList"
            visible: page.viewModel.content === "list"
            width: parent.width

            Repeater {
                objectName: "ruleRows"
                model: page.viewModel.ruleRows

                ReplacementRuleRow {
                    required property var model
                    required property int index

                    objectName: "ruleRow_" + index
                    trigger: model.trigger
                    preview: model.preview
                    onEditClicked: page.viewModel.openEdit(model.id)
                    onDeleteClicked: page.viewModel.deleteRule(model.id)
                }
            }
        }
    }

    // The sheet shown now; a new one for every presentation.
    property AddEditReplacementSheet shownSheet: null

    Component {
        id: sheetComponent

        AddEditReplacementSheet {}
    }

    Connections {
        target: page.viewModel
        function onSheetChanged() {
            if (page.shownSheet) {
                page.shownSheet.close()
                page.shownSheet.destroy()
                page.shownSheet = null
            }
            if (page.viewModel.sheet) {
                page.shownSheet = sheetComponent.createObject(page, { sheetViewModel: page.viewModel.sheet })
                page.shownSheet.open()
            }
        }
    }
}
