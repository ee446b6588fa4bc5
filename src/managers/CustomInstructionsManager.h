#pragma once

#include "common/JsonStore.h"
#include "coordinators/TextRewritePort.h"
#include "models/CustomInstructions.h"
#include "models/OllamaConnectionStatus.h"
#include "models/OllamaModel.h"
#include "ports/CustomInstructionsPort.h"

#include <QList>
#include <QString>

#include <functional>
#include <optional>

namespace quillory {

class OllamaClient;

// The user's custom instructions ("custom_instructions.json" in the data folder), the state of
// the local Ollama server and its models, and the rewrite of a transcript by the instructions.
// Main thread only. Asynchronous operations call their completion on the main thread; when
// nothing has to be awaited (a refused rewrite, a blank text) it is called before they return.
// Every assignment of the instructions, the processing flag, the status and the models is
// signalled.
class CustomInstructionsManager : public CustomInstructionsPort, public TextRewritePort {
    Q_OBJECT
    // True while the file is read, which the constructor does: from outside it reads false.
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY isLoadingChanged)

public:
    // The program's manager, in AppPaths::dataFolder() with OllamaClient::shared(); created on
    // first use and kept for the whole process.
    static CustomInstructionsManager& shared();
    // A manager whose file lies in `folder`, talking to `client` (which must outlive it).
    CustomInstructionsManager(const QString& folder, OllamaClient& client);

    const CustomInstructions& instructions() const override { return instructions_; }
    const OllamaConnectionStatus& connectionStatus() const override { return connectionStatus_; }
    // Installed models, ascending by name.
    const QList<OllamaModel>& availableModels() const override { return availableModels_; }
    bool isLoading() const { return isLoading_; }
    bool isProcessing() const override { return isProcessing_; }
    const QString& fileURL() const { return store_.filePath(); }

    // Connected at the last check, switched on, and instructions that are not blank.
    bool canProcess() const override;

    // The rewritten text, or `text` itself when the rewrite is refused or fails.
    void applyCustomInstructions(const QString& text, TextCompletion completion) override;
    // The same, streamed: `onChunk` receives the whole answer so far after every fragment. The
    // result is the trimmed answer, or `text` itself when refused or failed.
    void applyCustomInstructionsStreaming(const QString& text, TextCompletion onChunk,
                                          TextCompletion completion) override;

    void checkConnection(std::function<void()> completion = {}) override;
    // True when the server answered; unlike checkConnection, skips `checking` and keeps the
    // model list when the server is not there.
    void testConnection(std::function<void(bool connected)> completion = {}) override;
    void refreshModels(std::function<void()> completion = {}) override;

    // Stores at most the first 2000 characters, untrimmed. The file is written first: when that
    // fails the record stays as it was and the answer is false, so an editor keeps its text.
    bool updateInstructions(const QString& text) override;
    void setEnabled(bool enabled) override;
    // Stores the name unchecked and asks the server to load that model.
    void selectModel(const QString& name) override;

signals:
    void isLoadingChanged(bool loading);

private:
    void setLoading(bool loading);
    void loadInstructions();
    bool saveInstructions(const CustomInstructions& value);
    void change(const std::function<void(CustomInstructions&)>& edit);
    // Each stores the value and signals it.
    void setInstructions(CustomInstructions value);
    void setProcessing(bool processing);
    void setConnectionStatus(const OllamaConnectionStatus& status);
    void setAvailableModels(QList<OllamaModel> models);

    OllamaClient& client_;
    JsonStore store_;
    CustomInstructions instructions_ = CustomInstructions::defaultValue();
    OllamaConnectionStatus connectionStatus_ = OllamaConnectionStatus::unknown();
    QList<OllamaModel> availableModels_;
    bool isLoading_ = false;
    bool isProcessing_ = false;
    // The instruction text as the file holds it when only its beginning is in use (a file
    // edited beyond the limit): written back as it was until new instructions are stored.
    std::optional<QString> storedInstructions_;
};

} // namespace quillory
