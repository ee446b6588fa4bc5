/*
 * Publishes six of the SettingsColors constants to QML under the singleton name SettingsColors as
 * constant properties. Each getter converts the stored SrgbColor to a QColor on every read, and
 * the object keeps no state of its own.
 */
#pragma once

#include "views/SettingsColors.h"

#include <QColor>
#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace quillory {

// SettingsColors as seen from QML (`SettingsColors.primary`).
class SettingsColorsBridge : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(SettingsColors)
    QML_SINGLETON
    Q_PROPERTY(QColor primary READ primary CONSTANT)
    Q_PROPERTY(QColor success READ success CONSTANT)
    Q_PROPERTY(QColor brandBlue READ brandBlue CONSTANT)
    Q_PROPERTY(QColor brandPurple READ brandPurple CONSTANT)
    Q_PROPERTY(QColor brandPurpleStart READ brandPurpleStart CONSTANT)
    Q_PROPERTY(QColor brandPurpleMid READ brandPurpleMid CONSTANT)

public:
    using QObject::QObject;

    QColor primary() const { return SettingsColors::primary.toQColor(); }
    QColor success() const { return SettingsColors::success.toQColor(); }
    QColor brandBlue() const { return SettingsColors::brandBlue.toQColor(); }
    QColor brandPurple() const { return SettingsColors::brandPurple.toQColor(); }
    // SettingsColors::brandPurpleStart is defined as brandBlue, so this yields the same colour as
    // brandBlue().
    QColor brandPurpleStart() const { return SettingsColors::brandPurpleStart.toQColor(); }
    QColor brandPurpleMid() const { return SettingsColors::brandPurpleMid.toQColor(); }
};

} // namespace quillory
