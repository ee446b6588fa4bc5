#pragma once

#include "common/Scheduler.h"
#include "models/HotkeyKey.h"
#include "platform/GlobalHotkeyProvider.h"
#include "platform/HotkeyRegistration.h"

#include <QObject>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace quillory {

// Watches one system-wide shortcut and turns its presses into onKeyDown / onKeyUp, optionally only
// after two or three taps in quick succession. Main thread only.
class HotkeyManager : public QObject {
    Q_OBJECT
    // True while the system refuses the current combination (another client holds it, the key is
    // not on the keyboard); false with no shortcut. Assigned, and signalled, after every
    // registration attempt and unregistration, and whenever the refusal comes, goes or changes
    // its reason later.
    Q_PROPERTY(bool isRefused READ isRefused NOTIFY isRefusedChanged)

public:
    // Taps of a multi-tap shortcut must start less than this many seconds apart.
    static constexpr double tapWindowSeconds = 0.4;

    explicit HotkeyManager(GlobalHotkeyProvider& provider = GlobalHotkeyProvider::system(),
                           QObject* parent = nullptr);
    ~HotkeyManager() override;

    // Set by the owner before register().
    std::function<void()> onKeyDown;
    std::function<void()> onKeyUp;
    // Called at once for each press of a single-tap shortcut, on the thread that notices it, not
    // the main thread, before onKeyDown: for work that must not wait for the main thread. A
    // multi-tap shortcut does not call it (which tap will complete it is known only later).
    std::function<void()> onPress;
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
    bool isRefused() const { return isRefused_; }
    // Whether the refusal is because the current keyboard layout has no key for the shortcut.
    bool isKeyMissing() const { return hotKey_ && hotKey_->isKeyMissing(); }
    // The live registration, for callers that want to know whether the system accepted it.
    const HotkeyRegistration* registration() const { return hotKey_.get(); }

signals:
    void isRefusedChanged(bool refused);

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
    void setRefused(bool refused);

    GlobalHotkeyProvider& provider_;
    std::unique_ptr<HotkeyRegistration> hotKey_;
    bool isRefused_ = false;
    std::optional<Scheduler::Clock::time_point> lastKeyDownTime_;
    std::int64_t currentTapCount_ = 0;
    std::optional<TimerHandle> tapTimer_;
    bool isKeyPressed_ = false;
    std::optional<PendingShortcut> pendingShortcut_;
    // Lets tasks posted to the main thread notice that the manager is gone.
    std::shared_ptr<HotkeyManager*> self_;
};

} // namespace quillory
