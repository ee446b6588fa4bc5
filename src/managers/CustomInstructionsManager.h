#pragma once

#include "common/JsonStore.h"
#include "common/Published.h"
#include "models/CustomInstructions.h"
#include "models/OllamaConnectionStatus.h"
#include "models/OllamaModel.h"

#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

namespace quillory {

class OllamaClient;

// The user's custom instructions ("custom_instructions.json" in the data folder), the state of
// the local Ollama server and its models, and the rewrite of a transcript by the instructions.
// Main thread only. Asynchronous operations call their completion on the main thread; when
// nothing has to be awaited (a refused rewrite, a blank text) it is called before they return.
class CustomInstructionsManager : public QObject {
public:
    using TextCompletion = std::function<void(const QString& text)>;

    // The program's manager, in AppPaths::dataFolder() with OllamaClient::shared(); created on
    // first use and kept for the whole process.
    static CustomInstructionsManager& shared();
    // A manager whose file lies in `folder`, talking to `client` (which must outlive it).
    CustomInstructionsManager(const QString& folder, OllamaClient& client);

    // Only the manager sets these; observers subscribe.
    Published<CustomInstructions>& instructions() { return instructions_; }
    const CustomInstructions& instructionsValue() const { return instructions_.get(); }
    Published<OllamaConnectionStatus>& connectionStatus() { return connectionStatus_; }
    const OllamaConnectionStatus& connectionStatusValue() const { return connectionStatus_.get(); }
    // Installed models, ascending by name.
    Published<QList<OllamaModel>>& availableModels() { return availableModels_; }
    const QList<OllamaModel>& availableModelsValue() const { return availableModels_.get(); }
    Published<bool>& isLoading() { return isLoading_; }
    Published<bool>& isProcessing() { return isProcessing_; }
    bool isProcessingValue() const { return isProcessing_.get(); }
    const QString& fileURL() const { return store_.filePath(); }

    // Connected at the last check, switched on, and instructions that are not blank.
    bool canProcess() const;

    // The rewritten text, or `text` itself when the rewrite is refused or fails.
    void applyCustomInstructions(const QString& text, TextCompletion completion);
    // The same, streamed: `onChunk` receives the whole answer so far after every fragment. The
    // result is the trimmed answer, or `text` itself when refused or failed.
    void applyCustomInstructionsStreaming(const QString& text, TextCompletion onChunk,
                                          TextCompletion completion);

    void checkConnection(std::function<void()> completion = {});
    // True when the server answered; unlike checkConnection, skips `checking` and keeps the
    // model list when the server is not there.
    void testConnection(std::function<void(bool connected)> completion = {});
    void refreshModels(std::function<void()> completion = {});

    // Stores at most the first 2000 characters, untrimmed. The file is written first: when that
    // fails the record stays as it was and the answer is false, so an editor keeps its text.
    bool updateInstructions(const QString& text);
    void setEnabled(bool enabled);
    // Stores the name unchecked and asks the server to load that model.
    void selectModel(const QString& name);

private:
    void loadInstructions();
    bool saveInstructions(const CustomInstructions& value);
    void change(const std::function<void(CustomInstructions&)>& edit);

    OllamaClient& client_;
    JsonStore store_;
    Published<CustomInstructions> instructions_{CustomInstructions::defaultValue()};
    Published<OllamaConnectionStatus> connectionStatus_{OllamaConnectionStatus::unknown()};
    Published<QList<OllamaModel>> availableModels_;
    Published<bool> isLoading_{false};
    Published<bool> isProcessing_{false};
    // The instruction text as the file holds it when only its beginning is in use (a file
    // edited beyond the limit): written back as it was until new instructions are stored.
    std::optional<QString> storedInstructions_;
};

} // namespace quillory
