#pragma once

#include "common/JsonStore.h"
#include "coordinators/ReplacementRulesPort.h"
#include "models/ReplacementRule.h"
#include "models/ReplacementValidationError.h"
#include "ports/ReplacementPort.h"

#include <QJsonArray>
#include <QList>
#include <QString>
#include <QUuid>

#include <optional>

namespace quillory {

class UserDefaults;

// The user's replacement rules, kept in "replacements.json" in the data folder. The file is read
// once, when the store is created; every add, update and delete writes the whole list. The
// replacement page's onboarding flag lives in the user defaults, under onboardingKey.
// Main thread only.
class ReplacementManager : public ReplacementPort, public ReplacementRulesPort {
    Q_OBJECT
    // True while the file is read, which the constructor does: from outside it reads false.
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY isLoadingChanged)

public:
    static constexpr const char* onboardingKey = "hasSeenReplacementOnboarding";

    // The running text may not grow beyond this many characters while rules are applied.
    static constexpr qsizetype maxResultLength = 100000;

    // The program's store, in AppPaths::dataFolder(); created on first use.
    static ReplacementManager& shared();
    // A store whose file lies in `folder`, its onboarding flag in `defaults` (which must outlive
    // it), or in UserDefaults::standard() when null.
    explicit ReplacementManager(const QString& folder, UserDefaults* defaults = nullptr);

    // The rules in use, newest first: a file beyond the limits (more than maxRules rules, or
    // texts longer than a rule may have) keeps the rest, out of use.
    const QList<ReplacementRule>& rules() const override { return rules_; }
    bool hasRule(const QUuid& id) const override;
    bool isLoading() const { return isLoading_; }
    const QString& fileURL() const { return store_.filePath(); }

    // The enabled rules in list order.
    QList<ReplacementRule> enabledRules() const;

    // The first error that storing these texts (as typed) would raise, or none. With `excludeId`
    // the question is about changing that rule: it is not a duplicate of itself and not counted.
    std::optional<ReplacementValidationError>
    validateRule(const QString& trigger, const QString& replacement,
                 const std::optional<QUuid>& excludeId = std::nullopt) const override;
    // Throw ReplacementValidationError, or StoreWriteError when the file cannot be written; on
    // failure nothing changes.
    void addRule(const QString& trigger, const QString& replacement) override;
    // An unknown identifier does nothing.
    void updateRule(const QUuid& id, const QString& trigger, const QString& replacement) override;
    // An unknown identifier does nothing. A failed write is only logged.
    void deleteRule(const QUuid& id) override;
    // Whether another rule has this trigger, ignoring case and surrounding white space.
    bool containsTrigger(const QString& trigger,
                         const std::optional<QUuid>& excludeId = std::nullopt) const;

    // The text with every enabled rule applied, longest trigger first.
    QString applyReplacements(const QString& text) const override;

    bool hasSeenOnboarding() const override;
    void setHasSeenOnboarding() override;

signals:
    void isLoadingChanged(bool loading);

private:
    void setLoading(bool loading);
    void loadRules();
    void setRules(QList<ReplacementRule> rules);
    UserDefaults& defaults() const;
    // Writes `rules` and then publishes them; throws StoreWriteError and publishes nothing when
    // the write fails.
    void commit(QList<ReplacementRule> rules);
    // False (and logged) when the file could not be written.
    bool saveRules(const QList<ReplacementRule>& rules, QString* failure = nullptr);
    // On texts already trimmed.
    std::optional<ReplacementValidationError> check(const QString& trigger,
                                                    const QString& replacement,
                                                    const std::optional<QUuid>& excludeId) const;
    void validate(const QString& trigger, const QString& replacement,
                  const std::optional<QUuid>& excludeId) const;

    JsonStore store_;
    UserDefaults* defaults_;
    // Rules in use: at most maxRules, each within the length limits.
    QList<ReplacementRule> rules_;
    // The file's other rules, as stored: kept in the file by every save, never applied or shown.
    QJsonArray rulesOutOfUse_;
    bool isLoading_ = false;
};

} // namespace quillory
