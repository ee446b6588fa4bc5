#pragma once

#include <QColor>
#include <QIcon>
#include <QObject>
#include <QPixmap>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace quillory {

// The symbols the views name (the system symbol names of the original design, "mic.fill",
// "waveform", ...) drawn with glyphs of the Material Icons font. Every name in use is in the one
// table of SymbolIcons.cpp; an unknown name draws nothing and is logged. The Icon component of
// QML draws through its singleton `Symbols`, an instance that holds nothing.
class SymbolIcons : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(Symbols)
    QML_SINGLETON
    Q_PROPERTY(QString fontFamily READ fontFamily CONSTANT)

public:
    using QObject::QObject;

    // The glyph's code point for a symbol name; nullopt for a name that is not in the table.
    static std::optional<char32_t> codepoint(const QString& symbolName);
    // The glyph as text for a Text item; empty (and an error line) for an unknown name.
    Q_INVOKABLE static QString glyph(const QString& symbolName);
    static QStringList symbolNames();

    // The icon font's family, loaded on first use (needs the QGuiApplication).
    static QString fontFamily();
    // True when the icon font is available and has a glyph for every symbol of the table.
    static bool fontCoversTable(QStringList* missing = nullptr);

    // A symbol drawn outside QML (the tray icon): the glyph centred in a square of `pixelSize`
    // device-independent pixels.
    static QPixmap pixmap(const QString& symbolName, int pixelSize, const QColor& color,
                          qreal devicePixelRatio = 1.0);
};

} // namespace quillory
