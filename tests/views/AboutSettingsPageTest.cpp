// The information page: the statistic cards and their texts, the statistics read again on each
// showing, the update button's states and lines, and the links handed to the opener.
#include "common/UserDefaults.h"
#include "models/SettingsManager.h"
#include "ports/UpdateCheckPort.h"
#include "ports/UsageStatsPort.h"
#include "support/FakeShortcutRegistrationPort.h"
#include "support/FakeUpdateCheckPort.h"
#include "support/FakeUrlOpener.h"
#include "support/FakeUsageStatsPort.h"
#include "support/QtPrinters.h"
#include "support/TestEnvironment.h"
#include "views/AboutSettingsPageViewModel.h"
#include "views/ControlTestSupport.h"
#include "views/SettingsPageServices.h"

#include <QTest>

#include <gtest/gtest.h>

using namespace quillory;
using test::ControlHost;

namespace {

// Builds HistoryStats with its arguments in the order characters, saved seconds, words per minute,
// entries. The cards show entries before words per minute, so a case's third and fourth expected
// strings come from the last and the third argument.
HistoryStats statsOf(std::int64_t characters, double saved, std::int64_t wpm,
                     std::int64_t entries) {
    HistoryStats s;
    s.totalCharacters = characters;
    s.timeSavedSeconds = saved;
    s.wordsPerMinute = wpm;
    s.totalEntries = entries;
    return s;
}

// Keeps only the "value" entry of each card map, in card order, so one comparison checks all four
// shown strings and ignores labels and tooltips.
QStringList values(const QVariantList& cards) {
    QStringList out;
    for (const QVariant& card : cards)
        out.append(card.toMap().value(QStringLiteral("value")).toString());
    return out;
}

// Members are built in declaration order and destroyed in reverse. settingsManager and services
// refer to the members above them, and host is destroyed first, so the scene and its view model go
// before the services and fakes they point at.
class AboutSettingsPageTest : public ::testing::Test {
protected:
    // The fakes are handed over before build(), because the page takes its ports from services
    // when it is created. stats->reloads therefore counts from the page's first read.
    void SetUp() override {
        services.setUsageStatsPort(stats.get());
        services.setUpdateCheckPort(update.get());
        services.setUrlOpener(opener);
        services.setShortcutRegistrationPort(registration.get());
    }
    // The view model comes from the page's viewModel property, so a test drives and inspects the
    // same object the QML page shows.
    void build() {
        ASSERT_TRUE(
            host.build(R"(
Item {
    width: 900; height: 2200
    property var services
    AboutSettingsPage {
        objectName: "page"
        anchors.fill: parent
        services: parent.services
    }
}
)",
                       {{QStringLiteral("services"), QVariant::fromValue<QObject*>(&services)}}));
        model = host.item("page")->property("viewModel").value<AboutSettingsPageViewModel*>();
        ASSERT_NE(model, nullptr);
    }
    QString text(const char* name) const { return host.item(name)->property("text").toString(); }
    // The label is a child named "buttonText" inside the button, so the button's own text property
    // is not read.
    QString buttonText() const {
        return test::findNamed(host.item("checkButton"), QStringLiteral("buttonText"))
            ->property("text")
            .toString();
    }

    // A store of its own: the how-to reads the shortcut from it.
    UserDefaults defaults{test::TestEnvironment::makeFolder(QStringLiteral("about")) +
                          QStringLiteral("/defaults.json")};
    // Takes defaults by reference, and services takes settingsManager, which makes this order of
    // declarations required.
    SettingsManager settingsManager{defaults};
    SettingsPageServices services{settingsManager};
    std::shared_ptr<test::FakeUsageStatsPort> stats = std::make_shared<test::FakeUsageStatsPort>();
    std::shared_ptr<test::FakeUpdateCheckPort> update =
        std::make_shared<test::FakeUpdateCheckPort>();
    std::shared_ptr<FakeUrlOpener> opener = std::make_shared<FakeUrlOpener>();
    std::shared_ptr<test::FakeShortcutRegistrationPort> registration =
        std::make_shared<test::FakeShortcutRegistrationPort>();
    ControlHost host{{900, 2200}};
    // Owned by the scene, not by the fixture: valid only after build() and only while host keeps
    // the scene.
    AboutSettingsPageViewModel* model = nullptr;
};

} // namespace

