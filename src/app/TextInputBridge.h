/*
 * Declares the adapter whose every override forwards to one TextInputManager, with its three
 * progress callbacks installed by the constructor.
 */
#pragma once

#include "coordinators/TextInputPort.h"

namespace quillory {

class TextInputManager;

// Lets the recording coordinator deliver text through the text-input manager.
class TextInputBridge : public TextInputPort {
public:
    explicit TextInputBridge(TextInputManager& manager);

    InputMethod inputMethod() const override;
    bool isStreaming() const override;
    bool isLLMStreaming() const override;
    void resetStreamingState() override;
    void startInlineStreaming() override;
    void updateStreamingText(const QString& text) override;
    void cancelInlineStreaming() override;
    void finishInlineStreaming(const QString& text) override;
    void startLLMStreaming(const QString& baseText) override;
    void updateLLMStreamingText(const QString& text) override;
    void finishLLMStreaming(const QString& text) override;
    void cancelLLMStreaming() override;
    void inputText(const QString& text) override;

private:
    // A reference: the manager must outlive the bridge, and the bridge must outlive the manager's
    // callbacks, which point back at it.
    TextInputManager& manager_;
};

} // namespace quillory
