#include "platform/X11KeySynthesizer.h"

#include "common/Logger.h"
#include "common/TypingStop.h"
#include "platform/KeyPressCheck.h"
#include "platform/X11HotkeyProvider.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/Xproto.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <QList>

#include <algorithm>
#include <chrono>
#include <limits>
#include <memory>
#include <optional>
#include <thread>

namespace quillory {

namespace {

// A pause after a remap, before its key is pressed; and how long no key must have been sent before
// borrowed keys are remapped for other characters, so that a client still handling the presses
// reads the map that produced them (measured: a sanitizer build of a Qt client needed up to half a
// second after twenty remaps). That pause holds up the typing, so it is kept short.
constexpr auto remapSettle = std::chrono::milliseconds(10);
constexpr auto reuseDelay = std::chrono::milliseconds(1000);
// Giving the keys back once typing has ended holds nothing up, so it waits much longer: on a
// heavily loaded machine the same client was seen more than a second behind, and read the given
// back map for the last characters, which then never appeared.
constexpr auto giveBackDelay = std::chrono::milliseconds(10000);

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

// The keysyms of one character, a key each. "\r\n" is one character and one line break: one
// Return.
std::vector<KeySym> keysymsOf(const QString& character) {
    const auto list = character.toUcs4();
    std::vector<KeySym> result;
    for (qsizetype i = 0; i < list.size(); ++i) {
        if (list[i] == U'\r' && i + 1 < list.size() && list[i + 1] == U'\n')
            continue;
        result.push_back(keysymFor(list[i]));
    }
    return result;
}

// Whether `sym` can be typed in `state` through a key of `keymap`: a key giving it on the Shift
// level needs a Shift key to hold.
bool typable(const XkbKeymap& keymap, KeySym sym, XkbKeymap::State state) {
    const auto stroke = keymap.strokeFor(sym, state);
    return stroke && (!stroke->shift || keymap.shiftKey(state));
}

// The keysyms of `syms` that no key of `keymap` gives in `state`, each once, at most `limit`.
std::vector<KeySym> untypable(const XkbKeymap& keymap, const std::vector<KeySym>& syms,
                              XkbKeymap::State state,
                              std::size_t limit = std::numeric_limits<std::size_t>::max()) {
    std::vector<KeySym> missing;
    for (const KeySym sym : syms) {
        if (missing.size() < limit && !typable(keymap, sym, state) &&
            std::find(missing.begin(), missing.end(), sym) == missing.end())
            missing.push_back(sym);
    }
    return missing;
}

// Whether a modifier is held or latched (sticky keys): the next key would combine with it.
bool modifierDownIn(const XkbStateRec& state) {
    return state.base_mods != 0 || state.latched_mods != 0 || state.latched_group != 0;
}

} // namespace

X11KeySynthesizer::X11KeySynthesizer() {
    // Following the focus starts at once, so that the grab state is known before the first
    // delivery: the one moment the keyboard is taken to ask is the start of the program.
    std::lock_guard lock(mutex_);
    ready();
}

X11KeySynthesizer::~X11KeySynthesizer() {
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
    if (trusted_.load() && !connection_.isLost())
        connection_.run([this](Display* display) { restoreBorrowed(display); });
}

bool X11KeySynthesizer::ready() {
    if (started_)
        return trusted_.load() && !connection_.isLost();
    started_ = true;
    if (!connection_.isOpen())
        return false;
    const bool usable = connection_.run([this](Display* display) {
        int eventBase = 0, errorBase = 0, major = 0, minor = 0;
        if (!XTestQueryExtension(display, &eventBase, &errorBase, &major, &minor))
            return false;
        // Without XKB the keyboard's locks and layouts cannot be read, and a key chosen without
        // them types the wrong character.
        int xkbMajor = XkbMajorVersion, xkbMinor = XkbMinorVersion;
        if (!XkbQueryExtension(display, &xkbOpcode_, &xkbEventBase_, &errorBase, &xkbMajor,
                               &xkbMinor)) {
            Logger::input().error("XキーボードのXKB拡張がないため、キー入力を合成できません");
            return false;
        }
        constexpr unsigned long stateParts = XkbAllStateComponentsMask & ~XkbPointerButtonMask;
        XkbSelectEventDetails(display, XkbUseCoreKbd, XkbStateNotify, stateParts, stateParts);
        const Window root = DefaultRootWindow(display);
        grabs_ = std::make_unique<KeyboardGrabTracker>(root);
        activeWindowAtom_ = XInternAtom(display, "_NET_ACTIVE_WINDOW", False);
        // A grab on the root window is told to the root window whatever has the focus; the
        // window manager announces every change of the active window there.
        XSelectInput(display, root, FocusChangeMask | PropertyChangeMask);
        followFocus(display, false);
        askServerWhetherHeld(display);
        return true;
    });
    trusted_.store(usable);
    if (usable)
        connection_.start([this](Display* display, XEvent& event) { handleEvent(display, event); });
    return usable;
}

void X11KeySynthesizer::handleEvent(Display* display, XEvent& event) {
    if (!grabs_)
        return;
    if (event.type == FocusIn || event.type == FocusOut) {
        const XFocusChangeEvent& focus = event.xfocus;
        using Mode = KeyboardGrabTracker::Mode;
        const Mode mode = focus.mode == NotifyGrab           ? Mode::Grab
                          : focus.mode == NotifyUngrab       ? Mode::Ungrab
                          : focus.mode == NotifyWhileGrabbed ? Mode::WhileGrabbed
                                                             : Mode::Normal;
        if (grabs_->apply({event.type == FocusIn, focus.window, mode, focus.serial}))
            followFocus(display, true);
    } else if (event.type == PropertyNotify && event.xproperty.atom == activeWindowAtom_) {
        followFocus(display, true);
    }
}

void X11KeySynthesizer::drainEvents(Display* display) {
    // Every event made before the server answers this is then in the queue.
    connection_.syncAndTakeErrors();
    while (XPending(display) > 0) {
        XEvent event;
        XNextEvent(display, &event);
        handleEvent(display, event);
    }
}

void X11KeySynthesizer::followFocus(Display* display, bool seenInTime) {
    Window focus = None;
    int revert = 0;
    XGetInputFocus(display, &focus, &revert);
    watchFocus(display, focus, seenInTime);
}

void X11KeySynthesizer::watchFocus(Display* display, unsigned long focus, bool seenInTime) {
    const Window root = DefaultRootWindow(display);
    // On nothing, on the root or following the pointer: only the root window's events remain.
    const unsigned long window = focus == None || focus == PointerRoot || focus == root ? 0 : focus;
    const unsigned long previous = grabs_->watchedWindow();
    if (window == previous)
        return;
    // Only this connection's interest changes; a window gone meanwhile costs an error, no more.
    if (previous != 0)
        XSelectInput(display, previous, NoEventMask);
    if (window != 0)
        XSelectInput(display, window, FocusChangeMask);
    grabs_->follow(window, seenInTime);
}

bool X11KeySynthesizer::askServerWhetherHeld(Display* display) {
    // Taking the keyboard for a moment shows the focused window a focus-out and focus-in, so it
    // is done only when the events cannot tell. A refused grab shows nobody anything.
    const int status = XGrabKeyboard(display, DefaultRootWindow(display), False, GrabModeAsync,
                                     GrabModeAsync, CurrentTime);
    if (status == GrabSuccess)
        XUngrabKeyboard(display, CurrentTime);
    // Our own grab's events.
    drainEvents(display);
    const bool held = status == AlreadyGrabbed || status == GrabFrozen;
    if (held)
        grabs_->forget();
    else
        grabs_->settle(false);
    return held;
}

KeySynthesizer::Target X11KeySynthesizer::topLevelOf(Display* display, unsigned long focus) {
    if (focus == static_cast<unsigned long>(PointerRoot))
        return anywhere;
    const Window root = DefaultRootWindow(display);
    // Keys sent while the focus is on nothing are lost; they count as meant for the root.
    if (focus == None || focus == root)
        return root;
    Window window = focus;
    for (int depth = 0; depth < 64; ++depth) {
        Window rootReturn = None, parent = None;
        Window* children = nullptr;
        unsigned count = 0;
        if (!XQueryTree(display, window, &rootReturn, &parent, &children, &count))
            return focus; // gone meanwhile: only itself can be told
        if (children)
            XFree(children);
        if (parent == root || parent == None)
            return window;
        window = parent;
    }
    return window;
}

std::optional<X11KeySynthesizer::Look> X11KeySynthesizer::look(Display* display) {
    Look seen;
    seen.focusSerial = NextRequest(display);
    Window focus = None;
    int revert = 0;
    XGetInputFocus(display, &focus, &revert);
    // Its events tell whether the focus leaves it before the keys are handled.
    watchFocus(display, focus, false);
    seen.focus = topLevelOf(display, focus);
    seen.serial = NextRequest(display);
    XkbStateRec state{};
    if (XkbGetState(display, XkbUseCoreKbd, &state) != Success || connection_.isLost())
        return std::nullopt;
    // The effective modifiers: the answer's lookup modifiers stay behind a lock set by a request
    // (seen on Xorg 21.1), while the key events carry the effective ones.
    seen.state = {state.mods, state.group};
    seen.modifierDown = modifierDownIn(state);
    return seen;
}

std::optional<KeySynthesizer::Result> X11KeySynthesizer::refusal(const Look& seen,
                                                                 Target target) const {
    if (TypingStop::requested())
        return Result::Stopped;
    if (seen.modifierDown)
        return Result::ModifierDown;
    if (target != anywhere && seen.focus != target)
        return Result::FocusMoved;
    return std::nullopt;
}

void X11KeySynthesizer::setBeforeKeysForTesting(std::function<void()> hook) {
    std::lock_guard lock(mutex_);
    beforeKeys_ = std::move(hook);
}

template <typename Send>
KeySynthesizer::Result
X11KeySynthesizer::sendAndCheck(Display* display, const Look& seen, Target target,
                                const std::vector<XkbKeymap::State>& own, Send&& send) {
    if (beforeKeys_)
        beforeKeys_();
    const Presses presses = send(display);
    connection_.syncAndTakeErrors();
    KeyPressCheck check(seen.serial, seen.focusSerial, presses.last, own);
    // The events made before the server handled the first press tell whether a grab had the
    // keyboard then; the rest came after it.
    std::optional<bool> heldThen;
    while (XPending(display) > 0) {
        XEvent event;
        XNextEvent(display, &event);
        const unsigned long serial = event.xany.serial;
        if (!heldThen && serial >= presses.first)
            heldThen = grabs_->held().value_or(false);
        if (event.type == xkbEventBase_ &&
            reinterpret_cast<XkbAnyEvent&>(event).xkb_type == XkbStateNotify) {
            const auto& change = reinterpret_cast<XkbStateNotifyEvent&>(event);
            check.stateChanged(serial, {change.mods, change.group});
        } else if (event.type == FocusOut && event.xfocus.window == grabs_->watchedWindow() &&
                   (event.xfocus.mode == NotifyNormal || event.xfocus.mode == NotifyWhileGrabbed) &&
                   event.xfocus.detail != NotifyInferior && event.xfocus.detail != NotifyPointer) {
            check.focusLeft(serial);
        }
        handleEvent(display, event);
    }
    if (heldThen ? *heldThen : grabs_->held().value_or(false))
        return Result::Intercepted;
    if (check.focusMoved() && target != anywhere) {
        // Within the same top-level window the application moved its own focus.
        Window focus = None;
        int revert = 0;
        XGetInputFocus(display, &focus, &revert);
        if (topLevelOf(display, focus) != target)
            return Result::FocusMoved;
    }
    return check.stateDiffered() ? Result::Disturbed : Result::Posted;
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
    return connection_.run([](Display* display) {
        XkbStateRec state{};
        if (XkbGetState(display, XkbUseCoreKbd, &state) == Success && modifierDownIn(state))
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
    });
}

KeySynthesizer::KeyboardHolder X11KeySynthesizer::keyboardHolder() {
    if (X11HotkeyProvider::isHoldingKeyboard())
        return KeyboardHolder::OurShortcut;
    std::lock_guard lock(mutex_);
    if (!ready())
        return KeyboardHolder::Nobody;
    const bool held = connection_.run([this](Display* display) {
        drainEvents(display);
        // A change of focus the events did not tell of (the focused window was destroyed and
        // the focus moved on from where it fell back) leaves the new window's state unknown.
        followFocus(display, false);
        const auto known = grabs_->held();
        return known ? *known : askServerWhetherHeld(display);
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
        const Target target = topLevelOf(display, focus);
        connection_.syncAndTakeErrors(); // a window that vanished on the way
        return target;
    });
}

KeySynthesizer::Result X11KeySynthesizer::pressChord(Chord chord, Target target) {
    std::lock_guard lock(mutex_);
    if (!ready())
        return Result::SourceUnavailable;
    return connection_.run([&](Display* display) {
        // A shortcut is read by its first layout's keys, whatever layout is locked: that is how
        // applications match Control+V under a Cyrillic layout.
        const auto keymap = XkbKeymap::read(display);
        if (!keymap)
            return Result::SourceUnavailable;
        const auto either = [&](KeySym left, KeySym right) {
            const auto key = keymap->keyInFirstGroup(left);
            return key ? key : keymap->keyInFirstGroup(right);
        };
        std::vector<std::optional<XkbKeymap::Stroke>> keys{either(XK_Control_L, XK_Control_R)};
        if (chord == Chord::TerminalPaste)
            keys.push_back(either(XK_Shift_L, XK_Shift_R));
        keys.push_back(keymap->keyInFirstGroup(XK_v));
        std::vector<unsigned> codes;
        for (const auto& key : keys) {
            if (!key || key->shift)
                return Result::KeyUnavailable;
            codes.push_back(key->keycode);
        }
        drainEvents(display);
        const auto seen = look(display);
        if (!seen)
            return Result::SourceUnavailable;
        if (const auto refused = refusal(*seen, target))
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
        lastKeyAt_ = std::chrono::steady_clock::now();
        // The paste happens at the press of V: that is the key a grab may have taken.
        const Result result = sendAndCheck(display, *seen, target, own, [&](Display* d) {
            Presses presses;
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
    lastKeyAt_ = std::chrono::steady_clock::now();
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
    return connection_.run([&](Display* display) { return typeOn(display, character, target); });
}

std::optional<KeySynthesizer::Result>
X11KeySynthesizer::lendMissing(Display* display, std::optional<XkbKeymap>& keymap,
                               const std::vector<unsigned long>& syms, XkbKeymap::State state) {
    std::vector<KeySym> missing = untypable(*keymap, syms, state);
    if (missing.empty())
        return std::nullopt;
    // When the spare keycodes run out, those lent before are given back first, once that is
    // safe (until then the caller waits).
    if (keymap->spareKeycodes().size() < missing.size() && !borrowed_.empty()) {
        if (std::chrono::steady_clock::now() < lastKeyAt_ + reuseDelay)
            return Result::Busy;
        restoreBorrowed(display);
        keymap = XkbKeymap::read(display);
        if (!keymap)
            return Result::SourceUnavailable;
        missing = untypable(*keymap, syms, state);
    }
    if (borrowed_.lend(display, connection_, xkbOpcode_, *keymap, missing) !=
        BorrowedKeycodes::Outcome::Lent)
        return Result::KeyUnavailable;
    std::this_thread::sleep_for(remapSettle);
    keymap = XkbKeymap::read(display);
    if (!keymap)
        return Result::SourceUnavailable;
    return std::nullopt;
}

KeySynthesizer::Result X11KeySynthesizer::typeOn(Display* display, const QString& character,
                                                 Target target) {
    const std::vector<KeySym> syms = keysymsOf(character);
    auto keymap = XkbKeymap::read(display);
    drainEvents(display);
    auto seen = look(display);
    if (!keymap || !seen)
        return Result::SourceUnavailable;
    if (const auto refused = refusal(*seen, target))
        return *refused;
    if (const auto failed = lendMissing(display, keymap, syms, seen->state))
        return *failed;

    // The look the keys are judged against, as close before them as a round trip allows.
    drainEvents(display);
    seen = look(display);
    if (!seen)
        return Result::SourceUnavailable;
    if (const auto refused = refusal(*seen, target))
        return *refused;
    const auto shiftKey = keymap->shiftKey(seen->state);
    std::vector<XkbKeymap::Stroke> strokes;
    for (const KeySym sym : syms) {
        const auto stroke = keymap->strokeFor(sym, seen->state);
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
    return sendAndCheck(display, *seen, target, own, [&](Display* d) {
        Presses presses;
        for (std::size_t i = 0; i < strokes.size(); ++i) {
            presses.last = tap(d, strokes[i].keycode, strokes[i].shift, shiftCode);
            if (i == 0)
                presses.first = presses.last;
        }
        return presses;
    });
}

void X11KeySynthesizer::runRestorer() {
    std::unique_lock lock(mutex_);
    while (!stopping_) {
        if (borrowed_.empty()) {
            restoreWake_.wait(lock);
            continue;
        }
        const auto due = lastKeyAt_ + giveBackDelay;
        if (std::chrono::steady_clock::now() < due) {
            restoreWake_.wait_until(lock, due);
            continue;
        }
        connection_.run([this](Display* display) { restoreBorrowed(display); });
    }
}

void X11KeySynthesizer::restoreBorrowed(Display* display) {
    borrowed_.giveBack(display, connection_);
}

void X11KeySynthesizer::prepareTyping(const QString& text) {
    std::lock_guard lock(mutex_);
    if (!ready())
        return;
    connection_.run([&](Display* display) {
        const auto keymap = XkbKeymap::read(display);
        drainEvents(display);
        const auto seen = look(display);
        if (!keymap || !seen)
            return;
        // Every keysym the text needs that no key gives now, as many as there are spare keys
        // for; the rest (and whatever a change of layout mid-text calls for) is lent key by key.
        const std::vector<KeySym> missing =
            untypable(*keymap, keysymsOf(text), seen->state, keymap->spareKeycodes().size());
        if (!missing.empty() && borrowed_.lend(display, connection_, xkbOpcode_, *keymap,
                                               missing) == BorrowedKeycodes::Outcome::Lent)
            std::this_thread::sleep_for(remapSettle);
    });
}

void X11KeySynthesizer::finishTyping() {
    std::lock_guard lock(mutex_);
    if (borrowed_.empty())
        return;
    if (!restorer_.joinable())
        restorer_ = std::thread([this] { runRestorer(); });
    restoreWake_.notify_all();
}

KeySynthesizer::Result X11KeySynthesizer::pressBackspace(Target target) {
    std::lock_guard lock(mutex_);
    if (!ready())
        return Result::SourceUnavailable;
    return connection_.run([&](Display* display) {
        const auto keymap = XkbKeymap::read(display);
        drainEvents(display);
        const auto seen = look(display);
        if (!keymap || !seen)
            return Result::SourceUnavailable;
        if (const auto refused = refusal(*seen, target))
            return *refused;
        const auto key = keymap->strokeFor(XK_BackSpace, seen->state);
        if (!key || key->shift)
            return Result::KeyUnavailable;
        const SynthesizedKeys::Scope scope({key->keycode});
        return sendAndCheck(display, *seen, target, {seen->state}, [&](Display* d) {
            const unsigned long press = tap(d, key->keycode, false, 0);
            return Presses{press, press};
        });
    });
}

} // namespace quillory
