#pragma once

#include "common/Scheduler.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>

namespace quillory {

class DesktopPort;
class RecordingState;
class SettingsManager;
class TextInputPort;

// Hands the final text of a dictation to the focused field and ends the dictation when the
// delivery reports back. A watchdog stops a delivery that stopped making progress; the dictation
// then ends with the stopped delivery's report, so that the phase never reads idle while keys of
// it may still go out. Main thread only.
class TextInsertion : public QObject {
    Q_OBJECT
public:
    TextInsertion(RecordingState& state, TextInputPort& textInputManager,
                  SettingsManager& settingsManager, DesktopPort& desktop);
    ~TextInsertion() override;
    TextInsertion(const TextInsertion&) = delete;
    TextInsertion& operator=(const TextInsertion&) = delete;

    std::function<void()> onStreamingEnd;
    std::function<void()> onRecognitionComplete;

    // Finishes the streaming under way with `text`, or types it when nothing streams.
    void insert(const QString& text);
    // The dictation was cancelled: a delivery under way stops, and its report tells nobody.
    void cancel();

    static constexpr double timeoutSeconds = 5.0;
    // What the pill says when the text (or its rest) was kept back: another program held the
    // keyboard, a shortcut of ours stayed held, the user held a modifier down, a key met a
    // modifier pressed (or a layout switch, or the user's own typing) on its way, the focus left
    // the window the text was meant for, a key could not be made, or the window did not read its
    // keys. Short enough for the pill.
    static const QString keyboardHeldReason;
    static const QString shortcutHeldReason;
    static const QString modifierHeldReason;
    static const QString disturbedReason;
    static const QString focusMovedReason;
    static const QString keysMissingReason;
    static const QString timedOutReason;
    static const QString targetBehindReason;

signals:
    // A delivery kept its text, or the rest of it, back: another program held the keyboard (a
    // menu, a drag, a screen locker), the user kept a modifier down, or a key could not be made.
    // The text stays on the clipboard and in the history. Also for a delivery outside a dictation
    // (paste-last), and for a delivery the watchdog stopped. `reason` is for the pill. Main
    // thread, after the phase has returned to idle.
    void keyboardHeld(const QString& reason);

private:
    // (Re)starts the watchdog: it stops the delivery after this long without progress.
    void armWatchdog();
    void stopStalledDelivery();
    void handleComplete();
    void handleError(const QString& description);
    void handleProgress();

    RecordingState& state_;
    TextInputPort& textInputManager_;
    SettingsManager& settingsManager_;
    DesktopPort& desktop_;
    TimerHandle watchdog_;
    // Where the delivery of the dictation's text stands.
    enum class Delivery {
        None,     // none under way, or it has reported
        Running,  // handed over; the watchdog guards its progress
        TimedOut, // the watchdog stopped it: the dictation ends when it reports
    };
    Delivery delivery_ = Delivery::None;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

} // namespace quillory
