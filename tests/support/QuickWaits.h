#pragma once

class QQuickWindow;

namespace quillory::test {

// Waits for what a Qt Quick window does in its own time, with the timeout (milliseconds) only as
// a bound; each is false when the bound passed first.
//
// Positioners, layouts and views place their items when the window prepares its next frame, so
// an item just made or moved by a change of state has its place only after that: wait for the
// layout before pointing at it.
bool waitForLayout(const QQuickWindow& window, int timeout = 5000);
// Until the window has drawn a frame begun after this call (the software renderer lets go of the
// textures of removed items only then).
bool waitForFrame(QQuickWindow& window, int timeout = 5000);

} // namespace quillory::test
