#pragma once

#include "ports/CustomInstructionsPort.h"

#include <utility>

namespace quillory::test {

// The custom instructions and the language-model server for page tests: the test sets the
// values (each setter signals, as the manager does); a refresh is counted and its completion
// kept until the test calls finishRefresh(). Changes and checks are recorded, nothing more.
class FakeCustomInstructionsPort : public CustomInstructionsPort {
public:
    CustomInstructions stored = CustomInstructions::defaultValue();
    bool processing = false;
    OllamaConnectionStatus status = OllamaConnectionStatus::unknown();
    QList<OllamaModel> models;
    int refreshes = 0;
    std::function<void()> pendingRefresh;

    const CustomInstructions& instructions() const override { return stored; }
    bool isProcessing() const override { return processing; }
    const OllamaConnectionStatus& connectionStatus() const override { return status; }
    const QList<OllamaModel>& availableModels() const override { return models; }

    bool updateInstructions(const QString& text) override {
        stored.instructions = text;
        emit instructionsChanged();
        return true;
    }
    void setEnabled(bool enabled) override {
        stored.enabled = enabled;
        emit instructionsChanged();
    }
    void selectModel(const QString& name) override {
        stored.selectedModel = name;
        emit instructionsChanged();
    }
    void checkConnection(std::function<void()> completion) override {
        if (completion)
            completion();
    }
    void testConnection(std::function<void(bool)> completion) override {
        if (completion)
            completion(status.isConnected());
    }
    void refreshModels(std::function<void()> completion) override {
        ++refreshes;
        pendingRefresh = std::move(completion);
    }

    void setModels(QList<OllamaModel> list) {
        models = std::move(list);
        emit availableModelsChanged();
    }
    // The server answered with `list`.
    void finishRefresh(const QList<OllamaModel>& list) {
        setModels(list);
        if (auto done = std::exchange(pendingRefresh, {}))
            done();
    }
};

} // namespace quillory::test
