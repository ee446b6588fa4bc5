#include "platform/X11HotkeyProvider.h"

#include "common/Logger.h"
#include "common/MainThread.h"
#include "platform/SynthesizedKeys.h"
#include "platform/X11EventConnection.h"
#include "platform/X11KeyMapping.h"
#include "platform/X11ShortcutKeycodes.h"

#include <X11/XKBlib.h>
#include <X11/keysym.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <vector>

namespace quillory {

namespace {

// What the main thread keeps of a registration; the event thread reaches it only weakly.
struct Handlers {
    HotkeyRegistration::Handler keyDown;
    HotkeyRegistration::Handler keyUp;
    HotkeyRegistration::Handler stateChanged;

    // The press handler is the one the event thread calls itself, so it is set under a lock.
    void setPress(HotkeyRegistration::Handler handler) {
        std::lock_guard lock(pressMutex);
        pressed = std::move(handler);
    }
    void press() {
        HotkeyRegistration::Handler handler;
        {
            std::lock_guard lock(pressMutex);
            handler = pressed;
        }
        if (handler)
            handler();
    }

private:
    std::mutex pressMutex;
    HotkeyRegistration::Handler pressed;
};

// A registration's state as its owner reads it, from any thread.
struct GrabState {
    std::atomic<bool> active{false};
    std::atomic<bool> refused{false};
    // No keycode of the current layout carries the key.
    std::atomic<bool> keyMissing{false};
};

struct Grab {
    HotkeyKey key;
    std::uint64_t modifierFlags;
    // Every keycode of the key (X11ShortcutKeycodes); grabbed together, as one combination. Empty
    // while no keyboard map since the registration had the key.
    std::vector<KeyCode> keycodes;
    unsigned int mask;
    unsigned int numLockMask = 0;
    bool grabbed = false;
    // The server refused it at the last attempt (another client holds it).
    bool refused = false;
    // Refused because no key of the map carried the key when it was registered.
    bool keyMissing = false;
    // Left on its keycodes by a map that has no key for it.
    bool stranded = false;
    bool down = false;
    // The keycode whose press made it down: its release ends the press even when a change of the
    // keyboard map moved the grab meanwhile.
    KeyCode downKeycode = 0;
    // Made while another registration of ours held the combination, and not taken yet.
    bool waiting = false;
    // The state the owner was last told of.
    bool reportedGrabbed = false;
    bool reportedRefused = false;
    bool reportedKeyMissing = false;
    std::weak_ptr<Handlers> handlers;
    std::shared_ptr<GrabState> status;
};

enum class Delivery { KeyDown, KeyUp, State };

// How many of our connections hold the keyboard through a shortcut's press (see isHoldingKeyboard).
std::atomic<int> keyboardHolds{0};

bool holds(const std::vector<KeyCode>& keycodes, unsigned int keycode) {
    return std::find(keycodes.begin(), keycodes.end(), keycode) != keycodes.end();
}

void deliver(std::weak_ptr<Handlers> weak, Delivery what) {
    MainThread::post([weak = std::move(weak), what] {
        auto handlers = weak.lock();
        if (!handlers)
            return;
        // A copy: the handler may end its own registration.
        const auto handler = what == Delivery::KeyDown ? handlers->keyDown
                             : what == Delivery::KeyUp ? handlers->keyUp
                                                       : handlers->stateChanged;
        if (handler)
            handler();
    });
}

} // namespace

struct X11HotkeyProvider::Core {
    ~Core() {
        connection.stop();
        if (heldKeycode != 0)
            keyboardHolds.fetch_sub(1);
    }

    X11EventConnection connection;
    // The first event code of XKB on the connection; -1 without XKB.
    int xkbEventBase = -1;
    // The device whose map the connection reads keys through; XkbUseCoreKbd until known.
    unsigned int coreKeyboard = XkbUseCoreKbd;
    X11ShortcutKeycodes keys;
    // By id, which is also the order of registration.
    std::map<int, Grab> grabs;
    int nextId = 1;
    int suspendCount = 0;
    int synthesisListener = 0;

    // Everything below runs with the connection held (inside run() or the event handler).

