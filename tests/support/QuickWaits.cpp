#include "support/QuickWaits.h"

#include <QQuickWindow>
#include <QTest>
#include <QtQuickTest/quicktest.h>

namespace quillory::test {

bool waitForLayout(const QQuickWindow& window, int timeout) {
    return QQuickTest::qWaitForPolish(&window, timeout);
}

bool waitForFrame(QQuickWindow& window, int timeout) {
    bool drawn = false;
    const QMetaObject::Connection connection =
        QObject::connect(&window, &QQuickWindow::frameSwapped, [&drawn] { drawn = true; });
    window.update();
    const bool done = QTest::qWaitFor([&drawn] { return drawn; }, timeout);
    QObject::disconnect(connection);
    return done;
}

} // namespace quillory::test
