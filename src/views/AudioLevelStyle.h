#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace quillory {

// How the level indicator draws a level: the filled share of its track and the bar's colour.
// The QML singleton `AudioLevelStyle`.
class AudioLevelStyle : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    enum Tone { Normal, Loud, TooLoud };
    Q_ENUM(Tone)

    using QObject::QObject;

    // The level kept within 0..1: a level outside it draws as the nearest bound, and one that is
    // not a number as 0.
    Q_INVOKABLE static double fraction(double level);
    // TooLoud (red) above 0.8, Loud (orange) above 0.5, Normal (success) otherwise; compared in
    // 32-bit floating point, the level's own type, so 0.8 itself is orange.
    Q_INVOKABLE static Tone tone(double level);
};

} // namespace quillory