    unsigned int numLockMask(Display* display) {
        unsigned int mask = 0;
        const KeyCode numLock = XKeysymToKeycode(display, XK_Num_Lock);
        XModifierKeymap* map = XGetModifierMapping(display);
        if (!map)
            return 0;
        for (int modifier = 0; modifier < 8 && numLock != 0; ++modifier) {
            for (int i = 0; i < map->max_keypermod; ++i) {
                if (map->modifiermap[modifier * map->max_keypermod + i] == numLock)
                    mask = 1u << modifier;
            }
        }
        XFreeModifiermap(map);
        return mask;
    }

    // The lock variants of the last grab, so that an ungrab removes exactly what was grabbed.
    void forEachVariant(const Grab& grab, auto&& action) {
        const unsigned int numLock = grab.numLockMask;
        action(grab.mask);
        action(grab.mask | LockMask);
        if (numLock != 0) {
            action(grab.mask | numLock);
            action(grab.mask | numLock | LockMask);
        }
    }

    void ungrab(Display* display, Grab& grab) {
        const Window root = DefaultRootWindow(display);
        for (const KeyCode keycode : grab.keycodes)
            forEachVariant(grab,
                           [&](unsigned int mask) { XUngrabKey(display, keycode, mask, root); });
        grab.grabbed = false;
        grab.status->active.store(false);
    }

    // Grabs every lock variant; when the server refuses one (another client holds it), releases
    // what was taken. A refusal is logged when it is new, not at every later attempt.
    bool takeGrab(Display* display, Grab& grab) {
        const Window root = DefaultRootWindow(display);
        connection.syncAndTakeErrors();
        grab.numLockMask = numLockMask(display);
        for (const KeyCode keycode : grab.keycodes) {
            forEachVariant(grab, [&](unsigned int mask) {
                XGrabKey(display, keycode, mask, root, False, GrabModeAsync, GrabModeAsync);
            });
        }
        const auto errors = connection.syncAndTakeErrors();
        if (!errors.empty()) {
            ungrab(display, grab);
            connection.syncAndTakeErrors();
            if (!grab.refused)
                Logger::hotkey().error(
                    QStringLiteral("ホットキー %s (modifiers=%lu) "
                                   "は他のアプリケーションが使用中のため登録できません"),
                    hotkeyKeyDisplayName(grab.key), grab.modifierFlags);
            grab.refused = true;
            grab.status->refused.store(true);
            return false;
        }
        grab.grabbed = true;
        grab.refused = false;
        grab.status->refused.store(false);
        grab.status->active.store(true);
        return true;
    }

    // The first of our registrations of a combination holds it; a later one waits for it to go.
    bool heldByEarlier(int id, const Grab& grab) const {
        for (const auto& [otherId, other] : grabs) {
            if (otherId >= id)
                break;
            if (other.mask != grab.mask)
                continue;
            for (const KeyCode keycode : grab.keycodes) {
                if (holds(other.keycodes, keycode))
                    return true;
            }
        }
        return false;
    }

    bool wanted(int id, const Grab& grab) const {
        return suspendCount == 0 && !grab.keycodes.empty() &&
               std::none_of(grab.keycodes.begin(), grab.keycodes.end(),
                            [](KeyCode keycode) { return SynthesizedKeys::contains(keycode); }) &&
               !heldByEarlier(id, grab);
    }

    // Grabs what is wanted and lets go of what is not. A combination the server refused is tried
    // again only when `retryRefused` (after a suspension, when another program may have let it
    // go). True when a grab was let go.
    bool reconcile(Display* display, bool retryRefused) {
        bool released = false;
        for (auto& [id, grab] : grabs) {
            if (!wanted(id, grab)) {
                if (grab.grabbed) {
                    ungrab(display, grab);
                    released = true;
                }
            }
        }
        for (auto& [id, grab] : grabs) {
            if (!wanted(id, grab) || grab.grabbed || (grab.refused && !retryRefused))
                continue;
            if (takeGrab(display, grab) && grab.waiting)
                Logger::hotkey().info(
                    QStringLiteral("ホットキー %s (modifiers=%lu) の解除を待っていた登録が"
                                   "有効になりました"),
                    hotkeyKeyDisplayName(grab.key), grab.modifierFlags);
            grab.waiting = false;
        }
        return released;
    }

