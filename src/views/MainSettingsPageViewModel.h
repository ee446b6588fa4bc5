#pragma once

#include "models/AppSettings.h"
#include "models/WhisperModelStatus.h"

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>
#include <optional>

namespace quillory {

class SettingsPageServices;

// The general page: engine, Whisper model, language, streaming mode, input method, the system
// switches, the accessibility state and the reset. It keeps no copy of a setting: every property
// is read from the live record, and every setter writes one field (saving the record), also when
// the value is unchanged. Enumerations travel as their raw values.
class MainSettingsPageViewModel : public QObject {
    Q_OBJECT
    Q_MOC_INCLUDE("views/SettingsPageServices.h")
    QML_ELEMENT
    Q_PROPERTY(quillory::SettingsPageServices* services READ services WRITE setServices NOTIFY
                   servicesChanged)
    // [{ value, name, description }] per engine in case order.
    Q_PROPERTY(QVariantList engineOptions READ engineOptions CONSTANT)
    Q_PROPERTY(QString speechEngine READ speechEngine NOTIFY settingsChanged)
    Q_PROPERTY(bool isWhisper READ isWhisper NOTIFY settingsChanged)
    Q_PROPERTY(QString whisperModel READ whisperModel NOTIFY settingsChanged)
    Q_PROPERTY(QStringList downloadedModels READ downloadedModels NOTIFY downloadedModelsChanged)
    Q_PROPERTY(QStringList languageOptions READ languageOptions CONSTANT)
    Q_PROPERTY(QString languageCode READ languageCode NOTIFY settingsChanged)
    Q_PROPERTY(bool showsUnsupportedLanguageWarning READ showsUnsupportedLanguageWarning NOTIFY
                   settingsChanged)
    Q_PROPERTY(bool showsAutoDetectionNote READ showsAutoDetectionNote NOTIFY settingsChanged)
    Q_PROPERTY(QStringList streamingModeOptions READ streamingModeOptions CONSTANT)
    Q_PROPERTY(QString streamingMode READ streamingMode NOTIFY settingsChanged)
    Q_PROPERTY(bool isStreamingModeEnabled READ isStreamingModeEnabled NOTIFY settingsChanged)
    // [{ value, title, description }] per input method in case order.
    Q_PROPERTY(QVariantList inputMethodOptions READ inputMethodOptions CONSTANT)
    Q_PROPERTY(QString inputMethod READ inputMethod NOTIFY settingsChanged)
    Q_PROPERTY(bool showFloatingBar READ showFloatingBar NOTIFY settingsChanged)
    Q_PROPERTY(bool showInTaskbar READ showInTaskbar NOTIFY settingsChanged)
    Q_PROPERTY(bool demoMode READ demoMode NOTIFY settingsChanged)
    Q_PROPERTY(bool launchAtLogin READ launchAtLogin NOTIFY settingsChanged)
    // Asked once, when the page gets its services, and answered later without holding up the
    // window: "checking" until then, then "granted" or "missing". Later grants show on the next
    // building of the page.
    Q_PROPERTY(QString accessibilityState READ accessibilityState NOTIFY accessibilityChanged)
    Q_PROPERTY(bool isAccessibilityGranted READ isAccessibilityGranted NOTIFY accessibilityChanged)
    // Where no settings pane exists the row shows this state instead of an open button.
    Q_PROPERTY(
        QString accessibilityStatusText READ accessibilityStatusText NOTIFY accessibilityChanged)
    Q_PROPERTY(bool canOpenAccessibilityPreferences READ canOpenAccessibilityPreferences NOTIFY
                   servicesChanged)
    // The chosen Whisper model: "idle", "downloading", "loading", "ready" or "failed", its
    // progress (0 to 1) and the line the Whisper card shows for it (after a failure, the whole
    // reason).
    Q_PROPERTY(QString modelState READ modelState NOTIFY modelStatusChanged)
    Q_PROPERTY(double modelProgress READ modelProgress NOTIFY modelStatusChanged)
    Q_PROPERTY(QString modelStatusText READ modelStatusText NOTIFY modelStatusChanged)

public:
    explicit MainSettingsPageViewModel(QObject* parent = nullptr);
    ~MainSettingsPageViewModel() override;

