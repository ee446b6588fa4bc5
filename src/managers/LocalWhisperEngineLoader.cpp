/*
 * Builds a whisper::EngineConfiguration from the app's configuration, decides which model folder
 * to load, and wraps the created engine in a LocalWhisperTranscriber. When a download is
 * requested, the loader fetches the model file itself into the cache and then tells the engine not
 * to download, so the engine only ever loads from a local folder. The same cancellation token
 * serves the download and the engine.
 */
#include "managers/LocalWhisperEngineLoader.h"

#include "managers/LocalWhisperTranscriber.h"
#include "managers/WhisperRecognizer.h"
#include "models/RawValueEnum.h"
#include "whisper/Error.h"
#include "whisper/ModelDownloader.h"
#include "whisper/WhisperEngine.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace quillory {

namespace {

// The model whose variant name (the cache folder's name) is `name`.
std::optional<WhisperModel> modelNamed(const QString& name) {
    for (const WhisperModel model : RawValueEnum<WhisperModel>::cases) {
        if (variantName(model) == name)
            return model;
    }
    // A name that matches no case gives nullopt. When downloading, load treats that as an unknown
    // model; when loading a folder, it leaves the engine's model name unset.
    return std::nullopt;
}

std::string nativePath(const QString& path) {
    // Converts to the file system's local 8-bit encoding, because the engine takes plain
    // std::string paths.
    return QFile::encodeName(path).toStdString();
}

} // namespace

LocalWhisperEngineLoader::LocalWhisperEngineLoader(QString cacheRoot,
                                                   std::optional<QString> downloadBase)
    : cacheRoot_(cacheRoot.isEmpty() ? WhisperRecognizer::modelCacheRoot() : std::move(cacheRoot))
    , downloadBase_(std::move(downloadBase)) {}

std::shared_ptr<WhisperTranscriber>
LocalWhisperEngineLoader::load(const WhisperEngineConfiguration& configuration,
                               std::shared_ptr<const std::atomic<bool>> cancelled) {
    whisper::EngineConfiguration engine;
    // Without a flag, the engine keeps a default-constructed token.
    if (cancelled)
        engine.cancel = whisper::CancellationToken(std::move(cancelled));
    engine.verbose = configuration.verbose;
    engine.prewarm = configuration.prewarm;
    engine.load = configuration.load;

    if (configuration.download && configuration.model) {
        const auto model = modelNamed(*configuration.model);
        if (!model)
            throw whisper::Error("不明なモデルです: " + configuration.model->toStdString());
        // The engine names its files by the model's short name; the cache folder carries the
        // variant name, so the file is fetched into that folder and loaded from there.
        const std::string shortName = rawValue(*model).toStdString();
        // With cacheRoot "/c" and variant "v", the file is written to "/c/v/" plus the model's
        // file name, and "/c/v" becomes the engine's model folder.
        const QString folder = cacheRoot_ + QLatin1Char('/') + *configuration.model;
        const auto source = whisper::ModelDownloader::sourceFor(
            shortName, downloadBase_ ? std::optional(downloadBase_->toStdString()) : std::nullopt);
        whisper::ModelDownloader::download(
            source,
            nativePath(folder + QLatin1Char('/') + WhisperRecognizer::modelFileName(*model)), {},
            engine.cancel);
        engine.modelFolder = nativePath(folder);
        engine.model = shortName;
    } else if (configuration.modelFolder) {
        engine.modelFolder = nativePath(*configuration.modelFolder);
        // A folder whose last component is not a variant name still loads, but without a model
        // name.
        if (const auto model = modelNamed(QFileInfo(*configuration.modelFolder).fileName()))
            engine.model = rawValue(*model).toStdString();
    } else {
        throw whisper::Error("モデルが指定されていません");
    }
    // Any fetch has already happened above, or a ready folder was given, so the engine is never
    // asked to fetch.
    engine.download = false;
    return std::make_shared<LocalWhisperTranscriber>(whisper::WhisperEngine::create(engine));
}

} // namespace quillory