    // Tells each owner whose registration changed since it was last told.
    void report() {
        for (auto& [id, grab] : grabs) {
            if (grab.grabbed == grab.reportedGrabbed && grab.refused == grab.reportedRefused &&
                grab.keyMissing == grab.reportedKeyMissing)
                continue;
            grab.reportedGrabbed = grab.grabbed;
            grab.reportedRefused = grab.refused;
            grab.reportedKeyMissing = grab.keyMissing;
            deliver(grab.handlers, Delivery::State);
        }
    }

    void release(KeyCode keycode) {
        if (keycode == heldKeycode) {
            heldKeycode = 0;
            keyboardHolds.fetch_sub(1);
        }
        for (auto& [id, grab] : grabs) {
            if (grab.down && grab.downKeycode == keycode) {
                grab.down = false;
                grab.downKeycode = 0;
                deliver(grab.handlers, Delivery::KeyUp);
            }
        }
    }

    // After a change of the keyboard map each shortcut goes where a start would put it now. Where
    // the map has no key for it (a layout without Latin letters), it stays where it was: it can
    // still be pressed there, and it is found again when a layout that has it comes back. A
    // shortcut whose new combination another client holds is refused, as at a start: its old
    // keycode now sends another key, and keeping that would take a combination nobody chose
    // from every other program.
    void followKeymap(Display* display) {
        const unsigned int numLock = numLockMask(display);
        bool changed = false;
        // Told once the grabs are in place: whoever reads it may press the key at once.
        std::vector<const Grab*> moved;
        for (auto& [id, grab] : grabs) {
            std::vector<KeyCode> keycodes = keys.find(display, grab.key);
            if (keycodes.empty()) {
                if (!grab.keycodes.empty() && !grab.stranded)
                    Logger::hotkey().info(
                        QStringLiteral("キー %s が新しいキーボード配列にないため、ホットキー "
                                       "(modifiers=%lu) はこれまでのキーの位置に残します"),
                        hotkeyKeyDisplayName(grab.key), grab.modifierFlags);
                grab.stranded = !grab.keycodes.empty();
                continue;
            }
            grab.stranded = false;
            if (keycodes == grab.keycodes && (!grab.grabbed || numLock == grab.numLockMask))
                continue;
            changed = true;
            if (grab.grabbed)
                ungrab(display, grab);
            if (keycodes == grab.keycodes)
                continue; // taken again below with the new NumLock modifier
            moved.push_back(&grab);
            grab.keycodes = std::move(keycodes);
            // Another combination, which the server has not answered for yet.
            grab.refused = false;
            grab.keyMissing = false;
            grab.status->refused.store(false);
            grab.status->keyMissing.store(false);
        }
        if (!changed)
            return;
        reconcile(display, false);
        for (const Grab* grab : moved)
            Logger::hotkey().info(
                QStringLiteral("キーボード配列が変わったため、ホットキー %s (modifiers=%lu) "
                               "をキーの新しい位置に移します"),
                hotkeyKeyDisplayName(grab->key), grab->modifierFlags);
        report();
    }

    void handleKeymapEvent(Display* display, XEvent& event) {
        auto& xkb = reinterpret_cast<XkbEvent&>(event);
        const bool newKeyboard = xkb.any.xkb_type == XkbNewKeyboardNotify;
        if (!newKeyboard && xkb.any.xkb_type != XkbMapNotify)
            return;
        // Xorg tells the change of each device; the core keyboard's is the one keys are read by.
        if (coreKeyboard != XkbUseCoreKbd &&
            static_cast<unsigned int>(xkb.any.device) != coreKeyboard)
            return;
        XkbRefreshKeyboardMapping(&xkb.map);
        if (newKeyboard)
            keys.noteLoadedMap(display);
        followKeymap(display);
    }

