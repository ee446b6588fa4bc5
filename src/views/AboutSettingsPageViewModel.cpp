/*
 * Backs the information settings page: version, push-to-talk hint, usage statistics and
 * update-check state, each with its own change signal. setServices wires it to the settings
 * manager and the optional shortcut-registration, usage-statistics and update-check ports. It
 * reads each source once, then again on that source's signals. The connections are kept so that a
 * later call can undo them. A value is replaced and signalled only when it differs. Static helpers
 * turn records into display text and cards.
 */
#include "views/AboutSettingsPageViewModel.h"

#include "common/AppInfo.h"
#include "models/SettingsManager.h"
#include "models/ShortcutText.h"
#include "platform/UrlOpener.h"
#include "ports/ShortcutRegistrationPort.h"
#include "ports/UsageStatsPort.h"
#include "views/SettingsPageServices.h"

#include <QVariantMap>
#include <QtGlobal>

namespace quillory {

namespace {

QVariantMap card(const char* icon, const QString& value, const QString& label,
                 const QString& tooltip) {
    // Each card is a map with icon, value, label and tooltip keys; the icon name is read as
    // Latin-1.
    return {{QStringLiteral("icon"), QString::fromLatin1(icon)},
            {QStringLiteral("value"), value},
            {QStringLiteral("label"), label},
            {QStringLiteral("tooltip"), tooltip}};
}

} // namespace

AboutSettingsPageViewModel::AboutSettingsPageViewModel(QObject* parent)
    : QObject(parent) {
    update_.currentVersion = AppInfo::version();
    const AppSettings& defaults = AppSettings::defaults();
    // Until services arrive, the hint describes the default shortcut with no refusal.
    pushToTalkKeyCode_ = defaults.hotkeyKeyRaw;
    pushToTalkModifiers_ = defaults.hotkeyModifiersRaw;
    pushToTalkTapCount_ = defaults.hotkeyTapCount;
    updatePushToTalkStep();
}

AboutSettingsPageViewModel::~AboutSettingsPageViewModel() = default;

void AboutSettingsPageViewModel::setServices(SettingsPageServices* services) {
    // Setting the same services again neither reconnects nor re-reads anything.
    if (services_ == services)
        return;
    // The previous services' connections go first and the refusal is reset, so nothing from them
    // survives the switch.
    for (const auto& connection : portConnections_)
        disconnect(connection);
    portConnections_.clear();
    pushToTalkRefusal_ = ShortcutFault::None;
    services_ = services;
    if (services_) {
        // The delivered record, not the manager's: this hears of a change before the manager
        // stores it, and the refusal of a new combination is told inside that change.
        const auto takeRecord = [this](const AppSettings& settings) {
            pushToTalkKeyCode_ = settings.hotkeyKeyRaw;
            pushToTalkModifiers_ = settings.hotkeyModifiersRaw;
            pushToTalkTapCount_ = settings.hotkeyTapCount;
            updatePushToTalkStep();
        };
        SettingsManager& manager = services_->settingsManager();
        takeRecord(manager.settings());
        portConnections_.push_back(
            connect(&manager, &SettingsManager::settingsAboutToChange, this, takeRecord));
        if (auto* port = services_->shortcutRegistrationPort()) {
            const auto readRefusal = [this, port] {
                // The push-to-talk refusal is the entry under "hotkey"; no entry means no refusal.
                pushToTalkRefusal_ =
                    port->refused().value(QStringLiteral("hotkey"), ShortcutFault::None);
                updatePushToTalkStep();
            };
            readRefusal();
            portConnections_.push_back(
                connect(port, &ShortcutRegistrationPort::refusedChanged, this, readRefusal));
        }
        if (auto* port = services_->usageStatsPort()) {
            const auto readStats = [this, port] {
                const HistoryStats stats = port->stats();
                // Equal statistics are dropped, so a reload that changes nothing emits no
                // statsChanged.
                if (stats == stats_)
                    return;
                stats_ = stats;
                emit statsChanged();
            };
            readStats();
            // The connection is made before the reload below is requested, so the reload's answer
            // reaches readStats even if it comes synchronously.
            portConnections_.push_back(
                connect(port, &UsageStatsPort::statsChanged, this, readStats));
            // Dictations and deletions since the last showing count too.
            port->reloadStats();
        }
        if (auto* port = services_->updateCheckPort())
            portConnections_.push_back(connect(port, &UpdateCheckPort::stateChanged, this,
                                               &AboutSettingsPageViewModel::readUpdateState));
    }
    // Also runs with no services, where it falls back to a state holding only the version.
    readUpdateState();
    emit servicesChanged();
}

void AboutSettingsPageViewModel::readUpdateState() {
    UpdateCheckState state;
    // Without a port only the version is set; the other fields keep UpdateCheckState's own
    // defaults.
    if (services_ && services_->updateCheckPort())
        state = services_->updateCheckPort()->state();
    else
        state.currentVersion = AppInfo::version();
    // Comparing whole snapshots keeps repeated stateChanged notifications from re-emitting
    // updateStateChanged.
    if (state == update_)
        return;
    update_ = state;
    emit updateStateChanged();
}

QString AboutSettingsPageViewModel::version() {
    return AppInfo::version();
}

QString AboutSettingsPageViewModel::techLanguage() {
    // The Qt numbers come from the headers at build time: built against Qt 6.5, this gives "C++20
    // / Qt 6.5".
    return QStringLiteral("C++20 / Qt %1.%2").arg(QT_VERSION_MAJOR).arg(QT_VERSION_MINOR);
}

QUrl AboutSettingsPageViewModel::linkTarget(Link link) {
    switch (link) {
    case Link::Contact:
        return QUrl(QStringLiteral("mailto:support@quillory.app"));
    case Link::Website:
        return QUrl(QStringLiteral("https://quillory.app"));
    case Link::Community:
        return QUrl(QStringLiteral("https://discord.gg/quillory"));
    }
    // A value outside the enumerators gives an empty, invalid address, which openLink then
    // refuses.
    return {};
}

QVariantList AboutSettingsPageViewModel::statCardsFor(const HistoryStats& stats) {
    // Four cards in a fixed order: characters, saved time, entry count and words per minute. The
    // figures come already formatted from the statistics record.
    return {
        card("character.cursor.ibeam", stats.totalCharactersFormatted(), QStringLiteral("文字数"),
             QStringLiteral("Quilloryで入力した総文字数です")),
        card("clock.arrow.circlepath", stats.daysSavedFormatted(), QStringLiteral("節約時間"),
             QStringLiteral("手動タイピング（40文字/分）と比較して節約した時間です。"
                            "1日=8時間労働として計算しています")),
        card("doc.text", QString::number(stats.totalEntries), QStringLiteral("文字起こし"),
             QStringLiteral("音声認識を実行した回数です")),
        card("speedometer", QString::number(stats.wordsPerMinute), QStringLiteral("WPM"),
             QStringLiteral("Words Per Minute（1分あたりの単語数）。"
                            "日本語は1文字=0.5語として計算しています")),
    };
}

QString AboutSettingsPageViewModel::pushToTalkStepTextFor(std::uint32_t keyCode,
                                                          std::uint64_t modifiers,
                                                          std::int64_t tapCount,
                                                          ShortcutFault refusal) {
    // An empty combination wins over any refusal, so a refusal left over for a cleared shortcut
    // never shows.
    if (ShortcutText::isEmpty(keyCode, modifiers))
        return QStringLiteral("録音ショートカットが設定されていません。"
                              "「ショートカット」で設定してください");
    const QString shortcut = ShortcutText::display(keyCode, modifiers, tapCount);
    const QString elsewhere =
        QStringLiteral("「ショートカット」で別のショートカットを設定してください");
    if (refusal == ShortcutFault::HeldByAnotherProgram)
        return shortcut + QStringLiteral(" は他のアプリが使用中です。") + elsewhere;
    if (refusal == ShortcutFault::KeyNotInLayout)
        return shortcut + QStringLiteral(" のキーは現在のキーボード配列にありません。") + elsewhere;
    // Any refusal other than the two above reads as a working shortcut.
    return shortcut + QStringLiteral(" を押している間、録音が行われます");
}

void AboutSettingsPageViewModel::updatePushToTalkStep() {
    const QString text = pushToTalkStepTextFor(pushToTalkKeyCode_, pushToTalkModifiers_,
                                               pushToTalkTapCount_, pushToTalkRefusal_);
    // Unchanged text emits nothing; the constructor, setServices and every settings or refusal
    // notice come through here.
    if (text == pushToTalkStepText_)
        return;
    pushToTalkStepText_ = text;
    emit pushToTalkStepTextChanged();
}

QString AboutSettingsPageViewModel::lastCheckTextFor(const std::optional<QDateTime>& lastCheck,
                                                     const QLocale& locale) {
    // No check yet, or an invalid time, gives empty text.
    if (!lastCheck || !lastCheck->isValid())
        return {};
    // The abbreviated date and the short time (no seconds) of the user's locale.
    const QDateTime local = lastCheck->toLocalTime();
    // The time is converted to local time before formatting, so the shown date follows the user's
    // time zone.
    return QStringLiteral("最終確認: ") + locale.toString(local.date(), QLocale::ShortFormat) +
           QLatin1Char(' ') + locale.toString(local.time(), QLocale::ShortFormat);
}

QString AboutSettingsPageViewModel::currentVersion() const {
    // A port snapshot with an empty version still shows the program's own version.
    return update_.currentVersion.isEmpty() ? AppInfo::version() : update_.currentVersion;
}

QString AboutSettingsPageViewModel::lastFailureText() const {
    // Empty while no failure is recorded.
    if (update_.lastFailure.isEmpty())
        return {};
    return QStringLiteral("アップデートを確認できませんでした: ") + update_.lastFailure;
}

QString AboutSettingsPageViewModel::updateUnavailableText() const {
    // Text appears only for a build without a feed.
    if (update_.hasFeed)
        return {};
    return QStringLiteral("このビルドにはアップデート情報の配信元が設定されていないため、"
                          "アップデートを確認できません。");
}

QString AboutSettingsPageViewModel::updateNote() {
    // The updater only reads the feed: it tells of a newer version and installs nothing.
    return QStringLiteral("新しいバージョンが公開されるとお知らせします。"
                          "ダウンロードとインストールはご自身で行ってください。");
}

void AboutSettingsPageViewModel::checkForUpdates() {
    // Returns without effect when checking isn't possible or no update port is wired; the port
    // itself also refuses overlapping checks.
    if (!canCheckForUpdates() || !services_ || !services_->updateCheckPort())
        return;
    services_->updateCheckPort()->checkForUpdates();
}

void AboutSettingsPageViewModel::openLink(Link link) {
    const QUrl url = linkTarget(link);
    // An invalid address or a missing opener does nothing.
    if (!url.isValid() || !services_ || !services_->urlOpener())
        return;
    services_->urlOpener()->open(url);
}

} // namespace quillory
