#pragma once

#include <QTest>
#include <QWidget>

namespace quillory::test {

// Shows `widget` as a small window of its own and gives it the keyboard focus, as a user's click
// would; false when the window manager did not activate it in time.
inline bool showActive(QWidget& widget) {
    widget.resize(300, 40);
    widget.show();
    widget.activateWindow();
    if (!QTest::qWaitForWindowActive(&widget, 5000))
        return false;
    widget.setFocus();
    return true;
}

} // namespace quillory::test
