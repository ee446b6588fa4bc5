#pragma once

#include "views/SettingsNavigationItem.h"

#include <QRect>

#include <functional>
#include <memory>

namespace quillory {

class SettingsManager;
class SettingsPageServices;

// One settings window as its controller drives it. The real one is a Qt Quick window showing
// SettingsView (QuickSettingsWindow); tests use a fake.
class SettingsWindow {
public:
    virtual ~SettingsWindow() = default;

    virtual void setFrame(const QRect& frame) = 0;
    virtual QRect frame() const = 0;
    // Lets the window system centre the window (when no screen is known).
    virtual void center() = 0;
    // Shows the window in front and gives it the keyboard focus.
    virtual void makeKeyAndOrderFront() = 0;
    // Closes the window; onClose runs as for a close by the user.
    virtual void close() = 0;
    // Whether the window has an entry in the taskbar.
    virtual void setShowsInTaskbar(bool shows) = 0;

    // Set by the controller: runs when the window is about to close, whoever closes it.
    std::function<void()> onClose;
    // Set by the controller: runs when the window leaves its page for another one.
    std::function<void()> onPageLeft;
    // Set by the controller: runs when the window is hidden or minimised without closing.
    std::function<void()> onHidden;
    // Set by the controller: runs when the keyboard focus leaves the window and the popups it
    // owns, for another program's window or another of ours.
    std::function<void()> onFocusLost;
};

// Builds settings windows on a first page.
class SettingsWindowFactory {
public:
    virtual ~SettingsWindowFactory() = default;
    virtual std::unique_ptr<SettingsWindow> create(SettingsNavigationItem initialItem,
                                                   SettingsManager& settingsManager) = 0;
    // The program's Qt Quick windows. Their pages reach the program through `services`; without
    // it they get only the settings manager.
    static std::shared_ptr<SettingsWindowFactory>
    quick(std::shared_ptr<SettingsPageServices> services = nullptr);
};

} // namespace quillory
