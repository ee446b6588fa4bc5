#include "platform/X11KeySynthesizer.h"

#include "common/Logger.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <QList>

#include <algorithm>
#include <chrono>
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

// A snapshot of the core keyboard map.
class Keymap {
public:
    explicit Keymap(Display* display) {
        XDisplayKeycodes(display, &minKeycode_, &maxKeycode_);
        syms_ = XGetKeyboardMapping(display, static_cast<KeyCode>(minKeycode_),
                                    maxKeycode_ - minKeycode_ + 1, &perKeycode_);
    }
    ~Keymap() {
        if (syms_)
            XFree(syms_);
    }
    Keymap(const Keymap&) = delete;
    Keymap& operator=(const Keymap&) = delete;

    struct Key {
        unsigned keycode;
        bool shift;
    };

    // The key producing `sym` in the first group, unshifted keys preferred; none when the map
    // could not be read (the server is gone).
    std::optional<Key> find(KeySym sym) const {
        if (!isValid())
            return std::nullopt;
        for (int level = 0; level < std::min(perKeycode_, 2); ++level) {
            for (int code = minKeycode_; code <= maxKeycode_; ++code) {
                if (at(code, level) == sym)
                    return Key{static_cast<unsigned>(code), level == 1};
            }
        }
        return std::nullopt;
    }

    // A modifier by its left key, else its right one.
    std::optional<Key> findModifier(KeySym left, KeySym right) const {
        auto key = find(left);
        return key ? key : find(right);
    }

    // Keycodes that produce nothing at all.
    std::vector<unsigned> spareKeycodes() const {
        std::vector<unsigned> spare;
        for (int code = maxKeycode_; code >= minKeycode_; --code) {
            bool empty = true;
            for (int level = 0; level < perKeycode_ && empty; ++level)
                empty = at(code, level) == NoSymbol;
            if (empty)
                spare.push_back(static_cast<unsigned>(code));
        }
        return spare;
    }

    bool isValid() const { return syms_ != nullptr && perKeycode_ > 0; }

private:
    KeySym at(int code, int level) const {
        return syms_[(code - minKeycode_) * perKeycode_ + level];
    }

    int minKeycode_ = 0;
    int maxKeycode_ = 0;
    int perKeycode_ = 0;
    KeySym* syms_ = nullptr;
};

} // namespace

