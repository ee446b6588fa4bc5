/*
 * Checks the language catalogue of SupportedLanguage: the three lists it hands out, with fixed
 * sizes, order and sample entries; exact-code lookup through find() and through get() with a
 * caller's fallback; the system recogniser locale of each entry; the JSON form; and equality and
 * hashing. The tests pin concrete entries, so any change to the tables fails under a named case.
 */
#include "models/SupportedLanguage.h"

#include <QSet>

#include <gtest/gtest.h>

#include <algorithm>

namespace quillory {
namespace {

TEST(SupportedLanguage, ListsHaveTheirSizesAndOrder) {
    const auto& primary = SupportedLanguage::primaryLanguages();
    // An assertion rather than an expectation, so that primary[3] and primary[1] below are never
    // read past the end.
    ASSERT_EQ(primary.size(), 5u);
    QStringList primaryCodes;
    for (const auto& l : primary)
        primaryCodes << l.code;
    EXPECT_EQ(primaryCodes, (QStringList{"auto", "ja", "en", "zh", "ko"}));
    EXPECT_EQ(primary[3], (SupportedLanguage{"zh", "Mandarin", "普通话"}));

    const auto& all = SupportedLanguage::allLanguages();
    ASSERT_EQ(all.size(), 49u);
    EXPECT_EQ(all.front(), (SupportedLanguage{"ar", "Arabic", "العربية"}));
    EXPECT_EQ(all.back(), (SupportedLanguage{"cy", "Welsh", "Cymraeg"}));
    // The full list is ordered by English label, not by code, which is why Arabic opens it and
    // Welsh closes it.
    EXPECT_TRUE(std::is_sorted(all.begin(), all.end(),
                               [](const auto& a, const auto& b) { return a.label < b.label; }));
    QSet<QString> codes;
    for (const auto& l : all)
        codes.insert(l.code);
    // As many distinct codes as entries means no code appears twice.
    EXPECT_EQ(codes.size(), 49);
    EXPECT_FALSE(codes.contains("auto"));

    const auto& withAuto = SupportedLanguage::allLanguagesWithAuto();
    ASSERT_EQ(withAuto.size(), 50u);
    EXPECT_EQ(withAuto[0], (SupportedLanguage{"auto", "Auto-Detect", "自動検出"}));
    EXPECT_EQ(withAuto[1].code, "ar");
    // The list with auto is the auto entry followed by the full list, in the same order.
    EXPECT_TRUE(std::equal(all.begin(), all.end(), withAuto.begin() + 1));

    EXPECT_EQ(SupportedLanguage::japanese(), (SupportedLanguage{"ja", "Japanese", "日本語"}));
    EXPECT_EQ(SupportedLanguage::japanese(), primary[1]);
}

TEST(SupportedLanguage, PrimaryEntriesEqualTheirEntriesInTheFullList) {
    // Starts at 1 to skip the auto entry, since find("auto") gives nothing (see the Lookups
    // cases).
    for (std::size_t i = 1; i < SupportedLanguage::primaryLanguages().size(); ++i) {
        const auto& primary = SupportedLanguage::primaryLanguages()[i];
        EXPECT_EQ(SupportedLanguage::find(primary.code), primary) << primary.code.toStdString();
    }
}

TEST(SupportedLanguage, Lookups) {
    const SupportedLanguage fallback = SupportedLanguage::japanese();
    const SupportedLanguage odd{"xx", "Fallback", "Fallback"};
    struct Case {
        QString code;
        std::optional<QString> found; // find()
        QString got;                  // get() with the odd fallback
    };
    // Codes match exactly: a change of case, a leading space or a region suffix all miss. "auto"
    // is not found by find(), yet get() returns the auto entry instead of the fallback.
    const Case cases[] = {
        {"auto", std::nullopt, "auto"}, {"ja", "ja", "ja"},          {"JA", std::nullopt, "xx"},
        {"", std::nullopt, "xx"},       {"yue", "yue", "yue"},       {"no", "no", "no"},
        {"en-US", std::nullopt, "xx"},  {" en", std::nullopt, "xx"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code.toStdString());
        const auto found = SupportedLanguage::find(c.code);
        EXPECT_EQ(found ? std::optional(found->code) : std::nullopt, c.found);
        EXPECT_EQ(SupportedLanguage::get(c.code, odd).code, c.got);
    }
    EXPECT_EQ(SupportedLanguage::get("auto", fallback), SupportedLanguage::autoDetect());
    EXPECT_EQ(SupportedLanguage::get("JA", fallback), fallback);
    // The fallback comes back unchanged, not looked up again.
    EXPECT_EQ(SupportedLanguage::get("zz", odd), odd);
    EXPECT_EQ(SupportedLanguage::get("yue", fallback),
              (SupportedLanguage{"yue", "Cantonese", "粵語"}));
}

TEST(SupportedLanguage, SystemRecogniserLocales) {
    // Auto shares Japanese's locale; yue maps to zh-HK and no to nb-NO, and a language without a
    // recogniser locale gives nothing.
    const std::pair<QString, std::optional<QString>> cases[] = {
        {"auto", "ja-JP"}, {"ja", "ja-JP"},      {"yue", "zh-HK"},     {"zh", "zh-CN"},
        {"no", "nb-NO"},   {"en", "en-US"},      {"pt", "pt-BR"},      {"ar", "ar-SA"},
        {"de", "de-DE"},   {"cy", std::nullopt}, {"fa", std::nullopt}, {"be", std::nullopt},
    };
    for (const auto& [code, locale] : cases) {
        SCOPED_TRACE(code.toStdString());
        EXPECT_EQ(
            SupportedLanguage::get(code, SupportedLanguage::japanese()).systemRecognizerLocale(),
            locale);
    }

    QStringList withoutLocale;
    int withLocale = 0;
    for (const auto& l : SupportedLanguage::allLanguagesWithAuto()) {
        if (l.systemRecognizerLocale())
            ++withLocale;
        else
            withoutLocale << l.code;
    }
    // 33 with a locale plus the 17 without make 50, the whole list with auto.
    EXPECT_EQ(withLocale, 33);
    // The order is the list's, by English label, so Irish ("ga") comes after Galician ("gl").
    EXPECT_EQ(withoutLocale, (QStringList{"be", "bn", "bg", "et", "gl", "ga", "lv", "lt", "mt",
                                          "mr", "mn", "fa", "sl", "sw", "ta", "ur", "cy"}));
}

TEST(SupportedLanguage, JsonRoundTripNeedsAllThreeKeys) {
    const SupportedLanguage korean{"ko", "Korean", "한국어"};
    const QJsonObject json = korean.toJson();
    EXPECT_EQ(json.value("labelNative").toString(), "한국어");
    EXPECT_EQ(SupportedLanguage::fromJson(json), korean);

    // Each key is required and must hold a string; a number in its place fails as a missing key
    // does.
    for (const char* key : {"code", "label", "labelNative"}) {
        QJsonObject missing = json;
        missing.remove(key);
        EXPECT_EQ(SupportedLanguage::fromJson(missing), std::nullopt) << key;
        QJsonObject wrongType = json;
        wrongType.insert(key, 3);
        EXPECT_EQ(SupportedLanguage::fromJson(wrongType), std::nullopt) << key;
    }
}

TEST(SupportedLanguage, EqualityAndHashUseAllFields) {
    const SupportedLanguage a{"en", "English", "English"};
    // Differs from a only in the native label.
    const SupportedLanguage b{"en", "English", "Anglais"};
    EXPECT_NE(a, b);
    // The repeated a collapses into one element while b stays apart, so hashing and equality both
    // take the native label into account.
    QSet<SupportedLanguage> set{a, a, b};
    EXPECT_EQ(set.size(), 2);
}

} // namespace
} // namespace quillory
