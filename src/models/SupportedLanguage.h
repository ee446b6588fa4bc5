#pragma once

#include <QHashFunctions>
#include <QJsonObject>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

namespace quillory {

// One recognition language the user can choose: its code (what AppSettings::languageCode holds and
// the Whisper recogniser receives), its English name and its own name.
struct SupportedLanguage {
    QString code;
    QString label;
    QString labelNative;

    bool operator==(const SupportedLanguage&) const = default;

    // Automatic detection ("auto"); not one of allLanguages().
    static const SupportedLanguage& autoDetect();
    // Japanese: the fallback wherever a stored code is not known (the second primary language).
    static const SupportedLanguage& japanese();
    // Automatic detection, Japanese, English, Mandarin, Korean: the top of the language menu.
    static const std::vector<SupportedLanguage>& primaryLanguages();
    // The 49 languages, alphabetical by English name.
    static const std::vector<SupportedLanguage>& allLanguages();
    // Automatic detection followed by allLanguages() (50 entries).
    static const std::vector<SupportedLanguage>& allLanguagesWithAuto();

    // The entry of allLanguages() with exactly this code (case-sensitive); "auto" is not found.
    static std::optional<SupportedLanguage> find(const QString& code);
    // "auto" gives autoDetect(), a known code its entry, anything else `fallback` unchanged.
    static SupportedLanguage get(const QString& code, const SupportedLanguage& fallback);

    // The locale of the system speech recogniser for this code; none for the 17 languages it
    // lacks. "auto" maps to Japanese.
    std::optional<QString> systemRecognizerLocale() const;

    QJsonObject toJson() const;
    // Needs all three keys as strings.
    static std::optional<SupportedLanguage> fromJson(const QJsonObject& json);
};

inline size_t qHash(const SupportedLanguage& language, size_t seed = 0) {
    return qHashMulti(seed, language.code, language.label, language.labelNative);
}

} // namespace quillory

template <> struct std::hash<quillory::SupportedLanguage> {
    size_t operator()(const quillory::SupportedLanguage& language) const noexcept {
        return quillory::qHash(language);
    }
};
