#include "managers/TextInputManager.h"

#include "common/Logger.h"
#include "common/MainThread.h"
#include "platform/QtPasteboard.h"
#include "platform/X11FocusedWindow.h"
#include "platform/X11KeySynthesizer.h"

#include <QPointer>
#include <QTextBoundaryFinder>

#include <atomic>
#include <mutex>
#include <thread>

namespace quillory {

namespace {

qint64 toMilliseconds(std::chrono::microseconds d) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
}

QString joined(const QStringList& characters, qsizetype count) {
    QString text;
    for (qsizetype i = 0; i < count && i < characters.size(); ++i)
        text += characters[i];
    return text;
}

} // namespace

// Everything the worker touches. Blocks on the worker hold it weakly, so a block still queued
// when the manager goes away does nothing.
struct TextInputManager::Core {
    Platform platform;
    QPointer<TextInputManager> owner;

    // Written on the main thread, read by the worker when a block runs.
    std::atomic<bool> streaming{false};
    std::atomic<bool> llmStreaming{false};

    // Written on the worker only, in the order the operations were called; the lock is for
    // readers on the main thread.
    mutable std::mutex textMutex;
    QString record;
    QString base;
    // What a cancelled rewrite brings the field back to: the base text when inline streaming
    // had put text there, otherwise what stood before the rewrite (nothing of ours).
    QString rewriteRestore;

    QString recordText() const {
        std::lock_guard lock(textMutex);
        return record;
    }
    void setRecord(QString text) {
        std::lock_guard lock(textMutex);
        record = std::move(text);
    }

    // Modifier keys still held by the user (Alt of Alt+Space) would turn a synthesised key into
    // a shortcut. A finished delivery waits for their release up to the limit, then goes on; a
    // streaming update gives up instead, leaving the rest to a later edit.
    struct ModifierGate {
        bool givesUp;
        std::chrono::microseconds waited{0};
        bool expired = false;
    };

    bool clearToSend(ModifierGate& gate) {
        if (gate.expired)
            return !gate.givesUp;
        bool waitedNow = false;
        while (platform.keys->isModifierDown()) {
            if (gate.waited >= modifierWaitLimit) {
                gate.expired = true;
                // Expected for streaming while a push-to-talk modifier is held.
                Logger::input().log(gate.givesUp ? LogLevel::Debug : LogLevel::Error,
                                    "修飾キーが押されたままです（%ld ms 待機）",
                                    toMilliseconds(gate.waited));
                return !gate.givesUp;
            }
            platform.pause(modifierPoll);
            gate.waited += modifierPoll;
            waitedNow = true;
        }
        if (waitedNow)
            Logger::input().debug("修飾キーの解放を待ちました（%ld ms）",
                                  toMilliseconds(gate.waited));
        return true;
    }

    // At most one progress report waits for the main thread at a time: a long text would
    // otherwise post one per character.
    std::atomic<bool> progressPending{false};

    void noteProgress() {
        if (progressPending.exchange(true))
            return;
        MainThread::post([owner = owner] {
            if (!owner)
                return;
            owner->core_->progressPending = false;
            if (owner->onInputProgress)
                owner->onInputProgress();
        });
    }

    enum class Outcome { Sent, Skipped, HeldBack };

    Outcome sendCharacter(const QString& character, ModifierGate& gate) {
        if (!clearToSend(gate))
            return Outcome::HeldBack;
        switch (platform.keys->typeCharacter(character)) {
        case KeySynthesizer::Result::Posted:
            noteProgress();
            platform.pause(keyPause);
            return Outcome::Sent;
        case KeySynthesizer::Result::SourceUnavailable:
            Logger::input().error("CGEventSourceの作成に失敗しました");
            return Outcome::Skipped;
        case KeySynthesizer::Result::KeyUnavailable:
            Logger::input().error("キーダウンイベントの作成に失敗しました");
            return Outcome::Skipped;
        }
        return Outcome::Skipped;
    }

