/*
 * Stands in for the speech and Whisper recognisers, text input, replacement rules and rewrite,
 * history store and desktop, each with plain public fields that a test sets before acting and
 * reads afterwards. Several completions can be held back for the test to release. A rewrite waits
 * in pendingDone until finishRewrite when autoFinish is false. History reports wait in held while
 * holdReports is set. Text input emits inputCompleted only while autoComplete is true. FakeHistory
 * alone locks its records, and snapshot hands back a copy taken under that lock.
 */
#pragma once

// Recording fakes of everything the recording coordinator drives. Each appends what it was asked
// to one shared journal, so tests can check the order across collaborators.

#include "common/MainThread.h"
#include "coordinators/DesktopPort.h"
#include "coordinators/HistoryPort.h"
#include "coordinators/ReplacementRulesPort.h"
#include "coordinators/SpeechRecognizerPort.h"
#include "coordinators/TextInputPort.h"
#include "coordinators/TextRewritePort.h"
#include "coordinators/WhisperRecognizerPort.h"

#include <QStringList>

#include <mutex>
#include <vector>

namespace quillory::test {

// Calls are kept in arrival order as plain strings such as "speech.start" or "input.text hello".
// contains and indexOf match a whole entry exactly, so a prefix alone never matches.
struct Journal {
    QStringList calls;
    void add(const QString& call) { calls << call; }
    bool contains(const QString& call) const { return calls.contains(call); }
    qsizetype indexOf(const QString& call) const { return calls.indexOf(call); }
};

// isRecording reports the flag that start sets and that both stop and forceCleanup clear, so after
// either the coordinator sees no recording.
class FakeSpeechRecognizer : public SpeechRecognizerPort {
public:
    explicit FakeSpeechRecognizer(Journal& j)
        : journal(j) {}
    void startRecording() override {
        journal.add("speech.start");
        recording = true;
    }
    void stopRecording() override {
        journal.add("speech.stop");
        recording = false;
    }
    void forceCleanup() override {
        journal.add("speech.forceCleanup");
        recording = false;
    }
    bool isRecording() const override { return recording; }

    Journal& journal;
    bool recording = false;
};

class FakeWhisperRecognizer : public WhisperRecognizerPort {
public:
    explicit FakeWhisperRecognizer(Journal& j)
        : journal(j) {}
    bool isLoadingModel() const override { return loading; }
    bool isModelLoaded() const override { return loaded; }
    bool isRecording() const override { return recording; }
    WhisperModelLoadingPhase loadingPhase() const override { return phase; }
    // Keeps the dictation number so a test can emit results tagged with it, as
    // transcriptionCompleted(lastDictation, ...) does.
    void startRecording(std::uint64_t dictation) override {
        journal.add("whisper.start");
        recording = true;
        lastDictation = dictation;
    }
    void stopRecording() override {
        journal.add("whisper.stop");
        recording = false;
    }
    void cancelRecording() override {
        journal.add("whisper.cancel");
        recording = false;
    }
    void forceCleanup() override {
        journal.add("whisper.forceCleanup");
        recording = false;
    }
    void loadModel(WhisperModel model, const std::optional<QString>& language,
                   std::function<void(std::optional<QString>)> done) override {
        journal.add(QStringLiteral("whisper.load %1 %2")
                        .arg(variantName(model), language.value_or(QStringLiteral("auto"))));
        // done is kept and not called, so the model load stays pending until the test calls
        // loadDone itself; with no language the journal reads "whisper.load <variant> auto".
        loadDone = std::move(done);
    }

    void unloadModel() override { journal.add("whisper.unload"); }
    void setLanguage(const std::optional<QString>& l) override {
        journal.add("whisper.language " + l.value_or(QStringLiteral("auto")));
    }
    // A failure of the recording `dictation` that reads `description`.
    void reportError(std::uint64_t dictation, const QString& description) {
        emit errorOccurred(dictation, SystemError{QStringLiteral("test"), 1, description});
    }

