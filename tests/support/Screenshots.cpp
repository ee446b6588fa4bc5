#include "support/Screenshots.h"
#include "support/QuickWaits.h"

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QQuickWindow>
#include <QRect>
#include <QScreen>
#include <QTest>

#include <functional>

namespace quillory::test {

namespace {

// The picture `grab` takes once two takes in a row, a moment apart, show the same: a fade or a
// move still under way changes it from one take to the next. At most a few seconds; the last take
// after that.
QImage settled(const std::function<QImage()>& grab) {
    QImage last = grab();
    for (int take = 0; take < 30; ++take) {
        QTest::qWait(100);
        QImage next = grab();
        if (next == last)
            return next;
        last = std::move(next);
    }
    return last;
}

} // namespace

QString Screenshots::pathFor(const QString& name) {
    const QString folder = qEnvironmentVariable("QUILLORY_SCREENSHOT_DIR");
    if (folder.isEmpty() || !QDir().mkpath(folder))
        return {};
    return folder + u'/' + name;
}

bool Screenshots::keep(const QImage& image, const QString& name) {
    const QString path = pathFor(name);
    return path.isEmpty() || image.save(path);
}

bool Screenshots::keep(QQuickWindow& window, const QString& name) {
    const QString path = pathFor(name);
    return path.isEmpty() || settled([&window] { return window.grabWindow(); }).save(path);
}

bool Screenshots::keepScreenArea(const QRect& area, const QString& name) {
    const QString path = pathFor(name);
    if (path.isEmpty())
        return true;
    // The screen shows a change of state once the windows have drawn it.
    for (QWindow* window : QGuiApplication::topLevelWindows()) {
        auto* quick = qobject_cast<QQuickWindow*>(window);
        if (quick && quick->isExposed())
            waitForFrame(*quick, 2000);
    }
    return settled([&area] {
               return QGuiApplication::primaryScreen()
                   ->grabWindow(0, area.x(), area.y(), area.width(), area.height())
                   .toImage();
           })
        .save(path);
}

} // namespace quillory::test
