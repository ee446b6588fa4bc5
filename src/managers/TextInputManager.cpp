#include "managers/TextInputManager.h"

#include "common/Logger.h"
#include "common/MainThread.h"
#include "managers/TextInputWorkerState.h"

namespace quillory {

namespace {

// A NUL cannot be typed, and an application that reads pasted text as a C string stops at the
// first one, losing the rest: every text is delivered without them. Dropped on the way in, so
// that the record of what was typed and every later edit work from the same text.
QString deliverable(QString text) {
    text.remove(QChar::Null);
    return text;
}

} // namespace

TextInputManager::TextInputManager()
    : TextInputManager(systemPlatform()) {}

TextInputManager::TextInputManager(Platform platform)
    : core_(std::make_shared<TextInputWorkerState>(
          std::move(platform), this, [this] { emit inputProgressed(); },
          [this](const QString& message) { reportCompletion(message); },
          [this](const QuilloryError& error) { emit inputFailed(error); }))
    , streamingQueue_(QStringLiteral("com.quillory.streaming")) {}

TextInputManager::~TextInputManager() {
    dropDebounce();
    // Queued blocks find the core gone and do nothing; the queue then joins its thread.
    core_.reset();
}

void TextInputManager::waitUntilIdle() {
    streamingQueue_.waitUntilIdle();
}

void TextInputManager::stopInput() {
    core_->keys.stop();
}

bool TextInputManager::isStreaming() const {
    return core_->streaming.load();
}

bool TextInputManager::isLLMStreaming() const {
    return core_->llmStreaming.load();
}

QString TextInputManager::currentStreamingText() const {
    return core_->texts.record();
}

QString TextInputManager::llmStreamingBaseText() const {
    return core_->texts.base();
}

void TextInputManager::reportCompletion(const QString& message) {
    emit inputCompleted();
    Logger::input().info(message);
}

// Finished text.

void TextInputManager::inputText(const QString& given) {
    const QString text = deliverable(given);
    if (text.isEmpty()) {
        Logger::input().error("入力テキストが空です");
        emit inputCompleted();
        return;
    }
    Logger::input().info("入力開始: %s", Private(text));
    const bool trusted = core_->keys.platform().keys->isTrusted();
    Logger::permission().debug("アクセシビリティ権限: %s",
                               trusted ? QStringLiteral("許可済み") : QStringLiteral("未許可"));
    if (!trusted) {
        Logger::permission().error(
            "アクセシビリティ権限がありません。テキスト入力には権限が必要です。");
        core_->keys.platform().keys->requestTrust();
        emit inputFailed(QuilloryError::accessibilityNotGranted());
        return;
    }
    const bool byKeys = inputMethod_ == InputMethod::KeyboardEvents;
    Logger::input().debug("入力方式: %s", byKeys ? QStringLiteral("キーボードイベント")
                                                 : QStringLiteral("クリップボード"));
    // The text is meant for the window that has the focus now that it is ready; should the focus
    // move on while it waits or is being typed, the rest goes nowhere else.
    const KeySynthesizer::Target target = core_->keys.platform().keys->focusTarget();
    if (byKeys)
        inputViaKeyboardEvents(text, target);
    else
        inputViaClipboard(text, target);
}

void TextInputManager::inputViaClipboard(const QString& text, KeySynthesizer::Target target) {
    Logger::input().debug("クリップボード方式で入力開始");
    // The clipboard keeps the dictated text afterwards; what it held before is not restored.
    if (!core_->keys.platform().pasteboard->setString(text)) {
        Logger::input().error("クリップボードへのコピーに失敗しました");
        emit inputFailed(QuilloryError::clipboardError());
        return;
    }
    Logger::input().debug("クリップボードにコピーしました");
    MainThread::after(pasteDelaySeconds, this,
                      [this, target, stops = stops_] { sendPasteStep(target, stops); });
}

void TextInputManager::sendPasteStep(KeySynthesizer::Target target, int stopsBefore) {
    if (stops_ != stopsBefore) {
        // Stopped before its chord: the text waits on the clipboard.
        Logger::input().info("入力の中止が求められたため、貼り付けません");
        emit inputFailed(QuilloryError::inputFailed(stoppedReason()));
        return;
    }
    // The chord goes through the worker like every keystroke: after keys still being typed, and
    // without blocking the main thread, which serves the clipboard to the pasting application.
    std::weak_ptr<TextInputWorkerState> weak = core_;
    streamingQueue_.async([weak, target] {
        auto core = weak.lock();
        if (!core)
            return;
        Logger::input().debug("貼り付けキーを送信中...");
        KeystrokeSender::KeyGate gate{false, target};
        // When it is not sent the text stays on the clipboard, for the user to paste where they
        // mean to.
        if (core->keys.sendPasteCommand(gate) == KeystrokeSender::Outcome::Sent)
            Logger::input().debug("ペーストコマンドを送信しました");
        else if (!gate.blocked)
            Logger::input().error("ペーストコマンドの送信に失敗しました");
        core->reportDelivery(gate, QStringLiteral("テキスト入力完了"), completionDelaySeconds);
    });
}

void TextInputManager::inputViaKeyboardEvents(const QString& text, KeySynthesizer::Target target) {
    std::weak_ptr<TextInputWorkerState> weak = core_;
    streamingQueue_.async([weak, text, target] {
        auto core = weak.lock();
        if (!core)
            return;
        KeystrokeSender::KeyGate gate{false, target};
        core->keys.platform().keys->prepareTyping(text);
        for (const QString& character : characters(text)) {
            if (core->keys.sendCharacter(character, gate) == KeystrokeSender::Outcome::HeldBack)
                break;
        }
        core->keys.platform().keys->finishTyping();
        core->reportDelivery(gate, QStringLiteral("テキスト入力完了（キーボードイベント方式）"));
    });
}

void TextInputManager::stopDelivery() {
    Logger::input().info("入力中のテキストを中止します");
    ++stops_;
    // Whatever the worker was handed so far stops at its next look; the block queued behind it
    // lets what comes later type again.
    core_->keys.haltHandedOver();
    std::weak_ptr<TextInputWorkerState> weak = core_;
    streamingQueue_.async([weak] {
        if (auto core = weak.lock())
            core->keys.resumeAfterHalt();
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
    std::weak_ptr<TextInputWorkerState> weak = core_;
    streamingQueue_.async([weak] {
        if (auto core = weak.lock())
            core->texts.clear();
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
    // The live text is meant for the window that has the focus as the dictation begins.
    const KeySynthesizer::Target target = core_->keys.platform().keys->focusTarget();
    // Emptied on the worker, after any edit still queued, which works from the record it saw.
    std::weak_ptr<TextInputWorkerState> weak = core_;
    streamingQueue_.async([weak, target] {
        if (auto core = weak.lock()) {
            core->texts.setRecord({});
            core->beginStream(target);
        }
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

void TextInputManager::updateStreamingText(const QString& given) {
    if (!core_->streaming) {
        Logger::input().error("ストリーミング中ではないため更新をスキップ");
        return;
    }
    if (!core_->keys.platform().keys->isTrusted()) {
        Logger::permission().error("アクセシビリティ権限がありません");
        return;
    }
    scheduleDebounce(deliverable(given), false);
}

void TextInputManager::performDiffUpdate(const QString& text) {
    std::weak_ptr<TextInputWorkerState> weak = core_;
    streamingQueue_.async([weak, text] {
        auto core = weak.lock();
        if (!core || !core->streaming || sameText(text, core->texts.record()))
            return;
        const QString record = core->texts.record();
        const qsizetype prefix = commonPrefixLength(record, text);
        Logger::input().debug("差分更新: 共通=%ld, 削除=%ld, 追加=%ld", prefix,
                              characters(record).size() - prefix, characters(text).size() - prefix);
        KeystrokeSender::KeyGate gate = core->streamingGate(true);
        core->streamEdit(text, gate);
    });
}

void TextInputManager::finishInlineStreaming(const QString& given) {
    const QString finalText = deliverable(given);
    if (!core_->streaming) {
        Logger::input().error("ストリーミング中ではないため完了処理をスキップ");
        return;
    }
    Logger::input().info("インラインストリーミングを完了: %s", Private(finalText));
    dropDebounce();
    if (!core_->keys.platform().keys->isTrusted()) {
        Logger::permission().error("アクセシビリティ権限がありません");
        core_->streaming = false;
        std::weak_ptr<TextInputWorkerState> weak = core_;
        streamingQueue_.async([weak] {
            if (auto core = weak.lock())
                core->texts.setRecord({});
        });
        emit inputFailed(QuilloryError::accessibilityNotGranted());
        return;
    }
    // Cleared before the block is queued: an edit queued earlier that has not run yet then types
    // nothing, and this block works from the record as it stands.
    core_->streaming = false;
    std::weak_ptr<TextInputWorkerState> weak = core_;
    streamingQueue_.async([weak, finalText] {
        auto core = weak.lock();
        if (!core)
            return;
        const auto typed = core->typeFinalText(finalText);
        core->texts.setRecord({});
        core->reportFinalText(typed, QStringLiteral("インラインストリーミング完了"));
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
    const bool trusted = core_->keys.platform().keys->isTrusted();
    std::weak_ptr<TextInputWorkerState> weak = core_;
    streamingQueue_.async([weak, trusted] {
        auto core = weak.lock();
        if (!core)
            return;
        // Once a key went astray the record no longer says what stands in the field: nothing is
        // erased on its word.
        KeystrokeSender::KeyGate gate = core->streamingGate(false);
        if (trusted && !gate.blocked)
            core->keys.sendBackspaces(characters(core->texts.record()).size(), gate);
        core->texts.clear();
    });
}

void TextInputManager::startLLMStreaming(const QString& given) {
    const QString baseText = deliverable(given);
    Logger::input().info("LLMストリーミング入力を開始: ベーステキスト長=%ld",
                         characters(baseText).size());
    core_->llmStreaming = true;
    // The record stays what was really typed (it may differ from the base text, or be empty
    // when no inline streaming ran), so that no edit deletes a character the user wrote.
    const bool baseStands = core_->streaming.load();
    // A rewrite of live text goes where that text went; otherwise to the window that has the
    // focus now.
    const KeySynthesizer::Target target =
        baseStands ? KeySynthesizer::anywhere : core_->keys.platform().keys->focusTarget();
    std::weak_ptr<TextInputWorkerState> weak = core_;
    streamingQueue_.async([weak, baseText, baseStands, target] {
        auto core = weak.lock();
        if (!core)
            return;
        if (!baseStands)
            core->beginStream(target);
        core->texts.startRewrite(baseText, baseStands);
    });
}

void TextInputManager::updateLLMStreamingText(const QString& given) {
    if (!core_->llmStreaming) {
        Logger::input().error("LLMストリーミング中ではないため更新をスキップ");
        return;
    }
    if (!core_->keys.platform().keys->isTrusted()) {
        Logger::permission().error("アクセシビリティ権限がありません");
        return;
    }
    scheduleDebounce(deliverable(given), true);
}

void TextInputManager::finishLLMStreaming(const QString& given) {
    const QString finalText = deliverable(given);
    if (!core_->llmStreaming) {
        Logger::input().error("LLMストリーミング中ではないため完了処理をスキップ");
        return;
    }
    Logger::input().info("LLMストリーミング入力を完了: %s...",
                         Private(characters(finalText).mid(0, 50).join(QString())));
    dropDebounce();
    if (!core_->keys.platform().keys->isTrusted()) {
        Logger::permission().error("アクセシビリティ権限がありません");
        core_->llmStreaming = false;
        clearTexts();
        emit inputFailed(QuilloryError::accessibilityNotGranted());
        return;
    }
    core_->llmStreaming = false;
    std::weak_ptr<TextInputWorkerState> weak = core_;
    streamingQueue_.async([weak, finalText] {
        auto core = weak.lock();
        if (!core)
            return;
        const auto typed = core->typeFinalText(finalText);
        core->texts.clear();
        core->reportFinalText(typed, QStringLiteral("LLMストリーミング完了"));
    });
}

void TextInputManager::cancelLLMStreaming() {
    if (!core_->llmStreaming)
        return;
    Logger::input().info("LLMストリーミングをキャンセル");
    dropDebounce();
    core_->llmStreaming = false;
    if (!core_->keys.platform().keys->isTrusted()) {
        clearTexts();
        return;
    }
    // Inline streaming still on means the base text is the partial text of this dictation: the
    // record keeps what now stands in the field, so that the inline cancel erases it too.
    const bool inlineStands = core_->streaming.load();
    std::weak_ptr<TextInputWorkerState> weak = core_;
    streamingQueue_.async([weak, inlineStands] {
        auto core = weak.lock();
        if (!core)
            return;
        const QString restore = core->texts.rewriteRestore();
        KeystrokeSender::KeyGate gate = core->streamingGate(false);
        core->streamEdit(restore, gate);
        core->texts.endRewrite(inlineStands);
    });
}

} // namespace quillory
