#pragma once

#include "app/FieldWatch.h"
#include "app/ShortcutTripleWatch.h"
#include "models/AppSettings.h"

#include <QObject>
#include <QString>

namespace quillory {

struct AppComponents;
class RecordingPillRelay;
class ShortcutHandlers;
class WhisperModelLoadController;

// The program's reactions to the settings: each field that changed reconfigures the part that
// uses it (engine, model, input method, language, microphone, pill, taskbar entry, autostart,
// the three shortcuts), and a failed save is reported through the status item. Its connections
// end with it.
class SettingsChangeHandler : public QObject {
    Q_OBJECT
public:
    SettingsChangeHandler(AppComponents& app, ShortcutHandlers& shortcuts,
                          WhisperModelLoadController& models, RecordingPillRelay& pill);

    // Tells the user, through the status item, when the settings cannot be stored.
    void reportSettingsSaveFailures();
    // Follows the settings record and the microphone list from now on.
    void observeSettingsChanges();
    void updateTaskbarVisibility(bool showInTaskbar);
    // The stored switch is the truth; the session's autostart entry follows it.
    void applyLaunchAtLogin(bool enabled);
    void setupTextInputManager(const AppSettings& settings);
    // The system recogniser's language; while that engine is in use, its model starts loading.
    void setupSpeechLanguage(const AppSettings& settings, bool log);

private:
    void handleSettingsChange(const AppSettings& settings);
    void applyShortcutChanges();

    AppComponents& app_;
    ShortcutHandlers& shortcuts_;
    WhisperModelLoadController& models_;
    RecordingPillRelay& pill_;

    FieldWatch<SpeechRecognitionEngine> engineWatch_;
    FieldWatch<WhisperModel> modelWatch_;
    FieldWatch<TextInputMethod> inputMethodWatch_;
    FieldWatch<QString> languageWatch_;
    FieldWatch<QString> microphoneWatch_;
    FieldWatch<bool> floatingBarWatch_;
    FieldWatch<bool> demoModeWatch_;
    FieldWatch<bool> taskbarWatch_;
    FieldWatch<bool> launchAtLoginWatch_;
    ShortcutTripleWatch handsFreeWatch_;
    ShortcutTripleWatch pushToTalkWatch_;
    ShortcutTripleWatch pasteLastWatch_;
    bool shortcutChangePending_ = false;
};

} // namespace quillory
