#include "app/FieldWatch.h"
#include "app/ShortcutTripleWatch.h"

#include <gtest/gtest.h>

#include <vector>

namespace quillory::test {
namespace {

TEST(FieldWatch, SkipsTheFirstValueAndRepeats) {
    FieldWatch<int> skipping;
    FieldWatch<int> keeping(false);
    const std::vector<int> values{1, 1, 2, 2, 1};
    std::vector<bool> skipped;
    std::vector<bool> kept;
    for (int v : values) {
        skipped.push_back(skipping.changed(v));
        kept.push_back(keeping.changed(v));
    }
    EXPECT_EQ(skipped, (std::vector<bool>{false, false, true, false, true}));
    EXPECT_EQ(kept, (std::vector<bool>{true, false, true, false, true}));
}

// A shortcut passes whole, once its writes are done, and only when it changed.
TEST(ShortcutTripleWatch, PassesWholeTriplesThatChanged) {
    ShortcutTripleWatch watch;
    const ShortcutTriple start{49, 0x80000, 1};
    EXPECT_FALSE(watch.noteChanged(start)); // at subscription
    EXPECT_FALSE(watch.noteChanged(start)); // the first record after start-up, unchanged
    EXPECT_EQ(watch.take(start), std::nullopt);

    // Key, modifiers and tap count written one after the other: noted at the first write, taken
    // whole when the turn's writes are done.
    EXPECT_TRUE(watch.noteChanged({9, 0x80000, 1}));
    EXPECT_TRUE(watch.noteChanged({9, 0x40000, 1}));
    EXPECT_TRUE(watch.noteChanged({9, 0x40000, 2}));
    EXPECT_EQ(watch.take({9, 0x40000, 2}), (ShortcutTriple{9, 0x40000, 2}));
    EXPECT_EQ(watch.take({9, 0x40000, 2}), std::nullopt);

    // Changed and changed back within one turn: nothing passes.
    EXPECT_TRUE(watch.noteChanged({0, 0, 1}));
    EXPECT_FALSE(watch.noteChanged({9, 0x40000, 2}));
    EXPECT_EQ(watch.take({9, 0x40000, 2}), std::nullopt);
}

} // namespace
} // namespace quillory::test
