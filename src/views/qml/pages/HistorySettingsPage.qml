import QtQuick
import QtQuick.Controls.Basic
import Quillory.Views

// The history page: a fixed header with the search field, the settings button and "すべて削除"
// (not while the history is read-only), the optional settings panel, and the list of entries in
// date sections (or the search results) that alone scrolls. All state lives in the view model,
// made anew with the page.
Rectangle {
    id: page

    property string pageKey
    property var settingsManager: null
    property SettingsPageServices services: null
    property bool showSettings: false
    readonly property alias viewModel: vm
    readonly property real margin: SettingsLayout.mainContentPadding
    readonly property color tipFill: HistoryListColors.neutralFill(Appearance.isDark)

    color: SettingsControlColors.pageBackground(Appearance.isDark)

    HistoryPageViewModel {
        id: vm
        services: page.services
    }

    Column {
        id: top

        width: parent.width

        // The header.
        Item {
            width: parent.width
            height: headerColumn.height + 2 * page.margin + 8

            Column {
                id: headerColumn

                x: page.margin
                y: page.margin
                width: parent.width - 2 * page.margin
                spacing: 12

                Item {
                    width: parent.width
                    height: Math.max(titleColumn.height, controls.height)

                    Column {
                        id: titleColumn

                        spacing: 4
                        width: parent.width - controls.width - 12

                        Text {
                            objectName: "pageTitle"
                            text: "履歴"
                            textFormat: Text.PlainText
                            color: Appearance.labelColor
                            font.family: Fonts.family
                            font.pixelSize: 26
                            font.weight: Font.DemiBold
                        }
                        Row {
                            spacing: 8

                            Text {
                                anchors.verticalCenter: parent.verticalCenter
                                text: "過去の文字起こし一覧"
                                textFormat: Text.PlainText
                                color: Appearance.secondaryLabelColor
                                font.family: Fonts.family
                                font.pixelSize: 14
                            }
                            Rectangle {
                                objectName: "tip"
                                anchors.verticalCenter: parent.verticalCenter
                                width: tipRow.implicitWidth + 16
                                height: tipRow.implicitHeight + 6
                                radius: 4
                                color: page.tipFill

                                Row {
                                    id: tipRow

                                    anchors.centerIn: parent
                                    spacing: 4
                                    opacity: 0.7

                                    Icon {
                                        anchors.verticalCenter: parent.verticalCenter
                                        name: "lightbulb"
                                        size: 10
                                        color: Appearance.secondaryLabelColor
                                    }
                                    Text {
                                        anchors.verticalCenter: parent.verticalCenter
                                        text: "右クリック → 最後の文字起こしを貼り付け"
                                        textFormat: Text.PlainText
                                        color: Appearance.secondaryLabelColor
                                        font.family: Fonts.family
                                        font.pixelSize: 11
                                    }
                                }
                            }
                        }
                    }

                    Row {
                        id: controls

                        anchors.right: parent.right
                        spacing: 12

                        Rectangle {
                            objectName: "searchField"
                            anchors.verticalCenter: parent.verticalCenter
                            width: 200
                            height: searchInput.implicitHeight + 14
                            radius: 8
                            color: page.tipFill

                            Icon {
                                id: searchIcon

                                x: 10
                                anchors.verticalCenter: parent.verticalCenter
                                name: "magnifyingglass"
                                size: 13
                                color: Appearance.secondaryLabelColor
                            }
                            TextInput {
                                id: searchInput

                                objectName: "searchInput"
                                anchors.left: searchIcon.right
                                anchors.leftMargin: 8
                                anchors.right: clearButton.visible ? clearButton.left : parent.right
                                anchors.rightMargin: clearButton.visible ? 8 : 10
                                anchors.verticalCenter: parent.verticalCenter
                                clip: true
                                color: Appearance.labelColor
                                selectByMouse: true
                                font.family: Fonts.family
                                font.pixelSize: 13
                                text: vm.searchQuery
                                onTextEdited: vm.searchQuery = text

                                Text {
                                    anchors.fill: parent
                                    visible: searchInput.text.length === 0
                                    text: "履歴を検索..."
                                    textFormat: Text.PlainText
                                    color: Appearance.secondaryLabelColor
                                    font: searchInput.font
                                    verticalAlignment: Text.AlignVCenter
                                }
                            }
                            AbstractButton {
                                id: clearButton

                                objectName: "searchClearButton"
                                visible: vm.searchQuery.length > 0
                                focusPolicy: Qt.NoFocus
                                anchors.right: parent.right
                                anchors.rightMargin: 10
                                anchors.verticalCenter: parent.verticalCenter
                                implicitWidth: 16
                                implicitHeight: 16
                                onClicked: vm.clearSearch()
                                contentItem: Icon {
                                    name: "xmark.circle.fill"
                                    size: 12
                                    color: Appearance.secondaryLabelColor
                                }
                            }
                        }

                        AbstractButton {
                            objectName: "settingsButton"
                            anchors.verticalCenter: parent.verticalCenter
                            focusPolicy: Qt.NoFocus
                            implicitWidth: 22
                            implicitHeight: 22
                            ToolTip.visible: hovered
                            ToolTip.delay: 600
                            ToolTip.text: "履歴設定"
                            onClicked: page.showSettings = !page.showSettings
                            contentItem: Icon {
                                name: page.showSettings ? "gearshape.fill" : "gearshape"
                                size: 14
                                color: page.showSettings ? SettingsColors.primary : Appearance.secondaryLabelColor
                            }
                        }

                        SettingsTextButton {
                            objectName: "clearAllButton"
                            anchors.verticalCenter: parent.verticalCenter
                            visible: vm.hasEntries && vm.canChange
                            text: "すべて削除"
                            color: SettingsControlColors.withAlpha(Appearance.systemRed, 0.8)
                            font.pixelSize: 13
                            font.weight: Font.Medium
                            onClicked: clearAlert.open()
                        }
                    }
                }

                Text {
                    objectName: "totalCount"
                    visible: vm.totalCount >= 1
                    text: qsTr("%1件の履歴").arg(vm.totalCount)
                    textFormat: Text.PlainText
                    color: Appearance.secondaryLabelColor
                    font.family: Fonts.family
                    font.pixelSize: 12
                }
            }
        }

        Rectangle {
            width: parent.width
            height: 1
            color: Appearance.separatorColor
        }

        // The rows can be read but nothing new can be stored (a read-only history, a full disk):
        // said above the list that shows them. Without rows the empty view says it.
        Item {
            objectName: "saveProblemBanner"
            visible: vm.unavailableReason.length > 0 && vm.contentState === "list"
            width: parent.width
            height: banner.height + 16

            Rectangle {
                id: banner

                x: page.margin
                y: 16
                width: parent.width - 2 * page.margin
                height: bannerRow.implicitHeight + 20
                radius: 8
                color: SettingsControlColors.withAlpha(Appearance.systemOrange, 0.12)

                Row {
                    id: bannerRow

                    x: 12
                    y: 10
                    width: parent.width - 24
                    spacing: 10

                    Icon {
                        name: "exclamationmark.triangle.fill"
                        size: 16
                        color: Appearance.systemOrange
                    }
                    Column {
                        width: parent.width - 26
                        spacing: 2

                        Text {
                            objectName: "saveProblemTitle"
                            text: "履歴を保存できません"
                            textFormat: Text.PlainText
                            color: Appearance.labelColor
                            font.family: Fonts.family
                            font.pixelSize: 13
                            font.weight: Font.Medium
                        }
                        Text {
                            objectName: "saveProblemReason"
                            width: parent.width
                            wrapMode: Text.Wrap
                            text: vm.unavailableReason
                            textFormat: Text.PlainText
                            color: Appearance.secondaryLabelColor
                            font.family: Fonts.family
                            font.pixelSize: 12
                        }
                    }
                }
            }
        }

        HistorySettingsPanel {
            width: parent.width
            shown: page.showSettings
            sideMargin: page.margin
            viewModel: vm
        }
    }

    // The content area.
    Item {
        id: contentArea

        objectName: "contentArea"
        anchors.top: top.bottom
        anchors.bottom: parent.bottom
        width: parent.width

        Column {
            objectName: "loadingView"
            visible: vm.contentState === "loading"
            anchors.centerIn: parent
            spacing: 16

            BusyIndicator {
                anchors.horizontalCenter: parent.horizontalCenter
                running: parent.visible
                scale: 1.2
            }
            Text {
                anchors.horizontalCenter: parent.horizontalCenter
                text: "読み込み中..."
                textFormat: Text.PlainText
                color: Appearance.secondaryLabelColor
                font.family: Fonts.family
                font.pixelSize: 14
            }
        }

        Column {
            id: emptyState

            // Nothing new can be stored: the page says so, and why, instead of inviting a
            // dictation that would not be kept.
            readonly property bool unavailable: vm.unavailableReason.length > 0 && vm.searchQuery.length === 0

            objectName: "emptyStateView"
            visible: vm.contentState === "empty"
            anchors.centerIn: parent
            width: parent.width - 2 * page.margin
            spacing: 14

            Icon {
                anchors.horizontalCenter: parent.horizontalCenter
                name: emptyState.unavailable ? "exclamationmark.triangle.fill"
                                             : vm.searchQuery.length > 0 ? "magnifyingglass" : "clock"
                size: 48
                color: Appearance.secondaryLabelColor
                opacity: 0.5
            }
            Text {
                objectName: "emptyTitle"
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                text: emptyState.unavailable ? "履歴を保存できません"
                                             : vm.searchQuery.length > 0 ? "「" + vm.searchQuery + "」に一致する履歴はありません"
                                                                         : "履歴がありません"
                textFormat: Text.PlainText
                color: Appearance.secondaryLabelColor
                font.family: Fonts.family
                font.pixelSize: vm.searchQuery.length > 0 ? 15 : 17
                font.weight: vm.searchQuery.length > 0 ? Font.Normal : Font.Medium
            }
            Text {
                objectName: "emptyHint"
                visible: vm.searchQuery.length === 0
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                text: emptyState.unavailable ? vm.unavailableReason : "音声入力を行うと、ここに履歴が表示されます"
                textFormat: Text.PlainText
                color: Appearance.secondaryLabelColor
                opacity: 0.7
                font.family: Fonts.family
                font.pixelSize: 14
            }
        }

        HistoryList {
            id: list

            objectName: "historyList"
            visible: vm.contentState === "list"
            x: page.margin
            width: parent.width - 2 * page.margin
            height: parent.height - page.margin
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            viewModel: vm
            model: vm.listModel
            reuseItems: true
            // The selection is the page's own; a current item would make the view scroll after
            // it whenever a section label moves it.
            currentIndex: -1

            // The sections, the header and the footer never change while the page lives. Qt 6.4
            // walks its laid-out rows at once when `section.property` changes, before it has
            // applied the rows the model just changed, and a row moved by a label added or taken
            // away there can scroll and refill the view under that walk: switching between the
            // date sections and the search results crashed. Search results carry an empty
            // section key instead, whose label draws nothing, and the results heading is the
            // header's content while results are shown.
            section.property: "sectionKey"
            section.criteria: ViewSection.FullString
            section.labelPositioning: ViewSection.InlineLabels | ViewSection.CurrentLabelAtStart
            section.delegate: DateGroupHeader {
                required property string section
                readonly property HistoryList view: ListView.view as HistoryList

                width: view ? view.width : 0
                height: section.length > 0 ? implicitHeight : 0
                title: view ? view.viewModel.listModel.sectionTitle(section) : ""
            }

            header: resultsHeader
            // A heading that comes or goes does not move the view: show the list from its top.
            // (Qt 6.4's tooling takes Qt.callLater for a property that may not be a function.)
            readonly property bool showingResults: vm.showingResults
            onShowingResultsChanged: Qt.callLater(list.positionViewAtBeginning) // qmllint disable type
            footer: loadMoreFooter

            // In the margin right of the cards, not over their right border.
            ScrollBar.vertical: ScrollBar {
                objectName: "historyScrollBar"
                parent: contentArea
                anchors.top: list.top
                anchors.bottom: list.bottom
                anchors.left: list.right
                anchors.leftMargin: 2
                policy: ScrollBar.AlwaysOn
                visible: list.visible && list.contentHeight > list.height
            }

            // Roles reach the delegate as `model.<role>` (one required property for them all: a
            // required property per role would shadow the item's own `text`).
            delegate: HistoryListItem {
                id: row

                required property var model
                readonly property HistoryPageViewModel pageModel: (ListView.view as HistoryList).viewModel

                entryId: model.entryId
                text: model.text
                originalText: model.originalText
                hasDistinctOriginal: model.hasDistinctOriginal
                durationText: model.durationText
                hasAppContext: model.hasAppContext
                appContext: model.appContext
                timeAgo: model.timeAgo
                feedback: model.feedback
                width: ListView.view.width
                isSelected: pageModel.selectedEntryId === entryId
                showingOriginal: pageModel.originalEntryId === entryId
                isCopied: pageModel.copiedEntryId === entryId
                canChange: pageModel.canChange
                onSelect: row.pageModel.selectEntry(row.entryId)
                onCopy: row.pageModel.copyEntry(row.entryId)
                onDeleteRequested: row.pageModel.deleteEntry(row.entryId)
                onToggleOriginal: row.pageModel.toggleOriginalText(row.entryId)
                onFeedbackChosen: (value) => row.pageModel.setFeedback(row.entryId, value)
            }
        }

        Component {
            id: resultsHeader

            Item {
                id: resultsHeaderItem

                readonly property HistoryList view: ListView.view as HistoryList
                readonly property bool showingResults: view ? view.viewModel.showingResults : false

                width: view ? view.width : 0
                height: showingResults ? resultsHeading.implicitHeight : 0

                SearchResultsHeader {
                    id: resultsHeading

                    objectName: "searchResultsHeader"
                    visible: resultsHeaderItem.showingResults
                    width: parent.width
                    count: resultsHeaderItem.view ? resultsHeaderItem.view.viewModel.resultCount : 0
                    query: resultsHeaderItem.view ? resultsHeaderItem.view.viewModel.searchQuery : ""
                }
            }
        }

        Component {
            id: loadMoreFooter

            Item {
                id: loadMoreItem

                readonly property HistoryList view: ListView.view as HistoryList
                readonly property bool canLoadMore: view ? view.viewModel.canLoadMore : false

                width: view ? view.width : 0
                height: canLoadMore ? loadMore.implicitHeight : 0

                AbstractButton {
                    id: loadMore

                    objectName: "loadMoreButton"
                    visible: loadMoreItem.canLoadMore
                    width: parent.width
                    focusPolicy: Qt.NoFocus
                    topPadding: 12
                    bottomPadding: 12
                    onClicked: loadMoreItem.view.viewModel.loadMore()
                    contentItem: Text {
                        text: "さらに読み込む"
                        textFormat: Text.PlainText
                        horizontalAlignment: Text.AlignHCenter
                        color: SettingsColors.primary
                        font.family: Fonts.family
                        font.pixelSize: 13
                    }
                }
            }
        }
    }

    ConfirmationAlert {
        id: clearAlert

        objectName: "clearAlert"
        // Centred on the page rather than the window.
        parent: page
        title: "すべての履歴を削除"
        message: "この操作は取り消せません。すべての履歴と音声データが完全に削除されます。"
        destructiveText: "すべて削除"
        onDestructiveChosen: vm.clearAll()
    }
}
