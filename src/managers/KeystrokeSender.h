#pragma once

#include "managers/TextInputPlatform.h"

#include <QString>

#include <chrono>
#include <functional>

namespace quillory {

// Sends the keystrokes of text input, on the worker that serialises them: characters, Backspaces
// and the paste chord, each only once the user has let go of any modifier that would turn it into
// a shortcut and no other client holds the keyboard, with a short pause after each key so the
// receiving application keeps up.
class KeystrokeSender {
public:
    static constexpr auto chordHold = std::chrono::milliseconds(10);
    static constexpr auto keyPause = std::chrono::milliseconds(5);
    // How long a delivery waits for the user to let go of the shortcut's modifiers, and for
    // another client to let go of the keyboard; and how often it looks.
    static constexpr auto modifierWaitLimit = std::chrono::seconds(2);
    static constexpr auto keyboardWaitLimit = std::chrono::seconds(2);
    static constexpr auto modifierPoll = std::chrono::milliseconds(10);

    // What one delivery waits for before its keys go out. Modifier keys still held by the user
    // (Alt of Alt+Space) would turn a synthesised key into a shortcut: a finished delivery waits
    // for their release up to the limit, then goes on; a streaming update gives up instead,
    // leaving the rest to a later edit. A keyboard held by another client (a menu, a drag, a
    // screen locker, our own shortcut still down) would take the keys itself, and a menu acts on
    // them: no delivery sends a key into it. Past its limit the delivery is blocked and sends
    // nothing more. The keyboard is asked for once per delivery, since asking takes it for a
    // moment. Once a wait has run out, it does not wait again.
    struct KeyGate {
        bool givesUp;
        std::chrono::microseconds waited{0};
        bool expired = false;
        std::chrono::microseconds keyboardWaited{0};
        bool keyboardFree = false;
        bool blocked = false;
    };

    enum class Outcome { Sent, Skipped, HeldBack };

    // `keySent` is called on the worker after each key that went out.
    KeystrokeSender(TextInputPlatform platform, std::function<void()> keySent);

    const TextInputPlatform& platform() const { return platform_; }

    Outcome sendCharacter(const QString& character, KeyGate& gate);
    // Returns how many presses were sent.
    qsizetype sendBackspaces(qsizetype count, KeyGate& gate);
    // The paste chord of the focused window (terminals take another one).
    bool sendPasteCommand(KeyGate& gate);
    // Brings the text after the insertion point from `typed` to `target`: Delete back to the
    // common prefix, then type the rest. Returns exactly what now stands there, so the caller
    // never counts a character that is not in the field.
    QString typeEdit(const QString& typed, const QString& target, KeyGate& gate);

private:
    bool clearToSend(KeyGate& gate);
    bool waitForModifiers(KeyGate& gate);
    bool waitForKeyboard(KeyGate& gate);

    TextInputPlatform platform_;
    std::function<void()> keySent_;
};

} // namespace quillory