    void handleEvent(Display* display, XEvent& event) {
        if (xkbEventBase >= 0 && event.type == xkbEventBase) {
            handleKeymapEvent(display, event);
        } else if (event.type == MappingNotify) {
            // XKB tells every change itself, the core protocol's ones included.
            if (xkbEventBase >= 0 || event.xmapping.request == MappingPointer)
                return;
            XRefreshKeyboardMapping(&event.xmapping);
            followKeymap(display);
        } else if (event.type == KeyPress) {
            const auto keycode = static_cast<KeyCode>(event.xkey.keycode);
            // Key presses reach us only through a grab of ours. The first one is the press that
            // made the server hand us the keyboard, which it keeps ours until that key is up;
            // the rest (auto-repeats, other keys) arrive while we hold it and go nowhere else.
            if (heldKeycode == 0) {
                heldKeycode = keycode;
                keyboardHolds.fetch_add(1);
            }
            const unsigned int state = event.xkey.state & X11KeyMapping::relevantModifierMask();
            for (auto& [id, grab] : grabs) {
                if (grab.grabbed && holds(grab.keycodes, keycode) && grab.mask == state) {
                    if (!grab.down) {
                        grab.down = true;
                        grab.downKeycode = keycode;
                        if (auto handlers = grab.handlers.lock())
                            handlers->press();
                        deliver(grab.handlers, Delivery::KeyDown);
                    }
                    break;
                }
            }
        } else if (event.type == KeyRelease) {
            release(static_cast<KeyCode>(event.xkey.keycode));
        }
    }

    // The key whose press gave us the keyboard, while it is down; 0 otherwise.
    KeyCode heldKeycode = 0;
};

namespace {

class X11HotkeyRegistration : public HotkeyRegistration {
public:
    X11HotkeyRegistration(std::weak_ptr<X11HotkeyProvider::Core> core, int id,
                          std::shared_ptr<Handlers> handlers, std::shared_ptr<GrabState> status)
        : core_(std::move(core))
        , id_(id)
        , handlers_(std::move(handlers))
        , status_(std::move(status)) {}

    ~X11HotkeyRegistration() override {
        auto core = core_.lock();
        if (!core || id_ == 0)
            return;
        core->connection.run([&](Display* display) {
            const auto it = core->grabs.find(id_);
            if (it == core->grabs.end())
                return;
            if (it->second.grabbed)
                core->ungrab(display, it->second);
            core->grabs.erase(it);
            // A registration of ours that waited for this combination takes it now.
            core->reconcile(display, false);
            core->report();
            // Done once this returns: another program may take the combination right away.
            core->connection.syncAndTakeErrors();
        });
    }