    // Returns how many presses were sent.
    qsizetype sendBackspaces(qsizetype count, ModifierGate& gate) {
        qsizetype sent = 0;
        for (qsizetype i = 0; i < count; ++i) {
            if (!clearToSend(gate))
                break;
            const auto result = platform.keys->pressBackspace();
            if (result == KeySynthesizer::Result::SourceUnavailable) {
                Logger::input().error("CGEventSourceの作成に失敗しました");
                break;
            }
            if (result != KeySynthesizer::Result::Posted)
                continue;
            ++sent;
            noteProgress();
            platform.pause(keyPause);
        }
        return sent;
    }

    bool sendPasteCommand(ModifierGate& gate) {
        clearToSend(gate);
        const auto chord = platform.focusedWindow->current().isTerminal()
                               ? KeySynthesizer::Chord::TerminalPaste
                               : KeySynthesizer::Chord::Paste;
        switch (platform.keys->pressChord(chord)) {
        case KeySynthesizer::Result::Posted:
            break;
        case KeySynthesizer::Result::SourceUnavailable:
            Logger::input().error("CGEventSourceの作成に失敗しました");
            return false;
        case KeySynthesizer::Result::KeyUnavailable:
            Logger::input().error("キーダウンイベントの作成に失敗しました");
            return false;
        }
        platform.pause(chordHold);
        platform.keys->releaseChord(chord);
        noteProgress();
        return true;
    }

    // Brings the text after the insertion point from the record to `target`: Delete back to the
    // common prefix, then type the rest. The record afterwards holds exactly what was sent, so
    // it never counts a character that is not in the field.
    void diffStep(const QString& target, ModifierGate& gate) {
        const QStringList current = characters(recordText());
        const QStringList wanted = characters(target);
        const qsizetype prefix = commonPrefixLength(recordText(), target);
        const qsizetype toDelete = current.size() - prefix;
        if (toDelete > 0) {
            const qsizetype deleted = sendBackspaces(toDelete, gate);
            platform.pause(keyPause);
            if (deleted < toDelete) {
                setRecord(joined(current, current.size() - deleted));
                return;
            }
        }
        QString typed = joined(current, prefix);
        for (qsizetype i = prefix; i < wanted.size(); ++i) {
            const Outcome outcome = sendCharacter(wanted[i], gate);
            if (outcome == Outcome::HeldBack)
                break;
            if (outcome == Outcome::Sent)
                typed += wanted[i];
        }
        setRecord(typed);
    }
};

TextInputManager::Platform TextInputManager::systemPlatform() {
    return Platform{
        std::make_shared<X11KeySynthesizer>(),
        std::make_shared<QtPasteboard>(),
        std::make_shared<X11FocusedWindow>(),
        [](std::chrono::microseconds d) { std::this_thread::sleep_for(d); },
    };
}

TextInputManager::TextInputManager()
    : TextInputManager(systemPlatform()) {}

TextInputManager::TextInputManager(Platform platform)
    : core_(std::make_shared<Core>())
    , streamingQueue_(QStringLiteral("com.quillory.streaming")) {
    core_->platform = std::move(platform);
    core_->owner = this;
}

TextInputManager::~TextInputManager() {
    dropDebounce();
    // Queued blocks find the core gone and do nothing; the queue then joins its thread.
    core_.reset();
}

void TextInputManager::waitUntilIdle() {
    streamingQueue_.waitUntilIdle();
}

bool TextInputManager::isStreaming() const {
    return core_->streaming.load();
}

bool TextInputManager::isLLMStreaming() const {
    return core_->llmStreaming.load();
}

QString TextInputManager::currentStreamingText() const {
    return core_->recordText();
}

QString TextInputManager::llmStreamingBaseText() const {
    std::lock_guard lock(core_->textMutex);
    return core_->base;
}

QStringList TextInputManager::characters(const QString& text) {
    QStringList result;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype start = 0;
    while (finder.toNextBoundary() != -1) {
        const qsizetype end = finder.position();
        if (end > start)
            result.append(text.mid(start, end - start));
        start = end;
    }
    return result;
}

qsizetype TextInputManager::commonPrefixLength(const QString& a, const QString& b) {
    const QStringList left = characters(a);
    const QStringList right = characters(b);
    qsizetype count = 0;
    while (count < left.size() && count < right.size() && sameText(left[count], right[count]))
        ++count;
    return count;
}

