#pragma once

#include "views/SrgbColor.h"

#include <QColor>
#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace quillory {

// The palette shared by the settings window, the pages and the pill. These colours do not follow
// the light or dark appearance; views that need both give both themselves.
//
// QML reads them from the singleton (`SettingsColors.primary`), an instance that holds nothing:
// moc reads a MEMBER through the instance, which for a static member is the constant itself.
class SettingsColors : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QColor primary MEMBER primary CONSTANT)
    Q_PROPERTY(QColor success MEMBER success CONSTANT)
    Q_PROPERTY(QColor brandBlue MEMBER brandBlue CONSTANT)
    Q_PROPERTY(QColor brandPurple MEMBER brandPurple CONSTANT)
    Q_PROPERTY(QColor brandPurpleStart MEMBER brandPurpleStart CONSTANT)
    Q_PROPERTY(QColor brandPurpleMid MEMBER brandPurpleMid CONSTANT)
    Q_PROPERTY(QColor pillBackground MEMBER pillBackground CONSTANT)
    Q_PROPERTY(QColor pillCaptionBackground MEMBER pillCaptionBackground CONSTANT)
    Q_PROPERTY(QColor pillOutlineStart MEMBER pillOutlineStart CONSTANT)
    Q_PROPERTY(QColor pillOutlineEnd MEMBER pillOutlineEnd CONSTANT)
    Q_PROPERTY(QColor codeBackground MEMBER codeBackground CONSTANT)
    Q_PROPERTY(QColor onDarkText MEMBER onDarkText CONSTANT)
    Q_PROPERTY(QColor onDarkSecondary MEMBER onDarkSecondary CONSTANT)
    Q_PROPERTY(QColor onDarkScrollThumb MEMBER onDarkScrollThumb CONSTANT)
    Q_PROPERTY(QColor onDarkButtonFill MEMBER onDarkButtonFill CONSTANT)
    Q_PROPERTY(QColor onBrandRing MEMBER onBrandRing CONSTANT)

public:
    using QObject::QObject;

    static constexpr SrgbColor primary{0.231, 0.51, 0.965, 1};
    static constexpr SrgbColor success{0.063, 0.725, 0.506, 1};
    static constexpr SrgbColor brandBlue{0.231, 0.51, 0.965, 1};
    static constexpr SrgbColor brandPurple{0.545, 0.361, 0.965, 1};
    // The header gradient starts on the brand blue itself.
    static constexpr SrgbColor brandPurpleStart = brandBlue;
    static constexpr SrgbColor brandPurpleMid{0.388, 0.436, 0.965, 1};

    // The pill's dark surfaces: the expanded card, the caption capsule, and the card's outline,
    // a gradient from the brand blue to the brand purple.
    static constexpr SrgbColor pillBackground{0.06, 0.06, 0.1, 0.85};
    static constexpr SrgbColor pillCaptionBackground{0.15, 0.15, 0.15, 0.85};
    static constexpr SrgbColor pillOutlineStart = brandBlue.withOpacity(0.5);
    static constexpr SrgbColor pillOutlineEnd = brandPurple.withOpacity(0.4);
    // The dark code block of the language-model setup guide.
    static constexpr SrgbColor codeBackground{0.15, 0.15, 0.15, 1};
    // White on those dark surfaces and on the brand gradient, from text down to a faint ring.
    static constexpr SrgbColor onDarkText{1, 1, 1, 0.9};
    static constexpr SrgbColor onDarkSecondary{1, 1, 1, 0.7};
    static constexpr SrgbColor onDarkScrollThumb{1, 1, 1, 0.3};
    static constexpr SrgbColor onDarkButtonFill{1, 1, 1, 0.15};
    static constexpr SrgbColor onBrandRing{1, 1, 1, 0.1};
};

} // namespace quillory
