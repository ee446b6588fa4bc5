/*
 * Forwards the replacement page's rule calls one for one to ReplacementManager, and keeps the
 * page's onboarding flag as a boolean in UserDefaults under onboardingKey.
 */
#include "app/ReplacementBridge.h"

#include "common/UserDefaults.h"
#include "managers/ReplacementManager.h"

#include <algorithm>

namespace quillory {

Subscription
ReplacementBridge::subscribeRules(std::function<void(const QList<ReplacementRule>&)> onChange) {
    return manager_.rules().subscribe(std::move(onChange));
}

// A linear scan over the manager's current rules list, matching on id equality alone.
bool ReplacementBridge::hasRule(const QUuid& id) const {
    const auto& rules = manager_.rulesValue();
    return std::any_of(rules.begin(), rules.end(),
                       [&](const ReplacementRule& rule) { return rule.id == id; });
}

// The verdict is the manager's; excludeId is passed through unchanged.
std::optional<ReplacementValidationError>
ReplacementBridge::validateRule(const QString& trigger, const QString& replacement,
                                const std::optional<QUuid>& excludeId) const {
    return manager_.validateRule(trigger, replacement, excludeId);
}

void ReplacementBridge::addRule(const QString& trigger, const QString& replacement) {
    manager_.addRule(trigger, replacement);
}

void ReplacementBridge::updateRule(const QUuid& id, const QString& trigger,
                                   const QString& replacement) {
    manager_.updateRule(id, trigger, replacement);
}

void ReplacementBridge::deleteRule(const QUuid& id) {
    manager_.deleteRule(id);
}

bool ReplacementBridge::hasSeenOnboarding() const {
    return defaults_.boolValue(QString::fromLatin1(onboardingKey));
}

// Only ever sets the flag to true; nothing in this bridge clears it again.
void ReplacementBridge::setHasSeenOnboarding() {
    defaults_.setBool(QString::fromLatin1(onboardingKey), true);
}

} // namespace quillory
