#pragma once

#include "models/AudioInputDevice.h"
#include "models/HotkeyKey.h"
#include "models/ShortcutFault.h"
#include "platform/StatusItem.h"

#include <QAction>
#include <QActionGroup>
#include <QList>
#include <QMap>
#include <QMenu>
#include <QObject>
#include <QPointer>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace quillory {

struct SupportedLanguage;

// The program's permanent presence: the status item with its waveform symbol (red while
// recording) and its menu. It decides nothing itself; every choice is a signal. It keeps
// its own copies of the language, microphone and push-to-talk shortcut to tick items and write
// the caption; the application class keeps them in step. Main thread only.
class TrayMenuManager : public QObject {
    Q_OBJECT

public:
    // Makes the status item at setup: the tray with the program's icon, a fake in tests.
    using StatusItemFactory = std::function<std::unique_ptr<StatusItem>()>;
    // The status item's tint while recording, read at each change (it follows the desktop's
    // light or dark look).
    using RecordingTint = std::function<QColor()>;

    static constexpr std::uint64_t controlFlag = 0x40000;
    static constexpr std::uint64_t optionFlag = 0x80000;
    static constexpr std::uint64_t shiftFlag = 0x20000;
    static constexpr std::uint64_t commandFlag = 0x100000;
    static constexpr std::uint64_t functionFlag = 0x800000;

    TrayMenuManager(StatusItemFactory statusItemFactory, RecordingTint recordingTint);
    ~TrayMenuManager() override;

    // Makes the status item and its menu; called once.
    void setup(const QString& currentLanguageCode, const QString& currentMicrophoneId,
               std::uint32_t hotkeyKeyCode, std::uint64_t hotkeyModifiers,
               std::int64_t hotkeyTapCount = 1);
    // The current device list, read once after setup to fill the microphone submenu; the
    // microphone manager's list unless set.
    void setDeviceListSource(std::function<std::vector<AudioInputDevice>()> source) {
        deviceListSource_ = std::move(source);
    }

    // Switches the symbol between the recording (red) and the normal look, on a later turn of
    // the main thread; several calls apply in order.
    void setRecordingState(bool isRecording);
    // The caption names the push-to-talk shortcut as the shortcuts page does, taps included.
    void updateShortcutDisplay(std::uint32_t keyCode, std::uint64_t modifiers,
                               std::int64_t tapCount = 1);
    // The paste-last item names the paste-last shortcut in force beside its title, and the open
    // menu answers it.
    void updatePasteLastShortcutDisplay(std::uint32_t keyCode, std::uint64_t modifiers,
                                        std::int64_t tapCount);
    // Why the push-to-talk shortcut does not fire, if it does not: the caption says so instead of
    // naming the combination.
    void setPushToTalkFault(ShortcutFault fault);
    // Why the paste-last shortcut does not fire: the paste-last item then names no combination.
    void setPasteLastFault(ShortcutFault fault);
    // A desktop notification from the status item.
    void showMessage(const QString& title, const QString& message);

    // Rebuilds the microphone submenu; nothing before setup.
    void updateMicrophoneList(const std::vector<AudioInputDevice>& devices) {
        rebuildMicrophoneSubmenu(devices, true);
    }

    void updateLanguageSelection(const QString& code);
    void updateMicrophoneSelection(const QString& deviceId);
    void updateLanguageMenuSelection();
    void updateMicrophoneMenuSelection();

    const QString& currentLanguageCode() const { return currentLanguageCode_; }
    void setCurrentLanguageCode(const QString& code) { currentLanguageCode_ = code; }
    const QString& currentMicrophoneId() const { return currentMicrophoneId_; }
    void setCurrentMicrophoneId(const QString& id) { currentMicrophoneId_ = id; }
    std::uint32_t currentHotkeyKeyCode() const { return currentHotkeyKeyCode_; }
    std::uint64_t currentHotkeyModifiers() const { return currentHotkeyModifiers_; }
    std::int64_t currentHotkeyTapCount() const { return currentHotkeyTapCount_; }
    const QString& normalIcon() const { return normalIcon_; }
    const QString& recordingIcon() const { return recordingIcon_; }

