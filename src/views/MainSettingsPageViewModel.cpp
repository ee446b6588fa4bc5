#include "views/MainSettingsPageViewModel.h"

#include "models/RawValueEnum.h"
#include "models/SettingsManager.h"
#include "models/SupportedLanguage.h"
#include "views/AccessibilityPermissionPort.h"
#include "views/SettingsPageServices.h"
#include "views/WhisperModelCachePort.h"
#include "views/WhisperModelChoices.h"

#include <QVariantMap>

namespace quillory {

MainSettingsPageViewModel::MainSettingsPageViewModel(QObject* parent)
    : QObject(parent) {}

MainSettingsPageViewModel::~MainSettingsPageViewModel() = default;

void MainSettingsPageViewModel::setServices(SettingsPageServices* services) {
    if (services_ == services)
        return;
    disconnect(settingsConnection_);
    services_ = services;
    accessibilityGranted_ = false;
    if (services_) {
        settingsConnection_ =
            connect(&services_->settingsManager(), &SettingsManager::settingsChanged, this,
                    &MainSettingsPageViewModel::handleSettingsChanged);
        if (auto* port = services_->accessibilityPermissionPort())
            accessibilityGranted_ = port->isAccessibilityGranted();
    }
    lastEngine_ = current().speechEngine;
    lastModel_ = current().whisperModel;
    // The Whisper card is in view from the start when Whisper is the engine.
    if (isWhisper())
        refreshDownloadedModels();
    emit servicesChanged();
    emit settingsChanged();
}

const AppSettings& MainSettingsPageViewModel::current() const {
    return services_ ? services_->settingsManager().settings() : AppSettings::defaults();
}

void MainSettingsPageViewModel::write(const std::function<void(AppSettings&)>& change) {
    if (services_)
        services_->settingsManager().update(change);
}

void MainSettingsPageViewModel::handleSettingsChanged() {
    const AppSettings& settings = current();
    const bool cameIntoView = settings.speechEngine == SpeechRecognitionEngine::Whisper &&
                              lastEngine_ != SpeechRecognitionEngine::Whisper;
    const bool modelChanged = lastModel_ != settings.whisperModel;
    lastEngine_ = settings.speechEngine;
    lastModel_ = settings.whisperModel;
    if (cameIntoView || (modelChanged && settings.speechEngine == SpeechRecognitionEngine::Whisper))
        refreshDownloadedModels();
    emit settingsChanged();
}

void MainSettingsPageViewModel::refreshDownloadedModels() {
    QStringList models;
    if (services_ && services_->whisperModelCachePort())
        models =
            WhisperModelChoices::rawValues(services_->whisperModelCachePort()->downloadedModels());
    if (models == downloadedModels_)
        return;
    downloadedModels_ = models;
    emit downloadedModelsChanged();
}

// MARK: texts

QString MainSettingsPageViewModel::engineName(SpeechRecognitionEngine engine) {
    // The stored raw value of the system recogniser names a recogniser this platform lacks.
    return engine == SpeechRecognitionEngine::AppleSpeech
               ? QStringLiteral("システム音声認識 (PocketSphinx)")
               : rawValue(engine);
}

QString MainSettingsPageViewModel::engineDescription(SpeechRecognitionEngine engine) {
    return engine == SpeechRecognitionEngine::AppleSpeech
               ? QStringLiteral("PocketSphinxによる音声認識（リアルタイム、ローカル、英語）")
               : QStringLiteral("OpenAI Whisperをローカル実行（高精度、オフライン対応）");
}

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

bool MainSettingsPageViewModel::isEnglish(const QString& languageCode) {
    const QString code = languageCode.toLower();
    return code == QLatin1String("en") || code.startsWith(QLatin1String("en-")) ||
           code.startsWith(QLatin1String("en_"));
}

bool MainSettingsPageViewModel::needsUnsupportedLanguageWarning(SpeechRecognitionEngine engine,
                                                                const QString& languageCode) {
    return engine == SpeechRecognitionEngine::AppleSpeech && !isEnglish(languageCode);
}

// MARK: properties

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

// MARK: writers

void MainSettingsPageViewModel::selectEngine(const QString& engine) {
    if (const auto value = fromRawValue<SpeechRecognitionEngine>(engine))
        write([&](AppSettings& s) { s.speechEngine = *value; });
}

void MainSettingsPageViewModel::setWhisperModel(const QString& model) {
    if (const auto value = fromRawValue<WhisperModel>(model))
        write([&](AppSettings& s) { s.whisperModel = *value; });
}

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

void MainSettingsPageViewModel::setShowInDock(bool on) {
    write([on](AppSettings& s) { s.showInDock = on; });
}

void MainSettingsPageViewModel::setDemoMode(bool on) {
    write([on](AppSettings& s) { s.demoMode = on; });
}

void MainSettingsPageViewModel::setLaunchAtLogin(bool on) {
    write([on](AppSettings& s) { s.launchAtLogin = on; });
}

void MainSettingsPageViewModel::openAccessibilityPreferences() {
    if (services_ && services_->accessibilityPermissionPort())
        services_->accessibilityPermissionPort()->openAccessibilityPreferences();
}

void MainSettingsPageViewModel::resetToDefaults() {
    if (services_)
        services_->settingsManager().setSettings(AppSettings::defaults());
}

} // namespace quillory
