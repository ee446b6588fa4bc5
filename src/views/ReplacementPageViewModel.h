#pragma once

#include "models/ReplacementRule.h"
#include "ports/ReplacementPort.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace quillory {

class KeyedListModel;
class ReplacementRuleSheetViewModel;
class SettingsPageServices;

// The replacement page's state: the rules of the shared store, which card shows (onboarding,
// empty or list), the counter, and the rule sheet while it is presented. The page makes one when
// it is built and drops it when it is left.
class ReplacementPageViewModel : public QObject {
    Q_OBJECT
    Q_MOC_INCLUDE("views/SettingsPageServices.h")
    Q_MOC_INCLUDE("views/ReplacementRuleSheetViewModel.h")
    Q_MOC_INCLUDE("views/KeyedListModel.h")
    QML_ELEMENT
    // Attaches the model to `services.replacementPort()`.
    Q_PROPERTY(quillory::SettingsPageServices* services READ services WRITE setServices NOTIFY
                   servicesChanged)
    // [{ id, trigger, replacement, preview }], newest first.
    Q_PROPERTY(QVariantList rules READ rules NOTIFY rulesChanged)
    // The same rows for the list view: an add, an edit or a delete changes only its own row.
    Q_PROPERTY(quillory::KeyedListModel* ruleRows READ ruleRows CONSTANT)
    Q_PROPERTY(int count READ count NOTIFY rulesChanged)
    Q_PROPERTY(QString counterText READ counterText NOTIFY rulesChanged)
    // The header's "追加": off once the store holds its 100 rules.
    Q_PROPERTY(bool canAdd READ canAdd NOTIFY rulesChanged)
    Q_PROPERTY(bool hasSeenOnboarding READ hasSeenOnboarding NOTIFY contentChanged)
    // "list", "empty" or "onboarding".
    Q_PROPERTY(QString content READ content NOTIFY contentChanged)
    // The sheet while it is shown, else null; every presentation makes a new one.
    Q_PROPERTY(quillory::ReplacementRuleSheetViewModel* sheet READ sheet NOTIFY sheetChanged)

public:
    // Longer replacements are cut to this many characters in a row, with "...".
    static constexpr qsizetype previewLength = 40;

    explicit ReplacementPageViewModel(QObject* parent = nullptr);
    ~ReplacementPageViewModel() override;

    SettingsPageServices* services() const;
    void setServices(SettingsPageServices* services);
    // Attaches to `port` directly (tests); null detaches.
    void attach(ReplacementPort* port);

    QVariantList rules() const;
    KeyedListModel* ruleRows() const { return ruleRows_; }
    const QList<ReplacementRule>& ruleList() const { return rules_; }
    int count() const { return static_cast<int>(rules_.size()); }
    QString counterText() const;
    bool canAdd() const;
    bool hasSeenOnboarding() const { return hasSeenOnboarding_; }
    QString content() const;
    ReplacementRuleSheetViewModel* sheet() const;

    // A rule's replacement as its row shows it.
    static QString preview(const QString& replacement);

    // Presents the sheet for a new rule.
    Q_INVOKABLE void openAdd();
    // Presents the sheet for the rule with this id; an unknown id does nothing.
    Q_INVOKABLE void openEdit(const QString& id);
    Q_INVOKABLE void deleteRule(const QString& id);
    // The onboarding card's close button: remembered for good.
    Q_INVOKABLE void closeOnboarding();
    // Takes the sheet away (its cancel, close and a stored rule end here).
    Q_INVOKABLE void dismissSheet();

signals:
    void servicesChanged();
    void rulesChanged();
    void contentChanged();
    void sheetChanged();

private:
    static QVariantMap rowOf(const ReplacementRule& rule);
    void setRules(const QList<ReplacementRule>& rules);
    void present(std::optional<ReplacementRule> editing);

    QPointer<SettingsPageServices> services_;
    QPointer<ReplacementPort> port_;
    QList<ReplacementRule> rules_;
    KeyedListModel* ruleRows_; // a child
    bool hasSeenOnboarding_ = false;
    // Children. A dismissed sheet stays until the next one is made: its own submit ends in
    // dismissSheet(), and the view closing it may still read it.
    QPointer<ReplacementRuleSheetViewModel> sheet_;
    QPointer<ReplacementRuleSheetViewModel> dismissedSheet_;
};

} // namespace quillory
