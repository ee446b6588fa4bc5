/*
 * Declares the adapter that puts ReplacementManager and UserDefaults behind ReplacementPort for
 * the replacement page. It holds both by reference and owns neither.
 */
#pragma once

#include "ports/ReplacementPort.h"

namespace quillory {

class ReplacementManager;
class UserDefaults;

// Lets the replacement page edit the real rules; the onboarding flag lives in `defaults` under
// "hasSeenReplacementOnboarding".
class ReplacementBridge : public ReplacementPort {
public:
    static constexpr const char* onboardingKey = "hasSeenReplacementOnboarding";

    // Both references are stored as given, so the manager and the defaults must outlive the
    // bridge.
    ReplacementBridge(ReplacementManager& manager, UserDefaults& defaults)
        : manager_(manager)
        , defaults_(defaults) {}

    Subscription
    subscribeRules(std::function<void(const QList<ReplacementRule>&)> onChange) override;
    bool hasRule(const QUuid& id) const override;
    std::optional<ReplacementValidationError>
    validateRule(const QString& trigger, const QString& replacement,
                 const std::optional<QUuid>& excludeId) const override;
    void addRule(const QString& trigger, const QString& replacement) override;
    void updateRule(const QUuid& id, const QString& trigger, const QString& replacement) override;
    void deleteRule(const QUuid& id) override;
    bool hasSeenOnboarding() const override;
    void setHasSeenOnboarding() override;

private:
    // Held by reference, so every call reaches the live manager, and the page reads and edits the
    // same rules list that the rest of the program uses.
    ReplacementManager& manager_;
    UserDefaults& defaults_;
};

} // namespace quillory
