/*
 * Works out, for each of the three hotkey managers, a fault from the manager's refusal answer and
 * the stored settings, and keeps three views of it: a per-entry faultChanged signal, the refused_
 * map of desktop refusals, and one queued notification per main-thread turn. The constructor runs
 * handle once per entry and then listens to isRefusedChanged. handle queues newly refused slots in
 * pending_ and posts flush, which reports those still refused once the turn ends. Entry::announced
 * holds the shortcut already announced, so the same refused combination is queued only once until
 * a non-refused answer clears it.
 */
#include "managers/ShortcutFaultTracker.h"

#include "common/Logger.h"
#include "common/MainThread.h"
#include "managers/HotkeyManager.h"
#include "models/SettingsManager.h"
#include "models/ShortcutRules.h"
#include "models/ShortcutText.h"

#include <algorithm>

namespace quillory {

namespace {

// Only these two faults come from the desktop; RefusedByRules never enters refused_, refusedFields
// or the notification.
bool isRefusedByDesktop(ShortcutFault fault) {
    return fault == ShortcutFault::HeldByAnotherProgram || fault == ShortcutFault::KeyNotInLayout;
}

} // namespace

ShortcutFaultTracker::ShortcutFaultTracker(HotkeyManager& pushToTalk, HotkeyManager& handsFree,
                                           HotkeyManager& pasteLast, SettingsManager& settings)
    : settings_(settings)
    , entries_{Entry{ShortcutSlot::PushToTalk, &pushToTalk},
               Entry{ShortcutSlot::HandsFree, &handsFree},
               Entry{ShortcutSlot::PasteLast, &pasteLast}} {
    // The lambda captures the index, not a reference; entries_ is a fixed std::array member, so
    // the index stays valid. A refusal found here already queues a slot and posts flush, so it is
    // announced on the next turn.
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        handle(i, entries_[i].manager->isRefused());
        connect(entries_[i].manager, &HotkeyManager::isRefusedChanged, this,
                [this, i](bool refused) { handle(i, refused); });
    }
    // Nobody could listen to what the answers as they stand told: the first answer after this
    // is told, whatever it is.
    for (auto& entry : entries_)
        entry.told.reset();
}

// Follows entries_ order, which the constructor fixes as push-to-talk, hands-free, paste-last.
QStringList ShortcutFaultTracker::refusedFields() const {
    QStringList fields;
    for (const auto& entry : entries_) {
        if (isRefusedByDesktop(entry.fault))
            fields << shortcutField(entry.slot);
    }
    return fields;
}

ShortcutFault ShortcutFaultTracker::fault(ShortcutSlot slot) const {
    for (const auto& entry : entries_) {
        if (entry.slot == slot)
            return entry.fault;
    }
    // A slot without an entry reads as no fault.
    return ShortcutFault::None;
}

// Runs after every registration attempt of the entry's manager and whenever the desktop's answer
// changes later; the settings record then holds the shortcut that was registered.
void ShortcutFaultTracker::handle(std::size_t index, bool refused) {
    Entry& entry = entries_[index];
    const AppSettings& settings = settings_.settings();
    // The triple read from the current settings is the identity of the refused combination; it is
    // compared with announced below.
    const ShortcutTriple triple = shortcutTriple(entry.slot, settings);
    ShortcutFault fault = ShortcutFault::None;
    // A desktop refusal takes precedence: a shortcut that is refused and also breaks the rules is
    // reported with the desktop reason.
    if (refused)
        fault = entry.manager->isKeyMissing() ? ShortcutFault::KeyNotInLayout
                                              : ShortcutFault::HeldByAnotherProgram;
    else if (ShortcutRules::storedProblem(entry.slot, settings))
        fault = ShortcutFault::RefusedByRules;

    // Example: push-to-talk refused on Alt+Space is queued and remembered; a second refused answer
    // for Alt+Space is not queued again, but a refused Ctrl+Space is. A non-refused answer clears
    // announced, so a later refusal of Alt+Space is announced again.
    if (refused && entry.announced != triple) {
        entry.announced = triple;
        if (std::find(pending_.begin(), pending_.end(), entry.slot) == pending_.end())
            pending_.push_back(entry.slot);
        // Every queued refusal posts a flush; the first one empties pending_, so the rest return
        // at once.
        MainThread::scheduler().post(this, [this] { flush(); });
    }
    if (!refused)
        entry.announced.reset();
    // publish runs only when the fault changes, and it compares maps itself, so a switch between
    // RefusedByRules and None emits nothing.
    if (fault != entry.fault) {
        entry.fault = fault;
        publish();
    }
    // told is tracked apart from fault because the constructor clears it; the first answer
    // afterwards is emitted even when the fault is None.
    if (entry.told != fault) {
        entry.told = fault;
        emit faultChanged(entry.slot, fault);
    }
}

void ShortcutFaultTracker::publish() {
    QMap<QString, ShortcutFault> refusals;
    for (const auto& entry : entries_) {
        if (isRefusedByDesktop(entry.fault))
            refusals.insert(shortcutField(entry.slot), entry.fault);
    }
    if (refusals == refused_)
        return;
    refused_ = refusals;
    emit refusedChanged();
}

void ShortcutFaultTracker::flush() {
    // Only those still refused once the turn's registrations are done.
    std::vector<std::pair<ShortcutSlot, ShortcutFault>> refused;
    // A slot whose refusal went away before this turn ended is dropped silently.
    for (const auto& entry : entries_) {
        if (isRefusedByDesktop(entry.fault) &&
            std::find(pending_.begin(), pending_.end(), entry.slot) != pending_.end())
            refused.emplace_back(entry.slot, entry.fault);
    }
    pending_.clear();
    if (refused.empty())
        return;
    // The message reads the settings as they are when flush runs.
    const QString message = notificationMessage(refused, settings_.settings());
    Logger::hotkey().error("ショートカットを登録できません: %s", message);
    emit notificationRequested(notificationTitle(), message);
}

QString ShortcutFaultTracker::notificationTitle() {
    return QStringLiteral("ショートカットを登録できません");
}

QString ShortcutFaultTracker::notificationMessage(
    const std::vector<std::pair<ShortcutSlot, ShortcutFault>>& refused,
    const AppSettings& settings) {
    // Gives the joined entries for one reason, or an empty string, in which case that reason's
    // sentence is left out.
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
    if (const QString held = names(ShortcutFault::HeldByAnotherProgram); !held.isEmpty())
        message += held + QStringLiteral(" は他のアプリが使用中です。");
    if (const QString missing = names(ShortcutFault::KeyNotInLayout); !missing.isEmpty())
        message += missing + QStringLiteral(" のキーは現在のキーボード配列にありません。");
    // The pointer to the settings page is always appended; flush never calls this with an empty
    // list.
    return message +
           QStringLiteral("設定 > ショートカット で別のショートカットを設定してください。");
}

} // namespace quillory
