#pragma once

#include "managers/TextInputPlatform.h"

#include <QString>

#include <atomic>
#include <chrono>
#include <functional>

namespace quillory {

// Sends the keystrokes of text input, on the worker that serialises them: characters, Backspaces
// and the paste chord. No key ever goes out combined with a modifier the user holds, nor into a
// keyboard that another client holds: before each key it waits until both are clear, and a key
// that a grab took on its way is sent again once the keyboard is free. Keys go only to the window
// the delivery is meant for; a key that met a modifier pressed (or a layout switched) on its way,
// or that may have gone to another window, stops the delivery, which then counts that key as not
// typed; so does a key the user types on the keyboard meanwhile. A short pause after each key
// lets the receiving application keep up.
class KeystrokeSender {
public:
    static constexpr auto chordHold = std::chrono::milliseconds(10);
    static constexpr auto keyPause = std::chrono::milliseconds(5);
    // How long a key waits for the user to let go of the modifiers, counted from when the keyboard
    // is free (a shortcut of ours still held hides its release); for another client to let go of
    // the keyboard; and for a shortcut of ours still held, whose release is on its way. And how
    // often it looks.
    static constexpr auto modifierWaitLimit = std::chrono::seconds(2);
    static constexpr auto keyboardWaitLimit = std::chrono::seconds(2);
    static constexpr auto shortcutWaitLimit = std::chrono::seconds(10);
    static constexpr auto modifierPoll = std::chrono::milliseconds(10);
    // How long a character waits for the keys lent to earlier characters to be free again; and,
    // however the window says it goes on reading their keys, for it to have read them all.
    static constexpr auto lentKeysWaitLimit = std::chrono::seconds(3);
    static constexpr auto readWaitLimit = std::chrono::seconds(60);
    // A wait for our own shortcut, or for the window to read its keys, tells the owner this often
    // that the delivery is alive.
    static constexpr auto waitReportInterval = std::chrono::seconds(1);

    // Why a delivery stopped sending.
    enum class HeldBack {
        None,
        KeyboardHeld, // another client kept the keyboard past the wait
        ShortcutHeld, // a shortcut of ours stayed held past the wait
        ModifierHeld, // the user kept a modifier down past the wait
        Disturbed,    // a modifier, the layout or a lock changed just as a key went out
        FocusMoved,   // the window the keys are meant for lost the focus
        UserTyped,    // the user typed on the keyboard while the text was typed
        TargetBehind, // the window stopped reading the keys sent to it
        Ending,       // the program ends
        Stopped,      // its owner stopped it (haltHandedOver())
    };

    // One delivery's state. A finished text waits as long as the limits allow and then stops for
    // good; a streaming edit (`givesUp`) stops at once while our own shortcut is held (nothing can
    // be typed before its release, and the final text follows it), leaving the rest to a later
    // edit. Once stopped, no key of the delivery goes out.
    struct KeyGate {
        bool givesUp;
        // The window the keys are meant for (KeySynthesizer::focusTarget()).
        KeySynthesizer::Target target = KeySynthesizer::anywhere;
        bool blocked = false;
        HeldBack reason = HeldBack::None;
        // Keys that could not be made at all (no key for the character, no display).
        qsizetype skipped = 0;
    };

    enum class Outcome { Sent, Skipped, HeldBack };

    // `progress` is called on the worker after each key that went out, and now and then while a
    // key waits for a shortcut of ours to be released.
    KeystrokeSender(TextInputPlatform platform, std::function<void()> progress);

    const TextInputPlatform& platform() const { return platform_; }

    // Any thread: from now on no key goes out and every wait ends at once (the program ends; a
    // termination signal says so through TypingStop as well).
    void stop() { stopped_ = true; }
    bool isStopped() const;
    // Any thread: every delivery the worker was handed so far sends no key from its next look on,
    // and every wait of theirs ends at once; they stop as HeldBack::Stopped. The worker calls
    // resumeAfterHalt() in a block queued right behind them, so what is handed over later types
    // as usual. Lock-free, like stop().
    void haltHandedOver() { ++halts_; }
    void resumeAfterHalt() { --halts_; }

    Outcome sendCharacter(const QString& character, KeyGate& gate);
    // Returns how many presses were sent.
    qsizetype sendBackspaces(qsizetype count, KeyGate& gate);
    // The paste chord of the focused window (terminals take another one).
    Outcome sendPasteCommand(KeyGate& gate);
    // Brings the text after the insertion point from `typed` to `target`: Delete back to the
    // common prefix, then type the rest. Returns exactly what now stands there, so the caller
    // never counts a character that is not in the field.
    QString typeEdit(const QString& typed, const QString& target, KeyGate& gate);

private:
    // Waits until a key may go out; false when the gate has stopped.
    bool clearToSend(KeyGate& gate);
    void holdBack(KeyGate& gate, HeldBack reason, std::chrono::microseconds waited);
    // Sends one key through `send` once clear, again when a grab took it on the way, and again
    // while the lent keys are busy.
    Outcome sendKey(KeyGate& gate, const std::function<KeySynthesizer::Result()>& send);

    TextInputPlatform platform_;
    std::function<void()> progress_;
    std::atomic<bool> stopped_{false};
    // Halts whose block behind the halted deliveries has not run yet.
    std::atomic<int> halts_{0};
    // The display is gone: said once, not for every key that follows.
    bool sourceLossReported_ = false;
};

} // namespace quillory