// Only the character card is shortened. The time card uses minutes below one hour, hours below an
// 8-hour day and days above. Entries and WPM are shown as plain integers.
TEST(AboutSettingsPageViewModel, StatisticCardTexts) {
    struct Case {
        HistoryStats stats;
        QStringList shown;
    };
    // Traced: 999 stays "999" and 1000 becomes "1.0K". 9999 rounds to "10.0K" and 10000 switches
    // to "1.0万". 59×60 s is "59分" and 3600 s is "1.0時間". One second under 8 hours rounds to
    // "8.0時間", exactly 8 hours is "1.0日", and 30 hours is 30/8 = 3.75 days, shown as "3.8日".
    const Case cases[] = {
        {statsOf(0, 0, 0, 0), {"0", "0分", "0", "0"}},
        {statsOf(999, 59 * 60, 12, 3), {"999", "59分", "3", "12"}},
        {statsOf(1000, 3600, 1234567, 1000), {"1.0K", "1.0時間", "1000", "1234567"}},
        {statsOf(9999, 8 * 3600 - 1, 5, 7), {"10.0K", "8.0時間", "7", "5"}},
        {statsOf(10000, 8 * 3600, 0, 0), {"1.0万", "1.0日", "0", "0"}},
        {statsOf(123456, 30 * 3600, 0, 0), {"12.3万", "3.8日", "0", "0"}},
    };
    for (const Case& c : cases) {
        const QVariantList cards = AboutSettingsPageViewModel::statCardsFor(c.stats);
        ASSERT_EQ(cards.size(), 4);
        EXPECT_EQ(values(cards), c.shown);
    }
    // Labels do not depend on the figures, so empty stats are enough to read them in card order.
    const QVariantList cards = AboutSettingsPageViewModel::statCardsFor({});
    QStringList labels;
    for (const QVariant& card : cards)
        labels.append(card.toMap().value(QStringLiteral("label")).toString());
    EXPECT_EQ(labels, (QStringList{"文字数", "節約時間", "文字起こし", "WPM"}));
    // The time card's tooltip states the basis of the saved time: typing at 40 characters per
    // minute, and a day counted as 8 hours.
    EXPECT_EQ(cards[1].toMap().value(QStringLiteral("tooltip")).toString(),
              QStringLiteral("手動タイピング（40文字/分）と比較して節約した時間です。"
                             "1日=8時間労働として計算しています"));
}

TEST(AboutSettingsPageViewModel, LastCheckLineAndTechnicalTexts) {
    // With no check yet the line is empty, and the page then hides it, as
    // UpdateButtonStatesAndLines shows.
    EXPECT_EQ(AboutSettingsPageViewModel::lastCheckTextFor(std::nullopt), QString());
    // A local time and an explicit Japanese locale keep the expected prefix and "21:05" the same
    // on any machine's zone and language.
    const QDateTime at(QDate(2026, 12, 14), QTime(21, 5), Qt::LocalTime);
    const QString line =
        AboutSettingsPageViewModel::lastCheckTextFor(at, QLocale(QLocale::Japanese));
    EXPECT_TRUE(line.startsWith(QStringLiteral("最終確認: "))) << line.toStdString();
    EXPECT_TRUE(line.contains(QStringLiteral("21:05"))) << line.toStdString();
    EXPECT_TRUE(
        AboutSettingsPageViewModel::techLanguage().startsWith(QStringLiteral("C++20 / Qt 6.")));
}

