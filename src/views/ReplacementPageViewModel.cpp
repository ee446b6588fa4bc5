/*
 * Keeps the replacement page in step with the replacement port. setServices or attach connects to
 * the port, and each rulesChanged replaces rules_, rebuilds the list-model rows and recomputes
 * which card shows. Sheets for adding or editing are made by present and parented to this object.
 * A dismissed sheet is kept as dismissedSheet_ until a later dismissal schedules its deletion.
 * Deletes and the onboarding flag are written straight to the port.
 */
#include "views/ReplacementPageViewModel.h"

#include "common/UserText.h"
#include "ports/ReplacementPort.h"
#include "views/KeyedListModel.h"
#include "views/ReplacementRuleSheetViewModel.h"
#include "views/SettingsPageServices.h"

#include <QVariantMap>

#include <algorithm>

namespace quillory {

ReplacementPageViewModel::ReplacementPageViewModel(QObject* parent)
    : QObject(parent)
    , ruleRows_(new KeyedListModel({"id", "trigger", "replacement", "preview"}, "id", this)) {}

ReplacementPageViewModel::~ReplacementPageViewModel() = default;

SettingsPageServices* ReplacementPageViewModel::services() const {
    return services_.data();
}

ReplacementRuleSheetViewModel* ReplacementPageViewModel::sheet() const {
    return sheet_.data();
}

void ReplacementPageViewModel::setServices(SettingsPageServices* services) {
    if (services_ == services)
        return;
    services_ = services;
    attach(services ? services->replacementPort() : nullptr);
    emit servicesChanged();
}

void ReplacementPageViewModel::attach(ReplacementPort* port) {
    // The sheet is dismissed first because it was built holding a reference to the old port.
    dismissSheet();
    if (port_)
        disconnect(port_, nullptr, this, nullptr);
    port_ = port;
    // The flag is read once, when the page is made.
    hasSeenOnboarding_ = port_ && port_->hasSeenOnboarding();
    if (port_) {
        connect(port_, &ReplacementPort::rulesChanged, this, [this] { setRules(port_->rules()); });
        setRules(port_->rules());
    } else {
        setRules({});
    }
    // Emitted every time, since the onboarding flag can change without the rules changing.
    emit contentChanged();
}

QVariantMap ReplacementPageViewModel::rowOf(const ReplacementRule& rule) {
    // The id is written without braces; QUuid::fromString in openEdit and deleteRule reads that
    // form back.
    return {{QStringLiteral("id"), rule.id.toString(QUuid::WithoutBraces)},
            {QStringLiteral("trigger"), rule.trigger},
            {QStringLiteral("replacement"), rule.replacement},
            {QStringLiteral("preview"), preview(rule.replacement)}};
}

QVariantList ReplacementPageViewModel::rules() const {
    QVariantList list;
    list.reserve(rules_.size());
    for (const auto& rule : rules_)
        list.append(rowOf(rule));
    return list;
}

QString ReplacementPageViewModel::counterText() const {
    return QStringLiteral("%1/%2 ルール").arg(count()).arg(ReplacementRule::maxRules);
}

bool ReplacementPageViewModel::canAdd() const {
    return rules_.size() < ReplacementRule::maxRules;
}

QString ReplacementPageViewModel::content() const {
    if (!rules_.isEmpty())
        return QStringLiteral("list");
    return hasSeenOnboarding_ ? QStringLiteral("empty") : QStringLiteral("onboarding");
}

QString ReplacementPageViewModel::preview(const QString& replacement) {
    // Example: a replacement 45 characters long, as UserText counts them, shows its first 40 and
    // "...", while one exactly 40 long shows whole.
    if (UserText::length(replacement) <= previewLength)
        return replacement;
    return UserText::prefix(replacement, previewLength) + QStringLiteral("...");
}

void ReplacementPageViewModel::openAdd() {
    present(std::nullopt);
}

void ReplacementPageViewModel::openEdit(const QString& id) {
    const QUuid uuid = QUuid::fromString(id);
    const auto it = std::find_if(rules_.begin(), rules_.end(),
                                 [&](const ReplacementRule& rule) { return rule.id == uuid; });
    if (it != rules_.end())
        present(*it);
}

void ReplacementPageViewModel::deleteRule(const QString& id) {
    if (port_)
        port_->deleteRule(QUuid::fromString(id));
}

void ReplacementPageViewModel::closeOnboarding() {
    if (!port_)
        return;
    // content() is compared before and after, so contentChanged fires only when the card actually
    // switches, which can happen only while the rule list is empty.
    const QString before = content();
    hasSeenOnboarding_ = true;
    port_->setHasSeenOnboarding();
    if (content() != before)
        emit contentChanged();
}

void ReplacementPageViewModel::dismissSheet() {
    if (!sheet_)
        return;
    // Disconnecting first keeps a late dismissRequested from the old sheet from dismissing the
    // sheet that replaces it.
    sheet_->disconnect(this);
    // Only one dismissed sheet is held at a time; the older one is freed later from the event loop
    // rather than in the middle of this call.
    if (dismissedSheet_)
        dismissedSheet_->deleteLater();
    dismissedSheet_ = sheet_;
    sheet_ = nullptr;
    emit sheetChanged();
}

void ReplacementPageViewModel::present(std::optional<ReplacementRule> editing) {
    if (!port_)
        return;
    dismissSheet();
    // Each presentation builds a new sheet, parented to this object, so no typed text carries over
    // between presentations.
    sheet_ = new ReplacementRuleSheetViewModel(*port_, std::move(editing), this);
    connect(sheet_, &ReplacementRuleSheetViewModel::dismissRequested, this,
            &ReplacementPageViewModel::dismissSheet);
    emit sheetChanged();
}

void ReplacementPageViewModel::setRules(const QList<ReplacementRule>& rules) {
    const QString before = content();
    rules_ = rules;
    QList<QVariantMap> rows;
    rows.reserve(rules_.size());
    for (const auto& rule : rules_)
        rows.append(rowOf(rule));
    ruleRows_->setRows(rows);
    emit rulesChanged();
    // rulesChanged always fires; contentChanged fires only on a switch, such as the first rule
    // added to an empty list.
    if (content() != before)
        emit contentChanged();
}

} // namespace quillory
