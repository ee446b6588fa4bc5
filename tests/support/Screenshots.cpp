#include "support/Screenshots.h"

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QQuickWindow>
#include <QRect>
#include <QScreen>

namespace quillory::test {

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
    return path.isEmpty() || window.grabWindow().save(path);
}

bool Screenshots::keepScreenArea(const QRect& area, const QString& name) {
    const QString path = pathFor(name);
    return path.isEmpty() || QGuiApplication::primaryScreen()
                                 ->grabWindow(0, area.x(), area.y(), area.width(), area.height())
                                 .save(path);
}

} // namespace quillory::test
