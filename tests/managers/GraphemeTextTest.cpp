// Text in user-perceived characters: what streaming input counts and compares before it deletes
// or types anything.
#include "managers/GraphemeText.h"

#include <gtest/gtest.h>

using namespace quillory;

namespace {

TEST(GraphemeText, CountsAndComparesUserPerceivedCharacters) {
    struct Case {
        const char* a;
        const char* b;
        qsizetype charactersOfA;
        qsizetype commonPrefix;
    };
    const Case cases[] = {
        {"", "", 0, 0},
        {"abc", "abd", 3, 2},
        {"abc", "abc", 3, 3},
        {"日本語です", "日本人", 5, 2},
        // A base letter with a combining accent is one character, equal to the precomposed one.
        {"e\u0301x", "\u00e9y", 2, 1},
        // An emoji with a skin-tone modifier, and a ZWJ family, are one character each.
        {"\U0001F44D\U0001F3FD!", "\U0001F44D\U0001F3FD?", 2, 1},
        {"\U0001F468\u200D\U0001F469\u200D\U0001F467", "\U0001F468", 1, 0},
        {"a\r\nb", "a\r\nc", 3, 2},
    };
    for (const Case& c : cases) {
        const QString a = QString::fromUtf8(c.a), b = QString::fromUtf8(c.b);
        EXPECT_EQ(GraphemeText::characters(a).size(), c.charactersOfA) << c.a;
        EXPECT_EQ(GraphemeText::commonPrefixLength(a, b), c.commonPrefix) << c.a;
        EXPECT_EQ(GraphemeText::commonPrefixLength(b, a), c.commonPrefix) << c.a;
    }
}

} // namespace
