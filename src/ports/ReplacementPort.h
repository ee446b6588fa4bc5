#pragma once

#include "common/Subscription.h"
#include "models/ReplacementRule.h"
#include "models/ReplacementValidationError.h"

#include <QList>
#include <QString>
#include <QUuid>

#include <functional>
#include <optional>

namespace quillory {

// The replacement rules and the page's onboarding flag as the replacement page reaches them.
// Main thread only.
class ReplacementPort {
public:
    virtual ~ReplacementPort() = default;

    // Calls back at once with the rules (newest first) and then on every change.
    [[nodiscard]] virtual Subscription
    subscribeRules(std::function<void(const QList<ReplacementRule>&)> onChange) = 0;
    virtual bool hasRule(const QUuid& id) const = 0;
    virtual std::optional<ReplacementValidationError>
    validateRule(const QString& trigger, const QString& replacement,
                 const std::optional<QUuid>& excludeId) const = 0;
    // Both throw ReplacementValidationError, or StoreWriteError when the rules could not be saved.
    virtual void addRule(const QString& trigger, const QString& replacement) = 0;
    virtual void updateRule(const QUuid& id, const QString& trigger,
                            const QString& replacement) = 0;
    virtual void deleteRule(const QUuid& id) = 0;

    // Whether the user closed the onboarding card; it is never reset.
    virtual bool hasSeenOnboarding() const = 0;
    virtual void setHasSeenOnboarding() = 0;
};

} // namespace quillory
