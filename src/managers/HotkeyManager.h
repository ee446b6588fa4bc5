#pragma once

#include "common/Published.h"
#include "common/Scheduler.h"
#include "models/HotkeyKey.h"
#include "platform/GlobalHotkeyProvider.h"
#include "platform/HotkeyRegistration.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace quillory {

// Watches one system-wide shortcut and turns its presses into onKeyDown / onKeyUp, optionally only
// after two or three taps in quick succession. Main thread only.
class HotkeyManager {
public:
    // Taps of a multi-tap shortcut must start less than this many seconds apart.
    static constexpr double tapWindowSeconds = 0.4;

    explicit HotkeyManager(GlobalHotkeyProvider& provider = GlobalHotkeyProvider::system());
    ~HotkeyManager();
    HotkeyManager(const HotkeyManager&) = delete;
    HotkeyManager& operator=(const HotkeyManager&) = delete;

    // Set by the owner before register().
    std::function<void()> onKeyDown;
    std::function<void()> onKeyUp;
    std::int64_t requiredTapCount = 1;

    // Replaces any earlier registration with `key` and the stored modifier bits `modifiers`.
    // The function modifier is dropped, and a key that needs Ctrl, Alt or Super is refused
    // without one (ShortcutRules): grabbed alone it would be taken from every application.
    // Both are logged.
    void registerHotkey(HotkeyKey key, std::uint64_t modifiers);
    void unregister();

    // Registers a stored shortcut triple: sets requiredTapCount, looks the key code up in the key
    // table and registers. Key code 0 without modifiers is the stored form of "no shortcut", a
    // code the table does not know names no key, and Ctrl+V and Ctrl+Shift+V are the chords the
    // program pastes with (a grab would take paste from every application): all three only
    // unregister.
    void registerShortcut(std::uint32_t keyCode, std::uint64_t modifiers, std::int64_t tapCount);
    // The same at the end of the current turn of the event loop; a later call in the same turn
    // replaces an earlier one. A settings record changes a triple field by field, and this keeps
    // the combinations in between from being grabbed. The managers scheduled in one turn first
    // all let their old combinations go and then register, so that shortcuts trading
    // combinations never find each other's old grabs. registerHotkey() and unregister() drop a
    // pending call.
    void scheduleShortcut(std::uint32_t keyCode, std::uint64_t modifiers, std::int64_t tapCount);

    bool isRegistered() const { return hotKey_ != nullptr; }
    // True while the system refuses the current combination (another client holds it, the key is
    // not on the keyboard); false with no shortcut. Assigned after every registration attempt and
    // unregistration, and whenever the refusal comes or goes later.
    Published<bool> isRefused{false};
    // Whether the refusal is because the current keyboard layout has no key for the shortcut.
    bool isKeyMissing() const { return hotKey_ && hotKey_->isKeyMissing(); }
    // The live registration, for callers that want to know whether the system accepted it.
    const HotkeyRegistration* registration() const { return hotKey_.get(); }

private:
    struct PendingShortcut {
        std::uint32_t keyCode;
        std::uint64_t modifiers;
        std::int64_t tapCount;
    };

    static void registerScheduled();
    void handleKeyDown();
    void handleKeyUp();
    void resetTapState();
    void dropPendingShortcut();
    void updateRefused();

    GlobalHotkeyProvider& provider_;
    std::unique_ptr<HotkeyRegistration> hotKey_;
    std::optional<Scheduler::Clock::time_point> lastKeyDownTime_;
    std::int64_t currentTapCount_ = 0;
    std::optional<TimerHandle> tapTimer_;
    bool isKeyPressed_ = false;
    std::optional<PendingShortcut> pendingShortcut_;
    // Lets tasks posted to the main thread notice that the manager is gone.
    std::shared_ptr<HotkeyManager*> self_;
};

} // namespace quillory
