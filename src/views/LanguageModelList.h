#pragma once

#include "common/Subscription.h"

#include <QObject>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

namespace quillory {

class LanguageModelListPort;

// The installed language models as the QML pages see them (`services.languageModels`).
class LanguageModelList : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by SettingsPageServices")
    // [{ name, size }] (size in bytes; undefined when the server reported none).
    Q_PROPERTY(QVariantList models READ models NOTIFY modelsChanged)

public:
    explicit LanguageModelList(LanguageModelListPort& port, QObject* parent = nullptr);

    QVariantList models() const { return models_; }
    Q_INVOKABLE void refresh();

signals:
    void modelsChanged();
    // A refresh asked for here has ended.
    void refreshed();

private:
    LanguageModelListPort& port_;
    QVariantList models_;
    Subscription subscription_;
};

} // namespace quillory
