#pragma once

#include "common/QuilloryError.h"
#include "common/Scheduler.h"
#include "common/SerialQueue.h"
#include "coordinators/TextInputPort.h"
#include "managers/GraphemeText.h"
#include "managers/KeystrokeSender.h"
#include "managers/TextInputPlatform.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace quillory {

class TextInputWorkerState;

// Puts text into the focused field of whatever application has the keyboard focus: finished
// text by the clipboard and a paste chord, or typed key by key; partial and rewritten text live
// while a dictation runs (streaming), by the smallest edit at the end of what was typed so far.
// Every text is delivered without its NUL characters (a rewritten text may hold some).
//
// Public operations are called on the main thread. Every keystroke, whether of a finished text,
// a paste chord or a streaming edit, is sent by one serial worker (the streaming queue) in the
// order the operations were called, so two deliveries never mix their characters.
//
// Reports through the port's signals, on the main thread: the end of a delivery, its failure,
// and its progress whenever keys went out (at most one report queued at a time), which lets the
// consumer tell a long delivery from one that hangs.
class TextInputManager : public TextInputPort {
    Q_OBJECT
public:
    using Pause = TextInputPlatform::Pause;
    using Platform = TextInputPlatform;
    // XTest, the Qt clipboard, the X focus and real sleeps.
    static Platform systemPlatform() { return TextInputPlatform::system(); }

    static constexpr auto chordHold = KeystrokeSender::chordHold;
    static constexpr auto keyPause = KeystrokeSender::keyPause;
    static constexpr double pasteDelaySeconds = 0.05;
    static constexpr double completionDelaySeconds = 0.1;
    static constexpr double debounceSeconds = 0.15;
    static constexpr auto modifierWaitLimit = KeystrokeSender::modifierWaitLimit;
    static constexpr auto modifierPoll = KeystrokeSender::modifierPoll;

    TextInputManager();
    explicit TextInputManager(Platform platform);
    ~TextInputManager() override;
    TextInputManager(const TextInputManager&) = delete;
    TextInputManager& operator=(const TextInputManager&) = delete;

    [[nodiscard]] InputMethod inputMethod() const override { return inputMethod_; }
    void setInputMethod(InputMethod method) { inputMethod_ = method; }

    void inputText(const QString& text) override;
    void stopDelivery() override;

    [[nodiscard]] bool isStreaming() const override;
    [[nodiscard]] bool isLLMStreaming() const override;
    // What streaming has typed at the insertion point, and the text a cancelled rewrite restores.
    // They change on the worker: read them after waitUntilIdle() for a settled value.
    QString currentStreamingText() const;
    QString llmStreamingBaseText() const;

    void startInlineStreaming() override;
    void updateStreamingText(const QString& text) override;
    void finishInlineStreaming(const QString& finalText) override;
    void cancelInlineStreaming() override;

    void startLLMStreaming(const QString& baseText) override;
    void updateLLMStreamingText(const QString& text) override;
    void finishLLMStreaming(const QString& finalText) override;
    void cancelLLMStreaming() override;

    // Forgets all streaming state without sending a key, so that state left by an earlier
    // dictation that never finished cannot edit whatever field has the focus now.
    void resetStreamingState() override;

    // Text in user-perceived characters (see GraphemeText).
    static QStringList characters(const QString& text) { return GraphemeText::characters(text); }
    static qsizetype commonPrefixLength(const QString& a, const QString& b) {
        return GraphemeText::commonPrefixLength(a, b);
    }
    static bool sameText(const QString& a, const QString& b) {
        return GraphemeText::sameText(a, b);
    }

    // Waits until every keystroke queued so far has been sent.
    void waitUntilIdle();
    // The program ends: from now on no key goes out, not even of a delivery under way, and every
    // wait for the keyboard ends at once. Any thread.
    void stopInput();

private:
    void inputViaClipboard(const QString& text, KeySynthesizer::Target target);
    void inputViaKeyboardEvents(const QString& text, KeySynthesizer::Target target);
    void sendPasteStep(KeySynthesizer::Target target, int stopsBefore);
    void performDiffUpdate(const QString& text);
    void scheduleDebounce(const QString& text, bool rewrite);
    void dropDebounce();
    void clearTexts();
    void reportCompletion(const QString& message);

    InputMethod inputMethod_ = InputMethod::Clipboard;
    std::shared_ptr<TextInputWorkerState> core_;
    SerialQueue streamingQueue_;
    std::optional<QString> pendingStreamingText_;
    std::optional<TimerHandle> debounceWorkItem_;
    // How often stopDelivery() was called: a paste that waits on the main thread was stopped
    // when the count moved meanwhile.
    int stops_ = 0;
};

} // namespace quillory
