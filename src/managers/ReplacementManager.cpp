#include "managers/ReplacementManager.h"

#include "common/AppPaths.h"
#include "common/Logger.h"
#include "common/MainThread.h"
#include "common/StoreWriteError.h"
#include "common/UserText.h"
#include "models/ReplacementData.h"

#include <algorithm>

namespace quillory {

using Kind = ReplacementValidationError::Kind;

ReplacementManager& ReplacementManager::shared() {
    static ReplacementManager instance(AppPaths::dataFolder());
    return instance;
}

ReplacementManager::ReplacementManager(const QString& folder)
    : store_(folder, QStringLiteral("replacements.json"), Logger::settings(),
             {QStringLiteral("置換ルールファイルが存在しません。新規作成します。"),
              QStringLiteral("置換ルールの読み込みに失敗: %s"),
              QStringLiteral("置換ルールの保存に失敗: %s")}) {
    loadRules();
}

QList<ReplacementRule> ReplacementManager::enabledRules() const {
    QList<ReplacementRule> out;
    for (const auto& rule : rules_.get())
        if (rule.enabled)
            out.append(rule);
    return out;
}

std::optional<ReplacementValidationError>
ReplacementManager::validateRule(const QString& trigger, const QString& replacement,
                                 const std::optional<QUuid>& excludeId) const {
    return check(UserText::trimmed(trigger), UserText::trimmed(replacement), excludeId);
}

std::optional<ReplacementValidationError>
ReplacementManager::check(const QString& trigger, const QString& replacement,
                          const std::optional<QUuid>& excludeId) const {
    if (trigger.isEmpty())
        return ReplacementValidationError(Kind::TriggerEmpty);
    if (UserText::length(trigger) > ReplacementRule::maxTriggerLength)
        return ReplacementValidationError(Kind::TriggerTooLong);
    if (containsTrigger(trigger, excludeId))
        return ReplacementValidationError(Kind::TriggerDuplicate);
    if (replacement.isEmpty())
        return ReplacementValidationError(Kind::ReplacementEmpty);
    if (UserText::length(replacement) > ReplacementRule::maxReplacementLength)
        return ReplacementValidationError(Kind::ReplacementTooLong);
    if (!excludeId && rules_.get().size() >= ReplacementRule::maxRules)
        return ReplacementValidationError(Kind::MaxRulesReached);
    return std::nullopt;
}

void ReplacementManager::validate(const QString& trigger, const QString& replacement,
                                  const std::optional<QUuid>& excludeId) const {
    if (auto error = check(trigger, replacement, excludeId))
        throw *error;
}

bool ReplacementManager::containsTrigger(const QString& trigger,
                                         const std::optional<QUuid>& excludeId) const {
    const QString candidate = UserText::caseInsensitiveKey(UserText::trimmed(trigger));
    return std::any_of(rules_.get().begin(), rules_.get().end(), [&](const ReplacementRule& r) {
        if (excludeId && r.id == *excludeId)
            return false;
        return UserText::caseInsensitiveKey(r.trigger) == candidate;
    });
}

void ReplacementManager::addRule(const QString& trigger, const QString& replacement) {
    const QString t = UserText::trimmed(trigger);
    const QString r = UserText::trimmed(replacement);
    validate(t, r, std::nullopt);

    const QDateTime now = MainThread::scheduler().currentDateTime();
    ReplacementRule rule{QUuid::createUuid(), t, r, true, now, now};
    auto list = rules_.get();
    list.prepend(rule);
    commit(std::move(list));
    Logger::settings().info(QStringLiteral("置換ルールを追加: %s → ..."), Private(t));
}

void ReplacementManager::updateRule(const QUuid& id, const QString& trigger,
                                    const QString& replacement) {
    const auto& current = rules_.get();
    const auto it = std::find_if(current.begin(), current.end(),
                                 [&](const ReplacementRule& r) { return r.id == id; });
    if (it == current.end())
        return;
    const QString t = UserText::trimmed(trigger);
    const QString r = UserText::trimmed(replacement);
    validate(t, r, id);

    const auto index = std::distance(current.begin(), it);
    auto list = current;
    ReplacementRule& rule = list[index];
    rule.trigger = t;
    rule.replacement = r;
    rule.updatedAt = MainThread::scheduler().currentDateTime();
    commit(std::move(list));
    Logger::settings().info(QStringLiteral("置換ルールを更新: %s → ..."), Private(t));
}

void ReplacementManager::deleteRule(const QUuid& id) {
    auto list = rules_.get();
    const auto it = std::find_if(list.begin(), list.end(),
                                 [&](const ReplacementRule& r) { return r.id == id; });
    if (it == list.end())
        return;
    const QString trigger = it->trigger;
    list.erase(it);
    saveRules(list);
    rules_.set(std::move(list));
    Logger::settings().info(QStringLiteral("置換ルールを削除: %s"), Private(trigger));
}

QString ReplacementManager::applyReplacements(const QString& text) const {
    QList<ReplacementRule> rules = enabledRules();
    if (rules.isEmpty())
        return text;
    std::stable_sort(rules.begin(), rules.end(),
                     [](const ReplacementRule& a, const ReplacementRule& b) {
                         return UserText::length(a.trigger) > UserText::length(b.trigger);
                     });

    QString running = text;
    for (const auto& rule : rules) {
        if (rule.trigger.isEmpty())
            continue;
        // Canonically equivalent spellings match: search in the composed forms. The running
        // text is only recomposed when a rule really applies.
        const QString trigger = UserText::canonical(rule.trigger);
        QString composed = UserText::canonical(running);
        const qsizetype occurrences = composed.count(trigger, Qt::CaseSensitive);
        if (occurrences == 0)
            continue;
        // Rules apply one after another, so a few of them can make the text grow
        // multiplicatively. Check the size before building the result; a rule that does not
        // grow the text is always fine.
        const qsizetype units =
            composed.size() + occurrences * (rule.replacement.size() - trigger.size());
        if (units > maxResultLength && units > composed.size()) {
            bool tooLong = true;
            // One character can take several UTF-16 units; count exactly when that may matter.
            if (units <= maxResultLength * 8) {
                QString candidate = composed;
                candidate.replace(trigger, rule.replacement, Qt::CaseSensitive);
                if (UserText::length(candidate) <= maxResultLength) {
                    tooLong = false;
                    composed = std::move(candidate);
                }
            }
            if (tooLong) {
                Logger::recognition().error(
                    QStringLiteral("置換結果が長すぎるため以降の置換を中止: 上限=%ld文字"),
                    maxResultLength);
                return running;
            }
        } else {
            composed.replace(trigger, rule.replacement, Qt::CaseSensitive);
        }
        running = std::move(composed);
        Logger::recognition().debug(QStringLiteral("置換適用: %s → ..."), Private(rule.trigger));
    }
    return running;
}

void ReplacementManager::loadRules() {
    isLoading_.set(true);
    const auto result = store_.load(
        [this](const QJsonObject& root) { rules_.set(ReplacementData::fromJson(root).rules); });
    if (result == JsonStore::LoadResult::Loaded)
        Logger::settings().info(QStringLiteral("置換ルールを読み込み完了: %ld件"),
                                rules_.get().size());
    isLoading_.set(false);
}

void ReplacementManager::commit(QList<ReplacementRule> rules) {
    // A rule that did not reach the file would silently vanish at the next start: keep the list
    // as it was and let the caller show why.
    QString failure;
    if (!saveRules(rules, &failure))
        throw StoreWriteError(failure);
    rules_.set(std::move(rules));
}

bool ReplacementManager::saveRules(const QList<ReplacementRule>& rules, QString* failure) {
    ReplacementData data;
    data.rules = rules;
    if (!store_.save(data.toJson(), failure))
        return false;
    Logger::settings().debug(QStringLiteral("置換ルールを保存: %ld件"), data.rules.size());
    return true;
}

} // namespace quillory
