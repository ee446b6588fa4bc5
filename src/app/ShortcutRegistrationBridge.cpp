#include "app/ShortcutRegistrationBridge.h"

#include "common/Logger.h"
#include "common/MainThread.h"
#include "managers/HotkeyManager.h"
#include "models/SettingsManager.h"
#include "models/ShortcutSlot.h"
#include "models/ShortcutText.h"

namespace quillory {

ShortcutRegistrationBridge::ShortcutRegistrationBridge(HotkeyManager& pushToTalk,
                                                       HotkeyManager& handsFree,
                                                       HotkeyManager& pasteLast,
                                                       SettingsManager& settings)
    : settings_(settings)
    , entries_{Entry{QStringLiteral("hotkey"), &pushToTalk, &ShortcutTriple::pushToTalk, {}},
               Entry{QStringLiteral("handsFreeHotkey"), &handsFree, &ShortcutTriple::handsFree, {}},
               Entry{QStringLiteral("lastTranscriptionHotkey"),
                     &pasteLast,
                     &ShortcutTriple::pasteLast,
                     {}}}
    , self_(std::make_shared<ShortcutRegistrationBridge*>(this)) {
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        entries_[i].subscription = entries_[i].manager->isRefused.subscribe(
            [this, i](bool refused) { handle(i, refused); });
    }
}

ShortcutRegistrationBridge::~ShortcutRegistrationBridge() {
    *self_ = nullptr;
}

Subscription
ShortcutRegistrationBridge::subscribeRefused(std::function<void(const QStringList&)> onChange) {
    return refused_.subscribe(std::move(onChange));
}

void ShortcutRegistrationBridge::handle(std::size_t index, bool refused) {
    Entry& entry = entries_[index];
    const ShortcutTriple triple = entry.triple(settings_.settings());
    if (refused && entry.announced != triple) {
        entry.announced = triple;
        if (!pending_.contains(entry.field))
            pending_ << entry.field;
        std::weak_ptr<ShortcutRegistrationBridge*> weak = self_;
        MainThread::post([weak] {
            if (auto self = weak.lock(); self && *self)
                (*self)->flush();
        });
    }
    if (!refused)
        entry.announced.reset();
    if (refused == entry.refused)
        return;
    entry.refused = refused;
    QStringList fields;
    for (const auto& e : entries_) {
        if (e.refused)
            fields << e.field;
    }
    refused_ = fields;
    if (index == 0 && onPushToTalkRefusedChanged)
        onPushToTalkRefusedChanged(refused);
}

void ShortcutRegistrationBridge::flush() {
    // Only those still refused once the turn's registrations are done.
    QStringList fields;
    for (const auto& entry : entries_) {
        if (entry.refused && pending_.contains(entry.field))
            fields << entry.field;
    }
    pending_.clear();
    if (fields.isEmpty())
        return;
    const QString message = notificationMessage(fields, settings_.settings());
    Logger::hotkey().error("ショートカットを登録できません: %s", message);
    if (onNotify)
        onNotify(notificationTitle(), message);
}

QString ShortcutRegistrationBridge::notificationTitle() {
    return QStringLiteral("ショートカットを登録できません");
}

QString ShortcutRegistrationBridge::notificationMessage(const QStringList& fields,
                                                        const AppSettings& settings) {
    QStringList names;
    for (const auto& field : fields) {
        const auto slot = shortcutSlotOfField(field);
        if (!slot)
            continue;
        const ShortcutTriple t = shortcutTriple(*slot, settings);
        names << QStringLiteral("「%1」（%2）")
                     .arg(shortcutTitle(*slot),
                          ShortcutText::display(t.keyCode, t.modifiers, t.tapCount));
    }
    return names.join(QStringLiteral("、")) +
           QStringLiteral(" は他のアプリが使用中です。設定 > ショートカット "
                          "で別のショートカットを設定してください。");
}

} // namespace quillory