TEST(AboutSettingsPageViewModel, PushToTalkStepNamesTheShortcutInForce) {
    struct Case {
        std::uint32_t key;
        std::uint64_t modifiers;
        std::int64_t taps;
        ShortcutFault refusal;
        const char* text;
    };
    // Taps of 2 add "×2" after the keys. A refusal swaps the "held while recording" wording for
    // the fault's own sentence. A key of 0 yields the "not set" sentence whatever the fault is.
    const Case cases[] = {
        {49, 0xC0000, 1, ShortcutFault::None,
         "Ctrl + Alt + Space を押している間、録音が行われます"},
        {40, 0x120000, 2, ShortcutFault::None,
         "Shift + Super + K ×2 を押している間、録音が行われます"},
        {49, 0xC0000, 1, ShortcutFault::HeldByAnotherProgram,
         "Ctrl + Alt + Space は他のアプリが使用中です。"
         "「ショートカット」で別のショートカットを設定してください"},
        {105, 0x40000, 1, ShortcutFault::KeyNotInLayout,
         "Ctrl + F13 のキーは現在のキーボード配列にありません。"
         "「ショートカット」で別のショートカットを設定してください"},
        // No shortcut is no shortcut, refused or not.
        {0, 0, 1, ShortcutFault::None,
         "録音ショートカットが設定されていません。「ショートカット」で設定してください"},
        {0, 0, 1, ShortcutFault::HeldByAnotherProgram,
         "録音ショートカットが設定されていません。「ショートカット」で設定してください"},
    };
    for (const Case& c : cases) {
        // A static call, so the texts are checked without building a page.
        EXPECT_EQ(AboutSettingsPageViewModel::pushToTalkStepTextFor(c.key, c.modifiers, c.taps,
                                                                    c.refusal),
                  QString::fromUtf8(c.text));
    }
}

TEST_F(AboutSettingsPageTest, HowToFollowsThePushToTalkShortcutAndItsRefusal) {
    build();
    const auto step = [&] {
        return host.item("pushToTalkStep")->property("description").toString();
    };
    // The fixture's fresh store gives the default shortcut, which the step names as Ctrl + Alt +
    // Space.
    EXPECT_EQ(step(), QStringLiteral("Ctrl + Alt + Space を押している間、録音が行われます"));

    // Changing the settings through settingsManager updates the description on the built page
    // without rebuilding it.
    settingsManager.update([](AppSettings& s) {
        s.hotkeyKeyRaw = 40;
        s.hotkeyModifiersRaw = 0x40000;
        s.hotkeyTapCount = 2;
    });
    EXPECT_EQ(step(), QStringLiteral("Ctrl + K ×2 を押している間、録音が行われます"));

    // A refusal for the "hotkey" shortcut turns the step into the "in use by another app" sentence
    // while keeping the new key text.
    registration->setRefused({{QStringLiteral("hotkey"), ShortcutFault::HeldByAnotherProgram}});
    EXPECT_TRUE(step().startsWith(QStringLiteral("Ctrl + K ×2 は他のアプリが使用中です。")));
    // After this call only the hands-free refusal is in force. The step returns to the normal
    // wording, so only the "hotkey" entry affects it.
    registration->setRefused({{QStringLiteral("handsFreeHotkey"), ShortcutFault::KeyNotInLayout}});
    EXPECT_EQ(step(), QStringLiteral("Ctrl + K ×2 を押している間、録音が行われます"));
}

TEST_F(AboutSettingsPageTest, StatisticsAreReadAgainOnEveryShowingAndFollowTheAnswer) {
    // The figures are set before build() so that the page's single read at creation already sees
    // them.
    stats->figures = statsOf(1500, 7200, 42, 9);
    build();
    EXPECT_EQ(stats->reloads, 1);
    // 1500 characters show as "1.5K" and 7200 s as "2.0時間" (under the 8-hour day). The 9 entries
    // come third and the 42 WPM fourth.
    EXPECT_EQ(values(model->statCards()), (QStringList{"1.5K", "2.0時間", "9", "42"}));
    auto* value = test::findNamed(host.item("statCard0"), QStringLiteral("statValue"));
    EXPECT_EQ(value->property("text").toString(), QStringLiteral("1.5K"));

    // A published answer reaches the cards without another reload: 20000 characters now show as
    // "2.0万". The value item is looked up again rather than reused.
    stats->publish(statsOf(20000, 0, 0, 10));
    value = test::findNamed(host.item("statCard0"), QStringLiteral("statValue"));
    EXPECT_EQ(value->property("text").toString(), QStringLiteral("2.0万"));

    // The window builds the page, and so its view model, anew each time it is shown.
    AboutSettingsPageViewModel again;
    // Giving services to a second view model performs a second read, which is what a fresh showing
    // of the page relies on.
    again.setServices(&services);
    EXPECT_EQ(stats->reloads, 2);
}

