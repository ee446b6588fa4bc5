#pragma once

#include <QProcess>
#include <QStringList>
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

// As showActive(); a window manager may refuse the focus to a window mapped right after
// synthesised input went to another one, and is then asked again as a pager would ask it.
inline bool showAndActivate(QWidget& widget) {
    if (showActive(widget))
        return true;
    QProcess::execute(QStringLiteral("xdotool"),
                      {QStringLiteral("windowactivate"), QStringLiteral("--sync"),
                       QString::number(widget.winId())});
    if (!QTest::qWaitForWindowActive(&widget, 10000))
        return false;
    widget.setFocus();
    return true;
}

} // namespace quillory::test
