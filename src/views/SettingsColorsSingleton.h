/*
 * Publishes all sixteen SettingsColors constants to QML under the singleton name SettingsColors,
 * one constant property per colour. Each getter converts the stored SrgbColor to a QColor on each
 * read; the object keeps no state, so a colour changes only by editing SettingsColors.
 */
#pragma once

#include "views/SettingsColors.h"

#include <QColor>
#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace quillory {

// SettingsColors as seen from QML (`SettingsColors.primary`).
class SettingsColorsSingleton : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(SettingsColors)
    QML_SINGLETON
    Q_PROPERTY(QColor primary READ primary CONSTANT)
    Q_PROPERTY(QColor success READ success CONSTANT)
    Q_PROPERTY(QColor brandBlue READ brandBlue CONSTANT)
    Q_PROPERTY(QColor brandPurple READ brandPurple CONSTANT)
    Q_PROPERTY(QColor brandPurpleStart READ brandPurpleStart CONSTANT)
    Q_PROPERTY(QColor brandPurpleMid READ brandPurpleMid CONSTANT)
    Q_PROPERTY(QColor pillBackground READ pillBackground CONSTANT)
    Q_PROPERTY(QColor pillCaptionBackground READ pillCaptionBackground CONSTANT)
    Q_PROPERTY(QColor pillOutlineStart READ pillOutlineStart CONSTANT)
    Q_PROPERTY(QColor pillOutlineEnd READ pillOutlineEnd CONSTANT)
    Q_PROPERTY(QColor codeBackground READ codeBackground CONSTANT)
    Q_PROPERTY(QColor onDarkText READ onDarkText CONSTANT)
    Q_PROPERTY(QColor onDarkSecondary READ onDarkSecondary CONSTANT)
    Q_PROPERTY(QColor onDarkScrollThumb READ onDarkScrollThumb CONSTANT)
    Q_PROPERTY(QColor onDarkButtonFill READ onDarkButtonFill CONSTANT)
    Q_PROPERTY(QColor onBrandRing READ onBrandRing CONSTANT)

public:
    using QObject::QObject;

    // primary and brandBlue hold the same components (0.231, 0.51, 0.965), so they return equal
    // colours though defined separately.
    QColor primary() const { return SettingsColors::primary.toQColor(); }
    QColor success() const { return SettingsColors::success.toQColor(); }
    QColor brandBlue() const { return SettingsColors::brandBlue.toQColor(); }
    QColor brandPurple() const { return SettingsColors::brandPurple.toQColor(); }
    // brandPurpleStart is defined as brandBlue, so this matches brandBlue().
    QColor brandPurpleStart() const { return SettingsColors::brandPurpleStart.toQColor(); }
    QColor brandPurpleMid() const { return SettingsColors::brandPurpleMid.toQColor(); }
    // Both pill surfaces carry opacity 0.85, so whatever lies behind the pill shows through a
    // little.
    QColor pillBackground() const { return SettingsColors::pillBackground.toQColor(); }
    QColor pillCaptionBackground() const {
        return SettingsColors::pillCaptionBackground.toQColor();
    }
    // Derived in SettingsColors with withOpacity: brand blue at 0.5 here and brand purple at 0.4
    // below, so changing a brand colour also moves the outline gradient.
    QColor pillOutlineStart() const { return SettingsColors::pillOutlineStart.toQColor(); }
    QColor pillOutlineEnd() const { return SettingsColors::pillOutlineEnd.toQColor(); }
    QColor codeBackground() const { return SettingsColors::codeBackground.toQColor(); }
    // The on-dark whites share components 1, 1, 1 and differ only in opacity: 0.9, 0.7, 0.3, 0.15
    // and 0.1 down to onBrandRing.
    QColor onDarkText() const { return SettingsColors::onDarkText.toQColor(); }
    QColor onDarkSecondary() const { return SettingsColors::onDarkSecondary.toQColor(); }
    QColor onDarkScrollThumb() const { return SettingsColors::onDarkScrollThumb.toQColor(); }
    QColor onDarkButtonFill() const { return SettingsColors::onDarkButtonFill.toQColor(); }
    QColor onBrandRing() const { return SettingsColors::onBrandRing.toQColor(); }
};

} // namespace quillory
