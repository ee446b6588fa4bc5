#pragma once

#include "models/ReplacementRule.h"

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace quillory {

class ReplacementPort;

// The rule sheet's state: the typed trigger and replacement, the error line and the counter. In
// edit mode it starts from the edited rule's texts. It stores through the port and asks to be
// dismissed only when the rule really was stored.
class ReplacementRuleSheetViewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by ReplacementPageViewModel")
    Q_PROPERTY(bool isEditing READ isEditing CONSTANT)
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QString submitLabel READ submitLabel CONSTANT)
    Q_PROPERTY(QString trigger READ trigger WRITE setTrigger NOTIFY triggerChanged)
    Q_PROPERTY(QString replacement READ replacement WRITE setReplacement NOTIFY replacementChanged)
    // Both trimmed texts hold something.
    Q_PROPERTY(bool canSubmit READ canSubmit NOTIFY canSubmitChanged)
    Q_PROPERTY(QString counterText READ counterText NOTIFY replacementChanged)
    Q_PROPERTY(int characterLimit READ characterLimit CONSTANT)
    Q_PROPERTY(bool counterExceeded READ counterExceeded NOTIFY replacementChanged)
    // Empty when there is no message.
    Q_PROPERTY(QString validationError READ validationError NOTIFY validationErrorChanged)

public:
    ReplacementRuleSheetViewModel(ReplacementPort& port, std::optional<ReplacementRule> editingRule,
                                  QObject* parent = nullptr);

    bool isEditing() const { return editingRule_.has_value(); }
    QString title() const;
    QString submitLabel() const;
    QString trigger() const { return trigger_; }
    void setTrigger(const QString& trigger);
    QString replacement() const { return replacement_; }
    void setReplacement(const QString& replacement);
    bool canSubmit() const;
    QString counterText() const;
    int characterLimit() const { return int(ReplacementRule::maxReplacementLength); }
    bool counterExceeded() const;
    QString validationError() const { return validationError_; }

    // Validates and stores; true (and `dismissRequested`) when the rule was stored, else the
    // error line tells why and the texts stay.
    Q_INVOKABLE bool submit();
    // Cancel and the close button.
    Q_INVOKABLE void dismiss();

signals:
    void triggerChanged();
    void replacementChanged();
    void canSubmitChanged();
    void validationErrorChanged();
    void dismissRequested();

private:
    void setValidationError(const QString& message);
    void store(const QString& trigger, const QString& replacement);

    ReplacementPort& port_;
    std::optional<ReplacementRule> editingRule_;
    QString trigger_;
    QString replacement_;
    bool canSubmit_ = false;
    QString validationError_;
};

} // namespace quillory