    void setKeyDownHandler(Handler handler) override { handlers_->keyDown = std::move(handler); }
    void setKeyUpHandler(Handler handler) override { handlers_->keyUp = std::move(handler); }
    void setPressHandler(Handler handler) override { handlers_->setPress(std::move(handler)); }
    void setStateHandler(Handler handler) override { handlers_->stateChanged = std::move(handler); }
    bool isActive() const override { return status_->active.load(); }
    bool isRefused() const override { return status_->refused.load(); }
    bool isKeyMissing() const override { return status_->keyMissing.load(); }

private:
    std::weak_ptr<X11HotkeyProvider::Core> core_;
    int id_;
    std::shared_ptr<Handlers> handlers_;
    std::shared_ptr<GrabState> status_;
};

} // namespace

X11HotkeyProvider::X11HotkeyProvider()
    : core_(std::make_shared<Core>()) {
    if (!core_->connection.isOpen()) {
        Logger::hotkey().error(
            QStringLiteral("Xサーバーに接続できないため、グローバルホットキーは使用できません"));
        return;
    }
    core_->connection.run([&](Display* display) {
        // Held keys then repeat as presses without the releases in between.
        Bool supported = False;
        XkbSetDetectableAutoRepeat(display, True, &supported);
        // A switch of layout (setxkbmap, a desktop's layout switcher) loads a new keyboard map;
        // other changes (xmodmap, keys lent for typing) edit the map in place.
        int opcode = 0, errorBase = 0, major = XkbMajorVersion, minor = XkbMinorVersion;
        if (XkbQueryExtension(display, &opcode, &core_->xkbEventBase, &errorBase, &major, &minor)) {
            constexpr unsigned long notices = XkbNewKeyboardNotifyMask | XkbMapNotifyMask;
            XkbSelectEvents(display, XkbUseCoreKbd, notices, notices);
            if (XkbDescPtr map = XkbGetMap(display, XkbKeySymsMask, XkbUseCoreKbd)) {
                core_->coreKeyboard = map->device_spec;
                XkbFreeKeyboard(map, 0, True);
            }
        } else {
            core_->xkbEventBase = -1;
        }
        core_->keys.noteLoadedMap(display);
    });
    Core* core = core_.get();
    core_->connection.start(
        [core](Display* display, XEvent& event) { core->handleEvent(display, event); });
    core_->synthesisListener = SynthesizedKeys::addListener([core] {
        core->connection.run([core](Display* display) {
            const bool released = core->reconcile(display, false);
            core->report();
            // The keys are sent on another connection: the server must have let go first.
            if (released)
                core->connection.syncAndTakeErrors();
        });
    });
}

X11HotkeyProvider::~X11HotkeyProvider() {
    if (core_->synthesisListener != 0)
        SynthesizedKeys::removeListener(core_->synthesisListener);
}

bool X11HotkeyProvider::isHoldingKeyboard() {
    return keyboardHolds.load() > 0;
}

bool X11HotkeyProvider::isAvailable() const {
    return core_->connection.isOpen();
}

std::unique_ptr<HotkeyRegistration> X11HotkeyProvider::registerHotkey(HotkeyKey key,
                                                                      std::uint64_t modifiers) {
    auto handlers = std::make_shared<Handlers>();
    auto status = std::make_shared<GrabState>();
    if (!core_->connection.isOpen())
        return std::make_unique<X11HotkeyRegistration>(core_, 0, handlers, status);

    const int id = core_->connection.run([&](Display* display) {
        // Reads the notices of a switch of layout made just before, so that the key is looked
        // up in the map that switch loaded (the event thread answers them later).
        core_->connection.syncAndTakeErrors();
        std::vector<KeyCode> keycodes = core_->keys.find(display, key);
        const bool missing = keycodes.empty();
        if (missing) {
            // Kept, so that a later layout that has the key takes it.
            Logger::hotkey().error(
                QStringLiteral(
                    "キー %s が現在のキーボード配列にないため、ホットキーを登録できません"),
                hotkeyKeyDisplayName(key));
            status->refused.store(true);
            status->keyMissing.store(true);
        }
        const int newId = core_->nextId++;
        Grab grab{key, modifiers, std::move(keycodes), X11KeyMapping::modifierMask(modifiers)};
        grab.refused = missing;
        grab.keyMissing = missing;
        grab.handlers = handlers;
        grab.status = status;
        auto& added = core_->grabs.emplace(newId, std::move(grab)).first->second;
        added.waiting = core_->heldByEarlier(newId, added);
        if (added.waiting)
            Logger::hotkey().info(
                QStringLiteral("ホットキー %s (modifiers=%lu) は登録済みのショートカットが使用中の"
                               "ため、その解除を待ちます"),
                hotkeyKeyDisplayName(key), modifiers);
        core_->reconcile(display, false);
        // The caller reads the first state itself.
        added.reportedGrabbed = added.grabbed;
        added.reportedRefused = added.refused;
        added.reportedKeyMissing = added.keyMissing;
        core_->report();
        return newId;
    });
    return std::make_unique<X11HotkeyRegistration>(core_, id, handlers, status);
}

void X11HotkeyProvider::suspend() {
    core_->connection.run([&](Display* display) {
        if (core_->suspendCount++ > 0 || !display)
            return;
        core_->reconcile(display, false);
        core_->report();
        core_->connection.syncAndTakeErrors();
    });
}

void X11HotkeyProvider::resume() {
    core_->connection.run([&](Display* display) {
        if (core_->suspendCount == 0 || --core_->suspendCount > 0 || !display)
            return;
        core_->reconcile(display, true);
        core_->report();
    });
}

bool X11HotkeyProvider::isSuspended() const {
    return core_->connection.run([&](Display*) { return core_->suspendCount > 0; });
}

} // namespace quillory
