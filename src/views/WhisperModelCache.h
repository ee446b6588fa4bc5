#pragma once

#include <QObject>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

namespace quillory {

class WhisperModelCachePort;

// The Whisper model cache as the QML pages see it (`services.whisperModelCache`).
class WhisperModelCache : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by SettingsPageServices")

public:
    explicit WhisperModelCache(WhisperModelCachePort& port, QObject* parent = nullptr)
        : QObject(parent)
        , port_(port) {}

    // The raw values ("large-v3-turbo") of the models in the cache, read now.
    Q_INVOKABLE QStringList downloadedModels() const;

private:
    WhisperModelCachePort& port_;
};

} // namespace quillory