TEST_F(AboutSettingsPageTest, HoveringACardShowsItsTooltip) {
    build();
    // The fourth card is the WPM card, as its tooltip text below shows.
    auto* card = host.item("statCard3");
    auto* tooltip = card->findChild<QObject*>(QStringLiteral("statTooltip"));
    ASSERT_NE(tooltip, nullptr);
    EXPECT_FALSE(tooltip->property("visible").toBool());
    host.hover(card);
    // The tooltip opens some time after the hover, so the test waits up to a second for "opened"
    // rather than checking it at once.
    ASSERT_TRUE(QTest::qWaitFor([&] { return tooltip->property("opened").toBool(); }, 1000));
    EXPECT_TRUE(card->property("isHovering").toBool());
    // Only the hovered card reports hovering.
    EXPECT_FALSE(host.item("statCard0")->property("isHovering").toBool());
    auto* text = tooltip->property("contentItem").value<QQuickItem*>();
    EXPECT_EQ(text->property("text").toString(),
              QStringLiteral("Words Per Minute（1分あたりの単語数）。"
                             "日本語は1文字=0.5語として計算しています"));
    // The tooltip text is at most 200 wide, so the long sentence wraps instead of widening the
    // popup.
    EXPECT_LE(text->width(), 200.0);
    // Moving the pointer to another card closes the first card's tooltip.
    host.hover(host.item("statCard0"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !tooltip->property("visible").toBool(); }, 1000));
}

TEST_F(AboutSettingsPageTest, UpdateButtonStatesAndLines) {
    build();
    auto* button = host.item("checkButton");
    EXPECT_EQ(text("currentVersionText"), QStringLiteral("現在のバージョン: v2.3.4"));
    // Before any check, neither the last-check line nor the failure line is shown and the button
    // is enabled.
    EXPECT_FALSE(host.item("lastCheckText")->isVisible());
    EXPECT_FALSE(host.item("lastFailureText")->isVisible());
    EXPECT_TRUE(button->isEnabled());
    EXPECT_EQ(buttonText(), QStringLiteral("アップデートを確認"));

    // The click makes one call to the fake, which changes no state by itself, so the running check
    // is then set by hand.
    host.click(button);
    EXPECT_EQ(update->checks, 1);
    update->set([](UpdateCheckState& s) { s.isChecking = true; });
    EXPECT_FALSE(button->isEnabled());
    EXPECT_EQ(buttonText(), QStringLiteral("確認中..."));
    EXPECT_TRUE(host.item("checkSpinner")->isVisible());
    model->checkForUpdates(); // disabled: no second check
    EXPECT_EQ(update->checks, 1);

    // Ending the check with a lastCheck time enables the button again and shows the line.
    update->set([](UpdateCheckState& s) {
        s.isChecking = false;
        s.lastCheck = QDateTime(QDate(2026, 12, 14), QTime(22, 10));
    });
    EXPECT_TRUE(button->isEnabled());
    EXPECT_EQ(buttonText(), QStringLiteral("アップデートを確認"));
    EXPECT_TRUE(host.item("lastCheckText")->isVisible());
    EXPECT_TRUE(text("lastCheckText").startsWith(QStringLiteral("最終確認: ")));

    // The failure line adds the reason after a fixed prefix and is shown together with the
    // last-check line, not instead of it.
    update->set([](UpdateCheckState& s) { s.lastFailure = QStringLiteral("接続できません"); });
    EXPECT_TRUE(host.item("lastFailureText")->isVisible());
    EXPECT_EQ(text("lastFailureText"),
              QStringLiteral("アップデートを確認できませんでした: 接続できません"));
    EXPECT_TRUE(host.item("lastCheckText")->isVisible());

    // An updater that cannot check leaves the button disabled without a running check.
    update->set([](UpdateCheckState& s) { s.canCheck = false; });
    // Unlike a running check, a disabled button that is not checking keeps its normal label.
    EXPECT_FALSE(button->isEnabled());
    EXPECT_EQ(buttonText(), QStringLiteral("アップデートを確認"));
}

