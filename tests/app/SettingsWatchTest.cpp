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

TEST(ShortcutTripleWatch, RunsOnceOnTheFirstRecordThenOnlyOnChanges) {
    ShortcutTripleWatch watch;
    std::vector<ShortcutTriple> passed;
    const auto deliver = [&](ShortcutTriple t) {
        watch.deliver(t, [&](const ShortcutTriple& c) { passed.push_back(c); });
    };
    const ShortcutTriple start{49, 0x80000, 1};
    deliver(start); // at subscription
    EXPECT_TRUE(passed.empty());
    deliver(start); // the first record after start-up, whatever it changed
    ASSERT_EQ(passed.size(), 1u);
    EXPECT_EQ(passed[0], start);
    deliver(start); // unchanged
    EXPECT_EQ(passed.size(), 1u);

    // Only the tap count changes: one combination passes.
    deliver({49, 0x80000, 2});
    ASSERT_EQ(passed.size(), 2u);
    EXPECT_EQ(passed[1], (ShortcutTriple{49, 0x80000, 2}));

    // Key and modifiers change together: the half-changed combination passes first.
    deliver({9, 0x40000, 2});
    ASSERT_EQ(passed.size(), 4u);
    EXPECT_EQ(passed[2], (ShortcutTriple{9, 0x80000, 2}));
    EXPECT_EQ(passed[3], (ShortcutTriple{9, 0x40000, 2}));
}

} // namespace
} // namespace quillory::test
