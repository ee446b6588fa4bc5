#pragma once

#include "managers/TextInputPlatform.h"

#include <QString>

#include <chrono>
#include <functional>

namespace quillory {

// Sends the keystrokes of text input, on the worker that serialises them: characters, Backspaces
// and the paste chord, each only once the user has let go of any modifier that would turn it into
// a shortcut, with a short pause after each key so the receiving application keeps up.
class KeystrokeSender {
public:
    static constexpr auto chordHold = std::chrono::milliseconds(10);
    static constexpr auto keyPause = std::chrono::milliseconds(5);
    // How long a delivery waits for the user to let go of the shortcut's modifiers, and how often
    // it looks.
    static constexpr auto modifierWaitLimit = std::chrono::seconds(2);
    static constexpr auto modifierPoll = std::chrono::milliseconds(10);

    // Modifier keys still held by the user (Alt of Alt+Space) would turn a synthesised key into
    // a shortcut. A finished delivery waits for their release up to the limit, then goes on; a
    // streaming update gives up instead, leaving the rest to a later edit. One gate spans one
    // delivery: once its wait has run out, it does not wait again.
    struct ModifierGate {
        bool givesUp;
        std::chrono::microseconds waited{0};
        bool expired = false;
    };

    enum class Outcome { Sent, Skipped, HeldBack };

    // `keySent` is called on the worker after each key that went out.
    KeystrokeSender(TextInputPlatform platform, std::function<void()> keySent);

    const TextInputPlatform& platform() const { return platform_; }

    Outcome sendCharacter(const QString& character, ModifierGate& gate);
    // Returns how many presses were sent.
    qsizetype sendBackspaces(qsizetype count, ModifierGate& gate);
    // The paste chord of the focused window (terminals take another one).
    bool sendPasteCommand(ModifierGate& gate);
    // Brings the text after the insertion point from `typed` to `target`: Delete back to the
    // common prefix, then type the rest. Returns exactly what now stands there, so the caller
    // never counts a character that is not in the field.
    QString typeEdit(const QString& typed, const QString& target, ModifierGate& gate);

private:
    bool clearToSend(ModifierGate& gate);

    TextInputPlatform platform_;
    std::function<void()> keySent_;
};

} // namespace quillory
