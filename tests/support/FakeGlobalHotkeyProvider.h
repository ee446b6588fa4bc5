#pragma once

#include "platform/GlobalHotkeyProvider.h"

#include <algorithm>
#include <set>
#include <utility>
#include <vector>

namespace quillory::test {

// Global shortcuts without a desktop: registrations are remembered, and the test presses and
// releases combinations by hand. Handlers run synchronously, as on the main thread.
class FakeGlobalHotkeyProvider : public GlobalHotkeyProvider {
public:
    struct Combination {
        HotkeyKey key;
        std::uint64_t modifiers;
        bool operator==(const Combination&) const = default;
        auto operator<=>(const Combination&) const = default;
    };

    class Registration : public HotkeyRegistration {
    public:
        Registration(FakeGlobalHotkeyProvider& provider, Combination combination, bool refused,
                     bool keyMissing, bool taken)
            : provider_(provider)
            , combination_(combination)
            , refused_(refused || keyMissing)
            , keyMissing_(keyMissing)
            , taken_(taken) {}
        ~Registration() override { std::erase(provider_.live_, this); }
        void setKeyDownHandler(Handler handler) override { keyDown_ = std::move(handler); }
        void setKeyUpHandler(Handler handler) override { keyUp_ = std::move(handler); }
        void setPressHandler(Handler handler) override { press_ = std::move(handler); }
        void setStateHandler(Handler handler) override { state_ = std::move(handler); }
        bool isActive() const override { return !refused_ && !taken_ && !provider_.isSuspended(); }
        bool isRefused() const override { return refused_; }
        bool isKeyMissing() const override { return keyMissing_; }
        const Combination& combination() const { return combination_; }

    private:
        friend class FakeGlobalHotkeyProvider;
        FakeGlobalHotkeyProvider& provider_;
        Combination combination_;
        bool refused_;
        bool keyMissing_;
        // Another live registration held the combination when this one was made.
        bool taken_;
        Handler keyDown_;
        Handler keyUp_;
        Handler press_;
        Handler state_;
    };

    std::unique_ptr<HotkeyRegistration> registerHotkey(HotkeyKey key,
                                                       std::uint64_t modifiers) override {
        const Combination combination{key, modifiers};
        history.push_back(combination);
        const bool taken = oneRegistrationPerCombination &&
                           std::any_of(live_.begin(), live_.end(), [&](const Registration* r) {
                               return r->combination() == combination && r->isActive();
                           });
        auto registration = std::make_unique<Registration>(
            *this, combination, refused.contains(combination), missingKeys.contains(key), taken);
        live_.push_back(registration.get());
        return registration;
    }
    void suspend() override { ++suspendCount_; }
    void resume() override {
        if (suspendCount_ > 0)
            --suspendCount_;
    }
    bool isSuspended() const override { return suspendCount_ > 0; }

    // Combinations registered now, oldest first.
    std::vector<Combination> live() const {
        std::vector<Combination> result;
        for (const auto* registration : live_)
            result.push_back(registration->combination());
        return result;
    }

    // Whether a live registration holds `combination` and is active.
    bool isActive(const Combination& combination) const {
        return std::any_of(live_.begin(), live_.end(), [&](const Registration* r) {
            return r->combination() == combination && r->isActive();
        });
    }

    // Changes what "the desktop" answers for the live registrations of `combination` after they
    // were made (a switch of keyboard layout moved the key), and tells their owners.
    void answer(const Combination& combination, bool refusedNow, bool keyMissingNow) {
        for (auto* registration : std::vector<Registration*>(live_)) {
            if (registration->combination() != combination)
                continue;
            registration->refused_ = refusedNow || keyMissingNow;
            registration->keyMissing_ = keyMissingNow;
            if (registration->state_)
                registration->state_();
        }
    }

    // Presses or releases a combination; false when no active registration holds it. A press
    // calls the press handler first, as the thread that notices it would.
    bool press(HotkeyKey key, std::uint64_t modifiers) { return fire(key, modifiers, true); }
    bool release(HotkeyKey key, std::uint64_t modifiers) { return fire(key, modifiers, false); }

    // Every registerHotkey call, in order.
    std::vector<Combination> history;
    // Combinations "another client" holds: registering them gives a refused registration.
    std::set<Combination> refused;
    // Keys "the keyboard layout" lacks: registering them gives a refused registration too.
    std::set<HotkeyKey> missingKeys;
    // Registering a combination that a live registration holds gives one that never becomes
    // active, as a facility without hand-over would.
    bool oneRegistrationPerCombination = false;

private:
    bool fire(HotkeyKey key, std::uint64_t modifiers, bool down) {
        for (auto* registration : live_) {
            if (registration->combination() == Combination{key, modifiers} &&
                registration->isActive()) {
                if (down && registration->press_)
                    registration->press_();
                const auto handler = down ? registration->keyDown_ : registration->keyUp_;
                if (handler)
                    handler();
                return true;
            }
        }
        return false;
    }

    std::vector<Registration*> live_;
    int suspendCount_ = 0;
};

} // namespace quillory::test
