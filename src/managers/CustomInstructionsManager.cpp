/*
 * Keeps the user's custom instructions in a JSON store, tracks the local Ollama server's
 * connection and model list, and rewrites transcripts with the instructions through the client.
 * The file is read once, in the constructor; each later edit builds a timestamped copy and writes
 * it through saveInstructions, which substitutes the file's over-long text while
 * storedInstructions_ holds it. A connection check chains into a model refresh, which sorts the
 * models and may pick a new selected model. Each client callback holds a QPointer and does
 * nothing, not even call the caller's completion, once the manager is gone.
 */
#include "managers/CustomInstructionsManager.h"

#include "common/AppPaths.h"
#include "common/Logger.h"
#include "common/MainThread.h"
#include "common/UserText.h"
#include "managers/OllamaClient.h"
#include "models/CustomInstructionsData.h"

#include <QPointer>

#include <algorithm>

namespace quillory {

namespace {

// Unicode text order: by code points of the composed forms.
bool nameLess(const OllamaModel& a, const OllamaModel& b) {
    // Both names are canonicalised and compared as UCS-4 code points, so a character outside the
    // Basic Multilingual Plane sorts by its code point, not by its UTF-16 surrogates; a prefix
    // sorts first, e.g. "llama" before "llama3".
    const auto left = UserText::canonical(a.name).toUcs4();
    const auto right = UserText::canonical(b.name).toUcs4();
    return std::lexicographical_compare(left.begin(), left.end(), right.begin(), right.end());
}

} // namespace

CustomInstructionsManager& CustomInstructionsManager::shared() {
    // Created with new and never deleted, so the instance outlives static destruction; the
    // function-local static is initialised once, on the first call.
    static CustomInstructionsManager* instance =
        new CustomInstructionsManager(AppPaths::dataFolder(), OllamaClient::shared());
    return *instance;
}

CustomInstructionsManager::CustomInstructionsManager(const QString& folder, OllamaClient& client)
    : client_(client)
    , store_(folder, QStringLiteral("custom_instructions.json"), Logger::settings(),
             {QStringLiteral("カスタム指示ファイルが存在しません。デフォルト値を使用。"),
              QStringLiteral("カスタム指示の読み込みに失敗: %s"),
              QStringLiteral("カスタム指示の保存に失敗: %s")}) {
    loadInstructions();
    // Posted rather than called, so the first connection check runs on the main thread after
    // construction has finished.
    MainThread::scheduler().post(this, [this] { checkConnection(); });
}

bool CustomInstructionsManager::canProcess() const {
    const CustomInstructions& current = instructions_;
    // Uses the status of the last check without a request, so a server that went down since still
    // passes until the next check.
    return connectionStatus_.isConnected() && current.enabled &&
           !UserText::isBlank(current.instructions);
}

void CustomInstructionsManager::applyCustomInstructions(const QString& text,
                                                        TextCompletion completion) {
    // A refusal and a blank text both hand back the input before this method returns, leaving the
    // processing flag untouched.
    if (!canProcess()) {
        Logger::ollama().debug(QStringLiteral("カスタム指示処理をスキップ: 処理不可状態"));
        return completion(text);
    }
    if (UserText::isBlank(text))
        return completion(text);
    // Set before the request; both reply paths reset it before calling completion, so listeners
    // see the manager idle by the time the caller continues.
    setProcessing(true);
    Logger::ollama().info(QStringLiteral("カスタム指示処理を開始"));
    // A copy: editing the instructions or the model while the request runs does not change what
    // this request sends.
    const CustomInstructions current = instructions_;
    client_.processText(text, current.instructions, current.selectedModel,
                        [guard = QPointer(this), text, completion](std::optional<QString> result) {
                            if (!guard)
                                return;
                            if (result) {
                                Logger::ollama().info(QStringLiteral("カスタム指示処理完了"));
                                guard->setProcessing(false);
                                return completion(*result);
                            }
                            Logger::ollama().error(
                                QStringLiteral("カスタム指示処理失敗: 元テキストを使用"));
                            guard->setProcessing(false);
                            completion(text);
                        });
}

void CustomInstructionsManager::applyCustomInstructionsStreaming(const QString& text,
                                                                 TextCompletion onChunk,
                                                                 TextCompletion completion) {
    if (!canProcess()) {
        Logger::ollama().debug(
            QStringLiteral("カスタム指示ストリーミング処理をスキップ: 処理不可状態"));
        return completion(text);
    }
    if (UserText::isBlank(text))
        return completion(text);
    setProcessing(true);
    Logger::ollama().info(QStringLiteral("カスタム指示ストリーミング処理を開始"));
    const CustomInstructions current = instructions_;
    auto stream = client_.processTextStreaming(text, current.instructions, current.selectedModel);
    // Shared by both callbacks, so each fragment extends the same string the finishing callback
    // later trims.
    auto answer = std::make_shared<QString>();
    const QPointer guard(this);
    stream->consume(
        [guard, answer, onChunk](const QString& fragment) {
            if (!guard)
                return;
            *answer += fragment;
            if (onChunk)
                onChunk(*answer);
        },
        [guard, answer, text, completion](std::exception_ptr error) {
            if (!guard)
                return;
            // On an error the partial answer is dropped and the original input is returned, not
            // what arrived so far.
            if (error) {
                Logger::ollama().error(
                    QStringLiteral("カスタム指示ストリーミング処理失敗: %s, 元テキストを使用"),
                    OllamaTextStream::describe(error));
                guard->setProcessing(false);
                return completion(text);
            }
            // Trimming happens only here: the texts given to onChunk keep their surrounding white
            // space.
            const QString result = UserText::trimmed(*answer);
            Logger::ollama().info(QStringLiteral("カスタム指示ストリーミング処理完了: 結果長=%ld"),
                                  UserText::length(result));
            guard->setProcessing(false);
            completion(result);
        });
}

void CustomInstructionsManager::checkConnection(std::function<void()> completion) {
    // Publishing checking first lets listeners show a check in progress until the reply replaces
    // it.
    setConnectionStatus(OllamaConnectionStatus::checking());
    client_.checkConnection([guard = QPointer(this), completion](OllamaConnectionStatus status) {
        if (!guard)
            return;
        guard->setConnectionStatus(status);
        // When connected, completion waits until the model list is in; otherwise the list is
        // emptied and completion runs at once.
        if (status.isConnected())
            return guard->refreshModels(completion);
        guard->setAvailableModels({});
        if (completion)
            completion();
    });
}

void CustomInstructionsManager::testConnection(std::function<void(bool)> completion) {
    // No checking status is set, and a failed check leaves availableModels_ as it was; only the
    // status is replaced.
    client_.checkConnection([guard = QPointer(this), completion](OllamaConnectionStatus status) {
        if (!guard)
            return;
        guard->setConnectionStatus(status);
        if (!status.isConnected()) {
            if (completion)
                completion(false);
            return;
        }
        guard->refreshModels([completion] {
            if (completion)
                completion(true);
        });
    });
}

void CustomInstructionsManager::refreshModels(std::function<void()> completion) {
    client_.getAvailableModels([guard = QPointer(this), completion](QList<OllamaModel> models) {
        if (!guard)
            return;
        // Stable, so models whose canonical names are equal keep the order the server gave.
        std::stable_sort(models.begin(), models.end(), nameLess);
        guard->setAvailableModels(models);
        const QString selected = guard->instructions_.selectedModel;
        const bool installed = std::any_of(
            models.begin(), models.end(), [&](const OllamaModel& m) { return m.name == selected; });
        // Only when the selected name is missing and something is installed: the preferred name if
        // present, else the first by name. E.g. selected "x" with installed "a" and "b" selects
        // "a"; an empty list keeps the old selection.
        if (!installed && !models.isEmpty()) {
            const auto preferred =
                std::find_if(models.begin(), models.end(), [](const OllamaModel& m) {
                    return m.name == QLatin1String("gemma2:2b");
                });
            guard->selectModel(preferred != models.end() ? preferred->name : models.first().name);
        }
        if (completion)
            completion();
    });
}

// The save's outcome is not checked here: memory and listeners get the new value even if the file
// keeps the old one.
void CustomInstructionsManager::change(const std::function<void(CustomInstructions&)>& edit) {
    CustomInstructions value = instructions_;
    edit(value);
    value.updatedAt = MainThread::scheduler().currentDateTime();
    setInstructions(value);
    saveInstructions(value);
}

bool CustomInstructionsManager::updateInstructions(const QString& text) {
    CustomInstructions value = instructions_;
    value.instructions = UserText::prefix(text, CustomInstructions::maxInstructionsLength);
    value.updatedAt = MainThread::scheduler().currentDateTime();
    // Cleared before the save so the new text replaces the file's over-long text; put back if the
    // save fails, so that text keeps being written back.
    std::optional<QString> stored = std::exchange(storedInstructions_, std::nullopt);
    if (!saveInstructions(value)) {
        storedInstructions_ = std::move(stored);
        return false;
    }
    const qsizetype length = UserText::length(value.instructions);
    setInstructions(std::move(value));
    Logger::settings().info(QStringLiteral("カスタム指示を更新: %ld文字"), length);
    return true;
}

void CustomInstructionsManager::setEnabled(bool enabled) {
    change([&](CustomInstructions& value) { value.enabled = enabled; });
    Logger::settings().info(QStringLiteral("カスタム指示を%sに設定"),
                            enabled ? QStringLiteral("有効") : QStringLiteral("無効"));
}

void CustomInstructionsManager::selectModel(const QString& name) {
    change([&](CustomInstructions& value) { value.selectedModel = name; });
    Logger::settings().info(QStringLiteral("カスタム指示のモデルを変更: %s"), name);
    // Posted, so the preload request goes out after this call and its signals have returned; name
    // is captured by value.
    MainThread::scheduler().post(this, [this, name] { client_.preloadModel(name); });
}

void CustomInstructionsManager::setInstructions(CustomInstructions value) {
    instructions_ = std::move(value);
    emit instructionsChanged();
}

void CustomInstructionsManager::setProcessing(bool processing) {
    isProcessing_ = processing;
    emit isProcessingChanged();
}

void CustomInstructionsManager::setConnectionStatus(const OllamaConnectionStatus& status) {
    connectionStatus_ = status;
    emit connectionStatusChanged();
}

void CustomInstructionsManager::setAvailableModels(QList<OllamaModel> models) {
    availableModels_ = std::move(models);
    emit availableModelsChanged();
}

void CustomInstructionsManager::loadInstructions() {
    setLoading(true);
    const auto result = store_.load([this](const QJsonObject& root) {
        CustomInstructions loaded = CustomInstructionsData::fromJson(root).instructions;
        // Every character goes out with each dictation's prompt: only what the page would
        // have let the user type is used. The file keeps the rest.
        const qsizetype limit = CustomInstructions::maxInstructionsLength;
        // size() counts UTF-16 units, never fewer than characters, so the exact character count is
        // taken only when the units exceed the limit. E.g. with a limit of 2000, 1500 characters
        // outside the Basic Multilingual Plane are 3000 units and stay whole.
        if (loaded.instructions.size() > limit) {
            const qsizetype length = UserText::length(loaded.instructions);
            if (length > limit) {
                Logger::settings().error(
                    QStringLiteral("カスタム指示が上限の%ld文字を超えています（%ld文字）。"
                                   "先頭の%ld文字だけを使います"),
                    limit, length, limit);
                // Remembered so saveInstructions writes the full text back instead of the
                // shortened one.
                storedInstructions_ = loaded.instructions;
                loaded.instructions = UserText::prefix(loaded.instructions, limit);
            }
        }
        setInstructions(std::move(loaded));
    });
    if (result == JsonStore::LoadResult::Loaded)
        Logger::settings().info(QStringLiteral("カスタム指示を読み込み完了: 有効=%{bool}d"),
                                instructions_.enabled);
    setLoading(false);
}

bool CustomInstructionsManager::saveInstructions(const CustomInstructions& value) {
    CustomInstructionsData data;
    data.instructions = value;
    // While the file's over-long text is kept, it is written instead of the prefix in use, so
    // saving another field never shortens the file.
    if (storedInstructions_)
        data.instructions.instructions = *storedInstructions_;
    if (!store_.save(data.toJson()))
        return false;
    Logger::settings().debug(QStringLiteral("カスタム指示を保存"));
    return true;
}

void CustomInstructionsManager::setLoading(bool loading) {
    isLoading_ = loading;
    emit isLoadingChanged(loading);
}

} // namespace quillory
