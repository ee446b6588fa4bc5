#pragma once

#include "common/Subscription.h"

#include <QObject>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

namespace quillory {

class ShortcutRegistrationPort;

// The refused shortcuts as the QML pages see them (`services.shortcutRegistration`).
class ShortcutRegistration : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by SettingsPageServices")
    Q_PROPERTY(QStringList refusedFields READ refusedFields NOTIFY refusedFieldsChanged)

public:
    explicit ShortcutRegistration(ShortcutRegistrationPort& port, QObject* parent = nullptr);

    QStringList refusedFields() const { return refusedFields_; }

signals:
    void refusedFieldsChanged();

private:
    QStringList refusedFields_;
    Subscription subscription_;
};

} // namespace quillory
