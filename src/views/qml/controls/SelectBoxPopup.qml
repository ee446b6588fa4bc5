import QtQuick
import QtQuick.Controls.Basic
import Quillory.Views

// The list of a select box: a popover below its field (`parent`, the field) inside the window,
// or above it when the rows do not fit below and there is more room above. One row (the default
// property, a delegate) per entry of `model`, in a scrolling column inset 6. It opens and closes
// with the state's flag; a press outside the list and outside the field closes it. It never takes
// the keyboard focus, so a text field elsewhere keeps it. A list that scrolls opens at its
// selected row (a row with `isSelected`).
//
//   SelectBoxPopup {
//       parent: field
//       selectState: selectState
//       model: box.options
//       SelectBoxRow { required property var modelData; ... }
//   }
//
// The rows are built only while the list is open, so a long list costs nothing until it is
// shown, and the list's size is measured in one pass over them (bindings over every row would be
// evaluated again for each row added).
Popup {
    id: popup

    required property SelectBoxState selectState
    property var model
    default property alias delegate: repeater.delegate
    property real minimumWidth: 200
    property real maximumHeight: 300
    // Room between the field and the window's bottom and top margins, measured when it opens.
    property real roomBelow: maximumHeight
    property real roomAbove: 0
    // The rows exist: from just before the list opens until it has closed.
    property bool rowsActive: false
    // The widest row's own width, measured by measureRows().
    property real widestRow: 0
    // The rows' total height: a Column keeps its last height when its rows all go.
    readonly property real rowsHeight: repeater.count > 0 ? column.height : 0
    readonly property real wantedHeight: Math.min(rowsHeight + topPadding + bottomPadding,
                                                  maximumHeight)
    readonly property bool opensUpward: wantedHeight > roomBelow && roomAbove > roomBelow

    x: 0
    y: !parent ? 0 : (opensUpward ? -height - 4 : parent.height + 4)
    padding: 6
    margins: 8
    modal: false
    dim: false
    focus: false
    closePolicy: Popup.CloseOnPressOutside | Popup.CloseOnPressOutsideParent
    width: Math.max(minimumWidth, widestRow + leftPadding + rightPadding)
    // As high as the rows need up to the greatest height; a list that does not fit scrolls (when
    // even a short list has no room on its side, the window's margin moves it).
    height: Math.min(wantedHeight, Math.max(opensUpward ? roomAbove : roomBelow, 120))

    function measureRows() {
        let widest = 0
        for (let i = 0; i < column.children.length; ++i)
            widest = Math.max(widest, column.children[i].implicitWidth)
        widestRow = widest
        column.forceLayout()
    }

    function measureRoom() {
        const window = parent ? parent.Window.window : null
        if (!window)
            return
        const top = parent.mapToItem(null, 0, 0).y
        roomBelow = window.height - (top + parent.height) - 4 - margins
        roomAbove = top - 4 - margins
    }

    onAboutToShow: measureRoom()
    onClosed: {
        rowsActive = false
        selectState.dismissed()
    }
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
            if (popup.selectState.isDropdownOpen) {
                // The rows are built here, at once, and measured before the list is placed.
                popup.rowsActive = true
                popup.measureRows()
                popup.open()
            } else {
                popup.close()
            }
        }
    }

    // Made at once, not deferred: the delegate alias and the measuring reach its named rows.
    contentItem: Flickable { // qmllint disable deferred-property-id
        objectName: "listScroll"
        clip: true
        contentWidth: width
        contentHeight: popup.rowsHeight
        boundsBehavior: Flickable.StopAtBounds
        implicitHeight: popup.rowsHeight

        ScrollBar.vertical: ScrollBar {
            policy: (parent as Flickable).contentHeight > parent.height ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff
        }

        Column {
            id: column

            width: parent.width

            Repeater {
                id: repeater

                model: popup.rowsActive ? popup.model : 0
                // Rows that come or go while the list is open are measured once they all have.
                // (Qt 6.4's tooling takes Qt.callLater for a property that may not be a function.)
                onItemAdded: Qt.callLater(popup.measureRows) // qmllint disable type
                onItemRemoved: Qt.callLater(popup.measureRows) // qmllint disable type
            }
        }
    }

    background: Item {
        // A soft shadow: the software renderer draws no blur.
        Rectangle {
            x: 0; y: 3
            width: parent.width; height: parent.height
            radius: 10
            color: SettingsControlColors.popoverShadow(Appearance.isDark)
        }
        Rectangle {
            anchors.fill: parent
            radius: 10
            color: SettingsControlColors.popoverBackground(Appearance.isDark)
            border.width: 1
            border.color: SettingsControlColors.popoverStroke(Appearance.isDark)
        }
    }
}
