/*
 * Builds the Qt Quick settings window and the factory that makes it. The factory creates one QML
 * engine on first use and reuses it, together with the page services, for every later window. Each
 * window instantiates SettingsView.qml from that engine, parents the root item to its content item
 * and keeps it sized to the window. Page changes, hiding or minimising, focus loss and closing are
 * forwarded to the onPageLeft, onHidden, onFocusLost and onClose callbacks when they are set.
 * Taskbar hiding takes effect only where the X11 traits are available.
 */
#include "views/QuickSettingsWindow.h"

#include "common/Logger.h"
#include "models/SettingsManager.h"
#include "platform/X11WindowTraits.h"
#include "views/QmlViews.h"
#include "views/SettingsLayout.h"
#include "views/SettingsPageServices.h"

#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QScreen>

namespace quillory {

namespace {
class QuickSettingsWindowFactory : public SettingsWindowFactory {
public:
    explicit QuickSettingsWindowFactory(std::shared_ptr<SettingsPageServices> services)
        : services_(std::move(services)) {}

    std::unique_ptr<SettingsWindow> create(SettingsNavigationItem initialItem,
                                           SettingsManager& settingsManager) override {
        // The engine is created lazily, once per factory; every window it makes holds a reference
        // to this engine, which the factory owns.
        if (!engine_) {
            engine_ = std::make_unique<QQmlEngine>();
            QmlViews::prepare(*engine_);
        }
        // Services are built from the first call's settingsManager and then kept; a later call
        // with a different manager still receives the first services.
        if (!services_)
            services_ = std::make_shared<SettingsPageServices>(settingsManager);
        return std::make_unique<QuickSettingsWindow>(*engine_, initialItem, *services_);
    }

private:
    std::shared_ptr<SettingsPageServices> services_;
    std::unique_ptr<QQmlEngine> engine_;
};
} // namespace

std::shared_ptr<SettingsWindowFactory>
SettingsWindowFactory::quick(std::shared_ptr<SettingsPageServices> services) {
    return std::make_shared<QuickSettingsWindowFactory>(std::move(services));
}

QuickSettingsWindow::QuickSettingsWindow(QQmlEngine& engine, SettingsNavigationItem initialItem,
                                         SettingsPageServices& services) {
    setTitle(QStringLiteral("Quillory 設定"));
    resize(static_cast<int>(SettingsLayout::windowWidth),
           static_cast<int>(SettingsLayout::windowHeight));
    setMinimumSize(QSize(static_cast<int>(SettingsLayout::windowMinWidth),
                         static_cast<int>(SettingsLayout::windowMinHeight)));
    setMaximumSize(QSize(static_cast<int>(SettingsLayout::windowMaxWidth),
                         static_cast<int>(SettingsLayout::windowMaxHeight)));

    QQmlComponent component(&engine, QmlViews::fileUrl(QStringLiteral("SettingsView.qml")));
    // Creating from a component that failed to compile crashes in Qt 6.4 instead of failing.
    if (!component.isReady()) {
        Logger::settings().error("設定ウィンドウのビューを作成できません: %s",
                                 component.errorString());
        return;
    }
    QObject* created = component.createWithInitialProperties(
        {{QStringLiteral("initialItem"), initialItem.key()},
         {QStringLiteral("settingsManager"),
          QVariant::fromValue<QObject*>(&services.settingsManager())},
         {QStringLiteral("services"), QVariant::fromValue<QObject*>(&services)}});
    // The root must be a QQuickItem to sit in the window. Any other object is deleted here, and
    // the window stays empty with a null rootView.
    root_.reset(qobject_cast<QQuickItem*>(created));
    if (!root_) {
        delete created;
        Logger::settings().error("設定ウィンドウのビューを作成できません: %s",
                                 component.errorString());
        return;
    }
    // Parenting to the content item places the view in the scene, but not its size, so the size is
    // set here and again on every resize.
    root_->setParentItem(contentItem());
    root_->setSize(size());
    // Connected once the view is complete: its first page is not a change of page.
    connect(root_.get(), SIGNAL(selectedItemChanged()), this, SLOT(handlePageChange()));
    connect(this, &QWindow::visibilityChanged, this, &QuickSettingsWindow::handleVisibility);
    // Followed for the whole application: a popup of this window that loses the focus reports
    // its own change, not this window's.
    connect(qGuiApp, &QGuiApplication::focusWindowChanged, this,
            &QuickSettingsWindow::handleFocusWindowChange);
}

void QuickSettingsWindow::handlePageChange() {
    if (onPageLeft)
        onPageLeft();
}

void QuickSettingsWindow::handleVisibility(QWindow::Visibility visibility) {
    // Only hiding and minimising report onHidden; other visibility changes, such as going full
    // screen, do not.
    if ((visibility == QWindow::Hidden || visibility == QWindow::Minimized) && onHidden)
        onHidden();
}

// isActive() counts the popups whose transient parent is this window as part of it, so the focus
// moving into one of them is no loss.
void QuickSettingsWindow::handleFocusWindowChange() {
    const bool hasFocus = isActive();
    // hadFocus_ starts false, so only a window that once held the focus can report a loss; a focus
    // move between two other windows reports nothing.
    const bool lost = hadFocus_ && !hasFocus;
    hadFocus_ = hasFocus;
    if (lost && onFocusLost)
        onFocusLost();
}

QuickSettingsWindow::~QuickSettingsWindow() {
    // QWindow hides the window while it is destroyed, after this part of it has gone.
    disconnect(this, &QWindow::visibilityChanged, this, &QuickSettingsWindow::handleVisibility);
    disconnect(qGuiApp, &QGuiApplication::focusWindowChanged, this,
               &QuickSettingsWindow::handleFocusWindowChange);
    root_.reset();
}

void QuickSettingsWindow::resizeEvent(QResizeEvent* event) {
    QQuickWindow::resizeEvent(event);
    // Without this the view would keep its first size after a resize; the null check covers a view
    // that failed to load.
    if (root_)
        root_->setSize(size());
}

void QuickSettingsWindow::center() {
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        // Only the position changes: the window keeps its size and is centred on the primary
        // screen's available area. Nothing moves when there is no primary screen.
        QRect frame = geometry();
        frame.moveCenter(screen->availableGeometry().center());
        setGeometry(frame);
    }
}

void QuickSettingsWindow::makeKeyAndOrderFront() {
    // The window is shown first and then raised and asked for activation; the window manager may
    // still refuse the focus.
    show();
    raise();
    requestActivate();
}

void QuickSettingsWindow::setShowsInTaskbar(bool shows) {
    // On other platforms the call has no effect.
    if (X11WindowTraits::isAvailable())
        X11WindowTraits::setSkipTaskbar(*this, !shows);
}

void QuickSettingsWindow::close() {
    // QWindow's close delivers a close event, so onClose runs through closeEvent both for this
    // call and for the frame's own close button.
    QQuickWindow::close();
}

void QuickSettingsWindow::closeEvent(QCloseEvent* event) {
    QQuickWindow::closeEvent(event);
    // onClose runs after the base handling of the event.
    if (onClose)
        onClose();
}

} // namespace quillory
