/*
 * Builds each language list once, as a function-local static, and looks codes up in them.
 * primaryLanguages() copies autoDetect() into its first slot and japanese() returns its second, so
 * reordering that list changes what japanese() gives. allLanguagesWithAuto() is autoDetect() put
 * in front of allLanguages(). find() searches allLanguages() only, so get() handles "auto" itself
 * before calling it. systemRecognizerLocale() maps a code through its own table, and toJson() and
 * fromJson() carry the three strings under the keys code, label and labelNative.
 */
#include "models/SupportedLanguage.h"

#include <QHash>

namespace quillory {

namespace {

// Decodes the three literals as UTF-8, which the native names outside ASCII need.
SupportedLanguage entry(const char* code, const char* label, const char* labelNative) {
    return {QString::fromUtf8(code), QString::fromUtf8(label), QString::fromUtf8(labelNative)};
}

} // namespace

// Built on the first call and kept for the program's life; primaryLanguages() and
// allLanguagesWithAuto() hold copies of it.
const SupportedLanguage& SupportedLanguage::autoDetect() {
    static const SupportedLanguage language = entry("auto", "Auto-Detect", "自動検出");
    return language;
}

// Index 1 is Japanese only because autoDetect() sits at index 0; the entry equals the "ja" entry
// of allLanguages() by value.
const SupportedLanguage& SupportedLanguage::japanese() {
    return primaryLanguages()[1];
}

// Initialised once, on first use; the returned reference stays valid for the program's life.
const std::vector<SupportedLanguage>& SupportedLanguage::primaryLanguages() {
    static const std::vector<SupportedLanguage> languages{
        autoDetect(),
        entry("ja", "Japanese", "日本語"),
        entry("en", "English", "English"),
        entry("zh", "Mandarin", "普通话"),
        entry("ko", "Korean", "한국어"),
    };
    return languages;
}

// This order is the order any list built from it shows; each code appears once, so find() has at
// most one match.
const std::vector<SupportedLanguage>& SupportedLanguage::allLanguages() {
    static const std::vector<SupportedLanguage> languages{
        entry("ar", "Arabic", "العربية"),
        entry("be", "Belarusian", "Беларуская"),
        entry("bn", "Bengali", "বাংলা"),
        entry("bg", "Bulgarian", "Български"),
        entry("yue", "Cantonese", "粵語"),
        entry("ca", "Catalan", "Català"),
        entry("hr", "Croatian", "Hrvatski"),
        entry("cs", "Czech", "Čeština"),
        entry("da", "Danish", "Dansk"),
        entry("nl", "Dutch", "Nederlands"),
        entry("en", "English", "English"),
        entry("et", "Estonian", "Eesti"),
        entry("fi", "Finnish", "Suomi"),
        entry("fr", "French", "Français"),
        entry("gl", "Galician", "Galego"),
        entry("de", "German", "Deutsch"),
        entry("el", "Greek", "Ελληνικά"),
        entry("he", "Hebrew", "עברית"),
        entry("hi", "Hindi", "हिन्दी"),
        entry("hu", "Hungarian", "Magyar"),
        entry("id", "Indonesian", "Bahasa Indonesia"),
        entry("ga", "Irish", "Gaeilge"),
        entry("it", "Italian", "Italiano"),
        entry("ja", "Japanese", "日本語"),
        entry("ko", "Korean", "한국어"),
        entry("lv", "Latvian", "Latviešu"),
        entry("lt", "Lithuanian", "Lietuvių"),
        entry("ms", "Malay", "Bahasa Melayu"),
        entry("mt", "Maltese", "Malti"),
        entry("zh", "Mandarin", "普通话"),
        entry("mr", "Marathi", "मराठी"),
        entry("mn", "Mongolian", "Монгол"),
        entry("no", "Norwegian", "Norsk"),
        entry("fa", "Persian", "فارسی"),
        entry("pl", "Polish", "Polski"),
        entry("pt", "Portuguese", "Português"),
        entry("ro", "Romanian", "Română"),
        entry("ru", "Russian", "Русский"),
        entry("sl", "Slovenian", "Slovenščina"),
        entry("es", "Spanish", "Español"),
        entry("sw", "Swahili", "Kiswahili"),
        entry("sv", "Swedish", "Svenska"),
        entry("ta", "Tamil", "தமிழ்"),
        entry("th", "Thai", "ไทย"),
        entry("tr", "Turkish", "Türkçe"),
        entry("uk", "Ukrainian", "Українська"),
        entry("ur", "Urdu", "اردو"),
        entry("vi", "Vietnamese", "Tiếng Việt"),
        entry("cy", "Welsh", "Cymraeg"),
    };
    return languages;
}

const std::vector<SupportedLanguage>& SupportedLanguage::allLanguagesWithAuto() {
    // The lambda runs once: autoDetect() first, then the 49 entries in order, so index 0 is "auto"
    // and index 1 is "ar".
    static const std::vector<SupportedLanguage> languages = [] {
        std::vector<SupportedLanguage> list{autoDetect()};
        list.insert(list.end(), allLanguages().begin(), allLanguages().end());
        return list;
    }();
    return languages;
}

// Linear scan over 49 entries with exact, case-sensitive comparison that returns a copy, so "JA",
// "" or "auto" give nullopt.
std::optional<SupportedLanguage> SupportedLanguage::find(const QString& code) {
    for (const auto& language : allLanguages())
        if (language.code == code)
            return language;
    return std::nullopt;
}

SupportedLanguage SupportedLanguage::get(const QString& code, const SupportedLanguage& fallback) {
    // Checked first because find() never matches "auto"; e.g. get("auto", japanese()) gives
    // autoDetect(), while get("xx", japanese()) gives the Japanese entry.
    if (code == autoDetect().code)
        return autoDetect();
    if (auto found = find(code))
        return *found;
    return fallback;
}

std::optional<QString> SupportedLanguage::systemRecognizerLocale() const {
    // Keyed by code alone, so only the code of this entry matters; "auto" goes to ja-JP and "no"
    // to nb-NO, and 32 language codes have a locale.
    static const QHash<QString, QString> locales{
        {QStringLiteral("auto"), QStringLiteral("ja-JP")},
        {QStringLiteral("ar"), QStringLiteral("ar-SA")},
        {QStringLiteral("ca"), QStringLiteral("ca-ES")},
        {QStringLiteral("zh"), QStringLiteral("zh-CN")},
        {QStringLiteral("yue"), QStringLiteral("zh-HK")},
        {QStringLiteral("hr"), QStringLiteral("hr-HR")},
        {QStringLiteral("cs"), QStringLiteral("cs-CZ")},
        {QStringLiteral("da"), QStringLiteral("da-DK")},
        {QStringLiteral("nl"), QStringLiteral("nl-NL")},
        {QStringLiteral("en"), QStringLiteral("en-US")},
        {QStringLiteral("fi"), QStringLiteral("fi-FI")},
        {QStringLiteral("el"), QStringLiteral("el-GR")},
        {QStringLiteral("he"), QStringLiteral("he-IL")},
        {QStringLiteral("hi"), QStringLiteral("hi-IN")},
        {QStringLiteral("hu"), QStringLiteral("hu-HU")},
        {QStringLiteral("id"), QStringLiteral("id-ID")},
        {QStringLiteral("it"), QStringLiteral("it-IT")},
        {QStringLiteral("ja"), QStringLiteral("ja-JP")},
        {QStringLiteral("ko"), QStringLiteral("ko-KR")},
        {QStringLiteral("ms"), QStringLiteral("ms-MY")},
        {QStringLiteral("no"), QStringLiteral("nb-NO")},
        {QStringLiteral("fr"), QStringLiteral("fr-FR")},
        {QStringLiteral("pl"), QStringLiteral("pl-PL")},
        {QStringLiteral("pt"), QStringLiteral("pt-BR")},
        {QStringLiteral("ro"), QStringLiteral("ro-RO")},
        {QStringLiteral("ru"), QStringLiteral("ru-RU")},
        {QStringLiteral("es"), QStringLiteral("es-ES")},
        {QStringLiteral("sv"), QStringLiteral("sv-SE")},
        {QStringLiteral("th"), QStringLiteral("th-TH")},
        {QStringLiteral("tr"), QStringLiteral("tr-TR")},
        {QStringLiteral("uk"), QStringLiteral("uk-UA")},
        {QStringLiteral("vi"), QStringLiteral("vi-VN")},
        {QStringLiteral("de"), QStringLiteral("de-DE")},
    };
    // constFind looks up without modifying the shared static hash; a code absent from the table,
    // e.g. "bn", yields nullopt.
    const auto it = locales.constFind(code);
    if (it == locales.constEnd())
        return std::nullopt;
    return *it;
}

// Writes exactly the three keys fromJson() requires, so the pair round-trips an entry unchanged.
QJsonObject SupportedLanguage::toJson() const {
    return {{QStringLiteral("code"), code},
            {QStringLiteral("label"), label},
            {QStringLiteral("labelNative"), labelNative}};
}

std::optional<SupportedLanguage> SupportedLanguage::fromJson(const QJsonObject& json) {
    const auto code = json.value(QStringLiteral("code"));
    const auto label = json.value(QStringLiteral("label"));
    const auto labelNative = json.value(QStringLiteral("labelNative"));
    // A missing key gives an undefined QJsonValue, which fails isString(), so an absent, null or
    // numeric field rejects the whole object; empty strings pass.
    if (!code.isString() || !label.isString() || !labelNative.isString())
        return std::nullopt;
    return SupportedLanguage{code.toString(), label.toString(), labelNative.toString()};
}

} // namespace quillory
