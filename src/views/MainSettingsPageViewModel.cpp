/*
 * Adapts the settings record held by the services' SettingsManager to the QML general page. Every
 * getter reads current(), which falls back to the default record while no services are set, and
 * every setter goes through write(), which does nothing without services. setServices rewires the
 * settings and model-status connections, reads the model status, starts the accessibility check,
 * seeds the last engine and model, then emits every change signal so all bound properties re-read.
 * handleSettingsChanged compares each new record with lastEngine_ and lastModel_ to decide whether
 * the cache of downloaded Whisper models must be read again. Enumerations cross to QML as
 * raw-value strings and come back through fromRawValue, and a name that matches no case is
 * refused.
 */
#include "views/MainSettingsPageViewModel.h"

#include "models/RawValueEnum.h"
#include "models/SettingsManager.h"
#include "models/SupportedLanguage.h"
#include "ports/AccessibilityPermissionPort.h"
#include "ports/WhisperModelCachePort.h"
#include "ports/WhisperModelStatusPort.h"
#include "views/SettingsPageServices.h"
#include "views/WhisperModelChoices.h"

#include <QPointer>
#include <QVariantMap>

#include <algorithm>
#include <cmath>

namespace quillory {

MainSettingsPageViewModel::MainSettingsPageViewModel(QObject* parent)
    : QObject(parent) {}

MainSettingsPageViewModel::~MainSettingsPageViewModel() = default;

void MainSettingsPageViewModel::setServices(SettingsPageServices* services) {
    // Binding the same object again returns here, so it neither restarts the accessibility check
    // nor re-emits the page's signals.
    if (services_ == services)
        return;
    // Both old connections are cut before services_ changes, so a signal from the previous manager
    // or port can no longer reach handleSettingsChanged or overwrite modelStatus_.
    disconnect(settingsConnection_);
    disconnect(modelStatusConnection_);
    services_ = services;
    // The status is reset so that services without a status port, or no services at all, do not
    // keep showing the previous port's phase.
    modelStatus_ = {};
    if (services_) {
        settingsConnection_ =
            connect(&services_->settingsManager(), &SettingsManager::settingsChanged, this,
                    &MainSettingsPageViewModel::handleSettingsChanged);
        if (auto* port = services_->whisperModelStatusPort()) {
            // Copies the port's status and emits only on a real change, so a statusChanged
            // carrying an equal status stays silent.
            const auto readStatus = [this, port] {
                const WhisperModelStatus status = port->status();
                if (status == modelStatus_)
                    return;
                modelStatus_ = status;
                emit modelStatusChanged();
            };
            // The port's current status predates the connection, so it is read once now; without
            // this, modelState would show the default phase until the next statusChanged.
            readStatus();
            modelStatusConnection_ =
                connect(port, &WhisperModelStatusPort::statusChanged, this, readStatus);
        }
    }
    // Runs even when services_ is null, which ends the check at Missing.
    checkAccessibility();
    // Seeding from the new record keeps the first settingsChanged from seeing a change. Left
    // empty, lastEngine_ != Whisper would be true, so any later change under Whisper would count
    // as the card coming into view and read the cache again.
    lastEngine_ = current().speechEngine;
    lastModel_ = current().whisperModel;
    // The Whisper card is in view from the start when Whisper is the engine.
    if (isWhisper())
        refreshDownloadedModels();
    // All three signals are emitted because every property may now read a different record or
    // status. modelStatusChanged fires even if readStatus already emitted it.
    emit servicesChanged();
    emit settingsChanged();
    emit modelStatusChanged();
}

void MainSettingsPageViewModel::checkAccessibility() {
    // A fresh token replaces the old one before the port is looked up, so an answer still pending
    // from an earlier call finds its weak_ptr expired and is dropped.
    accessibility_ = Accessibility::Checking;
    accessibilityCheck_ = std::make_shared<int>(0);
    auto* port = services_ ? services_->accessibilityPermissionPort() : nullptr;
    // Without a port no answer will ever come, so the state goes straight to Missing.
    if (!port) {
        accessibility_ = Accessibility::Missing;
        emit accessibilityChanged();
        return;
    }
    emit accessibilityChanged();
    std::weak_ptr<int> check = accessibilityCheck_;
    QPointer<MainSettingsPageViewModel> self(this);
    // The answer may arrive after this object is destroyed or after a newer check has started; the
    // QPointer covers the first case and the weak token covers the second.
    port->checkAccessibility([self, check](bool granted) {
        if (!self || !check.lock())
            return;
        self->accessibility_ = granted ? Accessibility::Granted : Accessibility::Missing;
        emit self->accessibilityChanged();
    });
}

// Lets every getter work before services are bound, showing the default values.
const AppSettings& MainSettingsPageViewModel::current() const {
    return services_ ? services_->settingsManager().settings() : AppSettings::defaults();
}

void MainSettingsPageViewModel::write(const std::function<void(AppSettings&)>& change) {
    if (services_)
        services_->settingsManager().update(change);
}

// Example: the engine goes from SystemRecognizer to Whisper, so cameIntoView is true and the cache
// is read. If the model changes while the engine is SystemRecognizer, the cache is not read, but
// lastModel_ still follows; the later switch to Whisper triggers the read through cameIntoView.
void MainSettingsPageViewModel::handleSettingsChanged() {
    const AppSettings& settings = current();
    const bool cameIntoView = settings.speechEngine == SpeechRecognitionEngine::Whisper &&
                              lastEngine_ != SpeechRecognitionEngine::Whisper;
    const bool modelChanged = lastModel_ != settings.whisperModel;
    lastEngine_ = settings.speechEngine;
    lastModel_ = settings.whisperModel;
    if (cameIntoView || (modelChanged && settings.speechEngine == SpeechRecognitionEngine::Whisper))
        refreshDownloadedModels();
    // Emitted on every manager change, whether or not the cache was read.
    emit settingsChanged();
}

void MainSettingsPageViewModel::refreshDownloadedModels() {
    // Stays empty when there are no services or no cache port, which clears downloadedModels.
    QStringList models;
    if (services_ && services_->whisperModelCachePort())
        models =
            WhisperModelChoices::rawValues(services_->whisperModelCachePort()->downloadedModels());
    // An identical list emits nothing, so a re-read that finds the same models causes no
    // rebinding.
    if (models == downloadedModels_)
        return;
    downloadedModels_ = models;
    emit downloadedModelsChanged();
}

// The switch has no default; Missing, and any value outside the three cases, reaches the return
// after it.
QString MainSettingsPageViewModel::accessibilityState() const {
    switch (accessibility_) {
    case Accessibility::Checking:
        return QStringLiteral("checking");
    case Accessibility::Granted:
        return QStringLiteral("granted");
    case Accessibility::Missing:
        break;
    }
    return QStringLiteral("missing");
}

QString MainSettingsPageViewModel::accessibilityStatusText() const {
    switch (accessibility_) {
    case Accessibility::Checking:
        return QStringLiteral("確認中...");
    case Accessibility::Granted:
        return QStringLiteral("利用できます");
    case Accessibility::Missing:
        break;
    }
    // What the desktop lacks, as the shortcuts page explains it.
    return QStringLiteral("X11 セッションが必要です");
}

bool MainSettingsPageViewModel::canOpenAccessibilityPreferences() const {
    auto* port = services_ ? services_->accessibilityPermissionPort() : nullptr;
    return port && port->canOpenAccessibilityPreferences();
}

// Same pattern as accessibilityState: Failed and any unlisted phase map to "failed".
QString MainSettingsPageViewModel::modelState() const {
    switch (modelStatus_.phase) {
    case WhisperModelStatus::Phase::Idle:
        return QStringLiteral("idle");
    case WhisperModelStatus::Phase::Downloading:
        return QStringLiteral("downloading");
    case WhisperModelStatus::Phase::Loading:
        return QStringLiteral("loading");
    case WhisperModelStatus::Phase::Ready:
        return QStringLiteral("ready");
    case WhisperModelStatus::Phase::Failed:
        break;
    }
    return QStringLiteral("failed");
}

QString MainSettingsPageViewModel::modelStatusText() const {
    return modelStatusText(modelStatus_);
}

// A static overload, so the text for a status can be built without a view model.
QString MainSettingsPageViewModel::modelStatusText(const WhisperModelStatus& status) {
    switch (status.phase) {
    case WhisperModelStatus::Phase::Idle:
        return QStringLiteral("モデルはアプリ起動時に自動的に読み込まれます");
    case WhisperModelStatus::Phase::Downloading: {
        // A non-finite progress shows as 0, and others are clamped to 0..1. Example: 0.4567 gives
        // 45.67, rounded to "46%"; 1.3 clamps to "100%".
        const double clamped =
            std::isfinite(status.progress) ? std::clamp(status.progress, 0.0, 1.0) : 0.0;
        return QStringLiteral("モデルをダウンロード中... %1%")
            .arg(static_cast<int>(std::lround(clamped * 100)));
    }
    case WhisperModelStatus::Phase::Loading:
        return QStringLiteral("モデルを読み込み中...");
    case WhisperModelStatus::Phase::Ready:
        return QStringLiteral("モデルは読み込み済みです。アプリ起動時にも自動的に読み込まれます");
    case WhisperModelStatus::Phase::Failed:
        break;
    }
    // For a failure, a non-empty reason is shown as it stands; only an empty reason gets the
    // generic line.
    return status.failureReason.isEmpty() ? QStringLiteral("モデルを読み込めませんでした")
                                          : status.failureReason;
}

// Ignored outside Failed, so a press during downloading or loading does not restart the model.
void MainSettingsPageViewModel::retryModelLoad() {
    if (modelStatus_.phase != WhisperModelStatus::Phase::Failed)
        return;
    if (auto* port = services_ ? services_->whisperModelStatusPort() : nullptr)
        port->retry();
}

QString MainSettingsPageViewModel::engineName(SpeechRecognitionEngine engine) {
    // The stored raw value of the system recogniser names a recogniser this platform lacks.
    return engine == SpeechRecognitionEngine::SystemRecognizer
               ? QStringLiteral("システム音声認識 (PocketSphinx)")
               : rawValue(engine);
}

QString MainSettingsPageViewModel::engineDescription(SpeechRecognitionEngine engine) {
    return engine == SpeechRecognitionEngine::SystemRecognizer
               ? QStringLiteral("PocketSphinxによる音声認識（リアルタイム、ローカル、英語）")
               : QStringLiteral("OpenAI Whisperをローカル実行（高精度、オフライン対応）");
}

// Scans the list that includes automatic detection, so "auto" gets a label too; the first entry
// with a matching code wins.
QString MainSettingsPageViewModel::languageLabel(const QString& code) {
    for (const SupportedLanguage& language : SupportedLanguage::allLanguagesWithAuto()) {
        if (language.code != code)
            continue;
        if (language.label == language.labelNative)
            return language.label;
        return language.label + QStringLiteral(" - ") + language.labelNative;
    }
    return code;
}

// A mode that names no case comes back unchanged, as does any value that falls past the switch.
QString MainSettingsPageViewModel::streamingModeLabel(const QString& mode) {
    const auto value = fromRawValue<StreamingMode>(mode);
    if (!value)
        return mode;
    switch (*value) {
    case StreamingMode::Off:
        return QStringLiteral("表示しない");
    case StreamingMode::Floating:
        return QStringLiteral("フローティングバーに表示");
    case StreamingMode::Inline:
        return QStringLiteral("入力欄に直接表示（非推奨）");
    }
    return mode;
}

// Case-insensitive: "EN-us" lowers to "en-us" and passes, while "eng" fails because it neither
// equals "en" nor starts with "en-" or "en_".
bool MainSettingsPageViewModel::isEnglish(const QString& languageCode) {
    const QString code = languageCode.toLower();
    return code == QLatin1String("en") || code.startsWith(QLatin1String("en-")) ||
           code.startsWith(QLatin1String("en_"));
}

// Whisper never warns; under SystemRecognizer even "auto" warns, because it is not an English
// code.
bool MainSettingsPageViewModel::needsUnsupportedLanguageWarning(SpeechRecognitionEngine engine,
                                                                const QString& languageCode) {
    return engine == SpeechRecognitionEngine::SystemRecognizer && !isEnglish(languageCode);
}

// Built on every read from the enumeration's cases only, which is why the property can be
// CONSTANT.
QVariantList MainSettingsPageViewModel::engineOptions() const {
    QVariantList options;
    for (SpeechRecognitionEngine engine : allCases<SpeechRecognitionEngine>()) {
        options.append(QVariantMap{{QStringLiteral("value"), rawValue(engine)},
                                   {QStringLiteral("name"), engineName(engine)},
                                   {QStringLiteral("description"), engineDescription(engine)}});
    }
    return options;
}

QString MainSettingsPageViewModel::speechEngine() const {
    return rawValue(current().speechEngine);
}

// Also gates setStreamingMode and isStreamingModeEnabled.
bool MainSettingsPageViewModel::isWhisper() const {
    return current().speechEngine == SpeechRecognitionEngine::Whisper;
}

QString MainSettingsPageViewModel::whisperModel() const {
    return rawValue(current().whisperModel);
}

QStringList MainSettingsPageViewModel::languageOptions() const {
    QStringList codes;
    for (const SupportedLanguage& language : SupportedLanguage::allLanguagesWithAuto())
        codes.append(language.code);
    return codes;
}

QString MainSettingsPageViewModel::languageCode() const {
    return current().languageCode;
}

bool MainSettingsPageViewModel::showsUnsupportedLanguageWarning() const {
    return needsUnsupportedLanguageWarning(current().speechEngine, current().languageCode);
}

bool MainSettingsPageViewModel::showsAutoDetectionNote() const {
    return current().languageCode == QLatin1String("auto");
}

QStringList MainSettingsPageViewModel::streamingModeOptions() const {
    QStringList modes;
    for (StreamingMode mode : allCases<StreamingMode>())
        modes.append(rawValue(mode));
    return modes;
}

QString MainSettingsPageViewModel::streamingMode() const {
    return rawValue(current().streamingMode);
}

// The title is the raw value itself. Clipboard gets its own description, and every other method
// gets the keyboard-event text.
QVariantList MainSettingsPageViewModel::inputMethodOptions() const {
    QVariantList options;
    for (TextInputMethod method : allCases<TextInputMethod>()) {
        const QString description =
            method == TextInputMethod::Clipboard
                ? QStringLiteral("クリップボードにコピーしてペースト（推奨・安定）")
                : QStringLiteral("キーボードイベントで直接入力（一部アプリで動作しない場合あり）");
        options.append(QVariantMap{{QStringLiteral("value"), rawValue(method)},
                                   {QStringLiteral("title"), rawValue(method)},
                                   {QStringLiteral("description"), description}});
    }
    return options;
}

QString MainSettingsPageViewModel::inputMethod() const {
    return rawValue(current().inputMethod);
}

// An unknown raw value writes nothing, so it neither saves the record nor triggers a settings
// change from here.
void MainSettingsPageViewModel::selectEngine(const QString& engine) {
    if (const auto value = fromRawValue<SpeechRecognitionEngine>(engine))
        write([&](AppSettings& s) { s.speechEngine = *value; });
}

void MainSettingsPageViewModel::setWhisperModel(const QString& model) {
    if (const auto value = fromRawValue<WhisperModel>(model))
        write([&](AppSettings& s) { s.whisperModel = *value; });
}

// Stored without checking against languageOptions, so any string, the empty one included, is kept
// as given.
void MainSettingsPageViewModel::setLanguageCode(const QString& code) {
    write([&](AppSettings& s) { s.languageCode = code; });
}

void MainSettingsPageViewModel::setStreamingMode(const QString& mode) {
    // The row takes no clicks under Whisper; the stored mode waits for the engine to return.
    if (isWhisper())
        return;
    if (const auto value = fromRawValue<StreamingMode>(mode))
        write([&](AppSettings& s) { s.streamingMode = *value; });
}

void MainSettingsPageViewModel::setInputMethod(const QString& method) {
    if (const auto value = fromRawValue<TextInputMethod>(method))
        write([&](AppSettings& s) { s.inputMethod = *value; });
}

void MainSettingsPageViewModel::setShowFloatingBar(bool on) {
    write([on](AppSettings& s) { s.showFloatingBar = on; });
}

void MainSettingsPageViewModel::setShowInTaskbar(bool on) {
    write([on](AppSettings& s) { s.showInTaskbar = on; });
}

void MainSettingsPageViewModel::setDemoMode(bool on) {
    write([on](AppSettings& s) { s.demoMode = on; });
}

void MainSettingsPageViewModel::setLaunchAtLogin(bool on) {
    write([on](AppSettings& s) { s.launchAtLogin = on; });
}

// Does nothing without services or without an accessibility port.
void MainSettingsPageViewModel::openAccessibilityPreferences() {
    if (services_ && services_->accessibilityPermissionPort())
        services_->accessibilityPermissionPort()->openAccessibilityPreferences();
}

// If the manager then emits settingsChanged, handleSettingsChanged reads the model cache again
// when the defaults bring Whisper into view, or change the model while Whisper is the engine.
void MainSettingsPageViewModel::resetToDefaults() {
    if (services_)
        services_->settingsManager().setSettings(AppSettings::defaults());
}

} // namespace quillory
