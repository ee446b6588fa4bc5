#pragma once

// Recording stand-ins for the platform layers of text delivery: every key operation and every
// pause the manager asks for goes, in order, into one log that tests compare with tables.
#include "common/TypingStop.h"
#include "managers/TextInputManager.h"

#include <QSet>
#include <QStringList>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace quillory::test {

class FakeEventLog {
public:
    void add(const QString& event) {
        std::unique_lock lock(mutex_);
        if (!holdAt_.isEmpty() && event == holdAt_) {
            holdAt_.clear();
            held_ = true;
            changed_.notify_all();
            changed_.wait(lock, [this] { return !held_; });
        }
        events_.append(event);
    }
    QStringList events() const {
        std::lock_guard lock(mutex_);
        return events_;
    }
    // The events without the pauses.
    QStringList keys() const {
        QStringList result;
        for (const QString& e : events())
            if (!e.startsWith(QStringLiteral("pause")))
                result.append(e);
        return result;
    }
    void clear() {
        std::lock_guard lock(mutex_);
        events_.clear();
    }
    // The worker stops just before recording `event`, until release() (the test thread then
    // knows exactly what is queued behind it).
    void holdAt(const QString& event) {
        std::lock_guard lock(mutex_);
        holdAt_ = event;
    }
    bool waitUntilHeld() {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(10), [this] { return held_; });
    }
    void release() {
        std::lock_guard lock(mutex_);
        held_ = false;
        changed_.notify_all();
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    QStringList events_;
    QString holdAt_;
    bool held_ = false;
};

// The platform's clock in microseconds: it moves only when the worker pauses or looks.
using FakeClock = std::atomic<long long>;

class FakeKeySynthesizer : public KeySynthesizer {
public:
    FakeKeySynthesizer(std::shared_ptr<FakeEventLog> log, std::shared_ptr<FakeClock> clock)
        : log_(std::move(log))
        , clock_(std::move(clock)) {}

    std::atomic<bool> trusted{true};
    std::atomic<int> trustRequests{0};
    std::atomic<int> finishes{0};
    std::atomic<int> givenBack{0};
    // How many of the next modifier checks find a modifier held; negative: held for ever.
    std::atomic<int> modifierDownChecks{0};
    // The same for another client holding the keyboard, and for a shortcut of ours held; every
    // look is counted.
    std::atomic<int> keyboardHeldChecks{0};
    std::atomic<int> shortcutHeldChecks{0};
    std::atomic<int> keyboardLooks{0};
    // What each look at the keyboard (its holder, the modifiers) costs on the clock: a round trip
    // to the X server, long on a loaded machine.
    std::atomic<long long> lookCostMicroseconds{0};
    // How many of the next keys a grab takes on their way (nothing reaches the field), and for how
    // many of the next keys the lent keycodes are still busy.
    std::atomic<int> interceptions{0};
    std::atomic<int> busyKeys{0};
    std::atomic<Result> chordResult{Result::Posted};
    std::atomic<Result> backspaceResult{Result::Posted};
    // The window that has the focus; a key meant for another one is not sent.
    std::atomic<Target> focus{1};
    // Called on the worker before each key ("type x", "backspace", "ctrl+v down") is sent; what it
    // returns, if anything, is that key's result instead. A Disturbed or UserTyped key went out
    // (it is logged), any other is not. Set it before the keys flow.
    std::function<std::optional<Result>(const QString& key)> beforeKey;
    // Characters that cannot be typed, and how.
    void failCharacter(const QString& character, Result result) {
        std::lock_guard lock(mutex_);
        failing_.insert(character, result);
    }
    // UTF-16 units of every character typed, in order.
    QList<int> typedUnitCounts() const {
        std::lock_guard lock(mutex_);
        return unitCounts_;
    }

