/*
 * Turns each hotkey manager's refused flag into a reason per shortcut and spreads it three ways.
 * It publishes a map of the desktop's refusals keyed by field prefix, and calls onFaultChanged
 * whenever a slot's reason differs from the one last told. It also sends at most one onNotify per
 * main-thread turn. Each refused attempt with a new combination adds the slot to pending_ and
 * posts a flush, which reports only the slots still refused when it runs. self_ points back at
 * this object and is cleared by the destructor, so a flush posted before destruction does nothing.
 */
#include "app/ShortcutRegistrationBridge.h"

#include "common/Logger.h"
#include "common/MainThread.h"
#include "managers/HotkeyManager.h"
#include "models/SettingsManager.h"
#include "models/ShortcutRules.h"
#include "models/ShortcutText.h"

#include <algorithm>

namespace quillory {

namespace {

// Rule refusals are left out, so they never appear in the published map, in refusedFields or in a
// notification.
bool isRefusedByDesktop(ShortcutFault fault) {
    return fault == ShortcutFault::HeldByAnotherProgram || fault == ShortcutFault::KeyNotInLayout;
}

} // namespace

ShortcutRegistrationBridge::ShortcutRegistrationBridge(HotkeyManager& pushToTalk,
                                                       HotkeyManager& handsFree,
                                                       HotkeyManager& pasteLast,
                                                       SettingsManager& settings)
    : settings_(settings)
    , entries_{Entry{ShortcutSlot::PushToTalk, &pushToTalk},
               Entry{ShortcutSlot::HandsFree, &handsFree},
               Entry{ShortcutSlot::PasteLast, &pasteLast}}
    , self_(std::make_shared<ShortcutRegistrationBridge*>(this)) {
    // Each subscription captures its entry's index, which follows the slot order push-to-talk,
    // hands-free, paste-last.
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        entries_[i].subscription = entries_[i].manager->isRefused.subscribe(
            [this, i](bool refused) { handle(i, refused); });
    }
}

ShortcutRegistrationBridge::~ShortcutRegistrationBridge() {
    *self_ = nullptr;
}

Subscription ShortcutRegistrationBridge::subscribeRefused(
    std::function<void(const QMap<QString, ShortcutFault>&)> onChange) {
    return refused_.subscribe(std::move(onChange));
}

QStringList ShortcutRegistrationBridge::refusedFields() const {
    QStringList fields;
    for (const auto& entry : entries_) {
        if (isRefusedByDesktop(entry.fault))
            fields << shortcutField(entry.slot);
    }
    return fields;
}

ShortcutFault ShortcutRegistrationBridge::fault(ShortcutSlot slot) const {
    for (const auto& entry : entries_) {
        if (entry.slot == slot)
            return entry.fault;
    }
    // A slot not among the three entries reads as None.
    return ShortcutFault::None;
}

// Runs after every registration attempt of the entry's manager and whenever the desktop's answer
// changes later; the settings record then holds the shortcut that was registered.
void ShortcutRegistrationBridge::handle(std::size_t index, bool refused) {
    Entry& entry = entries_[index];
    const AppSettings& settings = settings_.settings();
    const ShortcutTriple triple = shortcutTriple(entry.slot, settings);
    ShortcutFault fault = ShortcutFault::None;
    // The desktop's refusal outranks the rules: RefusedByRules is chosen only for a shortcut that
    // registered.
    if (refused)
        fault = entry.manager->isKeyMissing() ? ShortcutFault::KeyNotInLayout
                                              : ShortcutFault::HeldByAnotherProgram;
    else if (ShortcutRules::storedProblem(entry.slot, settings))
        fault = ShortcutFault::RefusedByRules;

    // Example: push-to-talk refused at start-up is announced and its triple stored. Refused again
    // with the same triple, it is not announced, but once it registers announced is reset, so a
    // later refusal is announced anew.
    if (refused && entry.announced != triple) {
        entry.announced = triple;
        // Several refusals in one turn each post a flush; the first flush empties pending_ and the
        // rest return early.
        if (std::find(pending_.begin(), pending_.end(), entry.slot) == pending_.end())
            pending_.push_back(entry.slot);
        std::weak_ptr<ShortcutRegistrationBridge*> weak = self_;
        MainThread::post([weak] {
            if (auto self = weak.lock(); self && *self)
                (*self)->flush();
        });
    }
    if (!refused)
        entry.announced.reset();
    if (fault != entry.fault) {
        entry.fault = fault;
        publish();
    }
    // told starts empty, so the first call reports its fault even when that fault is None.
    if (onFaultChanged && entry.told != fault) {
        entry.told = fault;
        onFaultChanged(entry.slot, fault);
    }
}

void ShortcutRegistrationBridge::publish() {
    QMap<QString, ShortcutFault> refusals;
    for (const auto& entry : entries_) {
        if (isRefusedByDesktop(entry.fault))
            refusals.insert(shortcutField(entry.slot), entry.fault);
    }
    // Assigned only when the map differs, so an unchanged set of refusals is not set again.
    if (refusals != refused_.get())
        refused_ = refusals;
}

void ShortcutRegistrationBridge::flush() {
    // Only those still refused once the turn's registrations are done.
    std::vector<std::pair<ShortcutSlot, ShortcutFault>> refused;
    for (const auto& entry : entries_) {
        if (isRefusedByDesktop(entry.fault) &&
            std::find(pending_.begin(), pending_.end(), entry.slot) != pending_.end())
            refused.emplace_back(entry.slot, entry.fault);
    }
    // Cleared even when nothing is left to report, so a slot that registered in the meantime is
    // not carried into the next turn.
    pending_.clear();
    if (refused.empty())
        return;
    const QString message = notificationMessage(refused, settings_.settings());
    Logger::hotkey().error("ショートカットを登録できません: %s", message);
    if (onNotify)
        onNotify(notificationTitle(), message);
}

QString ShortcutRegistrationBridge::notificationTitle() {
    return QStringLiteral("ショートカットを登録できません");
}

QString ShortcutRegistrationBridge::notificationMessage(
    const std::vector<std::pair<ShortcutSlot, ShortcutFault>>& refused,
    const AppSettings& settings) {
    const auto names = [&](ShortcutFault fault) {
        QStringList list;
        for (const auto& [slot, why] : refused) {
            if (why != fault)
                continue;
            const ShortcutTriple t = shortcutTriple(slot, settings);
            list << QStringLiteral("「%1」（%2）")
                        .arg(shortcutTitle(slot),
                             ShortcutText::display(t.keyCode, t.modifiers, t.tapCount));
        }
        return list.join(QStringLiteral("、"));
    };
    QString message;
    // Held keys come first, then missing ones; each group is one sentence of 「title」（shortcut）
    // names joined by 、.
    if (const QString held = names(ShortcutFault::HeldByAnotherProgram); !held.isEmpty())
        message += held + QStringLiteral(" は他のアプリが使用中です。");
    if (const QString missing = names(ShortcutFault::KeyNotInLayout); !missing.isEmpty())
        message += missing + QStringLiteral(" のキーは現在のキーボード配列にありません。");
    return message +
           QStringLiteral("設定 > ショートカット で別のショートカットを設定してください。");
}

} // namespace quillory
