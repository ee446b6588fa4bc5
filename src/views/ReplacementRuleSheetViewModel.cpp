/*
 * Holds the add-or-edit form for one replacement rule: the typed trigger and replacement, whether
 * it can be submitted, the character counter and the current validation error. Each edit clears
 * the error and refreshes canSubmit_. submit trims the texts, validates them through the port,
 * writes them with updateRule or addRule, and on success asks its owner to close it through
 * dismissRequested. The port is held by reference, so it must outlive the sheet.
 */
#include "views/ReplacementRuleSheetViewModel.h"

#include "common/StoreWriteError.h"
#include "common/UserText.h"
#include "models/ReplacementValidationError.h"
#include "ports/ReplacementPort.h"

namespace quillory {

ReplacementRuleSheetViewModel::ReplacementRuleSheetViewModel(
    ReplacementPort& port, std::optional<ReplacementRule> editingRule, QObject* parent)
    : QObject(parent)
    , port_(port)
    , editingRule_(std::move(editingRule)) {
    if (editingRule_) {
        trigger_ = editingRule_->trigger;
        replacement_ = editingRule_->replacement;
        // The fields are prefilled from the rule being edited, so a valid rule can be saved at
        // once; a new rule starts blank with submitting off.
        canSubmit_ = !UserText::isBlank(trigger_) && !UserText::isBlank(replacement_);
    }
}

QString ReplacementRuleSheetViewModel::title() const {
    return isEditing() ? QStringLiteral("置換ルールを編集") : QStringLiteral("置換ルールを追加");
}

QString ReplacementRuleSheetViewModel::submitLabel() const {
    return isEditing() ? QStringLiteral("保存") : QStringLiteral("追加");
}

void ReplacementRuleSheetViewModel::setTrigger(const QString& trigger) {
    if (trigger == trigger_)
        return;
    trigger_ = trigger;
    emit triggerChanged();
    // Any edit clears a shown error, since that error described the earlier text.
    setValidationError({});
    // canSubmit_ caches the last announced value, so canSubmitChanged fires only when it flips.
    const bool can = canSubmit();
    if (can != canSubmit_) {
        canSubmit_ = can;
        emit canSubmitChanged();
    }
}

void ReplacementRuleSheetViewModel::setReplacement(const QString& replacement) {
    if (replacement == replacement_)
        return;
    replacement_ = replacement;
    emit replacementChanged();
    setValidationError({});
    const bool can = canSubmit();
    if (can != canSubmit_) {
        canSubmit_ = can;
        emit canSubmitChanged();
    }
}

bool ReplacementRuleSheetViewModel::canSubmit() const {
    // Both texts must be non-blank as UserText judges it, so whitespace-only text cannot be
    // submitted.
    return !UserText::isBlank(trigger_) && !UserText::isBlank(replacement_);
}

QString ReplacementRuleSheetViewModel::counterText() const {
    // The text as typed: the counter may read one more than what is stored after trimming.
    return QStringLiteral("%1/%2")
        .arg(UserText::length(replacement_))
        .arg(ReplacementRule::maxReplacementLength);
}

bool ReplacementRuleSheetViewModel::counterExceeded() const {
    return UserText::length(replacement_) > ReplacementRule::maxReplacementLength;
}

bool ReplacementRuleSheetViewModel::submit() {
    const QString trigger = UserText::trimmed(trigger_);
    const QString replacement = UserText::trimmed(replacement_);
    const std::optional<QUuid> excluded =
        editingRule_ ? std::optional<QUuid>(editingRule_->id) : std::nullopt;
    if (const auto error = port_.validateRule(trigger, replacement, excluded)) {
        setValidationError(error->errorDescription());
        return false;
    }
    // The store ignores an edit of a rule it no longer has; closing would pretend it was saved.
    if (editingRule_ && !port_.hasRule(editingRule_->id)) {
        setValidationError(QStringLiteral("このルールは削除されたため保存できません"));
        return false;
    }
    // The handlers are tried in order from most to least specific, so the plain std::exception
    // handler has to stay last or it would catch the typed errors first.
    try {
        store(trigger, replacement);
    } catch (const ReplacementValidationError& error) {
        setValidationError(error.errorDescription());
        return false;
    } catch (const StoreWriteError& error) {
        // The store kept its rules; the typed texts stay for another try.
        setValidationError(error.description());
        return false;
    } catch (const std::exception& error) {
        setValidationError(QString::fromUtf8(error.what()));
        return false;
    }
    // Only a successful store dismisses the sheet; every failure returns false and keeps it open
    // with its message.
    emit dismissRequested();
    return true;
}

void ReplacementRuleSheetViewModel::dismiss() {
    emit dismissRequested();
}

void ReplacementRuleSheetViewModel::store(const QString& trigger, const QString& replacement) {
    if (editingRule_)
        port_.updateRule(editingRule_->id, trigger, replacement);
    else
        port_.addRule(trigger, replacement);
}

void ReplacementRuleSheetViewModel::setValidationError(const QString& message) {
    // An equal message sends no signal, so clearing an already empty error on every keystroke
    // stays silent.
    if (message == validationError_)
        return;
    validationError_ = message;
    emit validationErrorChanged();
}

} // namespace quillory
