/*
 * Unit tests for the value helpers of HistoryEntry, run without any database: showing an audio
 * duration as minutes and seconds, mapping feedback to and from its lower-case stored strings,
 * writing ids as upper-case UUID text and parsing them strictly, turning stored seconds since 1970
 * into dates, and JSON round trips. Most tests are tables of cases run through one expectation,
 * with each input named in the failure output. entryWithDuration builds a default entry with only
 * the duration set, so durationDisplay is tested on that field alone.
 */
#include "models/HistoryEntry.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace quillory;

namespace {

// Default entry with only audioDuration set.
HistoryEntry entryWithDuration(std::optional<double> duration) {
    HistoryEntry entry;
    entry.audioDuration = duration;
    return entry;
}

} // namespace

// Absent, zero and negative durations show nothing. Positive values drop the fraction: 59.9 gives
// "0:59", 61 gives "1:01", and 3725 gives 62 minutes and 5 seconds, "62:05", since minutes are
// never folded into hours.
TEST(HistoryEntry, DurationDisplay) {
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        std::optional<double> duration;
        std::optional<QString> expected;
    } cases[] = {
        {std::nullopt, std::nullopt},
        {0.0, std::nullopt},
        {-5.0, std::nullopt},
        {0.5, QStringLiteral("0:00")},
        {59.9, QStringLiteral("0:59")},
        {61.0, QStringLiteral("1:01")},
        {3725.0, QStringLiteral("62:05")},
        // Damaged values never reach an integer conversion.
        {inf, std::nullopt},
        {-inf, std::nullopt},
        {std::nan(""), std::nullopt},
        {1e19, std::nullopt},
    };
    // 1e19 is above the largest 64-bit signed integer (about 9.22e18), so it is treated as
    // damaged, like the infinities and NaN.
    for (const auto& c : cases) {
        // Labels each case with its duration, or "absent", in failure output.
        SCOPED_TRACE(c.duration ? std::to_string(*c.duration) : std::string("absent"));
        EXPECT_EQ(entryWithDuration(c.duration).durationDisplay(), c.expected);
    }
}

// Parsing is exact and case-sensitive: only "positive" and "negative" map, while a change of case,
// an empty string or a leading space yields nullopt.
TEST(HistoryEntry, FeedbackRawValues) {
    EXPECT_EQ(HistoryEntry::feedbackFromRawValue(QStringLiteral("positive")),
              HistoryEntry::Feedback::Positive);
    EXPECT_EQ(HistoryEntry::feedbackFromRawValue(QStringLiteral("negative")),
              HistoryEntry::Feedback::Negative);
    for (const char* raw : {"Positive", "NEGATIVE", "", " positive"})
        EXPECT_EQ(HistoryEntry::feedbackFromRawValue(QString::fromUtf8(raw)), std::nullopt) << raw;
    EXPECT_EQ(HistoryEntry::feedbackRawValue(HistoryEntry::Feedback::Positive), u"positive");
    EXPECT_EQ(HistoryEntry::feedbackRawValue(HistoryEntry::Feedback::Negative), u"negative");
}

// The 36 characters are 32 hex digits plus 4 hyphens. Lower-case input is accepted, but braces,
// missing hyphens, a non-hex 'G', one digit too few and an underscore in place of a hyphen are all
// rejected.
TEST(HistoryEntry, IdTextIsUpperCaseAndParsedStrictly) {
    const QUuid id = QUuid::createUuid();
    const QString text = HistoryEntry::uuidText(id);
    EXPECT_EQ(text.size(), 36);
    EXPECT_EQ(text, text.toUpper());
    EXPECT_EQ(HistoryEntry::uuidFromText(text), id);
    EXPECT_EQ(HistoryEntry::uuidFromText(text.toLower()), id);

    for (const char* bad :
         {"", "not-a-uuid", "{6F9619FF-8B86-D011-B42D-00C04FC964FF}",
          "6F9619FF8B86D011B42D00C04FC964FF", "6F9619FF-8B86-D011-B42D-00C04FC964FG",
          "6F9619FF-8B86-D011-B42D-00C04FC964F", "6F9619FF-8B86-D011-B42D_00C04FC964FF"})
        EXPECT_EQ(HistoryEntry::uuidFromText(QString::fromUtf8(bad)), std::nullopt) << bad;
    // The nil UUID text is well formed and parses to a null QUuid, not to nullopt.
    EXPECT_EQ(HistoryEntry::uuidFromText(QStringLiteral("00000000-0000-0000-0000-000000000000")),
              QUuid());
}

