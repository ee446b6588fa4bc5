/*
 * Derives the model cache paths from the documents folder and checks which variants hold a
 * complete model file. localModelPath is the single test, applied by downloadedModels to each
 * model case; removing partial downloads is left to the engine's downloader.
 */
#include "managers/WhisperModelFiles.h"

#include "models/RawValueEnum.h"
#include "whisper/ModelDownloader.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

namespace quillory {

QString WhisperModelFiles::modelCacheRoot() {
    QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    // When Qt reports no documents folder, a Documents folder under home is used instead.
    if (documents.isEmpty())
        documents = QDir::homePath() + QStringLiteral("/Documents");
    return documents + QStringLiteral("/huggingface/models/ggerganov/whisper.cpp");
}

QString WhisperModelFiles::modelFileName(WhisperModel model) {
    return QStringLiteral("ggml-") + rawValue(model) + QStringLiteral(".bin");
}

std::optional<QString> WhisperModelFiles::localModelPath(WhisperModel model) {
    const QString folder = modelCacheRoot() + QLatin1Char('/') + variantName(model);
    if (!QFileInfo(folder).isDir())
        return std::nullopt;
    // The engine renames a download into place only once it is verified, so the file being
    // there means the variant is complete.
    if (!QFileInfo(folder + QLatin1Char('/') + modelFileName(model)).isFile())
        return std::nullopt;
    return folder;
}

QList<WhisperModel> WhisperModelFiles::downloadedModels() {
    QList<WhisperModel> models;
    for (const WhisperModel model : RawValueEnum<WhisperModel>::cases) {
        if (localModelPath(model))
            models.append(model);
    }
    return models;
}

int WhisperModelFiles::removeAbandonedDownloads() {
    // The root is passed in the file system's encoding, since the downloader takes a std::string
    // path.
    return whisper::ModelDownloader::removeAbandonedDownloads(
        QFile::encodeName(modelCacheRoot()).toStdString());
}

} // namespace quillory
