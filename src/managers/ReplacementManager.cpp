/*
 * Keeps the list of text replacement rules, persists it through a JsonStore file and applies the
 * enabled rules to text. Every change passes validation in check() first. commit() then writes the
 * whole list before it swaps the list into rules_, and setRules() signals rulesChanged on every
 * assignment. Loading sets aside in rulesOutOfUse_ the rules beyond the length and count limits,
 * and every save appends them to the file again. applyReplacements() only reads rules_ and runs
 * the rules longest trigger first, each on the previous rule's output.
 */
#include "managers/ReplacementManager.h"

#include "common/AppPaths.h"
#include "common/CanonicalText.h"
#include "common/Logger.h"
#include "common/MainThread.h"
#include "common/StoreWriteError.h"
#include "common/UserDefaults.h"
#include "common/UserText.h"
#include "models/ReplacementData.h"

#include <algorithm>
#include <optional>
#include <vector>

namespace quillory {

using Kind = ReplacementValidationError::Kind;

namespace {

// `text` with `replacement` in place of each span; everything else stays as it was.
QString spliced(const QString& text, const QList<CanonicalText::Span>& spans,
                const QString& replacement) {
    // Spans are read from left to right and must be in ascending, non-overlapping order. For
    // example, "a cat sat" with span [2,5) and replacement "dog" gives "a dog sat".
    QString out;
    // This is an upper bound on the result's size, since each span's own text is removed.
    out.reserve(text.size() + spans.size() * replacement.size());
    qsizetype from = 0;
    for (const auto& span : spans) {
        out += QStringView(text).mid(from, span.start - from);
        out += replacement;
        from = span.end;
    }
    out += QStringView(text).mid(from);
    return out;
}

} // namespace

ReplacementManager& ReplacementManager::shared() {
    // Built on the first call, in the application's data folder; later calls return the same
    // instance.
    static ReplacementManager instance(AppPaths::dataFolder());
    return instance;
}

ReplacementManager::ReplacementManager(const QString& folder, UserDefaults* defaults)
    : store_(folder, QStringLiteral("replacements.json"), Logger::settings(),
             {QStringLiteral("置換ルールファイルが存在しません。新規作成します。"),
              QStringLiteral("置換ルールの読み込みに失敗: %s"),
              QStringLiteral("置換ルールの保存に失敗: %s")})
    , defaults_(defaults) {
    // Rules are loaded here, so rules_ is ready as soon as construction ends.
    loadRules();
}

bool ReplacementManager::hasRule(const QUuid& id) const {
    return std::any_of(rules_.begin(), rules_.end(),
                       [&](const ReplacementRule& rule) { return rule.id == id; });
}

bool ReplacementManager::hasSeenOnboarding() const {
    return defaults().boolValue(QString::fromLatin1(onboardingKey));
}

void ReplacementManager::setHasSeenOnboarding() {
    defaults().setBool(QString::fromLatin1(onboardingKey), true);
}

UserDefaults& ReplacementManager::defaults() const {
    // The UserDefaults given to the constructor, or the standard one when none was given.
    return defaults_ ? *defaults_ : UserDefaults::standard();
}

QList<ReplacementRule> ReplacementManager::enabledRules() const {
    QList<ReplacementRule> out;
    for (const auto& rule : rules_)
        if (rule.enabled)
            out.append(rule);
    return out;
}

std::optional<ReplacementValidationError>
ReplacementManager::validateRule(const QString& trigger, const QString& replacement,
                                 const std::optional<QUuid>& excludeId) const {
    // Trims the same way addRule() and updateRule() do, so the caller sees the verdict they would
    // reach.
    return check(UserText::trimmed(trigger), UserText::trimmed(replacement), excludeId);
}

std::optional<ReplacementValidationError>
ReplacementManager::check(const QString& trigger, const QString& replacement,
                          const std::optional<QUuid>& excludeId) const {
    // Expects trimmed text. The first failing check wins: an empty trigger with an empty
    // replacement reports TriggerEmpty.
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
    // The rule count is checked only for a new rule, so an existing rule can still be edited at
    // the limit.
    if (!excludeId && rules_.size() >= ReplacementRule::maxRules)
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
    return std::any_of(rules_.begin(), rules_.end(), [&](const ReplacementRule& r) {
        // The rule being edited is skipped, so keeping its own trigger is no duplicate. Both sides
        // are compared through UserText::caseInsensitiveKey.
        if (excludeId && r.id == *excludeId)
            return false;
        return UserText::caseInsensitiveKey(r.trigger) == candidate;
    });
}

void ReplacementManager::addRule(const QString& trigger, const QString& replacement) {
    const QString t = UserText::trimmed(trigger);
    const QString r = UserText::trimmed(replacement);
    // Throws ReplacementValidationError before anything changes.
    validate(t, r, std::nullopt);

    const QDateTime now = MainThread::scheduler().currentDateTime();
    ReplacementRule rule{QUuid::createUuid(), t, r, true, now, now};
    auto list = rules_;
    // New rules go first. Among triggers of equal length, this order decides which one
    // applyReplacements() runs first.
    list.prepend(rule);
    commit(std::move(list));
    Logger::settings().info(QStringLiteral("置換ルールを追加: %s → ..."), Private(t));
}

void ReplacementManager::updateRule(const QUuid& id, const QString& trigger,
                                    const QString& replacement) {
    const auto& current = rules_;
    const auto it = std::find_if(current.begin(), current.end(),
                                 [&](const ReplacementRule& r) { return r.id == id; });
    // An unknown id is ignored silently, before any validation.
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
    // Only the trigger, the replacement and updatedAt change; the id and the other fields are
    // kept.
    rule.updatedAt = MainThread::scheduler().currentDateTime();
    commit(std::move(list));
    Logger::settings().info(QStringLiteral("置換ルールを更新: %s → ..."), Private(t));
}

void ReplacementManager::deleteRule(const QUuid& id) {
    auto list = rules_;
    const auto it = std::find_if(list.begin(), list.end(),
                                 [&](const ReplacementRule& r) { return r.id == id; });
    if (it == list.end())
        return;
    const QString trigger = it->trigger;
    list.erase(it);
    saveRules(list);
    setRules(std::move(list));
    Logger::settings().info(QStringLiteral("置換ルールを削除: %s"), Private(trigger));
}

QString ReplacementManager::applyReplacements(const QString& text) const {
    const QList<ReplacementRule> enabled = enabledRules();
    if (enabled.isEmpty())
        return text;
    // Longest trigger first; triggers of equal length keep their list order.
    std::vector<std::pair<qsizetype, const ReplacementRule*>> rules;
    rules.reserve(enabled.size());
    for (const auto& rule : enabled)
        rules.emplace_back(UserText::length(rule.trigger), &rule);
    // stable_sort keeps list order among equal lengths. With triggers "New York" and "York", the
    // longer one runs first, so "New York" is replaced whole before "York" could split it.
    std::stable_sort(rules.begin(), rules.end(),
                     [](const auto& a, const auto& b) { return a.first > b.first; });

    // Each rule searches the output of the rules before it, so one rule's replacement can itself
    // be matched by a later, shorter trigger.
    QString running = text;
    // Rebuilt only when a rule has changed the running text.
    std::optional<CanonicalText> searchable;
    for (const auto& [length, rule] : rules) {
        if (rule->trigger.isEmpty())
            continue;
        // Built lazily, so consecutive rules that find nothing reuse the same index of the running
        // text.
        if (!searchable)
            searchable.emplace(running);
        // The trigger is put in composed form to match CanonicalText's view of the text. The spans
        // are positions in running, which spliced() then cuts.
        const QList<CanonicalText::Span> spans =
            searchable->find(CanonicalText::composed(rule->trigger));
        if (spans.isEmpty())
            continue;
        // Rules apply one after another, so a few of them can make the text grow
        // multiplicatively. Check the size before building the result; a rule that does not
        // grow the text is always fine.
        qsizetype units = running.size();
        // This is the result's size in UTF-16 units: for example, 100 units with three 2-unit
        // matches each replaced by 10 units gives 100 + 3 × 8 = 124.
        for (const auto& span : spans)
            units += rule->replacement.size() - (span.end - span.start);
        QString next;
        if (units > maxResultLength && units > running.size()) {
            // One character can take several UTF-16 units; count exactly when that may matter.
            if (units <= maxResultLength * 8)
                next = spliced(running, spans, rule->replacement);
            if (next.isNull() || UserText::length(next) > maxResultLength) {
                Logger::recognition().error(
                    QStringLiteral("置換結果が長すぎるため以降の置換を中止: 上限=%ld文字"),
                    maxResultLength);
                // The text as the earlier rules left it is returned; the later, shorter rules are
                // not applied.
                return running;
            }
        } else {
            next = spliced(running, spans, rule->replacement);
        }
        running = std::move(next);
        // The index no longer matches the changed text.
        searchable.reset();
        Logger::recognition().debug(QStringLiteral("置換適用: %s → ..."), Private(rule->trigger));
    }
    return running;
}

void ReplacementManager::loadRules() {
    // isLoadingChanged brackets the load, so listeners can tell when a load is in progress.
    setLoading(true);
    const auto result = store_.load([this](const QJsonObject& root) {
        const QList<ReplacementRule> stored = ReplacementData::fromJson(root).rules;
        // storedJson[i] is taken as the raw entry that stored[i] came from, so set-aside rules go
        // back to the file exactly as they were read.
        const QJsonArray storedJson = root.value(QStringLiteral("rules")).toArray();
        // A file edited by hand can hold more than the page lets anyone add; every rule in use
        // is searched for in every dictation. What lies beyond the limits stays in the file
        // (written back as it was) but out of use.
        QList<ReplacementRule> inUse;
        QJsonArray outOfUse;
        long tooLong = 0;
        long beyondCount = 0;
        for (qsizetype i = 0; i < stored.size(); ++i) {
            const ReplacementRule& rule = stored[i];
            if (UserText::exceeds(rule.trigger, ReplacementRule::maxTriggerLength) ||
                UserText::exceeds(rule.replacement, ReplacementRule::maxReplacementLength)) {
                ++tooLong;
                outOfUse.append(storedJson[i]);
            } else if (inUse.size() >= ReplacementRule::maxRules) {
                ++beyondCount;
                outOfUse.append(storedJson[i]);
            } else {
                inUse.append(rule);
            }
        }
        if (tooLong > 0)
            Logger::settings().error(
                QStringLiteral("長さの上限（トリガー%ld文字、置換後テキスト%ld文字）を超えた"
                               "置換ルール%ld件を使わずにファイルに残します"),
                static_cast<long>(ReplacementRule::maxTriggerLength),
                static_cast<long>(ReplacementRule::maxReplacementLength), tooLong);
        if (beyondCount > 0)
            Logger::settings().error(
                QStringLiteral(
                    "置換ルールの上限（%ld件）を超えた%ld件を使わずにファイルに残します"),
                static_cast<long>(ReplacementRule::maxRules), beyondCount);
        rulesOutOfUse_ = std::move(outOfUse);
        setRules(std::move(inUse));
    });
    // Logged only for a file that was read; a missing file's message comes from the store's texts
    // given in the constructor.
    if (result == JsonStore::LoadResult::Loaded)
        Logger::settings().info(QStringLiteral("置換ルールを読み込み完了: %ld件"), rules_.size());
    setLoading(false);
}

void ReplacementManager::commit(QList<ReplacementRule> rules) {
    // A rule that did not reach the file would silently vanish at the next start: keep the list
    // as it was and let the caller show why.
    QString failure;
    if (!saveRules(rules, &failure))
        throw StoreWriteError(failure);
    setRules(std::move(rules));
}

void ReplacementManager::setRules(QList<ReplacementRule> rules) {
    rules_ = std::move(rules);
    // Signalled even when the list is unchanged.
    emit rulesChanged();
}

bool ReplacementManager::saveRules(const QList<ReplacementRule>& rules, QString* failure) {
    ReplacementData data;
    data.rules = rules;
    QJsonObject root = data.toJson();
    // Set-aside rules go after the ones in use, so a save moves them to the end of the file's list
    // but keeps them.
    if (!rulesOutOfUse_.isEmpty()) {
        QJsonArray all = root.value(QStringLiteral("rules")).toArray();
        for (const auto& rule : rulesOutOfUse_)
            all.append(rule);
        root.insert(QStringLiteral("rules"), all);
    }
    // On failure the store's reason is written through failure when one is given, and commit()
    // throws it.
    if (!store_.save(root, failure))
        return false;
    Logger::settings().debug(QStringLiteral("置換ルールを保存: %ld件"), data.rules.size());
    return true;
}

void ReplacementManager::setLoading(bool loading) {
    isLoading_ = loading;
    // Signalled on every call, like setRules().
    emit isLoadingChanged(loading);
}

} // namespace quillory
