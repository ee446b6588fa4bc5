/*
 * Backs one shortcut row in the settings. The field name picks, through fieldsOf, the three
 * AppSettings members the row reads and writes: key code, modifiers and tap count. The title
 * doubles as the component id the row gives the ShortcutCaptureManager. The row follows the
 * capture manager's signals to tell whether its own capture runs and how many taps it has. It
 * follows settingsChanged to refresh its text. Captured combinations are checked against
 * ShortcutRules before they are written. Until a settings manager and a known field are set, the
 * row reads as key 0, modifiers 0 and one tap, and its actions do nothing.
 */
#include "views/ShortcutInputViewModel.h"

#include "common/Logger.h"
#include "common/MainThread.h"
#include "common/NotificationCenter.h"
#include "models/AppSettings.h"
#include "models/SettingsManager.h"
#include "models/ShortcutRules.h"
#include "models/ShortcutText.h"
#include "views/ShortcutCaptureManager.h"

namespace quillory {

// Member pointers into AppSettings, so the same row code serves whichever shortcut the field
// names.
struct ShortcutInputViewModel::Fields {
    std::uint32_t AppSettings::*keyCode;
    std::uint64_t AppSettings::*modifiers;
    std::int64_t AppSettings::*tapCount;
};

ShortcutInputViewModel::ShortcutInputViewModel(QObject* parent)
    : ShortcutInputViewModel(ShortcutCaptureManager::shared(), parent) {}

ShortcutInputViewModel::ShortcutInputViewModel(ShortcutCaptureManager& captureManager,
                                               QObject* parent)
    : QObject(parent)
    , captureManager_(captureManager) {
    // The count as it stands; each change below is compared with it.
    currentTapCount_ = captureManager_.currentTapCount();
    connect(&captureManager_, &ShortcutCaptureManager::activeComponentIdChanged, this,
            [this](const QString& id) {
                // A row with no title never counts as capturing, not even while the manager's id
                // is empty.
                const bool capturing = !title_.isEmpty() && id == title_;
                if (capturing == isCapturing_)
                    return;
                isCapturing_ = capturing;
                emit captureChanged();
            });
    connect(&captureManager_, &ShortcutCaptureManager::currentTapCountChanged, this,
            [this](qint64 count) {
                // The manager emits on every assignment; this filter drops repeats, and the row
                // redraws only for counts of its own capture.
                if (count == currentTapCount_)
                    return;
                currentTapCount_ = count;
                if (isCapturing_)
                    emit captureChanged();
            });
}

ShortcutInputViewModel::~ShortcutInputViewModel() = default;

std::optional<ShortcutInputViewModel::Fields>
ShortcutInputViewModel::fieldsOf(const QString& field) {
    // Unknown names, the empty field included, give nullopt, which makes every read return the
    // empty values and every action return early.
    if (field == QLatin1String("hotkey"))
        return Fields{&AppSettings::hotkeyKeyRaw, &AppSettings::hotkeyModifiersRaw,
                      &AppSettings::hotkeyTapCount};
    if (field == QLatin1String("handsFreeHotkey"))
        return Fields{&AppSettings::handsFreeHotkeyKeyRaw,
                      &AppSettings::handsFreeHotkeyModifiersRaw,
                      &AppSettings::handsFreeHotkeyTapCount};
    if (field == QLatin1String("lastTranscriptionHotkey"))
        return Fields{&AppSettings::lastTranscriptionHotkeyKeyRaw,
                      &AppSettings::lastTranscriptionHotkeyModifiersRaw,
                      &AppSettings::lastTranscriptionHotkeyTapCount};
    return std::nullopt;
}

QObject* ShortcutInputViewModel::settingsManagerObject() const {
    return settingsManager_.data();
}

void ShortcutInputViewModel::setSettingsManager(QObject* manager) {
    // Anything that is not a SettingsManager is stored as null.
    auto* typed = qobject_cast<SettingsManager*>(manager);
    if (typed == settingsManager_)
        return;
    // The previous manager's connection is dropped first, so its changes no longer refresh this
    // row.
    disconnect(settingsConnection_);
    settingsManager_ = typed;
    if (typed) {
        settingsConnection_ = connect(typed, &SettingsManager::settingsChanged, this, [this] {
            // A refusal speaks of the shortcut it left in place; once that changes, it is stale.
            if (!refusalMessage_.isEmpty() && currentTriple() != refusedOver_)
                setRefusalMessage(QString());
            emit shortcutChanged();
            emit descriptionChanged();
        });
    }
    emit settingsManagerChanged();
    emit shortcutChanged();
    emit descriptionChanged();
}

void ShortcutInputViewModel::setField(const QString& field) {
    if (field == field_)
        return;
    field_ = field;
    emit fieldChanged();
    emit shortcutChanged();
    emit descriptionChanged();
}

void ShortcutInputViewModel::setTitle(const QString& title) {
    if (title == title_)
        return;
    title_ = title;
    emit titleChanged();
    // The title is the capture id, so a new title can make a running capture this row's, or stop
    // it being this row's.
    updateCaptureState();
}

void ShortcutInputViewModel::setBaseDescription(const QString& description) {
    if (description == baseDescription_)
        return;
    baseDescription_ = description;
    emit baseDescriptionChanged();
    emit descriptionChanged();
}

void ShortcutInputViewModel::updateCaptureState() {
    const bool capturing = !title_.isEmpty() && captureManager_.activeComponentId() == title_;
    if (capturing == isCapturing_)
        return;
    isCapturing_ = capturing;
    // Resynced from the manager whenever the row's capture state flips.
    currentTapCount_ = captureManager_.currentTapCount();
    emit captureChanged();
}

const AppSettings* ShortcutInputViewModel::settings() const {
    return settingsManager_ ? &settingsManager_->settings() : nullptr;
}

qulonglong ShortcutInputViewModel::keyCode() const {
    const auto fields = fieldsOf(field_);
    const auto* record = settings();
    return fields && record ? record->*fields->keyCode : 0;
}

qulonglong ShortcutInputViewModel::modifiers() const {
    const auto fields = fieldsOf(field_);
    const auto* record = settings();
    return fields && record ? record->*fields->modifiers : 0;
}

qlonglong ShortcutInputViewModel::tapCount() const {
    const auto fields = fieldsOf(field_);
    const auto* record = settings();
    // An unset row reads as one tap, the same count clearShortcut writes.
    return fields && record ? record->*fields->tapCount : 1;
}

bool ShortcutInputViewModel::isShortcutEmpty() const {
    return ShortcutText::isEmpty(static_cast<std::uint32_t>(keyCode()), modifiers());
}

QString ShortcutInputViewModel::shortcutDisplayString() const {
    return ShortcutText::display(static_cast<std::uint32_t>(keyCode()), modifiers(), tapCount());
}

QString ShortcutInputViewModel::storedProblem() const {
    const auto slot = shortcutSlotOfField(field_);
    const auto* record = settings();
    if (!slot || !record)
        return {};
    // A problem with the stored combination comes before the manager's note for this slot.
    if (const auto problem = ShortcutRules::storedProblem(*slot, *record))
        return *problem;
    return settingsManager_->shortcutNote(*slot).value_or(QString());
}

ShortcutTriple ShortcutInputViewModel::currentTriple() const {
    return ShortcutTriple{static_cast<std::uint32_t>(keyCode()), modifiers(), tapCount()};
}

void ShortcutInputViewModel::setRefusalMessage(const QString& message) {
    // Recorded even when the message is unchanged, so the settingsChanged handler compares against
    // the shortcut as it stood at the latest refusal or clear.
    refusedOver_ = currentTriple();
    if (message == refusalMessage_)
        return;
    refusalMessage_ = message;
    emit refusalMessageChanged();
}

QString ShortcutInputViewModel::dynamicDescription() const {
    return ShortcutText::description(baseDescription_, tapCount());
}

void ShortcutInputViewModel::notifySettingsChanged(SettingsManager& manager) {
    Logger::settings().info("ショートカット設定変更を通知");
    // Writes the whole current record back through setSettings after the member-by-member updates.
    manager.setSettings(manager.settings());
}

void ShortcutInputViewModel::startCapturing() {
    const auto fields = fieldsOf(field_);
    const auto slot = shortcutSlotOfField(field_);
    // Capturing needs a known field, a shortcut slot and a non-empty title, because the title is
    // the id the capture manager compares.
    if (!fields || !slot || title_.isEmpty())
        return;
    setRefusalMessage(QString());
    // The callbacks hold no page object: a capture confirmed after the page is gone still
    // writes the record. Only the refusal message needs the row, and is dropped without it.
    QPointer<SettingsManager> manager = settingsManager_;
    QPointer<ShortcutInputViewModel> row = this;
    const QString title = title_;
    // Copies are taken so the callbacks never read this row's field_ or title_, which may have
    // changed by the time a capture ends.
    const Fields target = *fields;
    const ShortcutSlot targetSlot = *slot;
    const auto refuse = [row, title](const QString& message) {
        Logger::settings().info("ショートカットを設定できません: %s - %s", title, message);
        if (row)
            row->setRefusalMessage(message);
    };
    auto captured = [manager, title, target, targetSlot,
                     refuse](std::uint16_t key, std::uint64_t mods, std::int64_t taps) {
        // With the settings manager gone there is no record to write into.
        if (!manager)
            return;
        // Checked against the record as it is now, before anything is written.
        if (const auto refusal = ShortcutRules::captureRefusal(
                targetSlot, ShortcutTriple{key, mods, taps}, manager->settings())) {
            refuse(*refusal);
            return;
        }
        // The three members are set in three update calls, key code first, then modifiers, then
        // tap count.
        manager->update([&](AppSettings& s) { s.*target.keyCode = key; });
        manager->update([&](AppSettings& s) { s.*target.modifiers = mods; });
        manager->update([&](AppSettings& s) { s.*target.tapCount = taps; });
        const AppSettings& now = manager->settings();
        Logger::settings().info(
            "ショートカットを更新: %s - keyCode=%u, modifiers=%lu, tapCount=%ld", title,
            now.*target.keyCode, now.*target.modifiers, now.*target.tapCount);
        notifySettingsChanged(*manager);
        NotificationCenter::defaultCenter().post(
            QString::fromLatin1(NotificationCenter::shortcutSettingsChanged));
    };
    auto cancelled = [] {
        Logger::settings().info("ショートカットキャプチャがキャンセルされました");
    };
    // A key with no stored code becomes a refusal on the row, through the same path as a rule
    // refusal.
    auto unsupported = [refuse] { refuse(ShortcutRules::unknownKeyMessage()); };
    auto& capture = captureManager_;
    const auto session = capture.startCapturing(title, std::move(captured), std::move(cancelled),
                                                std::move(unsupported));
    // Ends only this capture: a capture started again meanwhile keeps its own 10 seconds.
    MainThread::scheduler().postDelayed(
        Scheduler::seconds(captureTimeoutSeconds), [&capture, session, title] {
            // The check before stopping means the time-out line is logged only for a capture that
            // was still running.
            if (!capture.isCapturing(session))
                return;
            capture.stopCapturing(session);
            Logger::settings().info("ショートカットキャプチャを終了しました（時間切れ）: %s",
                                    title);
        });
}

void ShortcutInputViewModel::clearShortcut() {
    const auto fields = fieldsOf(field_);
    if (!fields || !settingsManager_)
        return;
    setRefusalMessage(QString());
    // Clearing is not checked against the rules and is not announced through
    // notifySettingsChanged.
    settingsManager_->update([&](AppSettings& s) { s.*fields->keyCode = 0; });
    settingsManager_->update([&](AppSettings& s) { s.*fields->modifiers = 0; });
    settingsManager_->update([&](AppSettings& s) { s.*fields->tapCount = 1; });
}

void ShortcutInputViewModel::resetToDefault() {
    const auto fields = fieldsOf(field_);
    const auto slot = shortcutSlotOfField(field_);
    if (!fields || !slot || !settingsManager_)
        return;
    setRefusalMessage(QString());
    // The default is refused as a capture of it would be when another row holds it: two rows on
    // one combination would both be grabbed for one key, and only one of them could fire. Like a
    // refused capture, the refusal keeps the row's shortcut: it still works, and taking it away
    // would leave the user with neither.
    const ShortcutTriple target = shortcutTriple(*slot, AppSettings::defaults());
    if (const auto holder = ShortcutRules::clash(*slot, target, settingsManager_->settings())) {
        const QString message = ShortcutRules::clashMessage(*holder);
        Logger::settings().info("ショートカットを既定に戻せません: %s - %s", title_, message);
        setRefusalMessage(message);
        return;
    }
    settingsManager_->update([&](AppSettings& s) { s.*fields->keyCode = target.keyCode; });
    settingsManager_->update([&](AppSettings& s) { s.*fields->modifiers = target.modifiers; });
    settingsManager_->update([&](AppSettings& s) { s.*fields->tapCount = target.tapCount; });
    // Only a reset that passed the clash check reaches this announcement.
    notifySettingsChanged(*settingsManager_);
}

} // namespace quillory
