#include "platform/X11HotkeyProvider.h"

#include "common/Logger.h"
#include "common/MainThread.h"
#include "platform/SynthesizedKeys.h"
#include "platform/X11EventConnection.h"
#include "platform/X11KeyMapping.h"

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
    // Every keycode of the key (see keycodesOf); grabbed together, as one combination.
    std::vector<KeyCode> keycodes;
    unsigned int mask;
    unsigned int numLockMask = 0;
    bool grabbed = false;
    // The server refused it at the last attempt (another client holds it).
    bool refused = false;
    bool down = false;
    // Made while another registration of ours held the combination, and not taken yet.
    bool waiting = false;
    // The state the owner was last told of.
    bool reportedGrabbed = false;
    bool reportedRefused = false;
    std::weak_ptr<Handlers> handlers;
    std::shared_ptr<GrabState> status;
};

enum class Delivery { KeyDown, KeyUp, State };

// How many of our connections hold the keyboard through a shortcut's press (see isHoldingKeyboard).
std::atomic<int> keyboardHolds{0};

bool holds(const std::vector<KeyCode>& keycodes, unsigned int keycode) {
    return std::find(keycodes.begin(), keycodes.end(), keycode) != keycodes.end();
}

// The keycodes a shortcut of `key` is grabbed on: every keycode that a capture reads as that key,
// that is whose first symbol of the first group names it (X11KeyMapping::key, which also knows
// the keypad's NumLock-off symbols). A symbol can be on several keycodes, and the keycode
// XKeysymToKeycode() names for the key's symbol need not be the key the user pressed: in the stock
// keymap KP_Decimal comes first on keycode 129, while the keypad's "." key is keycode 91
// (KP_Delete, KP_Decimal). A key found on no keycode that way, whose symbol a layout has only on a
// shifted level, takes the keycode the server names for it.
std::vector<KeyCode> keycodesOf(Display* display, HotkeyKey key) {
    int minKeycode = 0;
    int maxKeycode = 0;
    XDisplayKeycodes(display, &minKeycode, &maxKeycode);
    std::vector<KeyCode> keycodes;
    for (int keycode = minKeycode; keycode <= maxKeycode; ++keycode) {
        const KeySym first = XkbKeycodeToKeysym(display, static_cast<KeyCode>(keycode), 0, 0);
        if (first != NoSymbol && X11KeyMapping::key(first) == key)
            keycodes.push_back(static_cast<KeyCode>(keycode));
    }
    if (keycodes.empty()) {
        const KeyCode keycode = XKeysymToKeycode(display, X11KeyMapping::keysym(key));
        if (keycode != 0)
            keycodes.push_back(keycode);
    }
    return keycodes;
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
        return suspendCount == 0 &&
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
            if (grab.grabbed == grab.reportedGrabbed && grab.refused == grab.reportedRefused)
                continue;
            grab.reportedGrabbed = grab.grabbed;
            grab.reportedRefused = grab.refused;
            deliver(grab.handlers, Delivery::State);
        }
    }

    void release(KeyCode keycode) {
        if (keycode == heldKeycode) {
            heldKeycode = 0;
            keyboardHolds.fetch_sub(1);
        }
        for (auto& [id, grab] : grabs) {
            if (grab.down && holds(grab.keycodes, keycode)) {
                grab.down = false;
                deliver(grab.handlers, Delivery::KeyUp);
            }
        }
    }

    void handleEvent(XEvent& event) {
        if (event.type == KeyPress) {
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
    });
    Core* core = core_.get();
    core_->connection.start([core](Display*, XEvent& event) { core->handleEvent(event); });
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
        std::vector<KeyCode> keycodes = keycodesOf(display, key);
        if (keycodes.empty()) {
            Logger::hotkey().error(
                QStringLiteral(
                    "キー %s が現在のキーボード配列にないため、ホットキーを登録できません"),
                hotkeyKeyDisplayName(key));
            status->refused.store(true);
            status->keyMissing.store(true);
            return 0;
        }
        const int newId = core_->nextId++;
        Grab grab{key, modifiers, std::move(keycodes), X11KeyMapping::modifierMask(modifiers)};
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
