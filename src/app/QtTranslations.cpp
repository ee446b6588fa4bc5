/*
 * Loads Qt's Japanese catalogue from Qt's installed translations folder and installs it into the
 * running application. It returns the translator, or nullptr when the catalogue cannot be loaded.
 */
#include "app/QtTranslations.h"

#include "common/Logger.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace quillory {

QTranslator* QtTranslations::installJapanese() {
    auto* app = QCoreApplication::instance();
    // Without an application object there is nothing to install into or parent the translator to.
    if (!app)
        return nullptr;
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    // Parented to the application, which deletes it; a failed load deletes it at once.
    auto* translator = new QTranslator(app);
    // "qt_ja" gathers the catalogues of the Qt modules in use (base, declarative, multimedia).
    if (!translator->load(QLocale(QLocale::Japanese, QLocale::Japan), QStringLiteral("qt"),
                          QStringLiteral("_"), folder)) {
        Logger::ui().error("Qtの日本語翻訳が見つかりません: %s", folder);
        delete translator;
        return nullptr;
    }
    QCoreApplication::installTranslator(translator);
    return translator;
}

} // namespace quillory
