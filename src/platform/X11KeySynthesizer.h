#pragma once

#include "platform/KeySynthesizer.h"
#include "platform/KeycodeLender.h"
#include "platform/SynthesizedKeys.h"
#include "platform/X11EventConnection.h"
#include "platform/X11KeyboardWatch.h"

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace quillory {

// Key synthesis through the XTest extension on a connection of its own (never Qt's, which
// belongs to the main thread). Characters are typed through the keyboard map as XKB clients read
// it in the keyboard's present state (the locked layout, Caps Lock, Shift Lock), with Shift where
// that needs it; a code point that no key produces in that state is typed by lending it a spare
// keycode (KeycodeLender), which is given back once the window has read the keys. No lock,
// latch or layout of the user's is ever changed.
//
// Right before each key the keyboard is looked at (its state, its map, the held modifiers, the
// focus); the events X sends tell afterwards whether anything changed between that look and the
// key, or whether the user typed on a keyboard of their own meanwhile (X11KeyboardWatch), in
// which case the key does not count as typed.
//
// Keys lent and not yet given back are marked on the server: the next start gives back what a
// run that ended without doing so (killed, crashed) left behind, and every end of this one that
// can gives them back itself (giveBackBorrowed(), giveBackOnNewConnection()).
//
// Every key sent is announced through SynthesizedKeys first, so that none of the program's own
// shortcuts takes it.
class X11KeySynthesizer : public KeySynthesizer {
public:
    X11KeySynthesizer();
    ~X11KeySynthesizer() override;
    X11KeySynthesizer(const X11KeySynthesizer&) = delete;
    X11KeySynthesizer& operator=(const X11KeySynthesizer&) = delete;

    bool isTrusted() override;
    void requestTrust() override;
    bool isModifierDown() override;
    KeyboardHolder keyboardHolder() override;
    Target focusTarget() override;
    Result pressChord(Chord chord, Target target) override;
    void releaseChord(Chord chord) override;
    Result typeCharacter(const QString& character, Target target) override;
    Result pressBackspace(Target target) override;
    void prepareTyping(const QString& text) override;
    void finishTyping() override;
    void giveBackBorrowed() override;

    // For an end of the process that cannot reach the instance (an exit on another thread, with
    // the instance's connection in use): gives back what this process has lent on the display,
    // through a connection of its own. Any thread.
    static void giveBackOnNewConnection();

    // Tests: runs between the look at the keyboard and the keys of each key operation, where a
    // user's modifier, a layout switch or a focus change is otherwise a matter of luck to hit.
    void setBeforeKeysForTesting(std::function<void()> hook);

private:
    using Look = X11KeyboardWatch::Look;

    // Caller holds mutex_.
    bool ready();
    // Presses and releases a key; returns the serial of the press.
    unsigned long tap(Display* display, unsigned keycode, bool withShift, unsigned shiftKeycode);
    Result typeOn(Display* display, const QString& character, Target target);
    void runRestorer();

    std::mutex mutex_;
    X11EventConnection connection_;
    bool started_ = false;
    std::atomic<bool> trusted_{false};
    // Inside connection_.run() or the event handler.
    X11KeyboardWatch watch_{connection_};
    KeycodeLender lender_{connection_};

    std::vector<unsigned> chordKeys_;
    // Held from the press of a chord to its release.
    std::unique_ptr<SynthesizedKeys::Scope> chordScope_;
    std::condition_variable restoreWake_;
    bool typing_ = false;
    bool stopping_ = false;
    std::thread restorer_;
};

} // namespace quillory
