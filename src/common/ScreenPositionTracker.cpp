/*
 * Tracks which screen the pill belongs to and where it stands on each one. startMonitoring
 * subscribes to screen changes and window moves and, with several screens, starts a pointer poll
 * that reschedules itself; stopMonitoring ends all three, and its generation counter tells a poll
 * that is already running not to go on. Pointer polls and screen changes both pass through
 * moveToScreen, which reports only a real change of screen. calculateWindowFrame and
 * saveWindowPosition convert between Qt rectangles and the RelativePosition kept for each
 * screenIdentifier key.
 */
#include "common/ScreenPositionTracker.h"

#include "common/Logger.h"
#include "common/MainThread.h"
#include "common/UISize.h"

#include <algorithm>
#include <cmath>

namespace quillory {

// Starts on the pointer's screen, else on the main screen; currentScreen_ stays empty when neither
// exists.
ScreenPositionTracker::ScreenPositionTracker(std::shared_ptr<ScreenEnvironment> environment)
    : environment_(std::move(environment)) {
    currentScreen_ = ScreenEnvironment::screenContaining(environment_->screens(),
                                                         environment_->cursorPosition());
    if (!currentScreen_)
        currentScreen_ = environment_->mainScreen();
}

ScreenPositionTracker::~ScreenPositionTracker() {
    stopMonitoring();
}

// Example: a screen named DP-1 with a frame 2560.7 wide and 1440 high gives "DP-1_2560x1440", so
// two screens with the same name and size share one remembered position.
QString ScreenPositionTracker::screenIdentifier(const ScreenDescription& screen) {
    const auto width = static_cast<long long>(std::trunc(screen.frame.width()));
    const auto height = static_cast<long long>(std::trunc(screen.frame.height()));
    return QStringLiteral("%1_%2x%3").arg(screen.name).arg(width).arg(height);
}

std::optional<RelativePosition>
ScreenPositionTracker::rememberedPosition(const QString& key) const {
    const auto it = screenPositions_.find(key);
    if (it == screenPositions_.end())
        return std::nullopt;
    return it->second;
}

// Flipping is anchored to the primary screen's frame; with no screens it uses the last current
// screen, and failing that GlobalCoordinates(0).
GlobalCoordinates ScreenPositionTracker::coordinates() const {
    const QList<ScreenDescription> screens = environment_->screens();
    if (!screens.isEmpty())
        return GlobalCoordinates::forPrimaryFrame(screens.first().frame);
    if (currentScreen_)
        return GlobalCoordinates::forPrimaryFrame(currentScreen_->frame);
    return GlobalCoordinates(0);
}

void ScreenPositionTracker::startMonitoring(TrackedWindow& window) {
    stopMonitoring();
    // The callbacks capture a QPointer rather than this, so one that arrives after the tracker is
    // destroyed does nothing.
    QPointer<ScreenPositionTracker> self(this);
    screensObserver_ = environment_->observeScreenChanges([self] {
        if (self)
            self->handleScreensChanged();
    });
    updatePolling();
    windowMoveObserver_ = window.observeMoves([self] {
        if (self && self->onWindowMoved)
            self->onWindowMoved();
    });
}

void ScreenPositionTracker::stopMonitoring() {
    // Bumping the generation tells a poll callback that is already running that its monitoring
    // ended, so it does not reschedule.
    ++monitorGeneration_;
    if (mouseMonitor_.isValid()) {
        mouseMonitor_.cancel();
        mouseMonitor_ = TimerHandle();
    }
    if (windowMoveObserver_.isActive())
        windowMoveObserver_.cancel();
    screensObserver_.cancel();
}

void ScreenPositionTracker::updatePolling() {
    const bool several = environment_->screens().size() > 1;
    if (several && !mouseMonitor_.isValid()) {
        schedulePointerPoll();
    } else if (!several && mouseMonitor_.isValid()) {
        mouseMonitor_.cancel();
        mouseMonitor_ = TimerHandle();
    }
}

void ScreenPositionTracker::handleScreensChanged() {
    const QList<ScreenDescription> screens = environment_->screens();
    auto screen = ScreenEnvironment::screenContaining(screens, environment_->cursorPosition());
    // The pointer's screen went away and no other holds it yet: the first one takes the pill.
    const bool currentGone =
        currentScreen_ && std::none_of(screens.begin(), screens.end(),
                                       [&](const auto& s) { return s.id == currentScreen_->id; });
    if (!screen && currentGone && !screens.isEmpty())
        screen = screens.first();
    if (screen)
        moveToScreen(*screen);
    // Checked again because a screen change can move the count above or below one, which starts or
    // stops the poll.
    updatePolling();
}

// The pointer is polled: only a change of screen matters, and a poll sees the pointer over
// every program alike.
void ScreenPositionTracker::schedulePointerPoll() {
    const int generation = monitorGeneration_;
    // A one-shot timer: each poll schedules the next through updatePolling, so polling stops
    // simply by not rescheduling.
    mouseMonitor_ = MainThread::after(pointerPollInterval, this, [this, generation] {
        handleMouseMoved();
        // The callback may have stopped (or restarted) the monitoring.
        if (generation != monitorGeneration_)
            return;
        // Cleared first so that updatePolling sees no live timer and schedules the next poll while
        // more than one screen remains.
        mouseMonitor_ = TimerHandle();
        updatePolling();
    });
}

// A pointer outside every screen leaves the current screen as it is.
void ScreenPositionTracker::handleMouseMoved() {
    const auto screen = ScreenEnvironment::screenContaining(environment_->screens(),
                                                            environment_->cursorPosition());
    if (screen)
        moveToScreen(*screen);
}

void ScreenPositionTracker::moveToScreen(const ScreenDescription& screen) {
    // Screens compare by id only, so a screen whose frame changed but whose id stayed is not
    // reported again.
    if (currentScreen_ && currentScreen_->id == screen.id)
        return;
    currentScreen_ = screen;
    if (onScreenChanged)
        onScreenChanged(screen);
}

QRectF ScreenPositionTracker::calculateWindowFrame(const ScreenDescription& screen,
                                                   QSizeF windowSize) const {
    const GlobalCoordinates flip = coordinates();
    const BottomUpRect v = flip.toBottomUp(screen.visibleFrame);
    const QString key = screenIdentifier(screen);

    double centerX = 0;
    double y = 0;
    if (const auto saved = rememberedPosition(key)) {
        Logger::ui().debug("ScreenPositionTracker: 画面 %s の保存位置を使用 (centerX=%f)", key,
                           saved->relativeCenterX);
        // Example: a visible frame starting at x=100 and 1000 wide, with a saved ratio of 0.25,
        // gives centerX 350.
        centerX = v.minX() + saved->relativeCenterX * v.width;
        y = v.minY() + saved->bottomMargin;
    } else {
        // A screen with no saved position gets the window centred, UISize::pillBottomMargin above
        // the visible bottom.
        centerX = v.midX();
        y = v.minY() + UISize::pillBottomMargin;
    }

    // Example: centerX 350 and width 300 give x 200; if the visible frame ends at 450, the window
    // is pushed left to x 150.
    double x = centerX - windowSize.width() / 2;
    // The left edge wins: a window wider than the visible frame starts at its left edge.
    if (x < v.minX())
        x = v.minX();
    else if (x + windowSize.width() > v.maxX())
        x = v.maxX() - windowSize.width();

    return flip.toQt({x, y, windowSize.width(), windowSize.height()});
}

void ScreenPositionTracker::saveWindowPosition(const TrackedWindow& window) {
    // Without a current screen there is no key to store under, so nothing is saved.
    if (!currentScreen_)
        return;
    const GlobalCoordinates flip = coordinates();
    const BottomUpRect v = flip.toBottomUp(currentScreen_->visibleFrame);
    const BottomUpRect f = flip.toBottomUp(window.frame());
    const QString key = screenIdentifier(*currentScreen_);

    // A zero-width visible frame would divide by zero, so the ratio falls back to 0.5.
    const double ratio = v.width > 0 ? (f.midX() - v.minX()) / v.width : 0.5;
    RelativePosition position;
    // Clamped so that a window dragged partly off the screen maps back inside it; a non-finite
    // ratio becomes centred.
    position.relativeCenterX = std::clamp(std::isfinite(ratio) ? ratio : 0.5, 0.0, 1.0);
    // A window below the visible bottom stores a margin of zero.
    position.bottomMargin = std::max(0.0, f.minY() - v.minY());
    screenPositions_[key] = position;
    Logger::ui().debug("ScreenPositionTracker: 画面 %s の位置を保存 (centerX=%f)", key, ratio);
}

} // namespace quillory
