// Every language name of the menu and the settings page draws with real glyphs: the UI font or a
// font the system falls back to has every character, so no script shows as empty boxes.
#include "models/SupportedLanguage.h"
#include "views/Fonts.h"

#include <QFontMetrics>
#include <QGuiApplication>

#include <gtest/gtest.h>

using namespace quillory;

namespace {

// The characters of `text` that neither `font` nor any font of its fallback chain has a glyph
// for: Qt draws each of them as an empty box.
QString charactersWithoutGlyph(const QString& text, const QFont& font) {
    const QFontMetrics metrics(font);
    QString missing;
    for (const char32_t ucs4 : text.toUcs4()) {
        if (!QChar::isSpace(ucs4) && !metrics.inFontUcs4(ucs4))
            missing += QString::fromUcs4(&ucs4, 1);
    }
    return missing;
}

} // namespace

TEST(LanguageNameGlyphs, EveryNameOfTheTableRendersWithoutMissingGlyphs) {
    Fonts::install();
    // Menus use the application font; the settings page draws with the UI family.
    const QFont fonts[] = {QGuiApplication::font(), Fonts::font(13)};
    for (const QFont& font : fonts) {
        for (const SupportedLanguage& language : SupportedLanguage::allLanguagesWithAuto()) {
            for (const QString& name : {language.label, language.labelNative})
                EXPECT_EQ(charactersWithoutGlyph(name, font), QString())
                    << language.code.toStdString() << ": " << name.toStdString() << " in "
                    << font.family().toStdString();
        }
    }
}
