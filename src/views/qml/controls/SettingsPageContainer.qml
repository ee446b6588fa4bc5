import QtQuick
import QtQuick.Controls.Basic
import Quillory.Views

// The frame of one settings page: a vertically scrolling column with the title and subtitle, an
// optional control at the trailing end of that header, then the page's sections 18 apart.
// Everything scrolls, the header included.
//
//   SettingsPageContainer {
//       title: "サウンド"
//       subtitle: "マイクと効果音の設定"
//       actionButton: SettingsPrimaryButton { text: "追加"; onClicked: ... }   // optional
//       SettingsCard { ... }      // the sections, in order (the default property `content`)
//       SettingsCard { ... }
//   }
//
// Cards and rows span the page by themselves; any other section binds `width: parent.width`.
// The column is inset from the top as the history page's header is, so that the title stands at
// the same place on every page.
Rectangle {
    id: container

    property string title
    property string subtitle
    property Item actionButton: null
    default property alias content: sections.data
    // The scrolling view, for pages that scroll to a section and for tests.
    readonly property alias flickable: flick

    color: SettingsControlColors.pageBackground(Appearance.isDark)

    // The control now in the header, so that a replaced one leaves it.
    property Item shownAction: null

    onActionButtonChanged: {
        if (shownAction && shownAction !== actionButton)
            shownAction.parent = null
        shownAction = actionButton
        if (actionButton)
            actionButton.parent = actionSlot
    }

    Flickable {
        id: flick

        objectName: "pageScroll"
        anchors.fill: parent
        contentWidth: width
        contentHeight: column.y + column.height + SettingsLayout.mainContentPadding
        boundsBehavior: Flickable.StopAtBounds
        clip: true

        ScrollBar.vertical: ScrollBar {
            policy: ScrollBar.AsNeeded
        }

        Column {
            id: column

            x: SettingsLayout.mainContentPadding
            y: UISize.titleBarPadding
            width: flick.width - 2 * SettingsLayout.mainContentPadding
            spacing: SettingsLayout.sectionSpacing

            Item {
                id: header

                objectName: "pageHeader"
                width: parent.width
                height: Math.max(titles.height, actionSlot.height) + 8

                Column {
                    id: titles

                    width: parent.width - (actionSlot.width > 0 ? actionSlot.width + 8 : 0)
                    spacing: 4

                    Text {
                        objectName: "pageTitle"
                        width: parent.width
                        text: container.title
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        color: Appearance.labelColor
                        font.family: Fonts.family
                        font.pixelSize: 26
                        font.weight: Font.DemiBold
                    }
                    Text {
                        objectName: "pageSubtitle"
                        width: parent.width
                        visible: text.length > 0
                        text: container.subtitle
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        color: Appearance.secondaryLabelColor
                        font.family: Fonts.family
                        font.pixelSize: 14
                    }
                }

                Item {
                    id: actionSlot

                    objectName: "actionSlot"
                    anchors.right: parent.right
                    width: container.actionButton ? container.actionButton.width : 0
                    height: container.actionButton ? container.actionButton.height : 0
                }
            }

            Column {
                id: sections

                objectName: "pageSections"
                width: parent.width
                spacing: SettingsLayout.sectionSpacing
            }
        }
    }
}