bool TextInputManager::sameText(const QString& a, const QString& b) {
    return a == b ||
           a.normalized(QString::NormalizationForm_D) == b.normalized(QString::NormalizationForm_D);
}

void TextInputManager::reportCompletion(const QString& message) {
    if (onInputComplete)
        onInputComplete();
    Logger::input().info(message);
}

// Finished text.

void TextInputManager::inputText(const QString& text) {
    if (text.isEmpty()) {
        Logger::input().error("入力テキストが空です");
        if (onInputComplete)
            onInputComplete();
        return;
    }
    Logger::input().info("入力開始: %s", Private(text));
    const bool trusted = core_->platform.keys->isTrusted();
    Logger::permission().debug("アクセシビリティ権限: %s",
                               trusted ? QStringLiteral("許可済み") : QStringLiteral("未許可"));
    if (!trusted) {
        Logger::permission().error(
            "アクセシビリティ権限がありません。テキスト入力には権限が必要です。");
        core_->platform.keys->requestTrust();
        if (onInputError)
            onInputError(QuilloryError::accessibilityNotGranted());
        return;
    }
    const bool byKeys = inputMethod == InputMethod::KeyboardEvents;
    Logger::input().debug("入力方式: %s", byKeys ? QStringLiteral("キーボードイベント")
                                                 : QStringLiteral("クリップボード"));
    if (byKeys)
        inputViaKeyboardEvents(text);
    else
        inputViaClipboard(text);
}

void TextInputManager::inputViaClipboard(const QString& text) {
    Logger::input().debug("クリップボード方式で入力開始");
    // The clipboard keeps the dictated text afterwards; what it held before is not restored.
    if (!core_->platform.pasteboard->setString(text)) {
        Logger::input().error("クリップボードへのコピーに失敗しました");
        if (onInputError)
            onInputError(QuilloryError::clipboardError());
        return;
    }
    Logger::input().debug("クリップボードにコピーしました");
    MainThread::after(pasteDelaySeconds, this, [this] { sendPasteStep(); });
}

void TextInputManager::sendPasteStep() {
    // The chord goes through the worker like every keystroke: after keys still being typed, and
    // without blocking the main thread, which serves the clipboard to the pasting application.
    std::weak_ptr<Core> weak = core_;
    streamingQueue_.async([weak] {
        auto core = weak.lock();
        if (!core)
            return;
        Logger::input().debug("Cmd+V を送信中...");
        Core::ModifierGate gate{false};
        if (core->sendPasteCommand(gate))
            Logger::input().debug("ペーストコマンドを送信しました");
        else
            Logger::input().error("ペーストコマンドの送信に失敗しました");
        MainThread::post([owner = core->owner] {
            if (!owner)
                return;
            MainThread::after(completionDelaySeconds, owner, [owner] {
                if (owner)
                    owner->reportCompletion(QStringLiteral("テキスト入力完了"));
            });
        });
    });
}

void TextInputManager::inputViaKeyboardEvents(const QString& text) {
    std::weak_ptr<Core> weak = core_;
    streamingQueue_.async([weak, text] {
        auto core = weak.lock();
        if (!core)
            return;
        Core::ModifierGate gate{false};
        for (const QString& character : characters(text))
            core->sendCharacter(character, gate);
        core->platform.keys->finishTyping();
        MainThread::post([owner = core->owner] {
            if (owner)
                owner->reportCompletion(
                    QStringLiteral("テキスト入力完了（キーボードイベント方式）"));
        });
    });
}

// Live streaming.

void TextInputManager::dropDebounce() {
    if (debounceWorkItem_)
        debounceWorkItem_->cancel();
    debounceWorkItem_.reset();
    pendingStreamingText_.reset();
}

void TextInputManager::clearTexts() {
    std::weak_ptr<Core> weak = core_;
    streamingQueue_.async([weak] {
        if (auto core = weak.lock()) {
            std::lock_guard lock(core->textMutex);
            core->record.clear();
            core->base.clear();
            core->rewriteRestore.clear();
        }
    });
}

