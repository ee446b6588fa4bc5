#pragma once

#include "common/QuilloryError.h"
#include "common/Scheduler.h"
#include "common/SerialQueue.h"
#include "platform/FocusedWindow.h"
#include "platform/KeySynthesizer.h"
#include "platform/Pasteboard.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace quillory {

// Puts text into the focused field of whatever application has the keyboard focus: finished
// text by the clipboard and a paste chord, or typed key by key; partial and rewritten text live
// while a dictation runs (streaming), by the smallest edit at the end of what was typed so far.
//
// Public operations are called on the main thread. Every keystroke, whether of a finished text,
// a paste chord or a streaming edit, is sent by one serial worker (the streaming queue) in the
// order the operations were called, so two deliveries never mix their characters.
class TextInputManager : public QObject {
public:
    enum class InputMethod { Clipboard, KeyboardEvents };

    // Blocks the calling thread (the worker) for the given time.
    using Pause = std::function<void(std::chrono::microseconds)>;

    struct Platform {
        std::shared_ptr<KeySynthesizer> keys;
        std::shared_ptr<Pasteboard> pasteboard;
        std::shared_ptr<FocusedWindow> focusedWindow;
        Pause pause;
    };
    // XTest, the Qt clipboard, the X focus and real sleeps.
    static Platform systemPlatform();

    static constexpr auto chordHold = std::chrono::milliseconds(10);
    static constexpr auto keyPause = std::chrono::milliseconds(5);
    static constexpr double pasteDelaySeconds = 0.05;
    static constexpr double completionDelaySeconds = 0.1;
    static constexpr double debounceSeconds = 0.15;
    // How long a delivery waits for the user to let go of the shortcut's modifiers, and how often
    // it looks.
    static constexpr auto modifierWaitLimit = std::chrono::seconds(2);
    static constexpr auto modifierPoll = std::chrono::milliseconds(10);

    TextInputManager();
    explicit TextInputManager(Platform platform);
    ~TextInputManager() override;
    TextInputManager(const TextInputManager&) = delete;
    TextInputManager& operator=(const TextInputManager&) = delete;

    InputMethod inputMethod = InputMethod::Clipboard;
    // Set by the consumer; the manager never clears them. They are read when they are called.
    std::function<void()> onInputComplete;
    std::function<void(const QuilloryError&)> onInputError;
    // Keys went out (on the main thread, at most one report queued at a time): lets the
    // consumer tell a long delivery from one that hangs.
    std::function<void()> onInputProgress;

    void inputText(const QString& text);

    bool isStreaming() const;
    bool isLLMStreaming() const;
    // What streaming has typed at the insertion point, and the text a cancelled rewrite restores.
    // They change on the worker: read them after waitUntilIdle() for a settled value.
    QString currentStreamingText() const;
    QString llmStreamingBaseText() const;

    void startInlineStreaming();
    void updateStreamingText(const QString& text);
    void finishInlineStreaming(const QString& finalText);
    void cancelInlineStreaming();

    void startLLMStreaming(const QString& baseText);
    void updateLLMStreamingText(const QString& text);
    void finishLLMStreaming(const QString& finalText);
    void cancelLLMStreaming();

    // Forgets all streaming state without sending a key, so that state left by an earlier
    // dictation that never finished cannot edit whatever field has the focus now.
    void resetStreamingState();

    // The text's user-perceived characters (extended grapheme clusters).
    static QStringList characters(const QString& text);
    // How many leading characters two texts share, compared by canonical equivalence.
    static qsizetype commonPrefixLength(const QString& a, const QString& b);
    static bool sameText(const QString& a, const QString& b);

    // Waits until every keystroke queued so far has been sent.
    void waitUntilIdle();

private:
    struct Core;

    void inputViaClipboard(const QString& text);
    void inputViaKeyboardEvents(const QString& text);
    void sendPasteStep();
    void performDiffUpdate(const QString& text);
    void scheduleDebounce(const QString& text, bool rewrite);
    void dropDebounce();
    void clearTexts();
    void reportCompletion(const QString& message);

    std::shared_ptr<Core> core_;
    SerialQueue streamingQueue_;
    std::optional<QString> pendingStreamingText_;
    std::optional<TimerHandle> debounceWorkItem_;
};

} // namespace quillory
