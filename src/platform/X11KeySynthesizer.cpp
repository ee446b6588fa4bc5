#include "platform/X11KeySynthesizer.h"

#include "common/Logger.h"
#include "common/TypingStop.h"
#include "platform/BorrowedKeycodes.h"
#include "platform/LentKeycodeMarks.h"
#include "platform/X11HotkeyProvider.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <QList>

#include <chrono>

namespace quillory {

namespace {

using Clock = std::chrono::steady_clock;

// A pause after a change of the map, before its key is pressed.
constexpr auto remapSettle = std::chrono::milliseconds(10);
// Lent keys go back once the windows have read their keys and nothing has been typed for a
// while (live typing comes back every few hundred milliseconds, and each change of the map costs
// every client some work); a window that never says it has read them gets them given back after
// the longer wait: on a heavily loaded machine a client was seen more than a second behind.
constexpr auto idleBeforeGiveBack = std::chrono::milliseconds(2000);
constexpr auto giveBackDelay = std::chrono::milliseconds(10000);
// How often the thread that gives them back looks whether the windows have answered.
constexpr auto answerPoll = std::chrono::milliseconds(200);

constexpr KeySym unicodeKeysymBase = 0x1000000;

KeySym keysymFor(char32_t codePoint) {
    if (codePoint == U'\n' || codePoint == U'\r')
        return XK_Return;
    if (codePoint == U'\t')
        return XK_Tab;
    // Latin-1 keysyms equal their code points.
    if ((codePoint >= 0x20 && codePoint <= 0x7e) || (codePoint >= 0xa0 && codePoint <= 0xff))
        return codePoint;
    return unicodeKeysymBase + codePoint;
}

// The keysyms of one character (or text), a key each. "\r\n" is one line break: one Return.
std::vector<KeySym> keysymsOf(const QString& text) {
    const auto list = text.toUcs4();
    std::vector<KeySym> result;
    for (qsizetype i = 0; i < list.size(); ++i) {
        if (list[i] == U'\r' && i + 1 < list.size() && list[i + 1] == U'\n')
            continue;
        result.push_back(keysymFor(list[i]));
    }
    return result;
}

bool modifierDownNow(Display* display) {
    XkbStateRec state{};
    if (XkbGetState(display, XkbUseCoreKbd, &state) == Success &&
        (state.base_mods != 0 || state.latched_mods != 0 || state.latched_group != 0))
        return true;
    char keys[32] = {};
    XQueryKeymap(display, keys);
    XModifierKeymap* modifiers = XGetModifierMapping(display);
    if (!modifiers)
        return false;
    bool down = false;
    for (int i = 0; i < 8 * modifiers->max_keypermod && !down; ++i) {
        const unsigned code = modifiers->modifiermap[i];
        down = code != 0 && (keys[code / 8] & (1 << (code % 8))) != 0;
    }
    XFreeModifiermap(modifiers);
    return down;
}

} // namespace

X11KeySynthesizer::X11KeySynthesizer() {
    // Following the focus starts at once, so that the grab state is known before the first
    // delivery: the one moment the keyboard is taken to ask is the start of the program.
    std::lock_guard lock(mutex_);
    ready();
}

X11KeySynthesizer::~X11KeySynthesizer() {
    giveBackBorrowed();
}

bool X11KeySynthesizer::ready() {
    if (started_)
        return trusted_.load() && !stopping_ && !connection_.isLost();
    started_ = true;
    if (!connection_.isOpen())
        return false;
    const bool usable = connection_.run([this](Display* display) {
        int eventBase = 0, errorBase = 0, major = 0, minor = 0;
        if (!XTestQueryExtension(display, &eventBase, &errorBase, &major, &minor))
            return false;
        if (!watch_.start(display))
            return false;
        watch_.setOtherEvents([this](const XEvent& event) { lender_.handleEvent(event); });
        lender_.start(display, watch_.xkbOpcode());
        return true;
    });
    trusted_.store(usable);
    if (usable)
        connection_.start(
            [this](Display* display, XEvent& event) { watch_.handleEvent(display, event); });
    return usable;
}

bool X11KeySynthesizer::isTrusted() {
    if (trusted_.load())
        return true;
    std::lock_guard lock(mutex_);
    return ready();
}

void X11KeySynthesizer::requestTrust() {
    // There is no permission dialog to show: synthesis works wherever an X11 display with XTest
    // is reachable, and nowhere else (a Wayland-only session, no display).
    Logger::permission().info(
        "キー入力の合成を許可する画面はありません。XTestを備えたX11ディスプレイが必要です");
}

bool X11KeySynthesizer::isModifierDown() {
    std::lock_guard lock(mutex_);
    if (!ready())
        return false;
    return connection_.run([](Display* display) { return modifierDownNow(display); });
}

KeySynthesizer::KeyboardHolder X11KeySynthesizer::keyboardHolder() {
    if (X11HotkeyProvider::isHoldingKeyboard())
        return KeyboardHolder::OurShortcut;
    std::lock_guard lock(mutex_);
    if (!ready())
        return KeyboardHolder::Nobody;
    const bool held = connection_.run([this](Display* display) {
        watch_.drainEvents(display);
        watch_.followFocus(display, false);
        const auto known = watch_.held();
        return known ? *known : watch_.askServerWhetherHeld(display);
    });
    if (!held)
        return KeyboardHolder::Nobody;
    // Our shortcut's grab tells the focused window before its key reaches our event thread.
    return X11HotkeyProvider::isHoldingKeyboard() ? KeyboardHolder::OurShortcut
                                                  : KeyboardHolder::AnotherClient;
}

KeySynthesizer::Target X11KeySynthesizer::focusTarget() {
    std::lock_guard lock(mutex_);
    if (!ready())
        return anywhere;
    return connection_.run([this](Display* display) {
        Window focus = None;
        int revert = 0;
        XGetInputFocus(display, &focus, &revert);
        const Target target = watch_.topLevelOf(display, focus);
        connection_.syncAndTakeErrors(); // a window that vanished on the way
        return target;
    });
}

void X11KeySynthesizer::setBeforeKeysForTesting(std::function<void()> hook) {
    std::lock_guard lock(mutex_);
    watch_.setBeforeKeys(std::move(hook));
}

KeySynthesizer::Result X11KeySynthesizer::pressChord(Chord chord, Target target) {
    std::lock_guard lock(mutex_);
    if (!ready())
        return Result::SourceUnavailable;
    return connection_.run([&](Display* display) {
        watch_.drainEvents(display);
        const auto seen = watch_.look(display);
        if (!seen)
            return Result::SourceUnavailable;
        // A shortcut is read by its first layout's keys, whatever layout is locked: that is how
        // applications match Control+V under a Cyrillic layout.
        const XkbKeymap& keymap = seen->keymap;
        const auto either = [&](KeySym left, KeySym right) {
            const auto key = keymap.keyInFirstGroup(left);
            return key ? key : keymap.keyInFirstGroup(right);
        };
        std::vector<std::optional<XkbKeymap::Stroke>> keys{either(XK_Control_L, XK_Control_R)};
        if (chord == Chord::TerminalPaste)
            keys.push_back(either(XK_Shift_L, XK_Shift_R));
        keys.push_back(keymap.keyInFirstGroup(XK_v));
        std::vector<unsigned> codes;
        for (const auto& key : keys) {
            if (!key || key->shift)
                return Result::KeyUnavailable;
            codes.push_back(key->keycode);
        }
        if (const auto refused = watch_.refusal(*seen, target, false))
            return *refused;
        // The states the chord's own modifiers make on the way to V.
        std::vector<XkbKeymap::State> own{seen->state};
        XkbKeymap::State pressed = seen->state;
        pressed.mods |= ControlMask;
        own.push_back(pressed);
        if (chord == Chord::TerminalPaste) {
            pressed.mods |= ShiftMask;
            own.push_back(pressed);
        }
        chordScope_ = std::make_unique<SynthesizedKeys::Scope>(codes);
        // The paste happens at the press of V: that is the key a grab may have taken.
        const Result result =
            watch_.sendAndCheck(display, *seen, target, own, codes, false, [&](Display* d) {
                X11KeyboardWatch::Presses presses;
                for (unsigned code : codes) {
                    presses.first = presses.last = NextRequest(d);
                    XTestFakeKeyEvent(d, code, True, CurrentTime);
                }
                return presses;
            });
        if (result == Result::Posted || result == Result::Disturbed) {
            // Released by releaseChord(), also when the paste may have gone wrong.
            chordKeys_ = codes;
            return result;
        }
        // The keys went to a grab or to another window; they are let go at once.
        for (auto it = codes.rbegin(); it != codes.rend(); ++it)
            XTestFakeKeyEvent(display, *it, False, CurrentTime);
        connection_.syncAndTakeErrors();
        chordScope_.reset();
        return result;
    });
}

void X11KeySynthesizer::releaseChord(Chord) {
    std::lock_guard lock(mutex_);
    if (!ready() || chordKeys_.empty())
        return;
    connection_.run([this](Display* display) {
        for (auto it = chordKeys_.rbegin(); it != chordKeys_.rend(); ++it)
            XTestFakeKeyEvent(display, *it, False, CurrentTime);
        // The server has handled the keys once this returns, so our grabs may come back.
        connection_.syncAndTakeErrors();
    });
    chordKeys_.clear();
    chordScope_.reset();
}

unsigned long X11KeySynthesizer::tap(Display* display, unsigned keycode, bool withShift,
                                     unsigned shiftKeycode) {
    if (withShift)
        XTestFakeKeyEvent(display, shiftKeycode, True, CurrentTime);
    const unsigned long press = NextRequest(display);
    XTestFakeKeyEvent(display, keycode, True, CurrentTime);
    XTestFakeKeyEvent(display, keycode, False, CurrentTime);
    if (withShift)
        XTestFakeKeyEvent(display, shiftKeycode, False, CurrentTime);
    return press;
}

KeySynthesizer::Result X11KeySynthesizer::typeCharacter(const QString& character, Target target) {
    std::lock_guard lock(mutex_);
    if (!ready())
        return Result::SourceUnavailable;
    typing_ = true;
    return connection_.run([&](Display* display) { return typeOn(display, character, target); });
}

KeySynthesizer::Result X11KeySynthesizer::typeOn(Display* display, const QString& character,
                                                 Target target) {
    const std::vector<KeySym> syms = keysymsOf(character);
    watch_.openDelivery(display);
    watch_.drainEvents(display);
    auto seen = watch_.look(display);
    if (!seen)
        return Result::SourceUnavailable;
    if (const auto refused = watch_.refusal(*seen, target, true))
        return *refused;
    std::optional<XkbKeymap> keymap = seen->keymap;
    bool changed = false;
    if (const auto failed = lender_.provide(display, keymap, syms, seen->state, changed))
        return *failed;
    if (changed) {
        // The look the keys are judged against, as close before them as a round trip allows.
        std::this_thread::sleep_for(remapSettle);
        watch_.drainEvents(display);
        seen = watch_.look(display);
        if (!seen)
            return Result::SourceUnavailable;
        if (const auto refused = watch_.refusal(*seen, target, true))
            return *refused;
    }
    const auto shiftKey = seen->keymap.shiftKey(seen->state);
    std::vector<XkbKeymap::Stroke> strokes;
    for (const KeySym sym : syms) {
        const auto stroke = seen->keymap.strokeFor(sym, seen->state);
        // The layout or a lock changed since the keys were lent: the next try looks again.
        if (!stroke || (stroke->shift && !shiftKey))
            return Result::Busy;
        strokes.push_back(*stroke);
    }
    const unsigned shiftCode = shiftKey.value_or(0);
    std::vector<unsigned> sent;
    XkbKeymap::State shifted = seen->state;
    shifted.mods |= XkbKeymap::shiftMask;
    std::vector<XkbKeymap::State> own{seen->state};
    for (const XkbKeymap::Stroke& stroke : strokes) {
        sent.push_back(stroke.keycode);
        if (stroke.shift) {
            sent.push_back(shiftCode);
            own.push_back(shifted);
        }
    }
    const SynthesizedKeys::Scope scope(sent);
    // A grab that came between the strokes of one character takes only the rest of it; the
    // character counts as typed when its first key reached the focused window.
    const Result result =
        watch_.sendAndCheck(display, *seen, target, own, sent, true, [&](Display* d) {
            X11KeyboardWatch::Presses presses;
            for (std::size_t i = 0; i < strokes.size(); ++i) {
                presses.last = tap(d, strokes[i].keycode, strokes[i].shift, shiftCode);
                if (i == 0)
                    presses.first = presses.last;
            }
            return presses;
        });
    // Whatever became of them, the keys are out: a window may read them yet. A grab's client is
    // unknown, so only time tells it has read them.
    lender_.sent(sent, result == Result::Intercepted ? anywhere : seen->focus);
    if (result == Result::Posted)
        lender_.advance(syms);
    return result;
}

KeySynthesizer::Result X11KeySynthesizer::pressBackspace(Target target) {
    std::lock_guard lock(mutex_);
    if (!ready())
        return Result::SourceUnavailable;
    typing_ = true;
    return connection_.run([&](Display* display) {
        watch_.openDelivery(display);
        watch_.drainEvents(display);
        const auto seen = watch_.look(display);
        if (!seen)
            return Result::SourceUnavailable;
        if (const auto refused = watch_.refusal(*seen, target, true))
            return *refused;
        const auto key = seen->keymap.strokeFor(XK_BackSpace, seen->state);
        if (!key || key->shift)
            return Result::KeyUnavailable;
        const SynthesizedKeys::Scope scope({key->keycode});
        return watch_.sendAndCheck(display, *seen, target, {seen->state}, {key->keycode}, true,
                                   [&](Display* d) {
                                       const unsigned long press = tap(d, key->keycode, false, 0);
                                       return X11KeyboardWatch::Presses{press, press};
                                   });
    });
}

void X11KeySynthesizer::prepareTyping(const QString& text) {
    std::lock_guard lock(mutex_);
    if (!ready())
        return;
    typing_ = true;
    connection_.run([&](Display* display) {
        watch_.openDelivery(display);
        lender_.plan(keysymsOf(text));
        watch_.drainEvents(display);
        const auto seen = watch_.look(display);
        if (!seen)
            return;
        // As many of the characters no key gives as there are free keycodes, in one change of
        // the map; the rest (and whatever a change of layout mid-text calls for) in later turns.
        std::optional<XkbKeymap> keymap = seen->keymap;
        bool changed = false;
        lender_.provide(display, keymap, {}, seen->state, changed);
        if (changed)
            std::this_thread::sleep_for(remapSettle);
    });
}

void X11KeySynthesizer::finishTyping() {
    std::lock_guard lock(mutex_);
    typing_ = false;
    if (!ready())
        return;
    const bool lent = connection_.run([this](Display* display) {
        watch_.closeDelivery();
        if (lender_.empty())
            return false;
        lender_.askForReceipts(display);
        return true;
    });
    if (!lent)
        return;
    if (!restorer_.joinable())
        restorer_ = std::thread([this] { runRestorer(); });
    restoreWake_.notify_all();
}

void X11KeySynthesizer::runRestorer() {
    std::unique_lock lock(mutex_);
    while (!stopping_) {
        if (typing_ || !trusted_.load() || connection_.isLost()) {
            restoreWake_.wait(lock);
            continue;
        }
        const auto now = Clock::now();
        const auto [empty, due] = connection_.run([&](Display*) {
            const bool none = lender_.empty();
            const auto idleSince = lender_.lastKeyAt();
            const bool read =
                lender_.allFree(giveBackDelay) && now >= idleSince + idleBeforeGiveBack;
            return std::pair{none, read};
        });
        if (empty) {
            restoreWake_.wait(lock);
            continue;
        }
        if (!due) {
            restoreWake_.wait_for(lock, answerPoll);
            continue;
        }
        connection_.run([this](Display* display) { lender_.giveBackAll(display); });
    }
}

void X11KeySynthesizer::giveBackBorrowed() {
    // Before the state its handler uses goes.
    connection_.stop();
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        chordScope_.reset();
    }
    restoreWake_.notify_all();
    if (restorer_.joinable())
        restorer_.join();
    std::lock_guard lock(mutex_);
    if (!trusted_.load())
        return;
    if (connection_.isLost()) {
        // The server may still be there while our connection to it is not.
        giveBackOnNewConnection();
        return;
    }
    connection_.run([this](Display* display) { lender_.giveBackAll(display); });
}

void X11KeySynthesizer::giveBackOnNewConnection() {
    X11EventConnection connection;
    if (!connection.isOpen())
        return;
    connection.run([&connection](Display* display) {
        BorrowedKeycodes::reclaim(display, connection, [](const LentKeycodeMarks::Owner& owner) {
            return owner == LentKeycodeMarks::self();
        });
    });
}

} // namespace quillory