void TextInputManager::resetStreamingState() {
    core_->streaming = false;
    core_->llmStreaming = false;
    dropDebounce();
    clearTexts();
}

void TextInputManager::startInlineStreaming() {
    Logger::input().info("インラインストリーミングを開始");
    core_->streaming = true;
    // Emptied on the worker, after any edit still queued, which works from the record it saw.
    std::weak_ptr<Core> weak = core_;
    streamingQueue_.async([weak] {
        if (auto core = weak.lock())
            core->setRecord({});
    });
    dropDebounce();
}

void TextInputManager::scheduleDebounce(const QString& text, bool rewrite) {
    if (debounceWorkItem_)
        debounceWorkItem_->cancel();
    pendingStreamingText_ = text;
    debounceWorkItem_ = MainThread::after(debounceSeconds, this, [this, rewrite] {
        debounceWorkItem_.reset();
        const bool active = rewrite ? core_->llmStreaming.load() : core_->streaming.load();
        if (active && pendingStreamingText_) {
            const QString pending = *pendingStreamingText_;
            pendingStreamingText_.reset();
            performDiffUpdate(pending);
        }
    });
}

void TextInputManager::updateStreamingText(const QString& text) {
    if (!core_->streaming) {
        Logger::input().error("ストリーミング中ではないため更新をスキップ");
        return;
    }
    if (!core_->platform.keys->isTrusted()) {
        Logger::permission().error("アクセシビリティ権限がありません");
        return;
    }
    scheduleDebounce(text, false);
}

void TextInputManager::performDiffUpdate(const QString& text) {
    std::weak_ptr<Core> weak = core_;
    streamingQueue_.async([weak, text] {
        auto core = weak.lock();
        if (!core || !core->streaming || sameText(text, core->recordText()))
            return;
        const QString record = core->recordText();
        const qsizetype prefix = commonPrefixLength(record, text);
        Logger::input().debug("差分更新: 共通=%ld, 削除=%ld, 追加=%ld", prefix,
                              characters(record).size() - prefix, characters(text).size() - prefix);
        Core::ModifierGate gate{true};
        core->diffStep(text, gate);
        core->platform.keys->finishTyping();
    });
}

void TextInputManager::finishInlineStreaming(const QString& finalText) {
    if (!core_->streaming) {
        Logger::input().error("ストリーミング中ではないため完了処理をスキップ");
        return;
    }
    Logger::input().info("インラインストリーミングを完了: %s", Private(finalText));
    dropDebounce();
    if (!core_->platform.keys->isTrusted()) {
        Logger::permission().error("アクセシビリティ権限がありません");
        core_->streaming = false;
        std::weak_ptr<Core> weak = core_;
        streamingQueue_.async([weak] {
            if (auto core = weak.lock())
                core->setRecord({});
        });
        if (onInputError)
            onInputError(QuilloryError::accessibilityNotGranted());
        return;
    }
    // Cleared before the block is queued: an edit queued earlier that has not run yet then types
    // nothing, and this block works from the record as it stands.
    core_->streaming = false;
    std::weak_ptr<Core> weak = core_;
    streamingQueue_.async([weak, finalText] {
        auto core = weak.lock();
        if (!core)
            return;
        QString message;
        if (sameText(finalText, core->recordText())) {
            message = QStringLiteral("インラインストリーミング完了（変更なし）");
        } else {
            Core::ModifierGate gate{false};
            core->diffStep(finalText, gate);
            core->platform.keys->finishTyping();
            message = QStringLiteral("インラインストリーミング完了");
        }
        core->setRecord({});
        MainThread::post([owner = core->owner, message] {
            if (owner)
                owner->reportCompletion(message);
        });
    });
}

