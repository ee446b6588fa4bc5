/*
 * Checks LogFormatter::format against a table of printf-style format strings. Each case is
 * rendered twice: once redacted, as persistent sinks get it, and once in full, as the test capture
 * gets it. The cases cover integer, float, bool and string placeholders, width and padding, and
 * literal or stray percent signs. They also cover missing or surplus arguments, and arguments
 * marked private either by wrapping them in Private or by a %{private} placeholder.
 */
#include "common/LogFormatter.h"

#include <gtest/gtest.h>

#include <vector>

namespace quillory {
namespace {

// Builds the argument list from any mix of values by constructing one LogArgument from each, in
// order; args() with no values gives an empty list.
template <typename... A> std::vector<LogArgument> args(A&&... values) {
    std::vector<LogArgument> list;
    list.reserve(sizeof...(A));
    (list.emplace_back(std::forward<A>(values)), ...);
    return list;
}

struct FormatCase {
    const char* format;
    std::vector<LogArgument> arguments;
    const char* redacted;   // what persistent sinks write
    const char* unredacted; // what the test capture sees
};

TEST(LogFormatter, RendersPlaceholdersAndRedactsPrivateArguments) {
    // 1.25 and 2.5 are exact binary halves that the expected text rounds to the even digit (1.2
    // and 2), while -0.05 is stored slightly beyond -0.05 and so becomes -0.1; %03d of -5 counts
    // the sign in the width, giving -05.
    const FormatCase cases[] = {
        {"状態遷移: %s → idle", args(QStringLiteral("recording")), "状態遷移: recording → idle",
         "状態遷移: recording → idle"},
        {"%d件 %ld %lld %u %lu %hu", args(3, -4L, 5LL, 6u, 7UL, static_cast<unsigned short>(8)),
         "3件 -4 5 6 7 8", "3件 -4 5 6 7 8"},
        {"%.1f秒 %.2f %f %.0f %.1f", args(1.25, 0.5f, 2.0, 2.5, -0.05),
         "1.2秒 0.50 2.000000 2 -0.1", "1.2秒 0.50 2.000000 2 -0.1"},
        {"%02d:%02d %5s|%-3d|", args(7, 30, "ab", 4), "07:30    ab|4  |", "07:30    ab|4  |"},
        {"%03d", args(-5), "-05", "-05"},
        {"有効: %{bool}d / %{bool}d", args(true, 0), "有効: true / false", "有効: true / false"},
        {"%@ と %s", args("a", true), "a と true", "a と true"},
        {"100%% 完了", args(), "100% 完了", "100% 完了"},
        {"%{public}s", args("公開"), "公開", "公開"},
        {"テキスト: %s", args(Private(QStringLiteral("秘密の口述"))), "テキスト: <private>",
         "テキスト: 秘密の口述"},
        {"%{private}s", args("marked at the format"), "<private>", "marked at the format"},
        {"%ld文字: %s", args(12, Private("こんにちは")), "12文字: <private>", "12文字: こんにちは"},
        {"%d: %{bool}d", args(Private(42), Private(true)), "<private>: <private>", "42: true"},
        {"%s と %s", args("one"), "one と (null)", "one と (null)"},
        {"%s", args("one", "surplus"), "one", "one"},
        {"%x %X", args(255, 255), "ff FF", "ff FF"},
        {"末尾の %", args(), "末尾の %", "末尾の %"},
        {"%{bool", args(true), "%{bool", "%{bool"},
        {"%s", args(std::string("utf-8 ü")), "utf-8 ü", "utf-8 ü"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.format);
        // true asks for the redacted rendering and false for the full one, so every case is
        // checked both ways.
        EXPECT_EQ(LogFormatter::format(QString::fromUtf8(c.format), c.arguments, true),
                  QString::fromUtf8(c.redacted));
        EXPECT_EQ(LogFormatter::format(QString::fromUtf8(c.format), c.arguments, false),
                  QString::fromUtf8(c.unredacted));
    }
}

} // namespace
} // namespace quillory
