#include "managers/HotkeyManager.h"

#include "common/Logger.h"
#include "common/MainThread.h"
#include "models/HotkeyKeyTable.h"
#include "models/ModifierFlags.h"
#include "models/ShortcutRules.h"
#include "models/ShortcutText.h"

#include <utility>
#include <vector>

namespace quillory {

namespace {

// The managers that scheduled a shortcut in the current turn, in the order they asked. Each posts
// a registration; the first to run serves them all. Main thread only.
std::vector<std::weak_ptr<HotkeyManager*>>& scheduled() {
    static std::vector<std::weak_ptr<HotkeyManager*>> managers;
    return managers;
}

} // namespace

HotkeyManager::HotkeyManager(GlobalHotkeyProvider& provider, QObject* parent)
    : QObject(parent)
    , provider_(provider)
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
    if (ShortcutRules::needsModifier(key, kept)) {
        Logger::hotkey().error(
            QStringLiteral("%s はCtrl・Alt・Superのいずれもないため、他のアプリでのキー入力を"
                           "妨げないよう登録しません"),
            ShortcutText::combination(HotkeyKeyTable::virtualKeyCode(key), kept));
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
    // A copy: the handler runs on another thread and must not reach this manager.
    if (onPress && requiredTapCount == 1)
        hotKey_->setPressHandler(onPress);
    hotKey_->setStateHandler([weak] {
        auto self = weak.lock();
        if (!self)
            return;
        auto* manager = *self;
        const bool refused = manager->hotKey_ && manager->hotKey_->isRefused();
        // A refusal that stays may have another reason now (a switch of layout brought the key
        // onto the keyboard, and another program holds its combination).
        if (refused != manager->isRefused_ || refused)
            manager->setRefused(refused);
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
    // Signalled after every attempt, also an unchanged one: a refused combination replaced by
    // another refused one is news too.
    setRefused(hotKey_ && hotKey_->isRefused());
}

void HotkeyManager::setRefused(bool refused) {
    isRefused_ = refused;
    emit isRefusedChanged(isRefused_);
}

void HotkeyManager::registerShortcut(std::uint32_t keyCode, std::uint64_t modifiers,
                                     std::int64_t tapCount) {
    requiredTapCount = tapCount;
    if (keyCode == 0 && (modifiers & ModifierFlags::shortcutMask) == 0) {
        Logger::hotkey().info(QStringLiteral("ショートカットが未設定のため登録しません"));
        unregister();
        return;
    }
    const auto key = HotkeyKeyTable::key(keyCode);
    if (!key) {
        // Never some other key in its place: the user would lose that one everywhere.
        Logger::hotkey().error(
            QStringLiteral("キーコード %u に対応するキーがないため、ショートカットを登録しません"),
            keyCode);
        unregister();
        return;
    }
    if (ShortcutRules::isPasteChord(keyCode, modifiers)) {
        Logger::hotkey().error(
            QStringLiteral("%s は貼り付けに使うため、ショートカットとして登録しません"),
            ShortcutText::combination(keyCode, modifiers & ModifierFlags::hotkeyMask));
        unregister();
        return;
    }
    registerHotkey(*key, modifiers);
}

void HotkeyManager::scheduleShortcut(std::uint32_t keyCode, std::uint64_t modifiers,
                                     std::int64_t tapCount) {
    const bool alreadyScheduled = pendingShortcut_.has_value();
    pendingShortcut_ = PendingShortcut{keyCode, modifiers, tapCount};
    if (alreadyScheduled)
        return;
    scheduled().push_back(self_);
    MainThread::post([] { registerScheduled(); });
}

void HotkeyManager::registerScheduled() {
    std::vector<HotkeyManager*> managers;
    for (const auto& weak : std::exchange(scheduled(), {})) {
        if (auto self = weak.lock(); self && *self && (*self)->pendingShortcut_)
            managers.push_back(*self);
    }
    // Every combination being replaced goes first: with push-to-talk and hands-free trading
    // theirs, the first to register would otherwise find the other's old grab still there.
    for (HotkeyManager* manager : managers)
        manager->hotKey_.reset();
    for (HotkeyManager* manager : managers) {
        if (!manager->pendingShortcut_)
            continue; // listed twice
        const PendingShortcut pending = *manager->pendingShortcut_;
        manager->pendingShortcut_.reset();
        manager->registerShortcut(pending.keyCode, pending.modifiers, pending.tapCount);
    }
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