bool X11KeySynthesizer::ready() {
    if (trusted_.load())
        return true;
    if (!connection_.open())
        return false;
    int eventBase = 0, errorBase = 0, major = 0, minor = 0;
    const bool hasXTest =
        XTestQueryExtension(connection_.display(), &eventBase, &errorBase, &major, &minor);
    trusted_.store(hasXTest);
    return hasXTest;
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
    Display* display = connection_.display();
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

bool X11KeySynthesizer::isKeyboardHeldElsewhere() {
    std::lock_guard lock(mutex_);
    if (!ready())
        return false;
    // X has no question for who holds the keyboard: asking for it ourselves tells. Given to us,
    // it is handed straight back (the focused window sees a grab's focus-out and focus-in, as it
    // does whenever a window manager's shortcut is pressed).
    Display* display = connection_.display();
    const int status = XGrabKeyboard(display, DefaultRootWindow(display), False, GrabModeAsync,
                                     GrabModeAsync, CurrentTime);
    if (status == GrabSuccess) {
        XUngrabKeyboard(display, CurrentTime);
        connection_.sync();
        return false;
    }
    return status == AlreadyGrabbed || status == GrabFrozen;
}

KeySynthesizer::Result X11KeySynthesizer::pressChord(Chord chord) {
    std::lock_guard lock(mutex_);
    if (!ready())
        return Result::SourceUnavailable;
    Display* display = connection_.display();
    Keymap keymap(display);
    std::vector<std::optional<Keymap::Key>> keys{keymap.findModifier(XK_Control_L, XK_Control_R)};
    if (chord == Chord::TerminalPaste)
        keys.push_back(keymap.findModifier(XK_Shift_L, XK_Shift_R));
    keys.push_back(keymap.find(XK_v));
    std::vector<unsigned> codes;
    for (const auto& key : keys) {
        if (!key || key->shift)
            return Result::KeyUnavailable;
        codes.push_back(key->keycode);
    }
    chordScope_ = std::make_unique<SynthesizedKeys::Scope>(codes);
    lastKeyAt_ = std::chrono::steady_clock::now();
    for (unsigned code : codes)
        XTestFakeKeyEvent(display, code, True, CurrentTime);
    connection_.sync();
    chordKeys_ = codes;
    return Result::Posted;
}

void X11KeySynthesizer::releaseChord(Chord) {
    std::lock_guard lock(mutex_);
    if (!ready() || chordKeys_.empty())
        return;
    for (auto it = chordKeys_.rbegin(); it != chordKeys_.rend(); ++it)
        XTestFakeKeyEvent(connection_.display(), *it, False, CurrentTime);
    // The server has handled the keys once this returns, so our grabs may come back.
    connection_.sync();
    chordKeys_.clear();
    chordScope_.reset();
}

void X11KeySynthesizer::tap(unsigned keycode, bool withShift, unsigned shiftKeycode) {
    lastKeyAt_ = std::chrono::steady_clock::now();
    Display* display = connection_.display();
    if (withShift)
        XTestFakeKeyEvent(display, shiftKeycode, True, CurrentTime);
    XTestFakeKeyEvent(display, keycode, True, CurrentTime);
    XTestFakeKeyEvent(display, keycode, False, CurrentTime);
    if (withShift)
        XTestFakeKeyEvent(display, shiftKeycode, False, CurrentTime);
}

KeySynthesizer::Result X11KeySynthesizer::typeCharacter(const QString& character) {
    std::lock_guard lock(mutex_);
    if (!ready())
        return Result::SourceUnavailable;
    Display* display = connection_.display();
    auto keymap = std::make_unique<Keymap>(display);
    if (!keymap->isValid())
        return Result::SourceUnavailable;
    // "\r\n" is one character and one line break: one Return.
    const std::vector<char32_t> codePoints = [&] {
        const auto list = character.toUcs4();
        std::vector<char32_t> result;
        for (qsizetype i = 0; i < list.size(); ++i) {
            if (list[i] == U'\r' && i + 1 < list.size() && list[i + 1] == U'\n')
                continue;
            result.push_back(list[i]);
        }
        return result;
    }();

    // Code points without a key get a spare keycode. When the spare keycodes run out, those of
    // this delivery are given back first (after the pause that keeps that safe).
    // A key on the Shift level is of use only when there is a Shift key to hold.
    const auto typable = [&](KeySym sym) {
        const auto key = keymap->find(sym);
        if (!key || !key->shift)
            return key.has_value();
        const auto shift = keymap->findModifier(XK_Shift_L, XK_Shift_R);
        return shift && !shift->shift;
    };
    const auto unmapped = [&] {
        std::vector<KeySym> missing;
        for (char32_t codePoint : codePoints) {
            const KeySym sym = keysymFor(codePoint);
            if (!typable(sym) && std::find(missing.begin(), missing.end(), sym) == missing.end())
                missing.push_back(sym);
        }
        return missing;
    };
    std::vector<KeySym> missing = unmapped();
    if (!missing.empty()) {
        std::vector<unsigned> spare = keymap->spareKeycodes();
        if (spare.size() < missing.size() && !borrowed_.empty()) {
            const auto due = lastKeyAt_ + reuseDelay;
            if (std::chrono::steady_clock::now() < due)
                std::this_thread::sleep_until(due);
            restoreBorrowed();
            keymap = std::make_unique<Keymap>(display);
            missing = unmapped();
            spare = keymap->spareKeycodes();
        }
        if (spare.size() < missing.size())
            return Result::KeyUnavailable;
        for (std::size_t i = 0; i < missing.size(); ++i) {
            KeySym sym = missing[i];
            XChangeKeyboardMapping(display, static_cast<int>(spare[i]), 1, &sym, 1);
            borrowed_.push_back(spare[i]);
        }
        if (!connection_.sync())
            return Result::KeyUnavailable;
        std::this_thread::sleep_for(remapSettle);
        keymap = std::make_unique<Keymap>(display);
    }

    const auto shiftKey = keymap->findModifier(XK_Shift_L, XK_Shift_R);
    struct Stroke {
        unsigned keycode;
        bool shift;
    };
    std::vector<Stroke> strokes;
    for (char32_t codePoint : codePoints) {
        const auto key = keymap->find(keysymFor(codePoint));
        if (!key || (key->shift && (!shiftKey || shiftKey->shift)))
            return Result::KeyUnavailable;
        strokes.push_back({key->keycode, key->shift});
    }
    const unsigned shiftCode = shiftKey ? shiftKey->keycode : 0;
    std::vector<unsigned> sent;
    for (const Stroke& stroke : strokes) {
        sent.push_back(stroke.keycode);
        if (stroke.shift)
            sent.push_back(shiftCode);
    }
    const SynthesizedKeys::Scope scope(sent);
    for (const Stroke& stroke : strokes)
        tap(stroke.keycode, stroke.shift, shiftCode);
    connection_.sync();
    return Result::Posted;
}

X11KeySynthesizer::~X11KeySynthesizer() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        chordScope_.reset();
    }
    restoreWake_.notify_all();
    if (restorer_.joinable())
        restorer_.join();
    std::lock_guard lock(mutex_);
    if (connection_.isOpen())
        restoreBorrowed();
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
        restoreBorrowed();
    }
}

void X11KeySynthesizer::restoreBorrowed() {
    if (borrowed_.empty())
        return;
    Display* display = connection_.display();
    for (unsigned code : borrowed_) {
        KeySym none = NoSymbol;
        XChangeKeyboardMapping(display, static_cast<int>(code), 1, &none, 1);
    }
    connection_.sync();
    borrowed_.clear();
}

void X11KeySynthesizer::finishTyping() {
    std::lock_guard lock(mutex_);
    if (borrowed_.empty())
        return;
    if (!restorer_.joinable())
        restorer_ = std::thread([this] { runRestorer(); });
    restoreWake_.notify_all();
}

KeySynthesizer::Result X11KeySynthesizer::pressBackspace() {
    std::lock_guard lock(mutex_);
    if (!ready())
        return Result::SourceUnavailable;
    Keymap keymap(connection_.display());
    const auto key = keymap.find(XK_BackSpace);
    if (!key || key->shift)
        return Result::KeyUnavailable;
    const SynthesizedKeys::Scope scope({key->keycode});
    tap(key->keycode, false, 0);
    connection_.sync();
    return Result::Posted;
}

} // namespace quillory
