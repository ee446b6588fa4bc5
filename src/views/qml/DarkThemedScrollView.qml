import QtQuick
import Quillory.Views

// A text box of limited height with a thin scroll bar of its own, which scrolls to the bottom
// shortly after every change of its text so the newest words stay in sight.
Item {
    id: box

    property string text
    property real maxHeight: UISize.streamingTextMaxHeight
    default property alias content: column.data

    readonly property real contentHeight: column.height
    readonly property real viewportHeight: flick.height
    readonly property real scrollOffset: flick.contentY
    readonly property bool needsScroll: PillMetrics.needsScroll(contentHeight, viewportHeight)
    readonly property real scrollBarHeight: PillMetrics.scrollBarHeight(contentHeight, viewportHeight)
    readonly property real scrollBarOffset: PillMetrics.scrollBarOffset(contentHeight, viewportHeight, scrollOffset)

    implicitWidth: column.implicitWidth
    implicitHeight: Math.min(column.height, maxHeight)

    Flickable {
        id: flick

        anchors.fill: parent
        clip: true
        contentWidth: width
        contentHeight: column.height
        boundsBehavior: Flickable.StopAtBounds

        Column {
            id: column
            width: flick.width
        }

        NumberAnimation {
            id: scrollToBottom
            objectName: "scrollToBottom"
            target: flick
            property: "contentY"
            duration: 100
            easing.type: Easing.OutQuad
        }
    }

    Rectangle {
        objectName: "scrollBar"
        visible: box.needsScroll
        anchors.right: parent.right
        anchors.rightMargin: 2
        y: 2 + box.scrollBarOffset
        width: 4
        height: Math.max(0, Math.min(box.scrollBarHeight, box.viewportHeight - 4))
        radius: 2
        color: SettingsColors.onDarkScrollThumb

        Behavior on y { NumberAnimation { duration: 100; easing.type: Easing.OutQuad } }
    }

    // Every change of the text scrolls to the bottom 0.05 s after it, also while changes come
    // faster than that.
    DelayedTrigger {
        id: scrollLater
        delay: 0.05
        onFired: {
            scrollToBottom.to = Math.max(0, column.height - flick.height)
            scrollToBottom.restart()
        }
    }

    onTextChanged: scrollLater.schedule()
}