void TextInputManager::cancelInlineStreaming() {
    if (!core_->streaming)
        return;
    Logger::input().info("インラインストリーミングをキャンセル");
    dropDebounce();
    core_->streaming = false;
    // A rewrite typed over the partial text goes with it: the record holds both, and nothing
    // is left for a rewrite cancel to type back.
    core_->llmStreaming = false;
    const bool trusted = core_->platform.keys->isTrusted();
    std::weak_ptr<Core> weak = core_;
    streamingQueue_.async([weak, trusted] {
        auto core = weak.lock();
        if (!core)
            return;
        if (trusted) {
            Core::ModifierGate gate{false};
            core->sendBackspaces(characters(core->recordText()).size(), gate);
        }
        std::lock_guard lock(core->textMutex);
        core->record.clear();
        core->base.clear();
        core->rewriteRestore.clear();
    });
}

void TextInputManager::startLLMStreaming(const QString& baseText) {
    Logger::input().info("LLMストリーミング入力を開始: ベーステキスト長=%ld",
                         characters(baseText).size());
    core_->llmStreaming = true;
    // The record stays what was really typed (it may differ from the base text, or be empty
    // when no inline streaming ran), so that no edit deletes a character the user wrote.
    const bool baseStands = core_->streaming.load();
    std::weak_ptr<Core> weak = core_;
    streamingQueue_.async([weak, baseText, baseStands] {
        auto core = weak.lock();
        if (!core)
            return;
        std::lock_guard lock(core->textMutex);
        core->base = baseText;
        core->rewriteRestore = baseStands ? baseText : core->record;
    });
}

void TextInputManager::updateLLMStreamingText(const QString& text) {
    if (!core_->llmStreaming) {
        Logger::input().error("LLMストリーミング中ではないため更新をスキップ");
        return;
    }
    if (!core_->platform.keys->isTrusted()) {
        Logger::permission().error("アクセシビリティ権限がありません");
        return;
    }
    scheduleDebounce(text, true);
}

void TextInputManager::finishLLMStreaming(const QString& finalText) {
    if (!core_->llmStreaming) {
        Logger::input().error("LLMストリーミング中ではないため完了処理をスキップ");
        return;
    }
    Logger::input().info("LLMストリーミング入力を完了: %s...",
                         Private(characters(finalText).mid(0, 50).join(QString())));
    dropDebounce();
    if (!core_->platform.keys->isTrusted()) {
        Logger::permission().error("アクセシビリティ権限がありません");
        core_->llmStreaming = false;
        clearTexts();
        if (onInputError)
            onInputError(QuilloryError::accessibilityNotGranted());
        return;
    }
    core_->llmStreaming = false;
    std::weak_ptr<Core> weak = core_;
    streamingQueue_.async([weak, finalText] {
        auto core = weak.lock();
        if (!core)
            return;
        QString message;
        if (sameText(finalText, core->recordText())) {
            message = QStringLiteral("LLMストリーミング完了（変更なし）");
        } else {
            Core::ModifierGate gate{false};
            core->diffStep(finalText, gate);
            core->platform.keys->finishTyping();
            message = QStringLiteral("LLMストリーミング完了");
        }
        {
            std::lock_guard lock(core->textMutex);
            core->record.clear();
            core->base.clear();
            core->rewriteRestore.clear();
        }
        MainThread::post([owner = core->owner, message] {
            if (owner)
                owner->reportCompletion(message);
        });
    });
}

void TextInputManager::cancelLLMStreaming() {
    if (!core_->llmStreaming)
        return;
    Logger::input().info("LLMストリーミングをキャンセル");
    dropDebounce();
    core_->llmStreaming = false;
    if (!core_->platform.keys->isTrusted()) {
        clearTexts();
        return;
    }
    // Inline streaming still on means the base text is the partial text of this dictation: the
    // record keeps what now stands in the field, so that the inline cancel erases it too.
    const bool inlineStands = core_->streaming.load();
    std::weak_ptr<Core> weak = core_;
    streamingQueue_.async([weak, inlineStands] {
        auto core = weak.lock();
        if (!core)
            return;
        QString restore;
        {
            std::lock_guard lock(core->textMutex);
            restore = core->rewriteRestore;
        }
        Core::ModifierGate gate{false};
        core->diffStep(restore, gate);
        core->platform.keys->finishTyping();
        std::lock_guard lock(core->textMutex);
        if (!inlineStands)
            core->record.clear();
        core->base.clear();
        core->rewriteRestore.clear();
    });
}

} // namespace quillory
