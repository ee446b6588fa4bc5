#pragma once

#include "models/CustomInstructions.h"
#include "models/OllamaConnectionStatus.h"
#include "models/OllamaModel.h"

#include <QList>
#include <QObject>
#include <QString>

#include <functional>

namespace quillory {

// The custom instructions and the local language-model server they are run on, as the settings
// pages reach them: the stored instructions, whether a rewrite is running, the status of the last
// check of the server and its installed models, and the ways of changing and checking them.
// Each value signals every assignment. Completions may come after a page is gone; the caller
// guards against that. Main thread only.
class CustomInstructionsPort : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    [[nodiscard]] virtual const CustomInstructions& instructions() const = 0;
    // True while a dictation's transcript is being rewritten.
    [[nodiscard]] virtual bool isProcessing() const = 0;
    [[nodiscard]] virtual const OllamaConnectionStatus& connectionStatus() const = 0;
    // Installed models, ascending by name.
    [[nodiscard]] virtual const QList<OllamaModel>& availableModels() const = 0;

    // Stores the first 2000 characters; false when the file could not be written, and the stored
    // record is then unchanged.
    virtual bool updateInstructions(const QString& text) = 0;
    virtual void setEnabled(bool enabled) = 0;
    virtual void selectModel(const QString& name) = 0;

    // Passes through `checking`; an absent server empties the model list.
    virtual void checkConnection(std::function<void()> completion) = 0;
    // Skips `checking`; an absent server keeps the model list. `completion` gets whether it
    // answered.
    virtual void testConnection(std::function<void(bool connected)> completion) = 0;
    // Asks the server for its models again; `completion` runs when the list has been replaced.
    virtual void refreshModels(std::function<void()> completion) = 0;

signals:
    void instructionsChanged();
    void isProcessingChanged();
    void connectionStatusChanged();
    void availableModelsChanged();
};

} // namespace quillory
