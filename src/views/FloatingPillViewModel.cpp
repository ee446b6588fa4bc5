/*
 * Holds what the pill displays and passes user actions on to the optional callbacks. Setters emit
 * their change signal only when the value actually differs. Timed behaviour goes through
 * MainThread::after with this model as owner. showBlockedMessage and startDragCooldown each keep
 * one cancellable handle, which is restarted on every call and reset when it fires.
 * endStreamingText posts a clear that keeps no handle.
 */
#include "views/FloatingPillViewModel.h"

#include "common/Logger.h"
#include "common/MainThread.h"

#include <cmath>
#include <cstring>

namespace quillory {

FloatingPillViewModel::FloatingPillViewModel(QObject* parent)
    : QObject(parent) {}

// Pending timers hold the model weakly (through the scheduler's owner check), so they are left
// to run into nothing.
FloatingPillViewModel::~FloatingPillViewModel() = default;

void FloatingPillViewModel::setState(const FloatingPillState& state) {
    Logger::ui().info("FloatingPillViewModel.state: %s → %s", state_.description(),
                      state.description());
    // Every call is logged, even when nothing changes; stateChanged follows FloatingPillState
    // equality, so the same case with the same payload is silent.
    const bool changed = !(state == state_);
    state_ = state;
    if (changed)
        emit stateChanged();
}

void FloatingPillViewModel::setRecognizedText(const QString& text) {
    if (text == recognizedText_)
        return;
    recognizedText_ = text;
    emit recognizedTextChanged();
}

void FloatingPillViewModel::setAudioLevel(float level) {
    // Compared bit for bit so that a NaN arriving twice does not loop.
    if (std::memcmp(&level, &audioLevel_, sizeof level) == 0)
        return;
    audioLevel_ = level;
    emit audioLevelChanged();
}

void FloatingPillViewModel::setHovering(bool hovering) {
    if (hovering == isHovering_)
        return;
    isHovering_ = hovering;
    emit isHoveringChanged();
}

void FloatingPillViewModel::setDemoMode(bool on) {
    if (on == demoMode_)
        return;
    demoMode_ = on;
    emit demoModeChanged();
}

void FloatingPillViewModel::setAudioLevelHistory(const QList<float>& history) {
    // For example, 10 values keep the last 8 (mid(2)), and 3 values get 5 zeros in front.
    QList<float> fixed = history.size() >= levelHistoryLength
                             ? history.mid(history.size() - levelHistoryLength)
                             : QList<float>(levelHistoryLength - history.size(), 0.0f) + history;
    // Both lists are exactly levelHistoryLength long at this point, so comparing that many floats
    // covers them whole; the comparison is bitwise, like the one in setAudioLevel.
    if (std::memcmp(fixed.constData(), audioLevelHistory_.constData(),
                    sizeof(float) * levelHistoryLength) == 0)
        return;
    audioLevelHistory_ = std::move(fixed);
    emit audioLevelHistoryChanged();
}

void FloatingPillViewModel::startRecording() {
    Logger::ui().debug("FloatingPillViewModel: startRecording");
    if (onStartRecording)
        onStartRecording();
}

void FloatingPillViewModel::stopRecording() {
    Logger::ui().debug("FloatingPillViewModel: stopRecording");
    if (onStopRecording)
        onStopRecording();
}

void FloatingPillViewModel::cancelRecording() {
    Logger::ui().debug("FloatingPillViewModel: cancelRecording");
    if (onCancelRecording)
        onCancelRecording();
}

void FloatingPillViewModel::handleTap() {
    // The cool-down only blocks taps; startRecording and the other invokables still reach their
    // callbacks.
    if (isDragCooldown_) {
        Logger::ui().debug("FloatingPillViewModel: ドラッグクールダウン中のためタップを無視");
        return;
    }
    switch (state_.kind()) {
    case FloatingPillState::Kind::Idle:
        startRecording();
        break;
    case FloatingPillState::Kind::Recording:
        stopRecording();
        break;
    case FloatingPillState::Kind::Loading:
    case FloatingPillState::Kind::Blocked:
    case FloatingPillState::Kind::Processing:
        break;
    }
}

void FloatingPillViewModel::hoverChanged(bool hovering) {
    setHovering(hovering);
    if (onHoverChanged)
        onHoverChanged(hovering);
}

void FloatingPillViewModel::showBlockedMessage(const QString& reason, double duration) {
    Logger::ui().info("FloatingPillViewModel: ブロック状態を表示 - %s", reason);
    // A new message cancels the old one's timer, so only the latest duration counts.
    if (blockedTimer_.isValid())
        blockedTimer_.cancel();
    // While a message is already showing, the state it covers is kept rather than the blocked
    // state, so back-to-back messages still return to the state from before the first one.
    if (!state_.is(FloatingPillState::Kind::Blocked))
        stateBeforeBlocked_ = state_;
    setState(FloatingPillState::blocked(reason));
    // Negative, NaN or infinite durations become a delay of 0.
    const double delay = std::isfinite(duration) ? std::max(0.0, duration) : 0.0;
    blockedTimer_ = MainThread::after(delay, this, [this] {
        Logger::ui().debug("FloatingPillViewModel: ブロック状態を解除");
        // Only the blocked look is withdrawn: a state assigned while the message showed (the
        // model finished loading, say) is the current truth and stays.
        if (state_.is(FloatingPillState::Kind::Blocked))
            setState(stateBeforeBlocked_);
        // Reset so that a later call does not cancel a timer that has already run.
        blockedTimer_ = TimerHandle();
    });
}

void FloatingPillViewModel::updateAudioLevel(float level) {
    setAudioLevel(level);
    // Shifts the window by one step, oldest out and newest in; the history always holds eight
    // values, so removeFirst never works on an empty list.
    QList<float> history = audioLevelHistory_;
    history.removeFirst();
    history.append(level);
    setAudioLevelHistory(history);
}

void FloatingPillViewModel::setStreamingText(const QString& text) {
    if (text == streamingText_)
        return;
    streamingText_ = text;
    emit streamingTextChanged();
}

void FloatingPillViewModel::setShowingStreamingText(bool showing) {
    if (showing == isShowingStreamingText_)
        return;
    isShowingStreamingText_ = showing;
    emit isShowingStreamingTextChanged();
}

void FloatingPillViewModel::startStreamingText() {
    setStreamingText(QString());
    setShowingStreamingText(true);
    Logger::ui().debug("FloatingPillViewModel: ストリーミングテキスト表示開始");
}

void FloatingPillViewModel::updateStreamingText(const QString& text) {
    setStreamingText(text);
    // Text that arrives without startStreamingText still opens the card; each update replaces the
    // text rather than appending to it.
    if (!isShowingStreamingText_)
        setShowingStreamingText(true);
}

void FloatingPillViewModel::endStreamingText() {
    // The card keeps its last text for streamingTextClearDelay (0.5 s) before it is cleared and
    // hidden; this timer has no handle, so later calls do not cancel it.
    MainThread::after(streamingTextClearDelay, this, [this] {
        setStreamingText(QString());
        setShowingStreamingText(false);
    });
    Logger::ui().debug("FloatingPillViewModel: ストリーミングテキスト表示終了");
}

void FloatingPillViewModel::startDragCooldown(double duration) {
    Logger::ui().debug("FloatingPillViewModel: ドラッグクールダウン開始（%f秒）", duration);
    // A new drag restarts the cool-down from now instead of adding a second timer.
    if (dragCooldownTimer_.isValid())
        dragCooldownTimer_.cancel();
    isDragCooldown_ = true;
    const double delay = std::isfinite(duration) ? std::max(0.0, duration) : 0.0;
    dragCooldownTimer_ = MainThread::after(delay, this, [this] {
        Logger::ui().debug("FloatingPillViewModel: ドラッグクールダウン解除");
        // Taps work again only once this runs; handleTap reads the flag directly.
        isDragCooldown_ = false;
        dragCooldownTimer_ = TimerHandle();
    });
}

} // namespace quillory
