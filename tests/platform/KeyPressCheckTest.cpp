// Whether a key met the keyboard as it was looked at: the state, map and focus changes X reports
// between the look and the last press, told apart by their serials from those before the look and
// after the press, and from the states our own Shift or Control make; and the user's own keys.
#include "platform/KeyPressCheck.h"

#include <gtest/gtest.h>

#include <vector>

using quillory::KeyPressCheck;
using quillory::XkbKeymap;
using State = XkbKeymap::State;

namespace {

constexpr unsigned shift = XkbKeymap::shiftMask;
constexpr unsigned control = 1U << 2;
constexpr unsigned lock = XkbKeymap::lockMask;

// The look read the focus from request 96 on and the state at 100; our Shift is 102, the last
// press 104.
constexpr unsigned long focusLook = 96;
constexpr unsigned long look = 100;
constexpr unsigned long lastPress = 104;
const State seen{lock, 0};
const State ours{lock | shift, 0};

struct Change {
    unsigned long serial;
    State state;
};

TEST(KeyPressCheck, ToldWhenTheKeyboardChangedBetweenTheLookAndTheKey) {
    struct Case {
        const char* name;
        std::vector<Change> changes;
        bool differed;
    };
    const std::vector<Case> cases = {
        {"nothing changed", {}, false},
        {"only our own Shift, down and up", {{102, ours}, {103, seen}}, false},
        {"Control pressed after the look", {{100, {lock | control, 0}}}, true},
        {"Control pressed while our Shift was down",
         {{102, ours}, {102, {lock | shift | control, 0}}},
         true},
        {"Control pressed and let go within the span: which key met it is unknown",
         {{101, {lock | control, 0}}, {101, seen}},
         true},
        {"the layout switched", {{103, {lock, 1}}}, true},
        {"Caps Lock let go of", {{101, {0, 0}}}, true},
        {"a change before the state was read was in its answer",
         {{99, {lock | control, 0}}},
         false},
        {"a change after the last press came too late to matter",
         {{104, {lock | control, 0}}, {105, {lock, 1}}},
         false},
    };
    for (const Case& c : cases) {
        KeyPressCheck check(look, focusLook, lastPress, {seen, ours});
        for (const Change& change : c.changes)
            check.stateChanged(change.serial, change.state);
        EXPECT_EQ(check.stateDiffered(), c.differed) << c.name;
        EXPECT_FALSE(check.focusMoved()) << c.name;
    }
}

TEST(KeyPressCheck, ToldWhenTheFocusLeftBetweenTheLookAndTheKey) {
    const std::vector<std::pair<unsigned long, bool>> cases = {
        {95, false}, {96, true}, {100, true}, {103, true}, {104, false}};
    for (const auto& [serial, moved] : cases) {
        KeyPressCheck check(look, focusLook, lastPress, {seen});
        check.focusLeft(serial);
        EXPECT_EQ(check.focusMoved(), moved) << "serial " << serial;
        EXPECT_FALSE(check.stateDiffered());
    }
}

// The map is read before the state: a change of it counts from its own read on, whoever made it
// (a new layout loaded, a key remapped by another client).
TEST(KeyPressCheck, ToldWhenTheMapChangedAfterItWasRead) {
    constexpr unsigned long mapRead = 98;
    const std::vector<std::pair<unsigned long, bool>> cases = {
        {97, false}, {98, true}, {99, true}, {103, true}, {104, false}};
    for (const auto& [serial, differed] : cases) {
        KeyPressCheck check(look, focusLook, lastPress, {seen}, mapRead);
        check.mapChanged(serial);
        EXPECT_EQ(check.stateDiffered(), differed) << "serial " << serial;
    }
    KeyPressCheck fromTheLook(look, focusLook, lastPress, {seen});
    fromTheLook.mapChanged(99);
    EXPECT_FALSE(fromTheLook.stateDiffered()) << "without a read of its own, the look's serial";
}

// A key of the user's that reached the window before our last press is among our characters;
// one after it is the next key's business.
TEST(KeyPressCheck, ToldWhenTheUserTypedBeforeTheKey) {
    const std::vector<std::pair<unsigned long, bool>> cases = {
        {40, true}, {101, true}, {103, true}, {104, false}, {110, false}};
    for (const auto& [serial, typed] : cases) {
        KeyPressCheck check(look, focusLook, lastPress, {seen});
        check.userKeyPressed(serial);
        EXPECT_EQ(check.userTyped(), typed) << "serial " << serial;
        EXPECT_FALSE(check.stateDiffered());
    }
}

} // namespace