    bool isTrusted() override { return trusted.load(); }
    void requestTrust() override { ++trustRequests; }
    bool isModifierDown() override {
        *clock_ += lookCostMicroseconds.load();
        return takeOne(modifierDownChecks);
    }
    Target focusTarget() override { return focus.load(); }
    KeyboardHolder keyboardHolder() override {
        ++keyboardLooks;
        *clock_ += lookCostMicroseconds.load();
        if (takeOne(shortcutHeldChecks))
            return KeyboardHolder::OurShortcut;
        if (takeOne(keyboardHeldChecks))
            return KeyboardHolder::AnotherClient;
        return KeyboardHolder::Nobody;
    }
    Result pressChord(Chord chord, Target target) override {
        const QString key = chord == Chord::Paste ? QStringLiteral("ctrl+v down")
                                                  : QStringLiteral("ctrl+shift+v down");
        if (const auto refused = refusal(key, target))
            return *refused;
        const Result result = chordResult.load();
        if (result == Result::Posted)
            log_->add(key);
        return result;
    }
    void releaseChord(Chord chord) override {
        log_->add(chord == Chord::Paste ? QStringLiteral("ctrl+v up")
                                        : QStringLiteral("ctrl+shift+v up"));
    }
    Result typeCharacter(const QString& character, Target target) override {
        if (const auto refused = refusal(QStringLiteral("type ") + character, target))
            return *refused;
        {
            std::lock_guard lock(mutex_);
            if (failing_.contains(character))
                return failing_.value(character);
            unitCounts_.append(static_cast<int>(character.size()));
        }
        log_->add(QStringLiteral("type ") + character);
        return Result::Posted;
    }
    void prepareTyping(const QString& text) override { static_cast<void>(text); }
    void finishTyping() override { ++finishes; }
    void giveBackBorrowed() override { ++givenBack; }
    Result pressBackspace(Target target) override {
        if (const auto refused = refusal(QStringLiteral("backspace"), target))
            return *refused;
        const Result result = backspaceResult.load();
        if (result == Result::Posted)
            log_->add(QStringLiteral("backspace"));
        return result;
    }

private:
    // A counter of looks that find something: negative for ever, else counted down.
    static bool takeOne(std::atomic<int>& left) {
        const int value = left.load();
        if (value < 0)
            return true;
        if (value == 0)
            return false;
        left = value - 1;
        return true;
    }
    std::optional<Result> takenOnTheWay() {
        if (takeOne(interceptions)) {
            log_->add(QStringLiteral("intercepted"));
            return Result::Intercepted;
        }
        if (takeOne(busyKeys))
            return Result::Busy;
        return std::nullopt;
    }
    // What keeps `key` from reaching `target` as it is, as the real synthesiser's checks would.
    std::optional<Result> refusal(const QString& key, Target target) {
        if (TypingStop::requested())
            return Result::Stopped;
        if (beforeKey) {
            if (const auto result = beforeKey(key)) {
                // Keys that went out, though they do not count as typed.
                if (*result == Result::Disturbed || *result == Result::UserTyped)
                    log_->add(key);
                return result;
            }
        }
        if (target != anywhere && target != focus.load())
            return Result::FocusMoved;
        return takenOnTheWay();
    }

    std::shared_ptr<FakeEventLog> log_;
    std::shared_ptr<FakeClock> clock_;
    mutable std::mutex mutex_;
    QHash<QString, Result> failing_;
    QList<int> unitCounts_;
};

class FakePasteboard : public Pasteboard {
public:
    QString contents = QStringLiteral("held before");
    bool refuses = false;
    int writes = 0;

    bool setString(const QString& text) override {
        ++writes;
        contents.clear();
        if (refuses)
            return false;
        contents = text;
        return true;
    }
};

class FakeFocusedWindow : public FocusedWindow {
public:
    Info info{QStringLiteral("kate"), QStringLiteral("kate")};
    Info current() override { return info; }
};

// What a text field holding `before` shows after the logged keys reached it (typed characters
// and Backspace at its end; pastes are not followed).
inline QString fieldAfter(const QString& before, const QStringList& keys) {
    QStringList field = TextInputManager::characters(before);
    for (const QString& key : keys) {
        if (key.startsWith(QStringLiteral("type ")))
            field.append(key.mid(5));
        else if (key == QStringLiteral("backspace") && !field.isEmpty())
            field.removeLast();
    }
    return field.join(QString());
}

// The fakes together, with pauses recorded as "pause N" (milliseconds) and summed, and a clock
// that the pauses and the keyboard's looks move.
struct FakeTextInputPlatform {
    std::shared_ptr<FakeEventLog> log = std::make_shared<FakeEventLog>();
    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>(0);
    std::shared_ptr<FakeKeySynthesizer> keys = std::make_shared<FakeKeySynthesizer>(log, clock);
    std::shared_ptr<FakePasteboard> pasteboard = std::make_shared<FakePasteboard>();
    std::shared_ptr<FakeFocusedWindow> focusedWindow = std::make_shared<FakeFocusedWindow>();
    std::shared_ptr<std::atomic<long long>> pausedMicroseconds =
        std::make_shared<std::atomic<long long>>(0);

    TextInputManager::Platform platform() const {
        return TextInputManager::Platform{
            keys, pasteboard, focusedWindow,
            [log = log, total = pausedMicroseconds, clock = clock](std::chrono::microseconds d) {
                *total += d.count();
                *clock += d.count();
                log->add(QStringLiteral("pause %1").arg(d.count() / 1000.0));
            },
            [clock = clock] {
                return std::chrono::steady_clock::time_point(
                    std::chrono::microseconds(clock->load()));
            }};
    }
};

} // namespace quillory::test
