/*
 * These are a screen environment and a tracked window that a test drives by hand: public fields
 * and the constructor set what the interface reports, and setScreens or moveTo calls every
 * registered observer at once, synchronously. Observers live in a shared map keyed by an
 * increasing id. Each Subscription holds only a weak pointer to that map, so ending it after the
 * fake is destroyed does nothing. observerCount lets a test check that a subscriber let go.
 */
#pragma once

#include "common/ScreenEnvironment.h"
#include "common/TrackedWindow.h"

#include <map>
#include <memory>

namespace quillory::test {

// Screens and a pointer under the test's control.
class FakeScreenEnvironment : public ScreenEnvironment {
public:
    QList<ScreenDescription> screenList;
    std::optional<ScreenDescription> main;
    QPointF cursor;

    QList<ScreenDescription> screens() const override { return screenList; }
    std::optional<ScreenDescription> mainScreen() const override { return main; }
    QPointF cursorPosition() const override { return cursor; }
    // Ids only grow, so registering the same callback twice keeps two entries, and each
    // Subscription erases only its own id.
    Subscription observeScreenChanges(std::function<void()> changed) override {
        const int id = nextId_++;
        (*observers_)[id] = std::move(changed);
        std::weak_ptr<std::map<int, std::function<void()>>> weak = observers_;
        // If the fake is already destroyed, lock() yields null and the release is a no-op.
        return Subscription([weak, id] {
            if (auto observers = weak.lock())
                observers->erase(id);
        });
    }
    // Plugs or unplugs screens and tells the observers.
    void setScreens(QList<ScreenDescription> screens) {
        screenList = std::move(screens);
        // The loop walks a copy, so an observer that subscribes or unsubscribes during the call
        // cannot disturb the iteration. One removed mid-loop still gets this call, and one added
        // mid-loop does not.
        const auto observers = *observers_;
        for (const auto& [id, observer] : observers)
            observer();
    }
    std::size_t observerCount() const { return observers_->size(); }

private:
    int nextId_ = 0;
    std::shared_ptr<std::map<int, std::function<void()>>> observers_ =
        std::make_shared<std::map<int, std::function<void()>>>();
};

// A window that moves when the test says so.
class FakeTrackedWindow : public TrackedWindow {
public:
    explicit FakeTrackedWindow(QRectF frame = {})
        : frame_(frame) {}

    QRectF frame() const override { return frame_; }
    Subscription observeMoves(std::function<void()> moved) override {
        const int id = nextId_++;
        (*observers_)[id] = std::move(moved);
        std::weak_ptr<std::map<int, std::function<void()>>> weak = observers_;
        return Subscription([weak, id] {
            if (auto observers = weak.lock())
                observers->erase(id);
        });
    }
    void moveTo(QRectF frame) {
        frame_ = frame;
        // This walks a copy for the same reason as setScreens.
        const auto observers = *observers_;
        for (const auto& [id, observer] : observers)
            observer();
    }
    std::size_t observerCount() const { return observers_->size(); }

private:
    QRectF frame_;
    int nextId_ = 0;
    std::shared_ptr<std::map<int, std::function<void()>>> observers_ =
        std::make_shared<std::map<int, std::function<void()>>>();
};

inline ScreenDescription makeScreen(std::uintptr_t id, const QString& name, QRectF frame,
                                    QRectF visible) {
    // The fields are filled in declaration order: id, name, full frame, then visible frame.
    return {id, name, frame, visible};
}

} // namespace quillory::test
