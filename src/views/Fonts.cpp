/*
 * Picks the UI and fixed-width font families once per process from the installed families, falling
 * back when the preferred ones are missing. It also maps the four-step Weight enum onto QFont
 * weights. font() combines the family, a rounded pixel size and a weight. install() makes the UI
 * family the application's default font, but only once an application object exists.
 */
#include "views/Fonts.h"

#include <QApplication>
#include <QFontDatabase>

namespace quillory {

QString Fonts::uiFamily() {
    // The lambda runs on the first call only; later calls return the cached name, even if fonts
    // are installed after that.
    static const QString family = [] {
        const QStringList families = QFontDatabase::families();
        for (const char* candidate : {"Noto Sans CJK JP", "Noto Sans JP"}) {
            if (families.contains(QString::fromLatin1(candidate)))
                return QString::fromLatin1(candidate);
        }
        // When neither candidate is installed, the first is still named, leaving the substitution
        // to Qt's font matching.
        return QString::fromLatin1("Noto Sans CJK JP");
    }();
    return family;
}

QString Fonts::monospaceFamily() {
    static const QString family = [] {
        const QString cjk = QStringLiteral("Noto Sans Mono CJK JP");
        if (QFontDatabase::families().contains(cjk))
            return cjk;
        return QFontDatabase::systemFont(QFontDatabase::FixedFont).family();
    }();
    return family;
}

QFont::Weight Fonts::qtWeight(Weight weight) {
    switch (weight) {
    case Weight::Regular:
        return QFont::Normal;
    case Weight::Medium:
        return QFont::Medium;
    case Weight::Semibold:
        return QFont::DemiBold;
    case Weight::Bold:
        return QFont::Bold;
    }
    // Reached only for a value outside the four enumerators.
    return QFont::Normal;
}

QFont Fonts::font(double size, Weight weight) {
    QFont f(uiFamily());
    // Rounded and clamped to at least one pixel: 12.6 gives 13, 0.3 gives 1.
    f.setPixelSize(qMax(1, qRound(size)));
    f.setWeight(qtWeight(weight));
    return f;
}

void Fonts::install() {
    static bool installed = false;
    // Without an application instance the flag stays unset, so a later call made once the
    // application exists still installs.
    if (installed || !QGuiApplication::instance())
        return;
    installed = true;
    QFont base = QGuiApplication::font();
    base.setFamily(uiFamily());
    QGuiApplication::setFont(base);
}

} // namespace quillory
