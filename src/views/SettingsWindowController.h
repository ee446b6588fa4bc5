#pragma once

#include "common/ScreenEnvironment.h"
#include "views/SettingsNavigationItem.h"
#include "views/SettingsWindow.h"

#include <QObject>
#include <QRect>

#include <memory>
#include <optional>

namespace quillory {

class SettingsManager;

// Owns the one settings window: opens it on a page, brings it forward, rebuilds it when another
// page is asked for, and forgets it when it closes. A shortcut capture begun in it ends when the
// window closes, hides, loses the keyboard focus or leaves the page the capture was started on.
// Main thread only.
class SettingsWindowController : public QObject {
public:
    explicit SettingsWindowController(
        SettingsManager& settingsManager,
        std::shared_ptr<SettingsWindowFactory> factory = SettingsWindowFactory::quick(),
        std::shared_ptr<ScreenEnvironment> screens = ScreenEnvironment::system());
    ~SettingsWindowController() override;

    // Without a page an open window comes to the front unchanged and a new one opens on the
    // information page; with a page a new window is always built on it.
    void show(std::optional<SettingsNavigationItem> initialPage = std::nullopt);
    void close();
    // Whether settings windows get a taskbar entry, now and when built later.
    void setShowsInTaskbar(bool shows);

    SettingsWindow* window() const { return window_.get(); }

    // The default-sized frame centred on a visible frame (not clamped to it).
    static QRect centredFrame(const QRectF& visibleFrame);

private:
    void centerWindowOnCurrentScreen();
    void handleClose(SettingsWindow* closing);
    void handleLeft(SettingsWindow* left);
    void endShortcutCapture();
    static void forget(SettingsWindow& window);

    std::unique_ptr<SettingsWindow> window_;
    SettingsManager* settingsManager_;
    std::shared_ptr<SettingsWindowFactory> factory_;
    std::shared_ptr<ScreenEnvironment> screens_;
    bool showsInTaskbar_ = true;
};

} // namespace quillory
