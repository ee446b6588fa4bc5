/*
 * Checks that UserText measures, cuts, trims and case-folds text by user-perceived characters,
 * using emoji sequences, flags, combining marks, CJK and CR LF as the edge cases.
 */
#include "common/UserText.h"

#include <gtest/gtest.h>

using quillory::UserText;

namespace {

// Several code points joined by zero-width joiners, yet one character on screen.
const QString family = QStringLiteral("👨‍👩‍👧‍👦");

struct LengthCase {
    const char* label;
    QString text;
    qsizetype expected;
};

TEST(UserText, LengthCountsUserPerceivedCharacters) {
    const LengthCase cases[] = {
        {"empty", QString(), 0},
        {"ascii", QStringLiteral("abc"), 3},
        {"family emoji is one", family, 1},
        {"flag is one", QStringLiteral("🇯🇵"), 1},
        {"kana with combining voiced mark", QStringLiteral("か\u3099き\u3099"), 2},
        {"letter with combining accent", QStringLiteral("e\u0301"), 1},
        {"CJK", QStringLiteral("日本語"), 3},
        {"CR LF is one", QStringLiteral("a\r\nb"), 3},
    };
    for (const auto& c : cases)
        EXPECT_EQ(UserText::length(c.text), c.expected) << c.label;
}

TEST(UserText, PrefixNeverSplitsACharacter) {
    // Four characters: the family, a, b and e with its accent.
    const QString text = family + QStringLiteral("ab") + QStringLiteral("e\u0301");
    EXPECT_EQ(UserText::prefix(text, 1), family);
    // Three characters stop before the accented e; 4 and anything larger return the whole text.
    EXPECT_EQ(UserText::prefix(text, 3), family + QStringLiteral("ab"));
    EXPECT_EQ(UserText::prefix(text, 4), text);
    EXPECT_EQ(UserText::prefix(text, 40), text);
    EXPECT_EQ(UserText::prefix(text, 0), QString());
}

TEST(UserText, TrimsUnicodeWhiteSpaceAndNewlinesOnlyAtTheEnds) {
    EXPECT_EQ(UserText::trimmed(QStringLiteral("\u3000  単語\n\t")), QStringLiteral("単語"));
    EXPECT_EQ(UserText::trimmed(QStringLiteral("\u00A0a b\u2028\r\n")), QStringLiteral("a b"));
    // Whitespace inside the text, including a newline, is kept.
    EXPECT_EQ(UserText::trimmed(QStringLiteral("a\n b")), QStringLiteral("a\n b"));
    // Ideographic space and U+0085 also count as blank.
    EXPECT_TRUE(UserText::isBlank(QStringLiteral(" \n\u3000\u0085")));
}

TEST(UserText, CaseInsensitiveKeyFoldsCaseAndCanonicalForms) {
    EXPECT_EQ(UserText::caseInsensitiveKey(QStringLiteral("Link")),
              UserText::caseInsensitiveKey(QStringLiteral("LINK")));
    // Precomposed é and E followed by a combining acute give the same key.
    EXPECT_EQ(UserText::caseInsensitiveKey(QStringLiteral("Caf\u00E9")),
              UserText::caseInsensitiveKey(QStringLiteral("CAFE\u0301")));
    // Width and script are not folded.
    EXPECT_NE(UserText::caseInsensitiveKey(QStringLiteral("ABC")),
              UserText::caseInsensitiveKey(QStringLiteral("ＡＢＣ")));
    EXPECT_NE(UserText::caseInsensitiveKey(QStringLiteral("ひらがな")),
              UserText::caseInsensitiveKey(QStringLiteral("ヒラガナ")));
}

} // namespace
