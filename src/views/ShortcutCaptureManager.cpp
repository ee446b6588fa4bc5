/*
 * Runs one shortcut capture at a time. startCapturing stores the callbacks, suspends the global
 * hotkey grabs and adds a local key-down monitor that hands presses to handleKeyEvent.
 * handleKeyEvent counts repeated presses of one combination and arms a confirm timer. Confirming,
 * cancelling and every other end go through stopCapturing, which tears the state down and resumes
 * the grabs. Monitor and timer callbacks reach the manager through self_, a shared pointer the
 * destructor sets to null, so a late callback does nothing. When no sources were injected, the
 * scheduler, key monitor and hotkey provider are looked up from the system on each use.
 */
#include "views/ShortcutCaptureManager.h"

#include "common/Logger.h"
#include "common/MainThread.h"
#include "models/ModifierFlags.h"
#include "platform/GlobalHotkeyProvider.h"
#include "platform/KeyEventMonitorProvider.h"

#include <utility>

namespace quillory {

namespace {

// Set by setShared; while it is null, shared() hands out the process-wide instance.
ShortcutCaptureManager* installedShared = nullptr;

} // namespace

ShortcutCaptureManager::ShortcutCaptureManager(Scheduler& scheduler,
                                               KeyEventMonitorProvider& keyEvents,
                                               GlobalHotkeyProvider& hotkeys, QObject* parent)
    : QObject(parent)
    , scheduler_(&scheduler)
    , keyEvents_(&keyEvents)
    , hotkeys_(&hotkeys)
    , self_(std::make_shared<ShortcutCaptureManager*>(this)) {}

ShortcutCaptureManager::ShortcutCaptureManager(QObject* parent)
    : QObject(parent)
    , self_(std::make_shared<ShortcutCaptureManager*>(this)) {}

Scheduler& ShortcutCaptureManager::scheduler() const {
    return scheduler_ ? *scheduler_ : MainThread::scheduler();
}

KeyEventMonitorProvider& ShortcutCaptureManager::keyEvents() const {
    return keyEvents_ ? *keyEvents_ : KeyEventMonitorProvider::system();
}

GlobalHotkeyProvider& ShortcutCaptureManager::hotkeys() const {
    return hotkeys_ ? *hotkeys_ : GlobalHotkeyProvider::system();
}

ShortcutCaptureManager::~ShortcutCaptureManager() {
    *self_ = nullptr;
    stopCapturing();
}

ShortcutCaptureManager& ShortcutCaptureManager::shared() {
    if (installedShared)
        return *installedShared;
    // Lives for the rest of the process, like the other shared managers.
    static auto* instance = new ShortcutCaptureManager();
    return *instance;
}

void ShortcutCaptureManager::setShared(ShortcutCaptureManager* manager) {
    installedShared = manager;
}

void ShortcutCaptureManager::setActiveComponentId(const QString& componentId) {
    activeComponentId_ = componentId;
    // Emits even when the value is unchanged; stopCapturing checks before calling, so stopping
    // while idle emits nothing.
    emit activeComponentIdChanged(activeComponentId_);
}

void ShortcutCaptureManager::setCurrentTapCount(std::int64_t count) {
    currentTapCount_ = count;
    emit currentTapCountChanged(currentTapCount_);
}

ShortcutCaptureManager::Session ShortcutCaptureManager::startCapturing(
    const QString& componentId, CapturedHandler onShortcutCaptured, CancelledHandler onCancelled,
    CancelledHandler onUnsupportedKey) {
    // Ends any capture in progress first and drops its callbacks without running them, so a second
    // control that starts a capture takes over.
    stopCapturing();
    running_ = true;
    // Session numbers start at 1 and rise with each capture, so an earlier capture's number fails
    // isCapturing from now on.
    const Session session = ++session_;
    setActiveComponentId(componentId);
    setCurrentTapCount(0);
    onShortcutCaptured_ = std::move(onShortcutCaptured);
    onCancelled_ = std::move(onCancelled);
    onUnsupportedKey_ = std::move(onUnsupportedKey);
    // Our own grabs would take the combination before the window sees it.
    if (!grabsSuspended_) {
        hotkeys().suspend();
        // The flag pairs this suspend with the one resume in stopCapturing.
        grabsSuspended_ = true;
    }
    std::weak_ptr<ShortcutCaptureManager*> weak = self_;
    eventMonitor_ = keyEvents().addLocalKeyDownMonitor([weak](const KeyDownEvent& event) {
        if (auto self = weak.lock(); self && *self)
            (*self)->handleKeyEvent(event);
        return true; // every press is consumed while capturing
    });
    Logger::settings().info("ショートカットキャプチャを開始: %s", componentId);
    return session;
}

void ShortcutCaptureManager::stopCapturing(Session session) {
    if (isCapturing(session))
        stopCapturing();
}

void ShortcutCaptureManager::stopCapturing() {
    if (confirmTimer_) {
        confirmTimer_->cancel();
        confirmTimer_.reset();
    }
    eventMonitor_.reset();
    running_ = false;
    if (!activeComponentId_.isEmpty())
        setActiveComponentId(QString());
    if (currentTapCount_ != 0)
        setCurrentTapCount(0);
    lastKeyCode_.reset();
    lastModifiers_.reset();
    lastKeyDownTime_.reset();
    // Handlers are cleared here, so every path that must still run one moves it out before calling
    // this.
    onShortcutCaptured_ = nullptr;
    onCancelled_ = nullptr;
    onUnsupportedKey_ = nullptr;
    if (grabsSuspended_) {
        grabsSuspended_ = false;
        hotkeys().resume();
    }
}

void ShortcutCaptureManager::handleKeyEvent(const KeyDownEvent& event) {
    if (!running_)
        return;
    // A modifier alone records nothing; the capture keeps waiting for the key it goes with.
    if (event.isModifierKey)
        return;
    if (!event.keyCode) {
        Logger::settings().info("ショートカットに使えないキーが押されました");
        // The handler is moved out before stopCapturing clears it and runs only once the manager
        // is idle, so it may start a new capture.
        auto unsupported = std::move(onUnsupportedKey_);
        stopCapturing();
        if (unsupported)
            unsupported();
        return;
    }
    if (*event.keyCode == escapeKeyCode) {
        auto cancelled = std::move(onCancelled_);
        stopCapturing();
        if (cancelled)
            cancelled();
        return;
    }
    const std::uint32_t key = *event.keyCode;
    const std::uint64_t mods = event.modifiers & ModifierFlags::shortcutMask;
    const auto now = scheduler().now();
    // A press repeats the pending one only with the same key, the same masked modifiers and under
    // 0.4 s since the last press. Ctrl+Space at 0, 0.3 and 0.6 s counts 1, 2, 3, while a 0.5 s gap
    // starts again at 1.
    const bool repeats = lastKeyCode_ && lastModifiers_ && lastKeyDownTime_ &&
                         *lastKeyCode_ == key && *lastModifiers_ == mods &&
                         now - *lastKeyDownTime_ < Scheduler::seconds(tapWindowSeconds);
    if (repeats) {
        setCurrentTapCount(currentTapCount_ + 1);
    } else {
        lastKeyCode_ = key;
        lastModifiers_ = mods;
        setCurrentTapCount(1);
    }
    lastKeyDownTime_ = now;
    // A third tap confirms at once; a single or double tap is confirmed by the timer 0.4 s after
    // its last press.
    if (currentTapCount_ >= 3) {
        confirmShortcut();
        return;
    }
    if (confirmTimer_)
        confirmTimer_->cancel();
    std::weak_ptr<ShortcutCaptureManager*> weak = self_;
    // Re-armed on every press, so the wait runs from the latest press.
    confirmTimer_ = scheduler().postDelayed(Scheduler::seconds(tapWindowSeconds), [weak] {
        if (auto self = weak.lock(); self && *self)
            (*self)->confirmShortcut();
    });
}

void ShortcutCaptureManager::confirmShortcut() {
    if (confirmTimer_) {
        confirmTimer_->cancel();
        confirmTimer_.reset();
    }
    // Guards a timer that fires with no combination recorded.
    if (!lastKeyCode_ || !lastModifiers_)
        return;
    // Narrowed to 16 bits for the captured handler.
    const auto key = static_cast<std::uint16_t>(*lastKeyCode_);
    const std::uint64_t mods = *lastModifiers_;
    const std::int64_t taps = currentTapCount_;
    Logger::settings().info("ショートカット確定: keyCode=%hu, modifiers=%lu, tapCount=%ld", key,
                            mods, taps);
    auto captured = std::move(onShortcutCaptured_);
    stopCapturing();
    // Posted instead of called directly, so the handler runs after this key event's handling has
    // finished and the capture is idle.
    if (captured)
        scheduler().post(
            [captured = std::move(captured), key, mods, taps] { captured(key, mods, taps); });
}

} // namespace quillory
