#pragma once

#include "platform/KeySynthesizer.h"
#include "platform/X11Connection.h"

#include <atomic>
#include <mutex>
#include <vector>

namespace quillory {

// Key synthesis through the XTest extension on a connection of its own (never Qt's, which
// belongs to the main thread). Characters are typed through the current keyboard map, with
// Shift where the map needs it; a code point that no key produces is typed by mapping it onto a
// spare keycode for the moment of the press and restoring the keycode afterwards.
class X11KeySynthesizer : public KeySynthesizer {
public:
    X11KeySynthesizer() = default;

    bool isTrusted() override;
    void requestTrust() override;
    bool isModifierDown() override;
    Result pressChord(Chord chord) override;
    void releaseChord(Chord chord) override;
    Result typeCharacter(const QString& character) override;
    Result pressBackspace() override;

private:
    // Caller holds mutex_.
    bool ready();
    void tap(unsigned keycode, bool withShift, unsigned shiftKeycode);

    std::mutex mutex_;
    X11Connection connection_;
    std::atomic<bool> trusted_{false};
    std::vector<unsigned> chordKeys_;
    // Spare keycodes are taken in turn, so a keycode just restored is not remapped at once while
    // a client may still be reading the previous mapping.
    unsigned nextSpare_ = 0;
};

} // namespace quillory
