#pragma once

#include <QObject>
#include <QStringList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

namespace quillory {

class ShortcutRegistrationPort;

// The refused shortcuts as the QML pages see them (`services.shortcutRegistration`).
class ShortcutRegistration : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by SettingsPageServices")
    Q_PROPERTY(QStringList refusedFields READ refusedFields NOTIFY refusedFieldsChanged)
    // Field prefix -> why the desktop refused that shortcut, as its row says it.
    Q_PROPERTY(QVariantMap refusals READ refusals NOTIFY refusedFieldsChanged)

public:
    explicit ShortcutRegistration(ShortcutRegistrationPort& port, QObject* parent = nullptr);

    QStringList refusedFields() const { return refusals_.keys(); }
    QVariantMap refusals() const { return refusals_; }

signals:
    void refusedFieldsChanged();

private:
    void readRefusals();

    ShortcutRegistrationPort& port_;
    QVariantMap refusals_;
};

} // namespace quillory