    // The menu, once set up (for the status item and for tests).
    QMenu* menu() const { return menu_.get(); }
    QMenu* microphoneSubmenu() const { return microphoneSubmenu_; }
    QAction* shortcutMenuItem() const { return shortcutMenuItem_; }
    QAction* pasteLastMenuItem() const { return pasteLastMenuItem_; }
    StatusItem* statusItem() const { return statusItem_.get(); }
    const QMap<QString, QAction*>& languageMenuItems() const { return languageMenuItems_; }
    const QMap<QString, QAction*>& microphoneMenuItems() const { return microphoneMenuItems_; }

    // Menu commands (the actions of the menu's items).
    void pasteLastTranscriptionClicked();
    void historyClicked();
    void languageSelected(QAction* sender);
    void microphoneSelected(QAction* sender);
    void checkForUpdatesClicked();
    void settingsClicked();
    void quitClicked();

    // "Ctrl + Alt + Space を押しながら話す": modifiers in a fixed order, then the key, then
    // "×n" for a multi-tap shortcut.
    static QString formatShortcutDescription(std::uint32_t keyCode, std::uint64_t modifiers,
                                             std::int64_t tapCount = 1);
    // The key's name by virtual key code of the ANSI layout; "?" for codes without one.
    static QString keyCodeToDisplayString(std::uint32_t keyCode);

signals:
    // The user's choices in the menu, after the menu has ticked and logged them.
    void pasteLastTranscriptionRequested();
    void historyRequested();
    void languageChosen(const QString& code);
    void microphoneChosen(const QString& deviceId);
    void updateCheckRequested();
    void settingsRequested();
    void quitRequested();

private:
    void setupMenu();
    QMenu* createLanguageSubmenu();
    QAction* createLanguageMenuItem(const SupportedLanguage& language, QMenu* menu);
    void createMicrophoneSubmenu();
    void rebuildMicrophoneSubmenu(const std::vector<AudioInputDevice>& devices, bool log);
    // An item; with a key, the key is shown beside it and chooses it while the menu is open.
    QAction* addCommand(QMenu* menu, const QString& title, void (TrayMenuManager::*command)(),
                        std::optional<HotkeyKey> key = std::nullopt,
                        std::uint64_t modifiers = commandFlag);
    void applyLook(bool isRecording);
    QString shortcutCaption() const;
    void refreshPasteLastItem();

    StatusItemFactory statusItemFactory_;
    RecordingTint recordingTint_;
    std::unique_ptr<StatusItem> statusItem_;
    QMap<QString, QAction*> languageMenuItems_;
    QMap<QString, QAction*> microphoneMenuItems_;
    QPointer<QMenu> microphoneSubmenu_;
    // Each submenu is one exclusive choice, so it shows a single mark on the current item.
    QPointer<QActionGroup> languageGroup_;
    QPointer<QActionGroup> microphoneGroup_;
    QString currentLanguageCode_ = QStringLiteral("ja");
    QString currentMicrophoneId_ = QStringLiteral("default");
    QPointer<QAction> shortcutMenuItem_;
    // The settings' default until setup.
    std::uint32_t currentHotkeyKeyCode_;
    std::uint64_t currentHotkeyModifiers_;
    std::int64_t currentHotkeyTapCount_;
    QPointer<QAction> pasteLastMenuItem_;
    std::uint32_t pasteLastKeyCode_;
    std::uint64_t pasteLastModifiers_;
    std::int64_t pasteLastTapCount_;
    ShortcutFault pushToTalkFault_ = ShortcutFault::None;
    ShortcutFault pasteLastFault_ = ShortcutFault::None;
    QString normalIcon_ = QStringLiteral("waveform");
    QString recordingIcon_ = QStringLiteral("waveform");

    std::unique_ptr<QMenu> menu_;
    std::function<std::vector<AudioInputDevice>()> deviceListSource_;
};

} // namespace quillory
