#pragma once

#include "models/ReplacementRule.h"
#include "models/ReplacementValidationError.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QUuid>

#include <optional>

namespace quillory {

// The replacement rules and the page's onboarding flag as the replacement page reaches them.
// Main thread only.
class ReplacementPort : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // The rules in use, newest first; rulesChanged() follows every change.
    [[nodiscard]] virtual const QList<ReplacementRule>& rules() const = 0;
    [[nodiscard]] virtual bool hasRule(const QUuid& id) const = 0;
    [[nodiscard]] virtual std::optional<ReplacementValidationError>
    validateRule(const QString& trigger, const QString& replacement,
                 const std::optional<QUuid>& excludeId) const = 0;
    // Both throw ReplacementValidationError, or StoreWriteError when the rules could not be saved.
    virtual void addRule(const QString& trigger, const QString& replacement) = 0;
    virtual void updateRule(const QUuid& id, const QString& trigger,
                            const QString& replacement) = 0;
    virtual void deleteRule(const QUuid& id) = 0;

    // Whether the user closed the onboarding card; it is never reset.
    [[nodiscard]] virtual bool hasSeenOnboarding() const = 0;
    virtual void setHasSeenOnboarding() = 0;

signals:
    void rulesChanged();
};

} // namespace quillory
