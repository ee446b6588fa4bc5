#pragma once

#include "app/AppComponents.h"
#include "models/AppSettings.h"
#include "models/WhisperModelStatus.h"
#include "platform/AutostartEntry.h"
#include "state/RecordingPhase.h"

#include <QObject>

#include <functional>
#include <memory>

namespace quillory {

class AutostartEntry;
class FloatingPillWindowController;
class HistoryManager;
class PressCapture;
class TrayMenuManager;
class RecordingPillRelay;
class RecordingState;
class SettingsChangeHandler;
class SettingsManager;
class SettingsPageServices;
class ShortcutHandlers;
class WhisperModelLoadController;
class WhisperRecognizerPort;

// Creates, wires and reconfigures every component of the running program: the tray menu, the
// three global shortcuts, both recognisers, text delivery, the recording state and coordinator,
// the pill and the settings window. Lives on the main thread for the whole run; every callback
// it hands out holds it weakly. It builds the parts in order and tears them down; its sections
// (shortcuts, settings reactions, model loading, the pill's relays) are classes of their own.
class QuilloryApplication : public QObject,
                            public std::enable_shared_from_this<QuilloryApplication> {
    Q_OBJECT
public:
    // Makes the Whisper recogniser; none: the real engine.
    using WhisperFactory = std::function<std::unique_ptr<WhisperRecognizerPort>()>;

    // Without a history, the shared one; the autostart entry defaults to the user's XDG autostart
    // folder.
    explicit QuilloryApplication(WhisperFactory makeWhisper = {}, HistoryManager* history = nullptr,
                                 std::unique_ptr<AutostartEntry> autostart = {});
    ~QuilloryApplication() override;

    void start();
    // A second start of the program asked this one to open its settings window.
    bool handleSecondStart(bool hasVisibleWindows);
    // The end has begun (a quit, a termination signal): from now on no key is sent into the
    // desktop, not even of a text being typed. Main thread.
    void beginEnd();
    // Undoes what a running dictation did to the desktop, saves the text of a dictation still
    // being recorded or recognised, stops capture, lets text input finish and waits for the
    // history saves (the text and the saves within bounds of their own), then closes the
    // history; called at quit, also after the display has gone away (`displayLost`), when no
    // window is touched on the way.
    void shutdown(bool displayLost = false);

    SettingsManager& settingsManager() { return *app_.settingsManager; }
    RecordingState* recordingState() { return app_.recordingState.get(); }
    RecordingCoordinator* recordingCoordinator() { return app_.recordingCoordinator.get(); }
    TrayMenuManager* trayMenuManager() { return app_.trayMenuManager.get(); }
    FloatingPillWindowController* floatingPillWindowController() {
        return app_.floatingPillWindowController.get();
    }
    bool showInTaskbar() const { return app_.showInTaskbar; }
    // Where the chosen Whisper model's load stands, as the general page shows it.
    WhisperModelStatus whisperModelStatus() const;
    // The microphone that the shortcuts' presses start.
    PressCapture* pressCapture() const { return app_.pressCapture.get(); }
    // The settings pages' ports, once the settings window has been opened.
    SettingsPageServices* settingsPageServices() const { return app_.settingsPageServices.get(); }

private:
    // The one place where the tray menu's and the pill's requests are connected to what they do.
    void connectMenuAndPill();
    void selectLanguage(const QString& code);
    void selectMicrophone(const QString& deviceId);
    void checkForUpdates();
    void pasteLastTranscription();
    // The pill's clicks: a start only from idle, a stop only while recording.
    void startRecordingFromPill();
    void stopRecordingFromPill();
    void cancelRecordingFromPill();
    void setupAutoUpdate();
    void setupStateAndCoordinator();
    void requestPermissions();
    // Opens the settings window on its default page, or rebuilt on the history page.
    void openSettings(bool historyPage);
    void quit();
    // The X server has gone: the parts that serve the desktop stop, so that the end's work
    // reaches no window.
    void leaveDisplay();
    // Runs `work` on a later turn of the main thread if the application still exists.
    void later(std::function<void(QuilloryApplication&)> work);

    WhisperFactory makeWhisper_;
    // What the sections' callbacks hold (AppComponents::alive): dropped when the display has
    // gone, so that none of them acts again.
    std::shared_ptr<int> sectionsAlive_ = std::make_shared<int>(0);
    // The sections, declared before the parts so that they outlive them: a part torn down may
    // still call back into its section (which then finds the application gone and does nothing).
    std::unique_ptr<ShortcutHandlers> shortcuts_;
    std::unique_ptr<WhisperModelLoadController> modelLoading_;
    std::unique_ptr<RecordingPillRelay> pillRelay_;
    std::unique_ptr<SettingsChangeHandler> settingsReactions_;
    AppComponents app_;
};

} // namespace quillory
