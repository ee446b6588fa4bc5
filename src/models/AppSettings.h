#pragma once

#include "models/ShortcutNote.h"
#include "models/SpeechRecognitionEngine.h"
#include "models/StreamingMode.h"
#include "models/TextInputMethod.h"
#include "models/WhisperModel.h"

#include <QByteArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>
#include <vector>

namespace quillory {

// Every user setting in one plain value. Stored as one JSON object (under "quillory.settings" in
// the user defaults) whose keys are the field names below, but where a field says otherwise.
//
// The three shortcuts are (virtual key code, modifier bits, tap count) triples in the keyboard
// numbering the settings format has always used: key 0 is A, 9 is V, 49 is Space, 53 is Escape;
// modifiers Shift 0x20000, Control 0x40000, Option 0x80000, Command 0x100000, Function 0x800000.
struct AppSettings {
    QString microphoneId = QStringLiteral("default"); // "default": the system's default input
    SpeechRecognitionEngine speechEngine = SpeechRecognitionEngine::SystemRecognizer;
    WhisperModel whisperModel = WhisperModel::DistilLargev3;
    QString languageCode = QStringLiteral("ja"); // "auto" or a SupportedLanguage code
    StreamingMode streamingMode = StreamingMode::Off;
    TextInputMethod inputMethod = TextInputMethod::Clipboard;
    bool playSoundOnComplete = true;
    bool playSoundOnStart = true;
    bool playSoundOnCancel = true;
    // The shortcut defaults are combinations that the stock bindings of the common X11 desktops
    // (openbox, GNOME, KDE Plasma, Xfce, Cinnamon, MATE) and of the input methods Japanese users
    // run (fcitx5, ibus) leave free: Alt+Space opens most window managers' window menu and
    // Control+Space toggles fcitx5, so neither can be a default here. A stored value is kept as
    // the user left it; only a fresh record and the resets take these.
    std::uint32_t hotkeyKeyRaw = 49;           // Space
    std::uint64_t hotkeyModifiersRaw = 786432; // Control + Option (Ctrl+Alt)
    std::int64_t hotkeyTapCount = 1;
    std::uint32_t handsFreeHotkeyKeyRaw = 49;            // Space
    std::uint64_t handsFreeHotkeyModifiersRaw = 1310720; // Control + Command (Ctrl+Super)
    std::int64_t handsFreeHotkeyTapCount = 1;
    std::uint32_t lastTranscriptionHotkeyKeyRaw = 9;             // V
    std::uint64_t lastTranscriptionHotkeyModifiersRaw = 1310720; // Control + Command (Ctrl+Super)
    std::int64_t lastTranscriptionHotkeyTapCount = 1;
    bool saveHistory = true;
    bool saveAudioWithHistory = false; // stored only
    bool showFloatingBar = true;
    bool showInTaskbar = true; // stored under the key "showInDock"
    bool demoMode = false;
    bool muteBackgroundAudio = true;
    bool launchAtLogin = true; // stored only
    QString userName;          // stored only
    bool automaticallyCheckForUpdates = true;
    bool automaticallyDownloadUpdates = false;

    bool operator==(const AppSettings&) const = default;

    // Every field at its default: a fresh installation, the reset action, and the replacement for
    // a stored record that cannot be read.
    static const AppSettings& defaults();

    // The language handed to the Whisper recogniser: none for automatic detection ("auto"), the
    // code for a known language, "ja" for anything else.
    std::optional<QString> whisperLanguageCode() const;

    // All 28 keys, enumerations as their raw values; the legacy language keys are never written.
    QJsonObject toJson() const;
    // toJson() as compact UTF-8 text: the stored form.
    QByteArray encode() const;

    // Reads a record. A missing or null key takes its default; the language code also falls back
    // to the legacy keys "whisperLanguage" and "language". Any value of the wrong type, an
    // unknown enumeration text or a number out of range fails the whole read: the result is none
    // and `error` (if given) names the first offending key. Unknown keys are ignored.
    static std::optional<AppSettings> fromJson(const QJsonValue& json, QString* error = nullptr);
    static std::optional<AppSettings> decode(const QByteArray& data, QString* error = nullptr);

    // One field that reading a stored record could not take as stored.
    struct Repair {
        QString key;         // its JSON key
        QString description; // what was wrong and what the field holds instead, naming the key
    };
    struct Repairs {
        // Why the stored text could not be read as a whole, naming what Qt's parser refused;
        // empty when it could. Its members were then read one by one.
        QString textFailure;
        std::vector<Repair> unreadable; // values that could not be read: the field's default
        std::vector<Repair> replaced;   // values read but of no use, replaced (see recover)
        // Keys that held no value (absent, or null) and took their defaults: nothing to repair,
        // but a default that acts on the session (the login start) must not be taken for them.
        QStringList unset;
        // Shortcuts left without a combination, and why, for their rows (ShortcutRepair).
        std::vector<ShortcutNote> shortcutNotes;
        bool isEmpty() const {
            return textFailure.isEmpty() && unreadable.empty() && replaced.empty();
        }
        // Whether the field stored under `key` could not be read.
        bool isUnreadable(const QString& key) const;
    };
    // Reads a stored record field by field, so that one bad value costs only its own field: a
    // value that cannot be read leaves the field at its default; every readable field is kept.
    // Then what would leave a shortcut silently dead or names nothing known is replaced: the
    // shortcuts as ShortcutRepair puts them right (a default again, or no shortcut rather than
    // two on one combination), an unknown language code becomes "ja" and an empty microphone id
    // "default". Each change is listed in `repairs`.
    static AppSettings recover(const QJsonObject& object, Repairs& repairs);
    // Reads the stored bytes of a record as above, also when Qt's parser refuses the text as a
    // whole (an invalid UTF-8 byte in one string, an unknown value nested deeper than Qt allows, a
    // number beyond a double's range, a cut-off text): each member is then read on its own, and
    // one that cannot be read costs only its field. A field whose member may have been lost with
    // a key that cannot be read, or with the text after the point where it stops being an object,
    // counts as unreadable too. None when nothing of a record can be read (not a JSON object, or
    // no member readable); `repairs.textFailure` then says why.
    static std::optional<AppSettings> recover(const QByteArray& stored, Repairs& repairs);
};

} // namespace quillory