// Fractions are kept to the millisecond and times before 1970 are allowed: 1.5 becomes 1500 ms and
// -2.25 becomes -2250 ms. A date with 123 ms survives the round trip, while infinities, NaN, 1e300
// and -5e15 give an invalid date.
TEST(HistoryEntry, DatesFromStoredSeconds) {
    EXPECT_EQ(HistoryEntry::dateFromSecondsSince1970(1.5).toMSecsSinceEpoch(), 1500);
    EXPECT_EQ(HistoryEntry::dateFromSecondsSince1970(-2.25).toMSecsSinceEpoch(), -2250);
    const QDateTime date = QDateTime::fromMSecsSinceEpoch(1768471200123, Qt::UTC);
    EXPECT_EQ(HistoryEntry::dateFromSecondsSince1970(HistoryEntry::secondsSince1970(date)), date);
    for (double bad : {std::numeric_limits<double>::infinity(),
                       -std::numeric_limits<double>::infinity(), std::nan(""), 1e300, -5e15})
        EXPECT_FALSE(HistoryEntry::dateFromSecondsSince1970(bad).isValid()) << bad;
}

TEST(HistoryEntry, JsonRoundTripWritesOnlyPresentFields) {
    HistoryEntry full;
    full.id = QUuid::createUuid();
    full.text = QStringLiteral("こんにちは");
    full.originalText = QStringLiteral("こんにちわ");
    full.audioDuration = 2.5;
    full.audioPath = QStringLiteral("/tmp/a.wav");
    full.appContext = QStringLiteral("Editor");
    full.createdAt = QDateTime::fromMSecsSinceEpoch(1768471200123, Qt::UTC);
    full.feedback = HistoryEntry::Feedback::Negative;

    const QJsonObject json = full.toJson();
    // QJsonObject::keys() comes back sorted, so the list is alphabetical. feedback is written as
    // its raw string.
    EXPECT_EQ(json.keys(), (QStringList{"appContext", "audioDuration", "audioPath", "createdAt",
                                        "feedback", "id", "originalText", "text"}));
    EXPECT_EQ(json.value("feedback").toString(), u"negative");
    EXPECT_EQ(HistoryEntry::fromJson(json), full);

    HistoryEntry minimal;
    minimal.id = full.id;
    minimal.text = QStringLiteral("x");
    minimal.createdAt = full.createdAt;
    // Absent optional fields write no key at all, not a null, and reading them back still gives an
    // equal entry.
    EXPECT_EQ(minimal.toJson().keys(), (QStringList{"createdAt", "id", "text"}));
    EXPECT_EQ(HistoryEntry::fromJson(minimal.toJson()), minimal);
}

// Starting from a minimal valid object, each change removes one key or gives it a wrong value, and
// each must make fromJson fail. Optional fields count too: a feedback of "Positive" or a string
// audioDuration rejects the whole entry.
TEST(HistoryEntry, JsonRejectsMissingOrMistypedFields) {
    const QJsonObject good =
        QJsonDocument::fromJson(R"({"id":"6F9619FF-8B86-D011-B42D-00C04FC964FF",
        "text":"t","createdAt":100.5})")
            .object();
    ASSERT_TRUE(HistoryEntry::fromJson(good));
    const struct {
        const char* key;
        QJsonValue value;
    } changes[] = {
        {"id", QJsonValue()},
        {"id", QStringLiteral("nope")},
        {"text", QJsonValue()},
        {"text", 5},
        {"createdAt", QJsonValue()},
        {"createdAt", QStringLiteral("yesterday")},
        {"feedback", QStringLiteral("Positive")},
        {"audioDuration", QStringLiteral("long")},
        {"originalText", 3},
    };
    for (const auto& change : changes) {
        QJsonObject bad = good;
        // A null QJsonValue in the table means the key is removed instead of replaced.
        if (change.value.isNull())
            bad.remove(QString::fromUtf8(change.key));
        else
            bad.insert(QString::fromUtf8(change.key), change.value);
        EXPECT_FALSE(HistoryEntry::fromJson(bad)) << change.key;
    }
}
