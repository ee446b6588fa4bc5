#pragma once

#include "common/Scheduler.h"
#include "platform/EventMonitorToken.h"
#include "platform/KeyDownEvent.h"

#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace quillory {

class GlobalHotkeyProvider;
class KeyEventMonitorProvider;

// Records one key combination with its tap count for the shortcut controls. One capture runs in
// the whole program: a new start ends the running one without callbacks. While a capture runs
// every key press that reaches the program's windows is consumed, and the program's own global
// grabs are released so that a combination we hold today can be recorded again. A key that has no
// code in the stored numbering ends the capture through the unsupported-key callback, since it
// could only ever be stored as some other key. Both properties signal every assignment.
// Main thread only.
class ShortcutCaptureManager : public QObject {
    Q_OBJECT
    // The control that is capturing; empty while idle.
    Q_PROPERTY(QString activeComponentId READ activeComponentId NOTIFY activeComponentIdChanged)
    // 0 until the first key of a capture, then the presses of the pending combination.
    Q_PROPERTY(qint64 currentTapCount READ currentTapCount NOTIFY currentTapCountChanged)

public:
    using CapturedHandler =
        std::function<void(std::uint16_t keyCode, std::uint64_t modifiers, std::int64_t tapCount)>;
    using CancelledHandler = std::function<void()>;
    // Identifies one capture, so a late time-out cannot end a later capture.
    using Session = std::uint64_t;

    static constexpr std::uint32_t escapeKeyCode = 53;
    static constexpr double tapWindowSeconds = 0.4;

    ShortcutCaptureManager(Scheduler& scheduler, KeyEventMonitorProvider& keyEvents,
                           GlobalHotkeyProvider& hotkeys, QObject* parent = nullptr);
    // On the main scheduler and the system's key sources, which are looked up only when a
    // capture starts (so that showing a control opens no connection to the display).
    explicit ShortcutCaptureManager(QObject* parent = nullptr);
    ~ShortcutCaptureManager() override;

    // The program's instance, on the main scheduler and the system's key sources.
    static ShortcutCaptureManager& shared();
    // Installs `manager` (not owned) as shared(); nullptr restores the real one.
    static void setShared(ShortcutCaptureManager* manager);

    const QString& activeComponentId() const { return activeComponentId_; }
    std::int64_t currentTapCount() const { return currentTapCount_; }

    Session startCapturing(const QString& componentId, CapturedHandler onShortcutCaptured,
                           CancelledHandler onCancelled, CancelledHandler onUnsupportedKey = {});
    // Ends the running capture, if any, without callbacks.
    void stopCapturing();
    // The same, only while `session` is the running capture.
    void stopCapturing(Session session);
    bool isCapturing(Session session) const { return running_ && session_ == session; }

    // One key press while the capture runs (the monitor's handler; public for tests).
    void handleKeyEvent(const KeyDownEvent& event);

signals:
    void activeComponentIdChanged(const QString& componentId);
    void currentTapCountChanged(qint64 count);

private:
    void setActiveComponentId(const QString& componentId);
    void setCurrentTapCount(std::int64_t count);
    void confirmShortcut();
    Scheduler& scheduler() const;
    KeyEventMonitorProvider& keyEvents() const;
    GlobalHotkeyProvider& hotkeys() const;

    Scheduler* scheduler_ = nullptr;
    KeyEventMonitorProvider* keyEvents_ = nullptr;
    GlobalHotkeyProvider* hotkeys_ = nullptr;
    QString activeComponentId_;
    std::int64_t currentTapCount_ = 0;
    std::unique_ptr<EventMonitorToken> eventMonitor_;
    CapturedHandler onShortcutCaptured_;
    CancelledHandler onCancelled_;
    CancelledHandler onUnsupportedKey_;
    std::optional<std::uint32_t> lastKeyCode_;
    std::optional<std::uint64_t> lastModifiers_;
    std::optional<Scheduler::Clock::time_point> lastKeyDownTime_;
    std::optional<TimerHandle> confirmTimer_;
    bool running_ = false;
    bool grabsSuspended_ = false;
    Session session_ = 0;
    // Lets the monitor and timers notice that the manager is gone.
    std::shared_ptr<ShortcutCaptureManager*> self_;
};

} // namespace quillory
