#include "support/QuickWaits.h"

#include <QQuickWindow>
#include <QTest>
#include <QtQuickTest/quicktest.h>

#include <memory>

namespace quillory::test {

bool waitForLayout(const QQuickWindow& window, int timeout) {
    return QQuickTest::qWaitForPolish(&window, timeout);
}

bool waitForFrame(QQuickWindow& window, int timeout) {
    // The window as the receiver: a threaded render loop emits frameSwapped on its render thread,
    // and the note of it is taken on this one. A note still queued when the wait is over arrives
    // after this function has returned, so the flag is shared, not on the stack.
    auto drawn = std::make_shared<bool>(false);
    const QMetaObject::Connection connection =
        QObject::connect(&window, &QQuickWindow::frameSwapped, &window, [drawn] { *drawn = true; });
    window.update();
    const bool done = QTest::qWaitFor([&drawn] { return *drawn; }, timeout);
    QObject::disconnect(connection);
    return done;
}

} // namespace quillory::test
