#pragma once

#include "models/WhisperModelStatus.h"

#include <QObject>

namespace quillory {

// The loading of the Whisper model as the general page reaches it. Main thread only.
class WhisperModelStatusPort : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    [[nodiscard]] virtual WhisperModelStatus status() const = 0;
    // Loads the chosen model again after a failure (downloading it when it is not in the cache).
    virtual void retry() = 0;

signals:
    void statusChanged();
};

} // namespace quillory
