#pragma once

#include "common/GlobalCoordinates.h"
#include "common/RelativePosition.h"
#include "common/Scheduler.h"
#include "common/ScreenEnvironment.h"
#include "common/Subscription.h"
#include "common/TrackedWindow.h"

#include <QObject>
#include <QSizeF>

#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace quillory {

// Decides where the pill window stands: it follows the pointer from screen to screen and
// remembers, per screen, where the user last left the window (in memory only). The placement
// arithmetic works in bottom-up coordinates (see GlobalCoordinates); its inputs and results are
// in Qt's global coordinates. Main thread only.
class ScreenPositionTracker : public QObject {
public:
    // How often the pointer is looked at while monitoring with more than one screen, in
    // seconds. With one screen nothing is polled, so an idle program sleeps.
    static constexpr double pointerPollInterval = 0.2;

    explicit ScreenPositionTracker(
        std::shared_ptr<ScreenEnvironment> environment = ScreenEnvironment::system());
    ~ScreenPositionTracker() override;

    const std::optional<ScreenDescription>& currentScreen() const { return currentScreen_; }

    // Stops any earlier monitoring, then follows the pointer and the moves of `window`, which
    // must outlive the monitoring.
    void startMonitoring(TrackedWindow& window);
    void stopMonitoring();
    bool isMonitoring() const {
        return mouseMonitor_.isValid() || windowMoveObserver_.isActive() ||
               screensObserver_.isActive();
    }

    // The frame a window of `windowSize` shall occupy on `screen`.
    QRectF calculateWindowFrame(const ScreenDescription& screen, QSizeF windowSize) const;
    // Remembers the window's position for the current screen.
    void saveWindowPosition(const TrackedWindow& window);

    std::function<void(const ScreenDescription&)> onScreenChanged;
    std::function<void()> onWindowMoved;

    // "<name>_<width>x<height>" of the whole frame, sizes truncated.
    static QString screenIdentifier(const ScreenDescription& screen);
    std::optional<RelativePosition> rememberedPosition(const QString& key) const;

private:
    void schedulePointerPoll();
    // Polls while there is more than one screen, else stops polling.
    void updatePolling();
    void handleScreensChanged();
    void handleMouseMoved();
    void moveToScreen(const ScreenDescription& screen);
    GlobalCoordinates coordinates() const;

    std::shared_ptr<ScreenEnvironment> environment_;
    std::map<QString, RelativePosition> screenPositions_;
    std::optional<ScreenDescription> currentScreen_;
    TimerHandle mouseMonitor_;
    int monitorGeneration_ = 0;
    Subscription windowMoveObserver_;
    Subscription screensObserver_;
};

} // namespace quillory
