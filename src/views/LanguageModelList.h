#pragma once

#include <QObject>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

namespace quillory {

class CustomInstructionsPort;

// The installed language models as the QML pages see them (`services.languageModels`).
class LanguageModelList : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by SettingsPageServices")
    // [{ name, size }] (size in bytes; undefined when the server reported none).
    Q_PROPERTY(QVariantList models READ models NOTIFY modelsChanged)

public:
    // Follows the models of `port`, which must outlive it.
    explicit LanguageModelList(CustomInstructionsPort& port, QObject* parent = nullptr);

    QVariantList models() const { return models_; }
    Q_INVOKABLE void refresh();

signals:
    void modelsChanged();
    // A refresh asked for here has ended.
    void refreshed();

private:
    void takeModels();

    CustomInstructionsPort& port_;
    QVariantList models_;
};

} // namespace quillory
