/*
 * Builds the tray's status item and its popup menu, and keeps their ticks and captions in step
 * with the values it stores. setup records the language, microphone and push-to-talk shortcut,
 * creates the status item through the factory, builds the menu and hands it to the item. The
 * microphone submenu is filled on a later main-thread turn. Language and microphone items are
 * checkable members of an action group and are indexed by code or device id, so a selection change
 * re-ticks them by walking the map. Clicks log, update the stored copy and then emit a signal.
 * Calls from outside change the stored values and rewrite the captions, which name a shortcut's
 * fault instead of its keys.
 */
#include "managers/TrayMenuManager.h"

#include "common/Logger.h"
#include "common/MainThread.h"
#include "managers/MicrophoneManager.h"
#include "models/AppSettings.h"
#include "models/HotkeyKeyTable.h"
#include "models/ShortcutText.h"
#include "models/SupportedLanguage.h"
#include "platform/MenuKeyEquivalents.h"
#include "platform/PopupMenuWindowType.h"

#include <QAction>
#include <QActionGroup>
#include <QMenu>

namespace quillory {

namespace {

// Point size passed with every image the status item gets.
constexpr double kStatusSymbolPointSize = 14;
const QString kAccessibilityDescription = QStringLiteral("Quillory");

// Menus read a single '&' as a mnemonic marker; titles from data must show it as written.
QString menuTitle(const QString& text) {
    QString escaped = text;
    // "R&D" becomes "R&&D", which the menu draws as "R&D".
    escaped.replace(u'&', QStringLiteral("&&"));
    return escaped;
}

// A title with its key equivalent in the menu's shortcut column.
QString titleWithKey(const QString& title, std::optional<std::uint32_t> keyCode,
                     std::uint64_t modifiers) {
    if (!keyCode)
        return title;
    // The tab puts the key text in the shortcut column; it is escaped like any other title.
    return title + u'\t' + menuTitle(ShortcutText::combination(*keyCode, modifiers));
}

// Each of the tray's menus is typed as the popup menu it is.
QMenu* asPopupMenu(QMenu* menu) {
    // Applied to the main menu and to every submenu as each is made.
    PopupMenuWindowType::install(*menu);
    return menu;
}

bool carriesString(const QAction* sender) {
    // Language and microphone items keep their code or device id as a QString in data(); a sender
    // without one is ignored.
    return sender && sender->data().metaType() == QMetaType::fromType<QString>();
}

} // namespace

// The shortcut fields start from the settings' defaults, so the caption has values before setup or
// any update.
TrayMenuManager::TrayMenuManager(StatusItemFactory statusItemFactory, RecordingTint recordingTint)
    : statusItemFactory_(std::move(statusItemFactory))
    , recordingTint_(std::move(recordingTint))
    , currentHotkeyKeyCode_(AppSettings::defaults().hotkeyKeyRaw)
    , currentHotkeyModifiers_(AppSettings::defaults().hotkeyModifiersRaw)
    , currentHotkeyTapCount_(AppSettings::defaults().hotkeyTapCount)
    , pasteLastKeyCode_(AppSettings::defaults().lastTranscriptionHotkeyKeyRaw)
    , pasteLastModifiers_(AppSettings::defaults().lastTranscriptionHotkeyModifiersRaw)
    , pasteLastTapCount_(AppSettings::defaults().lastTranscriptionHotkeyTapCount) {}

// Members die in reverse order, which would free menu_ before statusItem_; so the item is detached
// and released here while the menu still exists.
TrayMenuManager::~TrayMenuManager() {
    // The status item lets go of the menu before the menu goes.
    if (statusItem_)
        statusItem_->setMenu(nullptr);
    statusItem_.reset();
}

void TrayMenuManager::setup(const QString& currentLanguageCode, const QString& currentMicrophoneId,
                            std::uint32_t hotkeyKeyCode, std::uint64_t hotkeyModifiers,
                            std::int64_t hotkeyTapCount) {
    currentLanguageCode_ = currentLanguageCode;
    currentMicrophoneId_ = currentMicrophoneId;
    currentHotkeyKeyCode_ = hotkeyKeyCode;
    currentHotkeyModifiers_ = hotkeyModifiers;
    currentHotkeyTapCount_ = hotkeyTapCount;

    // Without a factory there is no status item, but the menu is still built and reachable through
    // menu().
    statusItem_ = statusItemFactory_ ? statusItemFactory_() : nullptr;
    if (statusItem_ && statusItem_->hasButton())
        statusItem_->setImage(normalIcon_, kStatusSymbolPointSize, kAccessibilityDescription);

    setupMenu();
    // The menu is handed over only once it is fully built.
    if (statusItem_)
        statusItem_->setMenu(menu_.get());

    Logger::ui().info("TrayMenuManager セットアップ完了");
}

QAction* TrayMenuManager::addCommand(QMenu* menu, const QString& title,
                                     void (TrayMenuManager::*command)(),
                                     std::optional<HotkeyKey> key, std::uint64_t modifiers) {
    // A HotkeyKey becomes a virtual key code; modifiers default to commandFlag, so Settings gets
    // that flag plus Comma.
    const auto keyCode = key ? std::optional(HotkeyKeyTable::virtualKeyCode(*key)) : std::nullopt;
    QAction* action = menu->addAction(titleWithKey(title, keyCode, modifiers));
    if (keyCode)
        MenuKeyEquivalents::setKey(*action, *keyCode, modifiers);
    // Each command is a member function, and the triggered signal's checked flag is dropped.
    connect(action, &QAction::triggered, this, command);
    return action;
}

void TrayMenuManager::setupMenu() {
    // Every submenu is parented to menu_, so all of them go when it is reset.
    menu_ = std::make_unique<QMenu>();
    asPopupMenu(menu_.get());
    // The keys shown beside the items work while the menu is open (the menu holds the keyboard).
    MenuKeyEquivalents::install(*menu_);

    QAction* title = menu_->addAction(QStringLiteral("Quillory - Voice to Text"));
    title->setEnabled(false);
    menu_->addSeparator();

    // Disabled caption item, rewritten later by updateShortcutDisplay and setPushToTalkFault.
    shortcutMenuItem_ = menu_->addAction(menuTitle(shortcutCaption()));
    shortcutMenuItem_->setEnabled(false);
    menu_->addSeparator();

    pasteLastMenuItem_ = addCommand(menu_.get(), QStringLiteral("最後の文字起こしを貼り付け"),
                                    &TrayMenuManager::pasteLastTranscriptionClicked);
    // Gives the new item the paste-last shortcut and fault stored so far.
    refreshPasteLastItem();
    addCommand(menu_.get(), QStringLiteral("履歴を表示"), &TrayMenuManager::historyClicked);
    menu_->addSeparator();

    QMenu* languages = createLanguageSubmenu();
    languages->setTitle(QStringLiteral("言語"));
    menu_->addMenu(languages);
    createMicrophoneSubmenu();
    microphoneSubmenu_->setTitle(QStringLiteral("マイク"));
    menu_->addMenu(microphoneSubmenu_);
    menu_->addSeparator();

    addCommand(menu_.get(), QStringLiteral("アップデートを確認..."),
               &TrayMenuManager::checkForUpdatesClicked);
    addCommand(menu_.get(), QStringLiteral("設定..."), &TrayMenuManager::settingsClicked,
               HotkeyKey::Comma);
    menu_->addSeparator();
    addCommand(menu_.get(), QStringLiteral("Quilloryを完全に終了"), &TrayMenuManager::quitClicked,
               HotkeyKey::Q);
}

QMenu* TrayMenuManager::createLanguageSubmenu() {
    // Rebuilding starts from an empty map, so stale items are not ticked later.
    auto* submenu = asPopupMenu(new QMenu(menu_.get()));
    languageMenuItems_.clear();
    // One language is chosen at a time, in the submenu and in "その他の言語" alike.
    languageGroup_ = new QActionGroup(submenu);

    // Auto-detect comes first and is skipped in the primary loop below, so it appears once.
    createLanguageMenuItem(SupportedLanguage::autoDetect(), submenu);
    submenu->addSeparator();
    // Every primary code is collected, auto-detect included, so "その他の言語" repeats none of them.
    QStringList primaryCodes;
    for (const auto& language : SupportedLanguage::primaryLanguages()) {
        primaryCodes << language.code;
        if (language.code != SupportedLanguage::autoDetect().code)
            createLanguageMenuItem(language, submenu);
    }
    submenu->addSeparator();

    // Items in this nested menu join the same languageGroup_, so there is one tick across both
    // levels.
    auto* others = asPopupMenu(new QMenu(QStringLiteral("その他の言語"), submenu));
    for (const auto& language : SupportedLanguage::allLanguages()) {
        if (!primaryCodes.contains(language.code))
            createLanguageMenuItem(language, others);
    }
    submenu->addMenu(others);
    return submenu;
}

QAction* TrayMenuManager::createLanguageMenuItem(const SupportedLanguage& language, QMenu* menu) {
    // Label and native label are joined only when they differ: "French" and "Français" give
    // "French - Français".
    const QString title = language.label == language.labelNative
                              ? language.label
                              : language.label + QStringLiteral(" - ") + language.labelNative;
    QAction* item = menu->addAction(menuTitle(title));
    item->setData(language.code);
    item->setCheckable(true);
    item->setActionGroup(languageGroup_);
    item->setChecked(language.code == currentLanguageCode_);
    connect(item, &QAction::triggered, this, [this, item] { languageSelected(item); });
    // QMap::insert replaces an existing key, so a repeated code keeps only its last item in the
    // map.
    languageMenuItems_.insert(language.code, item);
    return item;
}

void TrayMenuManager::createMicrophoneSubmenu() {
    microphoneSubmenu_ = asPopupMenu(new QMenu(menu_.get()));
    microphoneMenuItems_.clear();
    // The first fill comes after setup returns; a device-list update may come before or after
    // it, and whichever comes last is what the submenu shows.
    MainThread::scheduler().post(this, [this] {
        // The source is read when the post runs, so one set after setup still counts.
        rebuildMicrophoneSubmenu(deviceListSource_ ? deviceListSource_()
                                                   : MicrophoneManager::shared().availableDevices(),
                                 false);
    });
}

void TrayMenuManager::rebuildMicrophoneSubmenu(const std::vector<AudioInputDevice>& devices,
                                               bool log) {
    // Before setup there is no submenu, so updateMicrophoneList does nothing.
    if (!microphoneSubmenu_)
        return;
    microphoneSubmenu_->clear();
    microphoneMenuItems_.clear();
    // The old items went with clear(); the new ones form a fresh group.
    delete microphoneGroup_;
    microphoneGroup_ = new QActionGroup(microphoneSubmenu_);
    for (const auto& device : devices) {
        const QString title =
            device.isDefault ? QStringLiteral("デフォルト (") + device.name + u')' : device.name;
        QAction* item = microphoneSubmenu_->addAction(menuTitle(title));
        item->setData(device.id);
        item->setCheckable(true);
        item->setActionGroup(microphoneGroup_);
        // An id matching no device leaves every item unticked.
        item->setChecked(device.id == currentMicrophoneId_);
        connect(item, &QAction::triggered, this, [this, item] { microphoneSelected(item); });
        microphoneMenuItems_.insert(device.id, item);
    }
    // The first fill passes false and is not logged; updateMicrophoneList passes true.
    if (log)
        Logger::settings().debug("マイクメニューを更新: %ld件", devices.size());
}

void TrayMenuManager::setRecordingState(bool isRecording) {
    // Always on a later turn, so that calls made in a row apply in their order.
    MainThread::scheduler().post(this, [this, isRecording] { applyLook(isRecording); });
}

void TrayMenuManager::applyLook(bool isRecording) {
    // Without a button only the log line is written.
    if (statusItem_ && statusItem_->hasButton()) {
        statusItem_->setImage(isRecording ? recordingIcon_ : normalIcon_, kStatusSymbolPointSize,
                              kAccessibilityDescription);
        // The tint is read on each change and applies only while recording; nullopt removes it
        // otherwise.
        statusItem_->setContentTint(
            isRecording && recordingTint_ ? std::optional<QColor>(recordingTint_()) : std::nullopt);
    }
    Logger::ui().debug("トレイメニュー 録音状態更新: %s",
                       isRecording ? QStringLiteral("録音中") : QStringLiteral("待機中"));
}

void TrayMenuManager::updateShortcutDisplay(std::uint32_t keyCode, std::uint64_t modifiers,
                                            std::int64_t tapCount) {
    currentHotkeyKeyCode_ = keyCode;
    currentHotkeyModifiers_ = modifiers;
    currentHotkeyTapCount_ = tapCount;
    // The caption may be a fault message rather than the keys.
    const QString caption = shortcutCaption();
    if (shortcutMenuItem_)
        shortcutMenuItem_->setText(menuTitle(caption));
    Logger::ui().debug("ショートカット表示を更新: %s", caption);
}

void TrayMenuManager::updatePasteLastShortcutDisplay(std::uint32_t keyCode, std::uint64_t modifiers,
                                                     std::int64_t tapCount) {
    pasteLastKeyCode_ = keyCode;
    pasteLastModifiers_ = modifiers;
    pasteLastTapCount_ = tapCount;
    refreshPasteLastItem();
}

void TrayMenuManager::refreshPasteLastItem() {
    if (!pasteLastMenuItem_)
        return;
    const QString title = QStringLiteral("最後の文字起こしを貼り付け");
    // Only a combination that works is offered beside the item.
    const bool works = !ShortcutText::isEmpty(pasteLastKeyCode_, pasteLastModifiers_) &&
                       pasteLastFault_ == ShortcutFault::None;
    pasteLastMenuItem_->setText(
        works ? title + u'\t' +
                    menuTitle(ShortcutText::display(pasteLastKeyCode_, pasteLastModifiers_,
                                                    pasteLastTapCount_))
              : title);
    // The open menu holds the keyboard, so the shortcut reaches it instead of our grab: the menu
    // answers the one in force itself. It sees single presses only, so a multi-tap shortcut is
    // not answered there (one tap of it would paste).
    if (works && pasteLastTapCount_ == 1)
        MenuKeyEquivalents::setKey(*pasteLastMenuItem_, pasteLastKeyCode_, pasteLastModifiers_);
    else
        MenuKeyEquivalents::clearKey(*pasteLastMenuItem_);
}

void TrayMenuManager::setPushToTalkFault(ShortcutFault fault) {
    // The same fault again does not rewrite the caption.
    if (fault == pushToTalkFault_)
        return;
    pushToTalkFault_ = fault;
    if (shortcutMenuItem_)
        shortcutMenuItem_->setText(menuTitle(shortcutCaption()));
}

void TrayMenuManager::setPasteLastFault(ShortcutFault fault) {
    if (fault == pasteLastFault_)
        return;
    pasteLastFault_ = fault;
    refreshPasteLastItem();
}

QString TrayMenuManager::shortcutCaption() const {
    // Never advertise a combination that does not start a recording.
    if (ShortcutText::isEmpty(currentHotkeyKeyCode_, currentHotkeyModifiers_))
        return QStringLiteral("録音ショートカットが設定されていません");
    switch (pushToTalkFault_) {
    case ShortcutFault::HeldByAnotherProgram:
        return QStringLiteral("録音ショートカットは他のアプリが使用中です");
    case ShortcutFault::KeyNotInLayout:
        return QStringLiteral("録音ショートカットのキーが現在のキーボード配列にありません");
    case ShortcutFault::RefusedByRules:
        return QStringLiteral("録音ショートカットは使用できない組み合わせです");
    case ShortcutFault::None:
        break;
    }
    return formatShortcutDescription(currentHotkeyKeyCode_, currentHotkeyModifiers_,
                                     currentHotkeyTapCount_);
}

void TrayMenuManager::showMessage(const QString& title, const QString& message) {
    // Without a status item the notification is dropped.
    if (statusItem_)
        statusItem_->showMessage(title, message);
}

void TrayMenuManager::updateLanguageSelection(const QString& code) {
    // An unchanged code skips the re-tick; setCurrentLanguageCode stores a code without
    // re-ticking.
    if (code == currentLanguageCode_)
        return;
    currentLanguageCode_ = code;
    updateLanguageMenuSelection();
}

void TrayMenuManager::updateMicrophoneSelection(const QString& deviceId) {
    if (deviceId == currentMicrophoneId_)
        return;
    currentMicrophoneId_ = deviceId;
    updateMicrophoneMenuSelection();
}

void TrayMenuManager::updateLanguageMenuSelection() {
    // Walks every indexed item, so exactly the item whose key matches the code is ticked.
    for (auto it = languageMenuItems_.cbegin(); it != languageMenuItems_.cend(); ++it)
        it.value()->setChecked(it.key() == currentLanguageCode_);
    Logger::settings().debug("言語メニュー選択を更新: %s", currentLanguageCode_);
}

void TrayMenuManager::updateMicrophoneMenuSelection() {
    for (auto it = microphoneMenuItems_.cbegin(); it != microphoneMenuItems_.cend(); ++it)
        it.value()->setChecked(it.key() == currentMicrophoneId_);
    Logger::settings().debug("マイクメニュー選択を更新: %s", currentMicrophoneId_);
}

void TrayMenuManager::pasteLastTranscriptionClicked() {
    Logger::input().info("最後の文字起こしを貼り付け");
    emit pasteLastTranscriptionRequested();
}

void TrayMenuManager::historyClicked() {
    emit historyRequested();
}

void TrayMenuManager::languageSelected(QAction* sender) {
    if (!carriesString(sender))
        return;
    const QString code = sender->data().toString();
    Logger::settings().info("言語が選択されました: %s", code);
    // Stored and re-ticked before the signal, so listeners find the menu already in step.
    currentLanguageCode_ = code;
    updateLanguageMenuSelection();
    emit languageChosen(code);
}

void TrayMenuManager::microphoneSelected(QAction* sender) {
    if (!carriesString(sender))
        return;
    const QString deviceId = sender->data().toString();
    Logger::settings().info("マイクが選択されました: %s", deviceId);
    // Same order as for languages: store, re-tick, then emit.
    currentMicrophoneId_ = deviceId;
    updateMicrophoneMenuSelection();
    emit microphoneChosen(deviceId);
}

void TrayMenuManager::checkForUpdatesClicked() {
    Logger::update().info("アップデートを確認");
    emit updateCheckRequested();
}

void TrayMenuManager::settingsClicked() {
    emit settingsRequested();
}

void TrayMenuManager::quitClicked() {
    emit quitRequested();
}

QString TrayMenuManager::formatShortcutDescription(std::uint32_t keyCode, std::uint64_t modifiers,
                                                   std::int64_t tapCount) {
    // The display text of the keys and taps, followed by the push-to-talk suffix.
    return ShortcutText::display(keyCode, modifiers, tapCount) +
           QStringLiteral(" を押しながら話す");
}

QString TrayMenuManager::keyCodeToDisplayString(std::uint32_t keyCode) {
    return ShortcutText::keyName(keyCode);
}

} // namespace quillory
