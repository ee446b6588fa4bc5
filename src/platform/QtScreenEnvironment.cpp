/*
 * Reports Qt's screens, its primary screen and the pointer position as ScreenDescriptions, and
 * passes screen additions and removals on to a callback.
 */
#include "platform/QtScreenEnvironment.h"

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>

namespace quillory {

namespace {
ScreenDescription describe(const QScreen* screen) {
    // The id is the QScreen's address, so it names a screen only while that QScreen exists.
    return {reinterpret_cast<std::uintptr_t>(screen), screen->name(), QRectF(screen->geometry()),
            QRectF(screen->availableGeometry())};
}
} // namespace

QList<ScreenDescription> QtScreenEnvironment::screens() const {
    QList<ScreenDescription> result;
    // Qt lists the primary screen first, as the placement rules expect.
    for (const QScreen* screen : QGuiApplication::screens())
        result.append(describe(screen));
    return result;
}

std::optional<ScreenDescription> QtScreenEnvironment::mainScreen() const {
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        return describe(screen);
    return std::nullopt;
}

QPointF QtScreenEnvironment::cursorPosition() const {
    return QPointF(QCursor::pos());
}

std::shared_ptr<ScreenEnvironment> ScreenEnvironment::system() {
    // One instance, made on the first call and shared by every caller.
    static const auto environment = std::make_shared<QtScreenEnvironment>();
    return environment;
}

Subscription QtScreenEnvironment::observeScreenChanges(std::function<void()> changed) {
    auto* app = qGuiApp;
    // Without a QGuiApplication the subscription is empty and no change is ever reported.
    if (!app)
        return {};
    // Both connections share this one copy of the callback.
    auto shared = std::make_shared<std::function<void()>>(std::move(changed));
    // The application is the context object, so the lambdas run on its thread and the connections
    // end when it does.
    const auto added = QObject::connect(app, &QGuiApplication::screenAdded, app,
                                        [shared](QScreen*) { (*shared)(); });
    const auto removed = QObject::connect(app, &QGuiApplication::screenRemoved, app,
                                          [shared](QScreen*) { (*shared)(); });
    return Subscription([added, removed] {
        QObject::disconnect(added);
        QObject::disconnect(removed);
    });
}

} // namespace quillory
