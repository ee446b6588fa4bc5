import QtQuick
import QtQuick.Controls.Basic
import Quillory.Views

// The list of a select box: a popover below its field (`parent`, the field) inside the window,
// its rows (the default property) in a scrolling column inset 6. It opens and closes with the
// state's flag; a press outside the list and outside the field closes it. It never takes the
// keyboard focus, so a text field elsewhere keeps it. A list that scrolls opens at its selected
// row (a row with `isSelected`).
Popup {
    id: popup

    required property SelectBoxState selectState
    default property alias rows: column.data
    property real minimumWidth: 200
    property real maximumHeight: 300
    // Room between the field's bottom and the window's bottom margin, measured when it opens.
    property real roomBelow: maximumHeight
    readonly property real widestRow: {
        let widest = 0
        for (let i = 0; i < column.children.length; ++i)
            widest = Math.max(widest, column.children[i].implicitWidth)
        return widest
    }
    // The rows' total height: a Column keeps its last height when its rows all go.
    readonly property real rowsHeight: {
        let total = 0
        for (let i = 0; i < column.children.length; ++i) {
            if (column.children[i].visible)
                total += column.children[i].height
        }
        return total
    }

    x: 0
    y: parent ? parent.height + 4 : 0
    padding: 6
    margins: 8
    modal: false
    dim: false
    focus: false
    closePolicy: Popup.CloseOnPressOutside | Popup.CloseOnPressOutsideParent
    width: Math.max(minimumWidth, widestRow + leftPadding + rightPadding)
    // Below the field, as high as the rows need up to the greatest height; a list that does not
    // fit scrolls (when even a short list has no room below, the window's margin moves it up).
    height: Math.min(rowsHeight + topPadding + bottomPadding, maximumHeight,
                     Math.max(roomBelow, 120))

    onAboutToShow: {
        const window = parent ? parent.Window.window : null
        if (window) {
            const bottom = parent.mapToItem(null, 0, parent.height).y
            roomBelow = window.height - bottom - 4 - margins
        }
    }
    onClosed: selectState.dismissed()
    // A long list opens with its selected row in the middle of the view, not at its top.
    onOpened: {
        const scroll = contentItem
        let target = 0
        for (let i = 0; i < column.children.length; ++i) {
            const row = column.children[i]
            if (row.visible && row.isSelected === true) {
                target = row.y + row.height / 2 - scroll.height / 2
                break
            }
        }
        scroll.contentY = Math.max(0, Math.min(target, scroll.contentHeight - scroll.height))
    }

    Connections {
        target: popup.selectState
        function onIsDropdownOpenChanged() {
            if (popup.selectState.isDropdownOpen)
                popup.open()
            else
                popup.close()
        }
    }

    contentItem: Flickable {
        objectName: "listScroll"
        clip: true
        contentWidth: width
        contentHeight: popup.rowsHeight
        boundsBehavior: Flickable.StopAtBounds
        implicitHeight: popup.rowsHeight

        ScrollBar.vertical: ScrollBar {
            policy: parent.contentHeight > parent.height ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff
        }

        Column {
            id: column

            width: parent.width
        }
    }

    background: Item {
        // A soft shadow: the software renderer draws no blur.
        Rectangle {
            x: 0; y: 3
            width: parent.width; height: parent.height
            radius: 10
            color: Qt.rgba(0, 0, 0, Appearance.isDark ? 0.35 : 0.12)
        }
        Rectangle {
            anchors.fill: parent
            radius: 10
            color: SettingsControlColors.popoverBackground(Appearance.isDark)
            border.width: 1
            border.color: Appearance.isDark ? Qt.rgba(1, 1, 1, 0.12) : Qt.rgba(0, 0, 0, 0.12)
        }
    }
}
