import QtQuick
import QtQuick.Controls.Basic
import Quillory.Views

// The card of one saved dictation: its text (three lines, or the whole original text), the meta
// line (age, duration, application) and the rating, copy and menu buttons (while the history
// cannot be changed, no delete and only the rating it holds, which cannot be clicked). It keeps
// no state but the hover flag: every action is reported through a signal and the page decides.
Item {
    id: item

    property string entryId
    property string text
    property string originalText
    property bool hasDistinctOriginal
    property string durationText
    property bool hasAppContext
    property string appContext
    property string timeAgo
    // "positive", "negative" or "".
    property string feedback

    property bool isSelected
    property bool showingOriginal
    property bool isCopied
    // False while the history is read-only: no rating and no delete are offered.
    property bool canChange: true

    readonly property bool isHovered: hover.hovered

    signal select()
    signal copy()
    signal deleteRequested()
    signal toggleOriginal()
    // "positive", "negative", or "" to withdraw the rating.
    signal feedbackChosen(string value)

    implicitHeight: card.height + 8

    // The 4-point margins above and below belong to the card for hovering and clicks.
    HoverHandler { id: hover }
    MouseArea {
        objectName: "cardArea"
        anchors.fill: parent
        acceptedButtons: Qt.LeftButton
        onClicked: item.select()
    }

    Rectangle {
        id: card

        objectName: "card"
        y: 4
        width: parent.width
        height: content.implicitHeight + 32
        radius: 12
        color: HistoryListColors.cardFill(item.isSelected, item.isHovered, Appearance.isDark)
        border.width: 1
        border.color: item.isSelected ? HistoryListColors.selectedBorder() : Appearance.separatorColor

        Rectangle {
            objectName: "selectionBar"
            visible: item.isSelected
            x: -1
            y: 8
            width: 3
            height: parent.height - 16
            radius: 2
            color: SettingsColors.primary
        }

        Column {
            id: content

            x: 16
            y: 16
            width: parent.width - 32
            spacing: 10

            Text {
                id: bodyText

                objectName: "entryText"
                width: parent.width
                text: item.showingOriginal ? item.originalText : item.text
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                maximumLineCount: item.showingOriginal ? 1000000 : 3
                elide: Text.ElideRight
                color: Appearance.labelColor
                font.family: Fonts.family
                font.pixelSize: 14
                lineHeightMode: Text.FixedHeight
                lineHeight: Math.ceil(fontMetrics.lineSpacing) + 4

                FontMetrics { id: fontMetrics; font: bodyText.font }
            }

            Item {
                width: parent.width
                height: Math.max(meta.implicitHeight, buttons.implicitHeight)

                Row {
                    id: meta

                    objectName: "metaLine"
                    anchors.verticalCenter: parent.verticalCenter
                    width: Math.min(implicitWidth, parent.width - buttons.width - 12)
                    clip: true
                    spacing: 6

                    Text {
                        objectName: "timeAgo"
                        anchors.verticalCenter: parent.verticalCenter
                        text: item.timeAgo
                        textFormat: Text.PlainText
                        color: Appearance.secondaryLabelColor
                        font.family: Fonts.family
                        font.pixelSize: 12
                    }
                    Text {
                        visible: item.durationText.length > 0
                        anchors.verticalCenter: parent.verticalCenter
                        text: "•"
                        color: Appearance.secondaryLabelColor
                        opacity: 0.5
                        font.pixelSize: 12
                    }
                    Text {
                        objectName: "duration"
                        visible: item.durationText.length > 0
                        anchors.verticalCenter: parent.verticalCenter
                        text: item.durationText
                        textFormat: Text.PlainText
                        color: Appearance.secondaryLabelColor
                        font.family: Fonts.family
                        font.pixelSize: 12
                    }
                    Text {
                        visible: item.hasAppContext
                        anchors.verticalCenter: parent.verticalCenter
                        text: "•"
                        color: Appearance.secondaryLabelColor
                        opacity: 0.5
                        font.pixelSize: 12
                    }
                    Text {
                        objectName: "appContext"
                        visible: item.hasAppContext
                        anchors.verticalCenter: parent.verticalCenter
                        text: item.appContext
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        color: Appearance.secondaryLabelColor
                        opacity: 0.7
                        font.family: Fonts.family
                        font.pixelSize: 11
                    }
                }

                Row {
                    id: buttons

                    objectName: "actionButtons"
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 4
                    opacity: item.isHovered || item.isSelected ? 1 : 0.4

                    HistoryActionButton {
                        objectName: "goodButton"
                        // A read-only history still shows the rating it holds, as a mark.
                        visible: item.canChange || active
                        enabled: item.canChange
                        symbol: "hand.thumbsup"
                        tooltip: "良い認識"
                        active: item.feedback === "positive"
                        onClicked: item.feedbackChosen(item.feedback === "positive" ? "" : "positive")
                    }
                    HistoryActionButton {
                        objectName: "badButton"
                        // A read-only history still shows the rating it holds, as a mark.
                        visible: item.canChange || active
                        enabled: item.canChange
                        symbol: "hand.thumbsdown"
                        tooltip: "悪い認識"
                        active: item.feedback === "negative"
                        onClicked: item.feedbackChosen(item.feedback === "negative" ? "" : "negative")
                    }
                    HistoryActionButton {
                        objectName: "copyButton"
                        symbol: item.isCopied ? "checkmark" : "doc.on.doc"
                        tooltip: item.isCopied ? "コピーしました" : "コピー"
                        active: item.isCopied
                        onClicked: item.copy()
                    }
                    AbstractButton {
                        id: menuButton

                        objectName: "menuButton"
                        // Without a delete and an original text the menu would be empty.
                        visible: item.canChange || item.hasDistinctOriginal
                        focusPolicy: Qt.NoFocus
                        implicitWidth: 24
                        implicitHeight: 24
                        padding: 0
                        onClicked: menu.opened ? menu.close() : menu.popup(menuButton, 0, menuButton.height + 2)

                        contentItem: Item {
                            Icon {
                                anchors.centerIn: parent
                                name: "ellipsis"
                                size: 12
                                font.weight: Font.Medium
                                color: Appearance.secondaryLabelColor
                            }
                        }
                        background: Rectangle {
                            radius: width / 2
                            color: HistoryListColors.neutralFill(Appearance.isDark)
                        }

                        Menu {
                            id: menu

                            objectName: "entryMenu"

                            background: Rectangle {
                                implicitWidth: 180
                                radius: 6
                                color: SettingsControlColors.popoverBackground(Appearance.isDark)
                                border.width: 1
                                border.color: Appearance.separatorColor
                            }

                            HistoryMenuItem {
                                objectName: "toggleOriginalItem"
                                visible: item.hasDistinctOriginal
                                symbol: "doc.text"
                                text: item.showingOriginal ? "最終テキストを表示" : "オリジナルを表示"
                                onTriggered: item.toggleOriginal()
                            }
                            MenuSeparator {
                                visible: item.canChange
                                height: visible ? implicitHeight : 0
                            }
                            HistoryMenuItem {
                                objectName: "deleteItem"
                                visible: item.canChange
                                symbol: "trash"
                                destructive: true
                                text: "削除"
                                onTriggered: item.deleteRequested()
                            }
                        }
                    }
                }
            }
        }
    }
}
