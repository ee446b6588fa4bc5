import QtQuick
import Quillory.Views

// The soft shadow of a rounded rectangle: one small pre-blurred image stretched as a nine-patch,
// so it costs a tiny texture and draws on every scene-graph backend. Lay it over the caster's
// rectangle with `casterRect` (in the parent's coordinates), shifted by the shadow's offset;
// the colour is black and its strength the opacity.
BorderImage {
    property rect casterRect
    property real cornerRadius: 0
    property real blurRadius: 0

    readonly property int extent: PillMetrics.shadowExtent(blurRadius)
    readonly property int patch: extent + Math.ceil(cornerRadius)

    x: casterRect.x - extent
    y: casterRect.y - extent
    width: casterRect.width + 2 * extent
    height: casterRect.height + 2 * extent
    source: "image://shadow/" + Math.ceil(cornerRadius) + "/" + blurRadius
    // Each shadow keeps its own tiny image: a cached one would outlive the engine that made it.
    cache: false
    border.left: patch
    border.top: patch
    border.right: patch
    border.bottom: patch
}