    Journal& journal;
    bool loading = false;
    // Starts as loaded, so a Whisper dictation needs no load step unless a test clears this.
    bool loaded = true;
    bool recording = false;
    WhisperModelLoadingPhase phase = WhisperModelLoadingPhase::Idle;
    std::function<void(std::optional<QString>)> loadDone;
    // The number the last recording was started with; its results carry it.
    std::uint64_t lastDictation = 0;
};

class FakeTextInput : public TextInputPort {
public:
    explicit FakeTextInput(Journal& j)
        : journal(j) {}
    InputMethod inputMethod() const override { return method; }
    bool isStreaming() const override { return streaming; }
    bool isLLMStreaming() const override { return llmStreaming; }
    void resetStreamingState() override {
        journal.add("input.reset");
        streaming = false;
        llmStreaming = false;
    }
    void startInlineStreaming() override {
        journal.add("input.startInline");
        streaming = true;
    }
    void updateStreamingText(const QString& t) override { journal.add("input.updateInline " + t); }
    void cancelInlineStreaming() override {
        journal.add("input.cancelInline");
        streaming = false;
    }
    void finishInlineStreaming(const QString& t) override {
        journal.add("input.finishInline " + t);
        streaming = false;
        finish();
    }
    void startLLMStreaming(const QString& base) override {
        journal.add("input.startLLM " + base);
        llmStreaming = true;
    }
    void updateLLMStreamingText(const QString& t) override { journal.add("input.updateLLM " + t); }
    void finishLLMStreaming(const QString& t) override {
        journal.add("input.finishLLM " + t);
        llmStreaming = false;
        finish();
    }
    void cancelLLMStreaming() override {
        journal.add("input.cancelLLM");
        llmStreaming = false;
    }
    void inputText(const QString& t) override {
        journal.add("input.text " + t);
        finish();
    }
    // A delivery that does not report by itself (!autoComplete) is stuck midway: stopped, it
    // reports so on a later turn of the main thread, unless `answersStops` is false (the test then
    // reports in its place, when the worker would).
    void stopDelivery() override {
        // The counter rises even when answersStops is false, so a test can check that a stop was
        // asked either way.
        ++stops;
        if (!answersStops)
            return;
        // The posted task captures this, so the fake must still exist when the main thread runs
        // it.
        MainThread::post([this] {
            emit inputFailed(QuilloryError::inputFailed(TextInputPort::stoppedReason()));
        });
    }
    // The inline finish, the LLM finish and plain text input all end here, so the single
    // autoComplete flag decides whether any of them reports completion.
    void finish() {
        if (autoComplete)
            emit inputCompleted();
    }

    Journal& journal;
    InputMethod method = InputMethod::Clipboard;
    bool streaming = false;
    bool llmStreaming = false;
    bool autoComplete = true;
    bool answersStops = true;
    int stops = 0;
};

// The replacement rules and the rewrite in one: each test sets what they answer.
class FakePostProcessing : public ReplacementRulesPort, public TextRewritePort {
public:
    explicit FakePostProcessing(Journal& j)
        : journal(j) {}
    // Rules apply in list order, each one replacing every occurrence in the result of the one
    // before; {{"hello","HELLO"}} turns "hello world" into "HELLO world".
    QString applyReplacements(const QString& text) const override {
        QString out = text;
        for (const auto& [from, to] : replacements)
            out.replace(from, to);
        return out;
    }
    // A rewrite runs only once a test has set rewrite; an empty string still counts, and the
    // history test uses it to save an empty rewritten text.
    bool canProcess() const override { return rewrite.has_value(); }
    void applyCustomInstructions(const QString& text, TextCompletion done) override {
        journal.add("llm.apply " + text);
        // *rewrite is read when the rewrite finishes, not when it is requested, so changing
        // rewrite before finishRewrite changes the answer.
        pendingDone = [done, this] { done(*rewrite); };
        if (autoFinish)
            finishRewrite();
    }
    void applyCustomInstructionsStreaming(const QString& text, TextCompletion onChunk,
                                          TextCompletion done) override {
        journal.add("llm.stream " + text);
        streamChunk = onChunk;
        // Every chunk goes through onChunk before done, so a streamed rewrite always shows its
        // chunks and then the full rewritten text.
        pendingDone = [this, onChunk, done] {
            for (const auto& chunk : chunks)
                onChunk(chunk);
            done(*rewrite);
        };
        if (autoFinish)
            finishRewrite();
    }
    void finishRewrite() {
        // std::exchange empties pendingDone before calling it, so a second finishRewrite, or one
        // made after the answer, does nothing.
        if (auto f = std::exchange(pendingDone, {}))
            f();
    }

