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

// What the settings pages reach of the rest of the program. The application class fills it
// with the real managers, tests with fakes; the settings window hands it to every page as
// `services`, and a page's view model takes the ports it needs from it. Each port is a small
// interface in src/ports that its manager implements; the ports are not owned. Main thread only.
//
// A port that was never set is null; its QML object is null too.
class SettingsPageServices : public QObject {
    Q_OBJECT
    Q_MOC_INCLUDE("views/LanguageModelList.h")
    Q_MOC_INCLUDE("views/MicrophoneViewModel.h")
    Q_MOC_INCLUDE("views/ShortcutRegistration.h")
    Q_MOC_INCLUDE("views/WhisperModelCache.h")
    QML_ELEMENT
    QML_UNCREATABLE("Made by the application class")
    // The microphones for the microphone row (MicrophoneViewModel).
    Q_PROPERTY(quillory::MicrophoneViewModel* microphone READ microphone NOTIFY microphoneChanged)
    // The downloaded Whisper models for the Whisper model box (WhisperModelCache).
    Q_PROPERTY(quillory::WhisperModelCache* whisperModelCache READ whisperModelCache NOTIFY
                   whisperModelCacheChanged)
    // The installed language models for the language-model box (LanguageModelList).
    Q_PROPERTY(quillory::LanguageModelList* languageModels READ languageModels NOTIFY
                   languageModelsChanged)
    // The shortcuts the system refused, for the shortcuts page (ShortcutRegistration).
    Q_PROPERTY(quillory::ShortcutRegistration* shortcutRegistration READ shortcutRegistration NOTIFY
                   shortcutRegistrationChanged)

public:
    explicit SettingsPageServices(SettingsManager& settingsManager, QObject* parent = nullptr);
    ~SettingsPageServices() override;

    SettingsManager& settingsManager() const { return *settingsManager_; }

    MicrophonePort* microphonePort() const { return microphonePort_; }
    void setMicrophonePort(MicrophonePort* port);
    MicrophoneViewModel* microphone() const { return microphone_.get(); }

    WhisperModelCachePort* whisperModelCachePort() const { return whisperModelCachePort_; }
    void setWhisperModelCachePort(WhisperModelCachePort* port);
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
    ShortcutRegistrationPort* shortcutRegistrationPort() const { return shortcutRegistrationPort_; }
    void setShortcutRegistrationPort(ShortcutRegistrationPort* port);
    ShortcutRegistration* shortcutRegistration() const { return shortcutRegistration_.get(); }
    // The general page's accessibility state; the information page's statistics, update check and
    // link opener (urlOpener above). Read by their view models when a page is built.
    AccessibilityPermissionPort* accessibilityPermissionPort() const {
        return accessibilityPermissionPort_;
    }
    void setAccessibilityPermissionPort(AccessibilityPermissionPort* port) {
        accessibilityPermissionPort_ = port;
    }
    UsageStatsPort* usageStatsPort() const { return usageStatsPort_; }
    void setUsageStatsPort(UsageStatsPort* port) { usageStatsPort_ = port; }
    // The loading of the Whisper model, for the general page's Whisper card.
    WhisperModelStatusPort* whisperModelStatusPort() const { return whisperModelStatusPort_; }
    void setWhisperModelStatusPort(WhisperModelStatusPort* port) { whisperModelStatusPort_ = port; }
    UpdateCheckPort* updateCheckPort() const { return updateCheckPort_; }
    void setUpdateCheckPort(UpdateCheckPort* port) { updateCheckPort_ = port; }

signals:
    void microphoneChanged();
    void whisperModelCacheChanged();
    void languageModelsChanged();
    void shortcutRegistrationChanged();

private:
    SettingsManager* settingsManager_;
    // Each QML object observes its port: declared after it, it goes first. The ports marked "not
    // owned" are the managers themselves (fakes in tests), which outlive the pages.
    MicrophonePort* microphonePort_ = nullptr; // not owned
    std::unique_ptr<MicrophoneViewModel> microphone_;
    WhisperModelCachePort* whisperModelCachePort_ = nullptr; // not owned
    std::unique_ptr<WhisperModelCache> whisperModelCache_;
    CustomInstructionsPort* customInstructionsPort_ = nullptr;
    std::unique_ptr<LanguageModelList> languageModels_;
    DictionaryPort* dictionaryPort_ = nullptr;
    ReplacementPort* replacementPort_ = nullptr;
    HistoryPagePort* historyPagePort_ = nullptr;
    std::shared_ptr<Pasteboard> pasteboard_;
    std::shared_ptr<UrlOpener> urlOpener_;
    ShortcutRegistrationPort* shortcutRegistrationPort_ = nullptr; // not owned
    std::unique_ptr<ShortcutRegistration> shortcutRegistration_;
    AccessibilityPermissionPort* accessibilityPermissionPort_ = nullptr; // not owned
    UsageStatsPort* usageStatsPort_ = nullptr;                           // not owned
    UpdateCheckPort* updateCheckPort_ = nullptr;                         // not owned
    WhisperModelStatusPort* whisperModelStatusPort_ = nullptr;           // not owned
};

} // namespace quillory
