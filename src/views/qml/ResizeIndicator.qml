import QtQuick

// Two short diagonal strokes in the bottom-right corner; it takes no mouse events.
Canvas {
    id: grip

    property color lineColor: "gray"
    property real size: 12

    width: size
    height: size
    onLineColorChanged: requestPaint()

    onPaint: {
        const ctx = getContext("2d")
        ctx.reset()
        ctx.strokeStyle = lineColor
        ctx.lineWidth = 1
        ctx.beginPath()
        ctx.moveTo(width - 3, height)
        ctx.lineTo(width, height - 3)
        ctx.moveTo(width - 6, height)
        ctx.lineTo(width, height - 6)
        ctx.stroke()
    }
}
