#pragma once

#include <functional>

namespace quillory {

struct AppComponents;
struct AppSettings;

// The three global shortcuts: push-to-talk, the hands-free toggle and paste-last. Registers them
// with the settings' keys and taps, turns their presses into the coordinator's start and stop,
// and reports the shortcuts that do not fire through the status item.
class ShortcutHandlers {
public:
    explicit ShortcutHandlers(AppComponents& app);

    // Makes the registration record the settings pages share; the hotkey managers exist by then.
    void setupShortcutRegistration();
    // Logs the key-access permission and registers the three shortcuts.
    void setupHotkey();
    void registerPushToTalk(const AppSettings& settings);
    void setupHandsFreeHotkey(const AppSettings& settings);
    void setupLastTranscriptionHotkey(const AppSettings& settings);
    // Inserts the newest history entry into the focused field (and leaves it on the clipboard).
    void pasteLastTranscription();
    // Registers all three again when the shortcuts page announces a change.
    void observeShortcutNotifications();

private:
    // What a press of push-to-talk or the hands-free toggle does at once, off the main thread.
    std::function<void()> pressStartsCapture() const;

    AppComponents& app_;
};

} // namespace quillory
