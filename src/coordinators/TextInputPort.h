#pragma once

#include <QString>

#include <functional>

namespace quillory {

// What the recording coordinator uses of text delivery into the focused application.
// The callbacks are called on the main thread.
class TextInputPort {
public:
    enum class InputMethod { Clipboard, KeyboardEvents };

    virtual ~TextInputPort() = default;

    std::function<void()> onInputComplete;
    std::function<void(const QString&)> onInputError;
    // Keys went out for the delivery under way (typing a long text takes a while).
    std::function<void()> onInputProgress;

    virtual InputMethod inputMethod() const = 0;
    virtual bool isStreaming() const = 0;
    virtual bool isLLMStreaming() const = 0;
    virtual void resetStreamingState() = 0;
    virtual void startInlineStreaming() = 0;
    virtual void updateStreamingText(const QString& text) = 0;
    virtual void cancelInlineStreaming() = 0;
    virtual void finishInlineStreaming(const QString& text) = 0;
    virtual void startLLMStreaming(const QString& baseText) = 0;
    virtual void updateLLMStreamingText(const QString& text) = 0;
    virtual void finishLLMStreaming(const QString& text) = 0;
    virtual void cancelLLMStreaming() = 0;
    virtual void inputText(const QString& text) = 0;
};

} // namespace quillory
