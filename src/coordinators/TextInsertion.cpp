#include "coordinators/TextInsertion.h"

#include "common/Logger.h"
#include "common/MainThread.h"
#include "coordinators/DesktopPort.h"
#include "coordinators/TextInputPort.h"
#include "models/SettingsManager.h"
#include "state/RecordingState.h"

#include <utility>

namespace quillory {

namespace {

const QString kCompleteSound = QStringLiteral("Funk");

// What the pill says for each reason the input manager gives for a text it kept back.
QString pillTextFor(const QString& reason) {
    if (reason == TextInputPort::modifierHeldReason())
        return TextInsertion::modifierHeldReason;
    if (reason == TextInputPort::shortcutHeldReason())
        return TextInsertion::shortcutHeldReason;
    // The user's own typing is a key operation too.
    if (reason == TextInputPort::disturbedReason() || reason == TextInputPort::userTypedReason())
        return TextInsertion::disturbedReason;
    if (reason == TextInputPort::focusMovedReason())
        return TextInsertion::focusMovedReason;
    if (reason == TextInputPort::keysMissingReason())
        return TextInsertion::keysMissingReason;
    if (reason == TextInputPort::stoppedReason())
        return TextInsertion::timedOutReason;
    if (reason == TextInputPort::targetBehindReason())
        return TextInsertion::targetBehindReason;
    return TextInsertion::keyboardHeldReason;
}

} // namespace

const QString TextInsertion::keyboardHeldReason = QStringLiteral("キーボード占有中");
const QString TextInsertion::shortcutHeldReason = QStringLiteral("ショートカット押下中");
const QString TextInsertion::modifierHeldReason = QStringLiteral("修飾キー押下中");
const QString TextInsertion::disturbedReason = QStringLiteral("キー操作で中断");
const QString TextInsertion::focusMovedReason = QStringLiteral("フォーカス移動");
const QString TextInsertion::keysMissingReason = QStringLiteral("一部を入力できず");
const QString TextInsertion::timedOutReason = QStringLiteral("入力タイムアウト");
const QString TextInsertion::targetBehindReason = QStringLiteral("入力先が応答なし");

TextInsertion::TextInsertion(RecordingState& state, TextInputPort& textInputManager,
                             SettingsManager& settingsManager, DesktopPort& desktop)
    : state_(state)
    , textInputManager_(textInputManager)
    , settingsManager_(settingsManager)
    , desktop_(desktop) {
    // The input manager reports on the main thread, after the delivery it was handed; the
    // connections end with this insertion.
    connect(&textInputManager_, &TextInputPort::inputCompleted, this,
            &TextInsertion::handleComplete);
    connect(&textInputManager_, &TextInputPort::inputFailed, this,
            [this](const QuilloryError& error) {
                const bool stopped = error.kind() == QuilloryError::Kind::InputFailed &&
                                     error.reason() == TextInputPort::stoppedReason();
                if (stopped && delivery_ != Delivery::TimedOut) {
                    // Stopped at a cancel: the user asked for it.
                    Logger::input().info("キャンセルにより入力を中止しました");
                    return;
                }
                handleError(error.localizedDescription());
                // The input manager raises this kind only when it kept (part of) the text back:
                // the user is told, the text waits in the history.
                if (error.kind() == QuilloryError::Kind::InputFailed)
                    emit keyboardHeld(pillTextFor(error.reason()));
            });
    connect(&textInputManager_, &TextInputPort::inputProgressed, this,
            &TextInsertion::handleProgress);
}

TextInsertion::~TextInsertion() {
    watchdog_.cancel();
    alive_.reset();
}

void TextInsertion::cancel() {
    watchdog_.cancel();
    watchdog_ = {};
    // No key of a cancelled dictation goes out any more.
    if (delivery_ == Delivery::Running)
        textInputManager_.stopDelivery();
    delivery_ = Delivery::None;
}

void TextInsertion::insert(const QString& text) {
    Logger::input().info("テキスト入力を開始: %s", Private(text));
    Logger::input().debug("現在の状態: %s", toString(state_.phase()));
    Logger::input().debug("入力方式: %s",
                          textInputManager_.inputMethod() == TextInputPort::InputMethod::Clipboard
                              ? QStringLiteral("クリップボード")
                              : QStringLiteral("キーボードイベント"));
    Logger::input().debug("ストリーミングモード: %s",
                          rawValue(settingsManager_.settings().streamingMode));
    Logger::permission().debug("アクセシビリティ権限: %s", desktop_.isAccessibilityTrusted()
                                                               ? QStringLiteral("許可済み")
                                                               : QStringLiteral("未許可"));

    watchdog_.cancel();
    armWatchdog();
    delivery_ = Delivery::Running;

    if (textInputManager_.isLLMStreaming())
        textInputManager_.finishLLMStreaming(text);
    else if (textInputManager_.isStreaming())
        textInputManager_.finishInlineStreaming(text);
    else
        textInputManager_.inputText(text);
}

void TextInsertion::armWatchdog() {
    watchdog_.cancel();
    std::weak_ptr<int> alive = alive_;
    watchdog_ = MainThread::after(timeoutSeconds, [this, alive] {
        if (alive.lock())
            stopStalledDelivery();
    });
}

void TextInsertion::stopStalledDelivery() {
    if (state_.phase() != RecordingPhase::Processing || delivery_ != Delivery::Running)
        return;
    // Not idle yet: after a suspend the typing thread wakes together with this timer and would
    // go on typing under a new dictation. The stopped delivery's report ends the dictation, and
    // no key of it follows that report.
    Logger::input().info("テキスト入力が%.0f秒間進まないため、入力を中止します", timeoutSeconds);
    delivery_ = Delivery::TimedOut;
    textInputManager_.stopDelivery();
}

void TextInsertion::handleComplete() {
    watchdog_.cancel();
    watchdog_ = {};
    if (std::exchange(delivery_, Delivery::None) == Delivery::TimedOut)
        Logger::input().info("中止の前にテキスト入力は終わっていました");
    if (state_.phase() != RecordingPhase::Processing) {
        Logger::input().debug("onInputComplete: 既にprocessingではありません");
        return;
    }
    Logger::input().info("入力完了コールバック: 状態を完了に変更");
    const AppSettings settings = settingsManager_.settings();
    if (settings.streamingMode == StreamingMode::Floating && onStreamingEnd)
        onStreamingEnd();
    if (onRecognitionComplete)
        onRecognitionComplete();
    state_.complete();
    Logger::input().debug("状態変更後: %s", toString(state_.phase()));
    if (settingsManager_.settings().playSoundOnComplete)
        desktop_.playSound(kCompleteSound);
}

void TextInsertion::handleProgress() {
    // A long text typed key by key is still under way: only a delivery that stopped moving is
    // stopped.
    if (state_.phase() == RecordingPhase::Processing && delivery_ == Delivery::Running)
        armWatchdog();
}

void TextInsertion::handleError(const QString& description) {
    watchdog_.cancel();
    watchdog_ = {};
    const bool timedOut = std::exchange(delivery_, Delivery::None) == Delivery::TimedOut;
    // A delivery outside a dictation (paste-last) fails as loudly as one inside.
    Logger::input().error("入力エラーコールバック: %s", description);
    if (state_.phase() != RecordingPhase::Processing) {
        Logger::input().debug("onInputError: 既にprocessingではありません");
        return;
    }
    if (timedOut)
        Logger::input().error("テキスト入力がタイムアウトしました。状態をリセットします。");
    state_.handleError(description);
}

} // namespace quillory
