#pragma once

#include "models/HistoryStats.h"
#include "models/ShortcutFault.h"
#include "ports/UpdateCheckPort.h"

#include <QLocale>
#include <QObject>
#include <QPointer>
#include <QUrl>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <cstdint>
#include <vector>

namespace quillory {

class SettingsPageServices;

// The information page: the version, the usage statistics (counted again each time the page is
// built), the how-to naming the push-to-talk shortcut in force, the update check with the outcome
// of the last one, and the three links.
class AboutSettingsPageViewModel : public QObject {
    Q_OBJECT
    Q_MOC_INCLUDE("views/SettingsPageServices.h")
    QML_ELEMENT
    Q_PROPERTY(quillory::SettingsPageServices* services READ services WRITE setServices NOTIFY
                   servicesChanged)
    Q_PROPERTY(QString version READ version CONSTANT)
    // [{ icon, value, label, tooltip }] for the four statistic cards, in page order.
    Q_PROPERTY(QVariantList statCards READ statCards NOTIFY statsChanged)
    Q_PROPERTY(QString techLanguage READ techLanguage CONSTANT)
    // The how-to's first step: the push-to-talk shortcut as the settings hold it now.
    Q_PROPERTY(QString pushToTalkStepText READ pushToTalkStepText NOTIFY pushToTalkStepTextChanged)
    Q_PROPERTY(bool isCheckingForUpdates READ isCheckingForUpdates NOTIFY updateStateChanged)
    Q_PROPERTY(bool canCheckForUpdates READ canCheckForUpdates NOTIFY updateStateChanged)
    Q_PROPERTY(QString currentVersion READ currentVersion NOTIFY updateStateChanged)
    // "最終確認: " and the end of the last answered check; empty before the first one.
    Q_PROPERTY(QString lastCheckText READ lastCheckText NOTIFY updateStateChanged)
    // Set when the last check failed, with its reason.
    Q_PROPERTY(QString lastFailureText READ lastFailureText NOTIFY updateStateChanged)
    // Why no check can be made at all (a build without an update feed); empty otherwise.
    Q_PROPERTY(QString updateUnavailableText READ updateUnavailableText NOTIFY updateStateChanged)
    // What the updater does on this platform.
    Q_PROPERTY(QString updateNote READ updateNote CONSTANT)

public:
    enum class Link { Contact, Website, Community };
    Q_ENUM(Link)

    explicit AboutSettingsPageViewModel(QObject* parent = nullptr);
    ~AboutSettingsPageViewModel() override;

    SettingsPageServices* services() const { return services_; }
    void setServices(SettingsPageServices* services);

    static QString version();
    static QString techLanguage();
    static QUrl linkTarget(Link link);
    static QVariantList statCardsFor(const HistoryStats& stats);
    // The step's text for a push-to-talk triple; `refusal` says why the desktop refused it.
    static QString pushToTalkStepTextFor(std::uint32_t keyCode, std::uint64_t modifiers,
                                         std::int64_t tapCount,
                                         ShortcutFault refusal = ShortcutFault::None);
    static QString lastCheckTextFor(const std::optional<QDateTime>& lastCheck,
                                    const QLocale& locale = QLocale());

    QVariantList statCards() const { return statCardsFor(stats_); }
    const HistoryStats& stats() const { return stats_; }
    bool isCheckingForUpdates() const { return update_.isChecking; }
    // Never while a check runs.
    bool canCheckForUpdates() const { return update_.canCheck && !update_.isChecking; }
    QString currentVersion() const;
    QString lastCheckText() const { return lastCheckTextFor(update_.lastCheck); }
    QString lastFailureText() const;
    QString updateUnavailableText() const;
    static QString updateNote();
    QString pushToTalkStepText() const { return pushToTalkStepText_; }

    Q_INVOKABLE void checkForUpdates();
    // Hands the link to the desktop's handler; a link no handler takes changes nothing here.
    Q_INVOKABLE void openLink(Link link);

signals:
    void servicesChanged();
    void statsChanged();
    void updateStateChanged();
    void pushToTalkStepTextChanged();

private:
    void readUpdateState();
    void updatePushToTalkStep();

    QPointer<SettingsPageServices> services_;
    HistoryStats stats_;
    UpdateCheckState update_;
    // The last push-to-talk triple delivered by the settings, and whether it is refused.
    std::uint32_t pushToTalkKeyCode_ = 0;
    std::uint64_t pushToTalkModifiers_ = 0;
    std::int64_t pushToTalkTapCount_ = 1;
    ShortcutFault pushToTalkRefusal_ = ShortcutFault::None;
    QString pushToTalkStepText_;
    // To the settings and the ports of the services above; cut when the services change.
    std::vector<QMetaObject::Connection> portConnections_;
};

} // namespace quillory
