#include "views/SettingsWindowController.h"

#include "common/Logger.h"
#include "common/MainThread.h"
#include "views/SettingsLayout.h"
#include "views/ShortcutCaptureManager.h"

#include <QPointer>

#include <cmath>

namespace quillory {

SettingsWindowController::SettingsWindowController(SettingsManager& settingsManager,
                                                   std::shared_ptr<SettingsWindowFactory> factory,
                                                   std::shared_ptr<ScreenEnvironment> screens)
    : settingsManager_(&settingsManager)
    , factory_(std::move(factory))
    , screens_(std::move(screens)) {}

SettingsWindowController::~SettingsWindowController() {
    if (window_)
        forget(*window_);
}

// The window outlives the controller's hold on it by a turn at least: it must not call back.
void SettingsWindowController::forget(SettingsWindow& window) {
    window.onClose = nullptr;
    window.onPageLeft = nullptr;
    window.onHidden = nullptr;
    window.onFocusLost = nullptr;
}

void SettingsWindowController::show(std::optional<SettingsNavigationItem> initialPage) {
    if (window_) {
        Logger::settings().debug("既存の設定ウィンドウを前面に表示");
        if (!initialPage) {
            window_->makeKeyAndOrderFront();
            return;
        }
        Logger::settings().info("設定ウィンドウを再作成してページ %s を表示",
                                initialPage->rawValue());
        close();
        show(initialPage);
        return;
    }

    Logger::settings().info("設定ウィンドウを作成");
    window_ =
        factory_->create(initialPage.value_or(SettingsNavigationItem::about), *settingsManager_);
    window_->setShowsInTaskbar(showsInTaskbar_);
    SettingsWindow* created = window_.get();
    QPointer<SettingsWindowController> self(this);
    created->onClose = [self, created] {
        Logger::settings().debug("設定ウィンドウが閉じられました");
        if (self)
            self->handleClose(created);
    };
    created->onPageLeft = [self, created] {
        if (self)
            self->handleLeft(created);
    };
    created->onHidden = created->onPageLeft;
    created->onFocusLost = created->onPageLeft;
    centerWindowOnCurrentScreen();
    window_->makeKeyAndOrderFront();
}

// The window may be in the middle of its own close handling: it is forgotten at once and
// destroyed on a later turn.
void SettingsWindowController::handleClose(SettingsWindow* closing) {
    if (window_.get() != closing)
        return;
    endShortcutCapture();
    std::shared_ptr<SettingsWindow> dropped(window_.release());
    forget(*dropped);
    MainThread::post([dropped] {});
}

// A capture takes every key typed into the window and releases every global shortcut while it
// runs. Once the user is on another page, the keys typed there are meant for that page's fields:
// captured, Ctrl+A typed into a dictionary word would become a shortcut grabbed from every
// program. A hidden window can take no key for the capture at all, nor can a window that has
// lost the focus: the user is at work in another window, where push-to-talk must work again and
// its key must not reach that window.
void SettingsWindowController::handleLeft(SettingsWindow* left) {
    if (window_.get() == left)
        endShortcutCapture();
}

// The settings window is where shortcuts are captured. A capture releases every global shortcut
// while it runs; once its window is gone no key can reach it, and the shortcuts would stay
// released until its time-out.
void SettingsWindowController::endShortcutCapture() {
    ShortcutCaptureManager& capture = ShortcutCaptureManager::shared();
    if (capture.activeComponentId().isEmpty())
        return;
    Logger::settings().info("ショートカットキャプチャを終了しました（設定画面から離れたため）: %s",
                            capture.activeComponentId());
    capture.stopCapturing();
}

void SettingsWindowController::setShowsInTaskbar(bool shows) {
    showsInTaskbar_ = shows;
    if (window_)
        window_->setShowsInTaskbar(shows);
}

void SettingsWindowController::close() {
    Logger::settings().debug("設定ウィンドウを閉じます");
    if (window_)
        window_->close();
    if (window_) {
        // Forgotten without its close handling.
        endShortcutCapture();
        forget(*window_);
        std::shared_ptr<SettingsWindow> dropped(window_.release());
        MainThread::post([dropped] {});
    }
}

QRect SettingsWindowController::centredFrame(const QRectF& visibleFrame) {
    const double x = visibleFrame.center().x() - SettingsLayout::windowWidth * 0.5;
    const double y = visibleFrame.center().y() - SettingsLayout::windowHeight * 0.5;
    return QRect(static_cast<int>(std::trunc(x)), static_cast<int>(std::trunc(y)),
                 static_cast<int>(SettingsLayout::windowWidth),
                 static_cast<int>(SettingsLayout::windowHeight));
}

void SettingsWindowController::centerWindowOnCurrentScreen() {
    if (!window_)
        return;
    const QList<ScreenDescription> screens = screens_->screens();
    std::optional<ScreenDescription> target =
        ScreenEnvironment::screenContaining(screens, screens_->cursorPosition());
    if (!target)
        target = screens_->mainScreen();
    if (!target && !screens.isEmpty())
        target = screens.first();
    if (!target) {
        window_->center();
        return;
    }
    const QRect frame = centredFrame(target->visibleFrame);
    window_->setFrame(frame);
    Logger::settings().debug("設定ウィンドウを画面中央に配置: x=%ld, y=%ld, size=%ldx%ld",
                             frame.x(), frame.y(), frame.width(), frame.height());
}

} // namespace quillory
