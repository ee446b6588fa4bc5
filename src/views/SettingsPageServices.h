#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

#include <memory>

namespace quillory {

class DictionaryPort;
class HistoryPagePort;
class CustomInstructionsPort;
class AccessibilityPermissionPort;
class LanguageModelList;
class MicrophoneViewModel;
class MicrophonePort;
class ReplacementPort;
class Pasteboard;
class SettingsManager;
class UrlOpener;
class ShortcutRegistration;
class ShortcutRegistrationPort;
class UpdateCheckPort;
class UsageStatsPort;
class WhisperModelCache;
class WhisperModelCachePort;
class WhisperModelStatusPort;

// What the settings pages reach of the rest of the program. The application delegate fills it
// with bridges over the real managers, tests with fakes; the settings window hands it to every
// page as `services`, and a page's view model takes the ports it needs from it. Each port is a
// small interface declared in src/views and implemented in src/app. Main thread only.
//
// A port that was never set is null; its QML object is null too.
class SettingsPageServices : public QObject {
    Q_OBJECT
    Q_MOC_INCLUDE("views/LanguageModelList.h")
    Q_MOC_INCLUDE("views/MicrophoneViewModel.h")
    Q_MOC_INCLUDE("views/ShortcutRegistration.h")
    Q_MOC_INCLUDE("views/WhisperModelCache.h")
    QML_ELEMENT
    QML_UNCREATABLE("Made by the application delegate")
    // The microphones for the microphone row (MicrophoneViewModel).
    Q_PROPERTY(MicrophoneViewModel* microphone READ microphone NOTIFY microphoneChanged)
    // The downloaded Whisper models for the Whisper model box (WhisperModelCache).
    Q_PROPERTY(
        WhisperModelCache* whisperModelCache READ whisperModelCache NOTIFY whisperModelCacheChanged)
    // The installed language models for the language-model box (LanguageModelList).
    Q_PROPERTY(LanguageModelList* languageModels READ languageModels NOTIFY languageModelsChanged)
    // The shortcuts the system refused, for the shortcuts page (ShortcutRegistration).
    Q_PROPERTY(ShortcutRegistration* shortcutRegistration READ shortcutRegistration NOTIFY
                   shortcutRegistrationChanged)

public:
    explicit SettingsPageServices(SettingsManager& settingsManager, QObject* parent = nullptr);
    ~SettingsPageServices() override;

    SettingsManager& settingsManager() const { return *settingsManager_; }

    MicrophonePort* microphonePort() const { return microphonePort_.get(); }
    void setMicrophonePort(std::shared_ptr<MicrophonePort> port);
    MicrophoneViewModel* microphone() const { return microphone_.get(); }

    WhisperModelCachePort* whisperModelCachePort() const { return whisperModelCachePort_.get(); }
    void setWhisperModelCachePort(std::shared_ptr<WhisperModelCachePort> port);
    WhisperModelCache* whisperModelCache() const { return whisperModelCache_.get(); }

    // The custom instructions and the language-model server (not owned: the manager outlives the
    // pages), for the custom-instruction page, its setup guide and the language-model box.
    CustomInstructionsPort* customInstructionsPort() const { return customInstructionsPort_; }
    void setCustomInstructionsPort(CustomInstructionsPort* port);
    LanguageModelList* languageModels() const { return languageModels_.get(); }

    // The dictionary and the replacement rules; their pages' view models attach to them.
    // Not owned: the managers outlive the pages.
    DictionaryPort* dictionaryPort() const { return dictionaryPort_; }
    void setDictionaryPort(DictionaryPort* port) { dictionaryPort_ = port; }
    ReplacementPort* replacementPort() const { return replacementPort_; }
    void setReplacementPort(ReplacementPort* port) { replacementPort_ = port; }
    // The history store for the history page's view model (which copies to pasteboard()).
    HistoryPagePort* historyPagePort() const { return historyPagePort_; }
    void setHistoryPagePort(HistoryPagePort* port) { historyPagePort_ = port; }
    // Taken by page view models in C++ only.
    Pasteboard* pasteboard() const { return pasteboard_.get(); }
    void setPasteboard(std::shared_ptr<Pasteboard> pasteboard) {
        pasteboard_ = std::move(pasteboard);
    }
    UrlOpener* urlOpener() const { return urlOpener_.get(); }
    void setUrlOpener(std::shared_ptr<UrlOpener> opener) { urlOpener_ = std::move(opener); }
    ShortcutRegistrationPort* shortcutRegistrationPort() const {
        return shortcutRegistrationPort_.get();
    }
    void setShortcutRegistrationPort(std::shared_ptr<ShortcutRegistrationPort> port);
    ShortcutRegistration* shortcutRegistration() const { return shortcutRegistration_.get(); }
    // The general page's accessibility state; the information page's statistics, update check and
    // link opener (urlOpener above). Read by their view models when a page is built.
    AccessibilityPermissionPort* accessibilityPermissionPort() const {
        return accessibilityPermissionPort_.get();
    }
    void setAccessibilityPermissionPort(std::shared_ptr<AccessibilityPermissionPort> port) {
        accessibilityPermissionPort_ = std::move(port);
    }
    UsageStatsPort* usageStatsPort() const { return usageStatsPort_.get(); }
    void setUsageStatsPort(std::shared_ptr<UsageStatsPort> port) {
        usageStatsPort_ = std::move(port);
    }
    // The loading of the Whisper model, for the general page's Whisper card.
    WhisperModelStatusPort* whisperModelStatusPort() const { return whisperModelStatusPort_.get(); }
    void setWhisperModelStatusPort(std::shared_ptr<WhisperModelStatusPort> port) {
        whisperModelStatusPort_ = std::move(port);
    }
    UpdateCheckPort* updateCheckPort() const { return updateCheckPort_.get(); }
    void setUpdateCheckPort(std::shared_ptr<UpdateCheckPort> port) {
        updateCheckPort_ = std::move(port);
    }

signals:
    void microphoneChanged();
    void whisperModelCacheChanged();
    void languageModelsChanged();
    void shortcutRegistrationChanged();

private:
    SettingsManager* settingsManager_;
    // Each QML object observes its port: declared after it, it goes first.
    std::shared_ptr<MicrophonePort> microphonePort_;
    std::unique_ptr<MicrophoneViewModel> microphone_;
    std::shared_ptr<WhisperModelCachePort> whisperModelCachePort_;
    std::unique_ptr<WhisperModelCache> whisperModelCache_;
    CustomInstructionsPort* customInstructionsPort_ = nullptr;
    std::unique_ptr<LanguageModelList> languageModels_;
    DictionaryPort* dictionaryPort_ = nullptr;
    ReplacementPort* replacementPort_ = nullptr;
    HistoryPagePort* historyPagePort_ = nullptr;
    std::shared_ptr<Pasteboard> pasteboard_;
    std::shared_ptr<UrlOpener> urlOpener_;
    std::shared_ptr<ShortcutRegistrationPort> shortcutRegistrationPort_;
    std::unique_ptr<ShortcutRegistration> shortcutRegistration_;
    std::shared_ptr<AccessibilityPermissionPort> accessibilityPermissionPort_;
    std::shared_ptr<UsageStatsPort> usageStatsPort_;
    std::shared_ptr<UpdateCheckPort> updateCheckPort_;
    std::shared_ptr<WhisperModelStatusPort> whisperModelStatusPort_;
};

} // namespace quillory