// A build without an update feed can never check: the button looks disabled and the page says
// why; the note says what the updater does here (it announces newer versions, installs nothing).
TEST_F(AboutSettingsPageTest, WithoutAFeedThePageSaysWhyNoCheckIsPossible) {
    build();
    QQuickItem* button = host.item("checkButton");
    EXPECT_FALSE(host.item("updateUnavailableText")->isVisible());
    // While checks are possible the button is fully opaque, and the note speaks of announcing
    // versions rather than of updates being applied.
    EXPECT_EQ(button->opacity(), 1);
    const QString note = text("updateNote");
    EXPECT_FALSE(note.contains(QStringLiteral("常に最新の機能とセキュリティ修正が適用されます")));
    EXPECT_TRUE(note.contains(QStringLiteral("お知らせ"))) << note.toStdString();

    // With neither a check nor a feed, the button is drawn at half opacity and the reason text
    // appears. That text is the view model's updateUnavailableText and is never empty.
    update->set([](UpdateCheckState& s) {
        s.canCheck = false;
        s.hasFeed = false;
    });
    EXPECT_FALSE(button->isEnabled());
    EXPECT_DOUBLE_EQ(button->opacity(), 0.5);
    EXPECT_TRUE(host.item("updateUnavailableText")->isVisible());
    EXPECT_EQ(text("updateUnavailableText"), model->updateUnavailableText());
    EXPECT_FALSE(model->updateUnavailableText().isEmpty());
    // A click on the disabled button reaches no check, so the fresh fixture's count stays 0.
    host.click(button);
    EXPECT_EQ(update->checks, 0);

    // Busy with an automatic check is not the same: no reason is shown for it.
    update->set([](UpdateCheckState& s) { s.hasFeed = true; });
    // canCheck is still false from the step above, so the button stays disabled, but with a feed
    // no reason is given.
    EXPECT_FALSE(button->isEnabled());
    EXPECT_FALSE(host.item("updateUnavailableText")->isVisible());
}

TEST_F(AboutSettingsPageTest, EachLinkOpensItsOwnTarget) {
    build();
    host.click(host.item("contactLink"));
    host.click(host.item("websiteLink"));
    opener->succeeds = false; // a link no handler takes changes nothing on the page
    host.click(host.item("communityLink"));
    // All three targets are recorded even though the last open reports failure, in the same order
    // as the clicks.
    ASSERT_EQ(opener->opened.size(), 3);
    // The contact link is a mailto target, while the website and community links are https
    // targets.
    EXPECT_EQ(opener->opened[0].scheme(), QStringLiteral("mailto"));
    EXPECT_EQ(opener->opened[0],
              AboutSettingsPageViewModel::linkTarget(AboutSettingsPageViewModel::Link::Contact));
    EXPECT_EQ(opener->opened[1],
              AboutSettingsPageViewModel::linkTarget(AboutSettingsPageViewModel::Link::Website));
    EXPECT_EQ(opener->opened[2],
              AboutSettingsPageViewModel::linkTarget(AboutSettingsPageViewModel::Link::Community));
    EXPECT_EQ(opener->opened[1].scheme(), QStringLiteral("https"));
    EXPECT_EQ(opener->opened[2].scheme(), QStringLiteral("https"));
}

TEST_F(AboutSettingsPageTest, HeaderAndTechnicalTextsNameLinux) {
    build();
    EXPECT_EQ(host.item("page")->property("subtitle").toString(),
              QStringLiteral("音声入力でテキストを自動入力するLinuxアプリ"));
    // The badge is "v" followed by version(), so the expectation follows whatever version the
    // build carries.
    EXPECT_EQ(text("versionBadge"), QStringLiteral("v") + AboutSettingsPageViewModel::version());
}