    Journal& journal;
    std::vector<std::pair<QString, QString>> replacements;
    std::optional<QString> rewrite;
    QStringList chunks;
    bool autoFinish = true;
    std::function<void()> pendingDone;
    // The chunk callback of the last streamed rewrite, for chunks before it finishes.
    TextCompletion streamChunk;
};

// Holds the arguments of one addEntry as given; optional fields stay empty when the coordinator
// passes nothing, for example no originalText when nothing changed the text.
struct HistoryCall {
    QString text;
    std::optional<QString> originalText;
    std::optional<double> audioDuration;
    std::optional<QString> audioPath;
    std::optional<QString> appContext;
};

class FakeHistory : public HistoryPort {
public:
    void addEntry(const QString& text, const std::optional<QString>& originalText,
                  std::optional<double> audioDuration, const std::optional<QString>& audioPath,
                  const std::optional<QString>& appContext, SaveDone done) override {
        {
            std::lock_guard lock(mutex);
            // The call is recorded before any report, so snapshot already shows an entry whose
            // save is still held.
            calls.push_back({text, originalText, audioDuration, audioPath, appContext});
            if (holdReports) {
                held.push_back(std::move(done));
                return;
            }
        }
        // done runs outside the lock, so a report that saves again or reads snapshot does not
        // block on the non-recursive mutex.
        done(stores);
    }
    std::vector<HistoryCall> snapshot() {
        std::lock_guard lock(mutex);
        return calls;
    }
    std::mutex mutex;
    std::vector<HistoryCall> calls;
    // What the store reports for a save: at once, whether it was stored; or, while
    // `holdReports`, nothing until the test calls the held report.
    bool stores = true;
    bool holdReports = false;
    std::vector<SaveDone> held;
};

class FakeDesktop : public DesktopPort {
public:
    explicit FakeDesktop(Journal& j)
        : journal(j) {}
    bool isMicrophoneAuthorized() const override { return microphone; }
    bool isSpeechRecognitionAuthorized() const override { return speech; }
    // Accessibility is always reported as trusted; only the microphone and speech permissions can
    // be turned off by a test.
    bool isAccessibilityTrusted() const override { return true; }
    // Only the last handler is kept; pressEscape calls it and does nothing once
    // stopEscapeMonitoring has cleared it.
    void startEscapeMonitoring(std::function<void()> handler) override {
        journal.add("escape.start");
        escapeHandler = std::move(handler);
    }
    void stopEscapeMonitoring() override {
        journal.add("escape.stop");
        escapeHandler = {};
    }
    bool isSystemMuted() const override { return muted; }
    void setSystemMuted(bool m) override {
        journal.add(m ? "mute" : "unmute");
        muted = m;
    }
    void playSound(const QString& name) override { journal.add("sound " + name); }
    std::optional<QString> frontmostApplicationName() const override { return frontmost; }
    void pressEscape() {
        if (escapeHandler)
            escapeHandler();
    }

    Journal& journal;
    bool microphone = true;
    bool speech = true;
    bool muted = false;
    // Defaults to "xterm", the appContext that the history tests expect on a dictation's first
    // save.
    std::optional<QString> frontmost = QStringLiteral("xterm");
    std::function<void()> escapeHandler;
};

} // namespace quillory::test
