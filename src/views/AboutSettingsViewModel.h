#pragma once

#include "common/Subscription.h"
#include "models/HistoryStats.h"
#include "views/UpdateCheckPort.h"

#include <QLocale>
#include <QObject>
#include <QPointer>
#include <QUrl>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

namespace quillory {

class SettingsPageServices;

// The information page: the version, the usage statistics (counted again each time the page is
// built), the update check with the outcome of the last one, and the three links.
class AboutSettingsViewModel : public QObject {
    Q_OBJECT
    Q_MOC_INCLUDE("views/SettingsPageServices.h")
    QML_ELEMENT
    Q_PROPERTY(
        SettingsPageServices* services READ services WRITE setServices NOTIFY servicesChanged)
    Q_PROPERTY(QString version READ version CONSTANT)
    // [{ icon, value, label, tooltip }] for the four statistic cards, in page order.
    Q_PROPERTY(QVariantList statCards READ statCards NOTIFY statsChanged)
    Q_PROPERTY(QString techLanguage READ techLanguage CONSTANT)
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

    explicit AboutSettingsViewModel(QObject* parent = nullptr);
    ~AboutSettingsViewModel() override;

    SettingsPageServices* services() const { return services_; }
    void setServices(SettingsPageServices* services);

    static QString version();
    static QString techLanguage();
    static QUrl linkTarget(Link link);
    static QVariantList statCardsFor(const HistoryStats& stats);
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

    Q_INVOKABLE void checkForUpdates();
    // Hands the link to the desktop's handler; a link no handler takes changes nothing here.
    Q_INVOKABLE void openLink(Link link);

signals:
    void servicesChanged();
    void statsChanged();
    void updateStateChanged();

private:
    void readUpdateState();

    QPointer<SettingsPageServices> services_;
    HistoryStats stats_;
    UpdateCheckState update_;
    Subscription statsSubscription_;
    Subscription updateSubscription_;
};

} // namespace quillory
