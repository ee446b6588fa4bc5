import QtQuick
import QtQuick.Controls.Basic
import Quillory.Views

// One global shortcut: an icon tile, the title over a description that names the tap count, the
// shortcut button that records a new combination, and a more button with reset and delete.
// The state and the writes live in ShortcutInputViewModel; this only draws them.
//
//   ShortcutInputComponent {
//       title: "録音"; baseDescription: "押している間、録音を行う"; icon: "mic.fill"
//       field: "hotkey"; settingsManager: page.settingsManager
//   }
Item {
    id: control

    property alias title: inputViewModel.title
    property alias baseDescription: inputViewModel.baseDescription
    property alias field: inputViewModel.field
    property alias settingsManager: inputViewModel.settingsManager
    property string icon
    property bool isEnabled: true
    // Why the desktop refused this combination (another program holds it, the keyboard layout
    // lacks the key): an orange note under the row. Empty when it did not.
    property string refusal
    readonly property ShortcutInputViewModel model: inputViewModel
    readonly property bool isHovered: shortcutButton.hovered

    width: parent ? parent.width : implicitWidth
    implicitWidth: 36 + 12 + texts.implicitWidth + 12 + shortcutButton.implicitWidth + 12 + 28
    implicitHeight: Math.max(36, texts.implicitHeight, shortcutButton.implicitHeight)
                    + (refusedNote.visible ? refusedNote.implicitHeight + 8 : 0)
    opacity: isEnabled ? 1 : 0.5

    ShortcutInputViewModel { id: inputViewModel }

    // A menu item with a symbol before its text; takes no keyboard focus.
    component SymbolMenuItem: MenuItem {
        id: menuItem

        property string symbol

        focusPolicy: Qt.NoFocus
        contentItem: Row {
            spacing: 8

            Icon {
                anchors.verticalCenter: parent.verticalCenter
                name: menuItem.symbol
                size: 12
                color: Appearance.labelColor
            }
            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: menuItem.text
                textFormat: Text.PlainText
                color: Appearance.labelColor
                font.family: Fonts.family
                font.pixelSize: 13
            }
        }
    }

    Item {
        id: line

        width: parent.width
        height: Math.max(36, texts.implicitHeight, shortcutButton.implicitHeight)

        IconTile {
            id: tile

            anchors.verticalCenter: parent.verticalCenter
            icon: control.icon
        }

        Column {
            id: texts

            anchors.verticalCenter: parent.verticalCenter
            x: tile.width + 12
            width: shortcutButton.x - 12 - x
            spacing: 2

            Text {
                objectName: "shortcutTitle"
                width: parent.width
                text: inputViewModel.title
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                color: Appearance.labelColor
                font.family: Fonts.family
                font.pixelSize: 15
            }
            Text {
                objectName: "shortcutDescription"
                width: parent.width
                visible: text.length > 0
                text: inputViewModel.dynamicDescription
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                color: Appearance.secondaryLabelColor
                font.family: Fonts.family
                font.pixelSize: 12
            }
        }

        AbstractButton {
            id: shortcutButton

            readonly property bool capturing: inputViewModel.isCapturing
            readonly property color quietFill: SettingsControlColors.accentFill(Appearance.isDark)

            objectName: "shortcutButton"
            anchors.verticalCenter: parent.verticalCenter
            anchors.right: moreButton.left
            anchors.rightMargin: 12
            // Space typed as part of a shortcut must never press this button.
            focusPolicy: Qt.NoFocus
            hoverEnabled: true
            enabled: control.isEnabled
            leftPadding: 14
            rightPadding: 14
            topPadding: 8
            bottomPadding: 8
            implicitWidth: implicitContentWidth + leftPadding + rightPadding
            implicitHeight: implicitContentHeight + topPadding + bottomPadding
            onClicked: {
                if (control.isEnabled)
                    inputViewModel.startCapturing()
            }

            HoverHandler { cursorShape: Qt.PointingHandCursor }

            // Made at once, not deferred: the tap badge is sized by its named text.
            contentItem: Row { // qmllint disable deferred-property-id
                spacing: 8

                Text {
                    objectName: "shortcutButtonText"
                    anchors.verticalCenter: parent.verticalCenter
                    text: shortcutButton.capturing
                          ? (inputViewModel.currentTapCount === 0 ? "キーを押してください" : "続けてタップで回数設定")
                          : inputViewModel.shortcutDisplayString
                    textFormat: Text.PlainText
                    color: shortcutButton.capturing || !inputViewModel.isShortcutEmpty
                           ? SettingsColors.primary : Appearance.secondaryLabelColor
                    font.family: shortcutButton.capturing || inputViewModel.isShortcutEmpty
                                 ? Fonts.family : "monospace"
                    font.pixelSize: shortcutButton.capturing || inputViewModel.isShortcutEmpty ? 13 : 14
                    font.weight: shortcutButton.capturing || inputViewModel.isShortcutEmpty
                                 ? Font.Normal : Font.Medium
                }
                Rectangle {
                    objectName: "tapBadge"
                    anchors.verticalCenter: parent.verticalCenter
                    visible: shortcutButton.capturing && inputViewModel.currentTapCount >= 1
                    width: badgeText.implicitWidth + 12
                    height: badgeText.implicitHeight + 4
                    radius: height / 2
                    color: SettingsColors.primary

                    Text {
                        id: badgeText

                        objectName: "tapBadgeText"
                        anchors.centerIn: parent
                        text: "×" + inputViewModel.currentTapCount
                        textFormat: Text.PlainText
                        color: "white"
                        font.family: Fonts.family
                        font.pixelSize: 12
                        font.bold: true
                    }
                }
                Icon {
                    objectName: "shortcutButtonSymbol"
                    anchors.verticalCenter: parent.verticalCenter
                    visible: !shortcutButton.capturing
                    name: inputViewModel.isShortcutEmpty ? "plus" : "pencil"
                    size: 11
                    color: Appearance.secondaryLabelColor
                }
            }

            background: Rectangle {
                radius: 8
                color: shortcutButton.capturing
                       ? SettingsControlColors.tint(SettingsColors.primary)
                       : shortcutButton.quietFill
                border.width: shortcutButton.capturing ? 2 : 0
                border.color: SettingsColors.primary

                Behavior on color { ColorAnimation { duration: 150; easing.type: Easing.InOutQuad } }
            }
        }

        AbstractButton {
            id: moreButton

            objectName: "moreButton"
            anchors.verticalCenter: parent.verticalCenter
            anchors.right: parent.right
            focusPolicy: Qt.NoFocus
            hoverEnabled: true
            enabled: control.isEnabled
            width: 28
            height: 28
            padding: 0
            onClicked: moreMenu.opened ? moreMenu.close() : moreMenu.popup(moreButton, 0, moreButton.height)

            contentItem: Icon {
                name: "ellipsis"
                size: 14
                color: Appearance.secondaryLabelColor
            }
            background: Rectangle {
                radius: 6
                visible: control.isHovered || moreButton.hovered
                color: SettingsControlColors.tileFill(Appearance.isDark, 1)
            }

            Menu {
                id: moreMenu

                objectName: "moreMenu"

                SymbolMenuItem {
                    objectName: "resetItem"
                    text: "デフォルトに戻す"
                    symbol: "arrow.counterclockwise"
                    onTriggered: inputViewModel.resetToDefault()
                }
                SymbolMenuItem {
                    objectName: "clearItem"
                    text: "ショートカットを削除"
                    symbol: "trash"
                    onTriggered: inputViewModel.clearShortcut()
                }
            }
        }
    }

    // Under the row, the first that applies: why the last capture was not stored (red), why the
    // stored shortcut cannot work as stored, or why the desktop refused it (both orange).
    Row {
        id: refusedNote

        readonly property bool isError: inputViewModel.refusalMessage.length > 0
        readonly property string message: isError ? inputViewModel.refusalMessage
                                          : inputViewModel.storedProblem.length > 0 ? inputViewModel.storedProblem
                                          : !inputViewModel.isShortcutEmpty ? control.refusal
                                          : ""

        objectName: "refusedNote"
        anchors.top: line.bottom
        anchors.topMargin: 8
        x: tile.width + 12
        width: parent.width - x
        visible: message.length > 0
        spacing: 6

        Icon {
            anchors.verticalCenter: parent.verticalCenter
            name: refusedNote.isError ? "exclamationmark.circle.fill" : "exclamationmark.triangle.fill"
            size: 11
            color: refusedNote.isError ? Appearance.systemRed : Appearance.systemOrange
        }
        Text {
            objectName: "refusedText"
            anchors.verticalCenter: parent.verticalCenter
            width: parent.width - 20
            text: refusedNote.message
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: refusedNote.isError ? Appearance.systemRed : Appearance.systemOrange
            font.family: Fonts.family
            font.pixelSize: 12
        }
    }
}