    SettingsPageServices* services() const { return services_; }
    void setServices(SettingsPageServices* services);

    static QString engineName(SpeechRecognitionEngine engine);
    static QString engineDescription(SpeechRecognitionEngine engine);
    // The option's label: the code itself when no language has it, the English name alone when
    // it equals the native one, else "English - native".
    Q_INVOKABLE static QString languageLabel(const QString& code);
    Q_INVOKABLE static QString streamingModeLabel(const QString& mode);
    // The streaming system recogniser understands US English only: every other code (automatic
    // detection and codes no list holds included) deserves the warning while it is selected.
    static bool needsUnsupportedLanguageWarning(SpeechRecognitionEngine engine,
                                                const QString& languageCode);
    static bool isEnglish(const QString& languageCode);

    QVariantList engineOptions() const;
    QString speechEngine() const;
    bool isWhisper() const;
    QString whisperModel() const;
    QStringList downloadedModels() const { return downloadedModels_; }
    QStringList languageOptions() const;
    QString languageCode() const;
    bool showsUnsupportedLanguageWarning() const;
    bool showsAutoDetectionNote() const;
    QStringList streamingModeOptions() const;
    QString streamingMode() const;
    bool isStreamingModeEnabled() const { return !isWhisper(); }
    QVariantList inputMethodOptions() const;
    QString inputMethod() const;
    bool showFloatingBar() const { return current().showFloatingBar; }
    bool showInTaskbar() const { return current().showInTaskbar; }
    bool demoMode() const { return current().demoMode; }
    bool launchAtLogin() const { return current().launchAtLogin; }
    QString accessibilityState() const;
    bool isAccessibilityGranted() const { return accessibility_ == Accessibility::Granted; }
    QString accessibilityStatusText() const;
    bool canOpenAccessibilityPreferences() const;
    QString modelState() const;
    double modelProgress() const { return modelStatus_.progress; }
    QString modelStatusText() const;
    static QString modelStatusText(const WhisperModelStatus& status);

    // Writers of one field each; a raw value that names no case changes nothing.
    Q_INVOKABLE void selectEngine(const QString& engine);
    Q_INVOKABLE void setWhisperModel(const QString& model);
    Q_INVOKABLE void setLanguageCode(const QString& code);
    Q_INVOKABLE void setStreamingMode(const QString& mode);
    Q_INVOKABLE void setInputMethod(const QString& method);
    Q_INVOKABLE void setShowFloatingBar(bool on);
    Q_INVOKABLE void setShowInTaskbar(bool on);
    Q_INVOKABLE void setDemoMode(bool on);
    Q_INVOKABLE void setLaunchAtLogin(bool on);
    Q_INVOKABLE void openAccessibilityPreferences();
    // Assigns the default record as a whole (one save).
    Q_INVOKABLE void resetToDefaults();
    // Reads the model cache again (the card coming into view).
    Q_INVOKABLE void refreshDownloadedModels();
    // Loads the chosen model again after a failed load.
    Q_INVOKABLE void retryModelLoad();

signals:
    void servicesChanged();
    void settingsChanged();
    void downloadedModelsChanged();
    void accessibilityChanged();
    void modelStatusChanged();

private:
    enum class Accessibility { Checking, Granted, Missing };

    const AppSettings& current() const;
    void checkAccessibility();
    void write(const std::function<void(AppSettings&)>& change);
    void handleSettingsChanged();

    QPointer<SettingsPageServices> services_;
    QMetaObject::Connection settingsConnection_;
    QStringList downloadedModels_;
    Accessibility accessibility_ = Accessibility::Missing;
    // Replaced with every check: an answer for earlier services finds its token gone.
    std::shared_ptr<int> accessibilityCheck_;
    WhisperModelStatus modelStatus_;
    QMetaObject::Connection modelStatusConnection_;
    std::optional<SpeechRecognitionEngine> lastEngine_;
    std::optional<WhisperModel> lastModel_;
};

} // namespace quillory
