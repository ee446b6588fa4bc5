/*
 * Adapts the text-input manager to the coordinator's port. The manager's three callbacks are
 * forwarded, with errors turned into localised descriptions, and every port call goes to the
 * manager method of the same name.
 */
#include "app/TextInputBridge.h"

#include "managers/TextInputManager.h"

namespace quillory {

// Overwrites the manager's callbacks; an unset port handler turns its event into a no-op.
TextInputBridge::TextInputBridge(TextInputManager& manager)
    : manager_(manager) {
    manager_.onInputComplete = [this] {
        if (onInputComplete)
            onInputComplete();
    };
    manager_.onInputError = [this](const QuilloryError& error) {
        if (onInputError)
            onInputError(error.localizedDescription());
    };
    manager_.onInputProgress = [this] {
        if (onInputProgress)
            onInputProgress();
    };
}

TextInputPort::InputMethod TextInputBridge::inputMethod() const {
    // Only Clipboard maps to Clipboard; any other manager method reports KeyboardEvents.
    return manager_.inputMethod == TextInputManager::InputMethod::Clipboard
               ? InputMethod::Clipboard
               : InputMethod::KeyboardEvents;
}

// Both streaming checks read the manager's state, so the port never holds a copy of it that could
// drift.
bool TextInputBridge::isStreaming() const {
    return manager_.isStreaming();
}
bool TextInputBridge::isLLMStreaming() const {
    return manager_.isLLMStreaming();
}
void TextInputBridge::resetStreamingState() {
    manager_.resetStreamingState();
}
void TextInputBridge::startInlineStreaming() {
    manager_.startInlineStreaming();
}
void TextInputBridge::updateStreamingText(const QString& t) {
    manager_.updateStreamingText(t);
}
void TextInputBridge::cancelInlineStreaming() {
    manager_.cancelInlineStreaming();
}
void TextInputBridge::finishInlineStreaming(const QString& t) {
    manager_.finishInlineStreaming(t);
}
void TextInputBridge::startLLMStreaming(const QString& base) {
    manager_.startLLMStreaming(base);
}
void TextInputBridge::updateLLMStreamingText(const QString& t) {
    manager_.updateLLMStreamingText(t);
}
void TextInputBridge::finishLLMStreaming(const QString& t) {
    manager_.finishLLMStreaming(t);
}
void TextInputBridge::cancelLLMStreaming() {
    manager_.cancelLLMStreaming();
}
void TextInputBridge::inputText(const QString& t) {
    manager_.inputText(t);
}

} // namespace quillory
