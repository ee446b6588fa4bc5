#pragma once

#include <QFont>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace quillory {

// The UI typeface. Noto Sans CJK renders Japanese everywhere; the system font's sizes map one
// to one to pixel sizes of that family (a point of the design is a device-independent pixel),
// and its weights to the nearest QFont weights. QML reads the two families from its singleton
// (`font.family: Fonts.family`); the instance holds nothing, everything here is static.
class Fonts : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QString family READ uiFamily CONSTANT)
    Q_PROPERTY(QString monospaceFamily READ monospaceFamily CONSTANT)

public:
    using QObject::QObject;

    enum class Weight { Regular, Medium, Semibold, Bold };

    static QString uiFamily();
    // A fixed-width family that also has Japanese glyphs, for editors of plain text.
    static QString monospaceFamily();
    static QFont::Weight qtWeight(Weight weight);
    static QFont font(double size, Weight weight = Weight::Regular);
    // Makes the UI family the application default (menus and widgets included). Idempotent.
    static void install();
};

} // namespace quillory
