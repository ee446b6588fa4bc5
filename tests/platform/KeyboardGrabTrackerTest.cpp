// Whether a grab holds the keyboard, read from the focus events of the focused window and the
// root window, as X sends them (the sequences were recorded on Xvfb).
#include "platform/KeyboardGrabTracker.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

using quillory::KeyboardGrabTracker;
using Mode = KeyboardGrabTracker::Mode;

namespace {

constexpr unsigned long root = 1;
constexpr unsigned long field = 10;
constexpr unsigned long other = 20;

struct Step {
    bool focusIn;
    unsigned long window;
    Mode mode;
    // What the tracker then says, and whether it asks for the focus to be looked up.
    std::optional<bool> held;
    bool moved = false;
};

TEST(KeyboardGrabTracker, FollowsGrabsFromTheFocusEvents) {
    struct Case {
        const char* name;
        std::vector<Step> steps;
    };
    const std::vector<Case> cases = {
        {"a grab on the root, and its end",
         {{false, field, Mode::Grab, true},
          {true, root, Mode::Grab, true},
          {false, root, Mode::Ungrab, false},
          {true, field, Mode::Ungrab, false}}},
        {"a menu's grab elsewhere is told only to the focused window",
         {{false, field, Mode::Grab, true}, {true, field, Mode::Ungrab, false}}},
        {"a grab on the focused window itself: out and in, twice",
         {{false, field, Mode::Grab, true},
          {true, field, Mode::Grab, true},
          {false, field, Mode::Ungrab, false},
          {true, field, Mode::Ungrab, false}}},
        {"the end of a root grab is seen on the root alone",
         {{false, field, Mode::Grab, true}, {false, root, Mode::Ungrab, false}}},
        {"a focus change during a grab",
         {{false, field, Mode::Grab, true}, {false, field, Mode::WhileGrabbed, true, true}}},
        {"a focus change outside any grab",
         {{false, field, Mode::Normal, false, true}, {true, root, Mode::Normal, false, true}}},
        {"events of a window no longer watched change nothing",
         {{false, other, Mode::Grab, false}, {false, other, Mode::Normal, false}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KeyboardGrabTracker tracker(root);
        tracker.follow(field, false);
        tracker.settle(false);
        for (const Step& step : c.steps) {
            const bool moved = tracker.apply({step.focusIn, step.window, step.mode, 0});
            EXPECT_EQ(tracker.held(), step.held);
            EXPECT_EQ(moved, step.moved);
        }
    }
}

// The events cannot tell what happened before they were watched, nor what a window the focus
// moved to during a grab was told; the owner then asks the server once.
TEST(KeyboardGrabTracker, TellsWhenOnlyTheServerKnows) {
    KeyboardGrabTracker tracker(root);
    EXPECT_FALSE(tracker.held().has_value()) << "nothing seen yet";
    tracker.follow(field, false);
    EXPECT_FALSE(tracker.held().has_value());
    tracker.settle(false);

    // Followed in time outside a grab: still free.
    tracker.follow(other, true);
    EXPECT_EQ(tracker.held(), false);
    EXPECT_EQ(tracker.watchedWindow(), other);

    // Moved on during a grab: its end may have gone to the new window before we listened.
    tracker.apply({false, other, Mode::Grab, 0});
    tracker.follow(field, true);
    EXPECT_FALSE(tracker.held().has_value());
    // The root still tells the end of a root grab.
    tracker.apply({false, root, Mode::Ungrab, 0});
    EXPECT_EQ(tracker.held(), false);

    // A change noticed late (the focused window went away): unknown, whatever came before.
    tracker.follow(other, false);
    EXPECT_FALSE(tracker.held().has_value());
    // The server found it held, and the grab's own focus-out came meanwhile: the answer stands for
    // that question only, so the next one asks the server again.
    tracker.apply({false, other, Mode::Grab, 0});
    EXPECT_EQ(tracker.held(), true);
    tracker.forget();
    EXPECT_FALSE(tracker.held().has_value());
    // With the focus on nothing, the root window's events still count.
    tracker.follow(0, true);
    tracker.apply({true, root, Mode::Grab, 0});
    EXPECT_EQ(tracker.held(), true);
    tracker.apply({false, 0, Mode::Ungrab, 0});
    EXPECT_EQ(tracker.held(), true) << "no window 0 to hear of";
}

} // namespace
