#pragma once

#include "models/WhisperModel.h"

#include <QList>
#include <QString>

#include <optional>

namespace quillory {

// Where the Whisper models live on disk: one folder per variant name below the cache root, which
// holds the engine's model file once its download is complete. Any thread.
class WhisperModelFiles {
public:
    // The model cache: one folder per variant name below this root.
    static QString modelCacheRoot();
    // The model file the engine keeps in a variant's folder.
    static QString modelFileName(WhisperModel model);
    // The variant's folder when it holds the complete model file, else nothing.
    static std::optional<QString> localModelPath(WhisperModel model);
    // The models present in the cache, in declaration order.
    static QList<WhisperModel> downloadedModels();
    // Removes the partial files of downloads in the variants' folders that no running download
    // holds (downloads cut short by the end of a run); returns how many.
    static int removeAbandonedDownloads();
};

} // namespace quillory
