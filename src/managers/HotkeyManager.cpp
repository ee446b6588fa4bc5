#include "managers/HotkeyManager.h"

#include "common/Logger.h"
#include "common/MainThread.h"
#include "models/HotkeyKeyTable.h"
#include "models/ModifierFlags.h"

namespace quillory {

HotkeyManager::HotkeyManager(GlobalHotkeyProvider& provider)
    : provider_(provider)
    , self_(std::make_shared<HotkeyManager*>(this)) {}

HotkeyManager::~HotkeyManager() {
    hotKey_.reset();
    if (tapTimer_)
        tapTimer_->cancel();
}

void HotkeyManager::registerHotkey(HotkeyKey key, std::uint64_t modifiers) {
    dropPendingShortcut();
    hotKey_.reset();
    resetTapState();

    if (modifiers & ModifierFlags::function) {
        Logger::hotkey().error(
            QStringLiteral("Fnキーはグローバルホットキーのmodifierとして使用できま"
                           "せん。他のmodifier（⌘、⌥、⌃、⇧）を使用してください。"));
    }
    const std::uint64_t kept = modifiers & ModifierFlags::hotkeyMask;
    if (kept == 0 && key == HotkeyKey::Space) {
        Logger::hotkey().error(
            QStringLiteral("Spaceキー単独でのホットキー登録は危険なためスキップします"));
        updateRefused();
        return;
    }

    hotKey_ = provider_.registerHotkey(key, kept);
    std::weak_ptr<HotkeyManager*> weak = self_;
    hotKey_->setKeyDownHandler([weak] {
        if (auto self = weak.lock())
            (*self)->handleKeyDown();
    });
    hotKey_->setKeyUpHandler([weak] {
        if (auto self = weak.lock())
            (*self)->handleKeyUp();
    });
    // A refusal was logged by the provider; the registration stays and only claims success
    // when the system took it.
    if (hotKey_->isActive())
        Logger::hotkey().info(
            QStringLiteral("ホットキーを登録しました: %s (modifiers=%lu, tapCount=%ld)"),
            hotkeyKeyDisplayName(key), kept, requiredTapCount);
    updateRefused();
}

void HotkeyManager::unregister() {
    dropPendingShortcut();
    hotKey_.reset();
    resetTapState();
    updateRefused();
}

void HotkeyManager::updateRefused() {
    // Published after every attempt, also an unchanged one: a refused combination replaced by
    // another refused one is news too.
    isRefused = hotKey_ && !provider_.isSuspended() && !hotKey_->isActive();
}

void HotkeyManager::registerShortcut(std::uint32_t keyCode, std::uint64_t modifiers,
                                     std::int64_t tapCount, HotkeyKey fallbackKey) {
    requiredTapCount = tapCount;
    if (keyCode == 0 && (modifiers & ModifierFlags::shortcutMask) == 0) {
        Logger::hotkey().info(QStringLiteral("ショートカットが未設定のため登録しません"));
        unregister();
        return;
    }
    registerHotkey(HotkeyKeyTable::key(keyCode).value_or(fallbackKey), modifiers);
}

void HotkeyManager::scheduleShortcut(std::uint32_t keyCode, std::uint64_t modifiers,
                                     std::int64_t tapCount, HotkeyKey fallbackKey) {
    const bool alreadyScheduled = pendingShortcut_.has_value();
    pendingShortcut_ = PendingShortcut{keyCode, modifiers, tapCount, fallbackKey};
    if (alreadyScheduled)
        return;
    std::weak_ptr<HotkeyManager*> weak = self_;
    MainThread::post([weak] {
        auto self = weak.lock();
        if (!self)
            return;
        auto* manager = *self;
        if (!manager->pendingShortcut_)
            return;
        const PendingShortcut pending = *manager->pendingShortcut_;
        manager->pendingShortcut_.reset();
        manager->registerShortcut(pending.keyCode, pending.modifiers, pending.tapCount,
                                  pending.fallbackKey);
    });
}

void HotkeyManager::dropPendingShortcut() {
    pendingShortcut_.reset();
}

void HotkeyManager::handleKeyDown() {
    const auto now = MainThread::scheduler().now();
    if (requiredTapCount == 1) {
        isKeyPressed_ = true;
        if (onKeyDown)
            onKeyDown();
        return;
    }

    if (lastKeyDownTime_ && now - *lastKeyDownTime_ < Scheduler::seconds(tapWindowSeconds))
        ++currentTapCount_;
    else
        currentTapCount_ = 1;
    lastKeyDownTime_ = now;
    if (tapTimer_)
        tapTimer_->cancel();

    if (currentTapCount_ < requiredTapCount) {
        std::weak_ptr<HotkeyManager*> weak = self_;
        tapTimer_ = MainThread::after(tapWindowSeconds, [weak] {
            auto self = weak.lock();
            if (!self)
                return;
            (*self)->resetTapState();
            Logger::hotkey().debug(QStringLiteral("マルチタップタイムアウト: リセット"));
        });
        return;
    }

    tapTimer_.reset();
    isKeyPressed_ = true;
    if (onKeyDown)
        onKeyDown();
    Logger::hotkey().debug(QStringLiteral("マルチタップ検出: %ld回タップ → アクション実行"),
                           currentTapCount_);
}

void HotkeyManager::handleKeyUp() {
    if (requiredTapCount == 1 || isKeyPressed_) {
        if (onKeyUp)
            onKeyUp();
    }
    isKeyPressed_ = false;
    if (currentTapCount_ >= requiredTapCount)
        resetTapState();
}

void HotkeyManager::resetTapState() {
    currentTapCount_ = 0;
    lastKeyDownTime_.reset();
    if (tapTimer_)
        tapTimer_->cancel();
    tapTimer_.reset();
    isKeyPressed_ = false;
}

} // namespace quillory
