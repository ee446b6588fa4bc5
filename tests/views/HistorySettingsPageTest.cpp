// The history page built in QML on the offscreen platform over a real store in a temporary
// folder: the header's count and buttons, the clear-all alert, the settings panel's switch, the
// load-more button and the search field's clear button.
#include "common/UserDefaults.h"
#include "history/HistoryTestSupport.h"
#include "managers/HistoryManager.h"
#include "models/SettingsManager.h"
#include "platform/Pasteboard.h"
#include "support/QuickWaits.h"
#include "support/TestEnvironment.h"
#include "support/VirtualScheduler.h"
#include "views/ControlTestSupport.h"
#include "views/HistoryListModel.h"
#include "views/HistoryPageViewModel.h"
#include "views/SettingsPageServices.h"

#include <QQuickItem>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>

#include <sys/stat.h>

using namespace quillory;
using test::ControlHost;

namespace {

class NullPasteboard : public Pasteboard {
public:
    bool setString(const QString&) override { return true; }
};

class HistorySettingsPageTest : public ::testing::Test {
protected:
    void open(int rows) {
        {
            HistoryManager creator(folder);
            creator.waitUntilIdle();
        }
        sched.runPending();
        {
            test::RawDatabase raw(folder + QStringLiteral("/history.db"));
            const double now = HistoryEntry::secondsSince1970(sched.currentDateTime());
            raw.insertMany(rows, now - 3600 - rows);
        }
        build();
    }
    // The page over a store in `folder`.
    void build() {
        store = std::make_unique<HistoryManager>(folder);
        services.setHistoryPagePort(store.get());
        services.setPasteboard(std::make_shared<NullPasteboard>());
        ASSERT_TRUE(
            host.build(R"(
Item {
    width: 760; height: 700
    property var services
    HistorySettingsPage { objectName: "page"; anchors.fill: parent; services: parent.services }
}
)",
                       {{QStringLiteral("services"), QVariant::fromValue<QObject*>(&services)}}));
        vm = host.item("page")->property("viewModel").value<HistoryPageViewModel*>();
        ASSERT_TRUE(vm);
        settle();
    }
    void settle() {
        for (int i = 0; i < 3; ++i) {
            store->waitUntilIdle();
            sched.runPending();
        }
        ASSERT_TRUE(test::waitForLayout(host.window()));
    }
    // The alert is a popup, not an item.
    QObject* alert() const { return test::findNamed(host.root(), QStringLiteral("clearAlert")); }
    // True once the alert has opened and placed its buttons.
    bool alertOpens() {
        return QTest::qWaitFor([&] { return alert() && alert()->property("opened").toBool(); }) &&
               test::waitForLayout(host.window());
    }
    bool shown(const char* name) {
        QQuickItem* found = host.item(name);
        return found && found->isVisible();
    }
    // Every item called `name` below `item`: one per card for a card's parts.
    static QList<QQuickItem*> allNamed(QQuickItem* item, const QString& name) {
        QList<QQuickItem*> found;
        if (item->objectName() == name)
            found.append(item);
        for (QQuickItem* child : item->childItems())
            found += allNamed(child, name);
        return found;
    }
    // How many of the cards show their part `name`.
    int shownOnCards(const char* name) {
        const QList<QQuickItem*> parts =
            allNamed(host.item("historyList"), QString::fromLatin1(name));
        return static_cast<int>(std::count_if(parts.begin(), parts.end(),
                                              [](QQuickItem* p) { return p->isVisible(); }));
    }

    test::ScopedTimeZone zone{"Asia/Tokyo"};
    test::VirtualScheduler sched;
    QString folder = test::TestEnvironment::makeFolder(QStringLiteral("historyview"));
    UserDefaults defaults{folder + QStringLiteral("/defaults.json")};
    SettingsManager settings{defaults};
    SettingsPageServices services{settings};
    std::unique_ptr<HistoryManager> store;
    ControlHost host;
    HistoryPageViewModel* vm = nullptr;
};

} // namespace

TEST_F(HistorySettingsPageTest, ClearAllAsksFirstAndCancelKeepsEverything) {
    open(3);
    EXPECT_EQ(host.item("totalCount")->property("text").toString(), QStringLiteral("3件の履歴"));
    ASSERT_TRUE(shown("clearAllButton"));

    host.click(host.item("clearAllButton"));
    ASSERT_TRUE(alertOpens());
    host.click(host.item("alertCancel"));
    settle();
    EXPECT_FALSE(alert()->property("visible").toBool());
    EXPECT_EQ(vm->totalCount(), 3);

    host.click(host.item("clearAllButton"));
    ASSERT_TRUE(alertOpens());
    host.click(host.item("alertDestructive"));
    settle();
    EXPECT_EQ(vm->totalCount(), 0);
    EXPECT_FALSE(shown("totalCount"));
    EXPECT_FALSE(shown("clearAllButton"));
    EXPECT_TRUE(shown("emptyStateView"));
    EXPECT_EQ(host.item("emptyTitle")->property("text").toString(),
              QStringLiteral("履歴がありません"));
}

// A history that cannot be kept at all says so, and why, where it would otherwise invite a
// dictation.
TEST_F(HistorySettingsPageTest, AHistoryThatCannotBeKeptSaysWhy) {
    // The data folder lies below a plain file: nothing can be made there.
    {
        QFile plain(folder + QStringLiteral("/plain-file"));
        ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    }
    folder += QStringLiteral("/plain-file/Quillory");
    build();
    ASSERT_TRUE(shown("emptyStateView"));
    EXPECT_EQ(host.item("emptyTitle")->property("text").toString(),
              QStringLiteral("履歴を保存できません"));
    const QString why = host.item("emptyHint")->property("text").toString();
    EXPECT_TRUE(why.startsWith(folder + QStringLiteral("/history.db を開けません（")))
        << why.toStdString();
    EXPECT_EQ(why, vm->unavailableReason());
}

// A history that can be read but not written (made read-only) lists its rows, and says above
// them that nothing new can be stored, and why. It offers to copy a row and to show its original
// text, but nothing that would change the rows: no clear, no rating, no delete.
TEST_F(HistorySettingsPageTest, AReadOnlyHistoryListsItsRowsAndSaysItCannotSave) {
    {
        HistoryManager creator(folder);
        creator.waitUntilIdle();
    }
    sched.runPending();
    const QString database = folder + QStringLiteral("/history.db");
    {
        test::RawDatabase raw(database);
        const double now = HistoryEntry::secondsSince1970(sched.currentDateTime());
        raw.insertMany(3, now - 3600);
        raw.insert(HistoryEntry::uuidText(QUuid::createUuid()), QStringLiteral("整えた文"),
                   now - 60, QStringLiteral("えーと、整えた文"));
    }
    const QByteArray path = QFile::encodeName(database);
    ASSERT_EQ(chmod(path.constData(), 0400), 0);
    {
        test::ObeyFilePermissions asAUser;
        if (!asAUser.active())
            GTEST_SKIP() << "file permissions cannot be made to apply here";
        build();
        EXPECT_TRUE(shown("historyList"));
        EXPECT_EQ(vm->listModel()->rowCount(), 4);
        ASSERT_TRUE(shown("saveProblemBanner"));
        EXPECT_EQ(host.item("saveProblemTitle")->property("text").toString(),
                  QStringLiteral("履歴を保存できません"));
        const QString why = host.item("saveProblemReason")->property("text").toString();
        EXPECT_TRUE(why.startsWith(folder + QStringLiteral("/history.db に"))) << why.toStdString();
        EXPECT_EQ(why, vm->unavailableReason());

        EXPECT_FALSE(shown("clearAllButton"));
        EXPECT_EQ(shownOnCards("copyButton"), 4);
        EXPECT_EQ(shownOnCards("goodButton"), 0);
        EXPECT_EQ(shownOnCards("badButton"), 0);
        // Only the row with an original text has a menu, and it holds just that.
        const QList<QQuickItem*> menus = allNamed(host.item("historyList"), "menuButton");
        const auto withMenu = std::find_if(menus.begin(), menus.end(),
                                           [](QQuickItem* button) { return button->isVisible(); });
        ASSERT_NE(withMenu, menus.end());
        EXPECT_EQ(shownOnCards("menuButton"), 1);
        auto* menu = (*withMenu)->findChild<QObject*>(QStringLiteral("entryMenu"));
        ASSERT_TRUE(menu);
        host.click(*withMenu);
        ASSERT_TRUE(QTest::qWaitFor([&] { return menu->property("opened").toBool(); }));
        ASSERT_TRUE(test::waitForLayout(host.window()));
        auto* entries = menu->property("contentItem").value<QQuickItem*>();
        ASSERT_TRUE(entries);
        auto* toggle = qobject_cast<QQuickItem*>(
            test::findNamed(entries, QStringLiteral("toggleOriginalItem")));
        auto* remove =
            qobject_cast<QQuickItem*>(test::findNamed(entries, QStringLiteral("deleteItem")));
        ASSERT_TRUE(toggle && remove);
        EXPECT_FALSE(remove->isVisible());
        ASSERT_TRUE(toggle->isVisible());
        EXPECT_EQ(toggle->property("text").toString(), QStringLiteral("オリジナルを表示"));
        host.click(toggle);
        EXPECT_EQ(vm->originalEntryId(), vm->listModel()->entryAt(0).idText());

        host.click(allNamed(host.item("historyList"), "copyButton").front());
        EXPECT_FALSE(vm->copiedEntryId().isEmpty());
    }
    chmod(path.constData(), 0600);
}

TEST_F(HistorySettingsPageTest, SettingsPanelSwitchWritesSaveHistory) {
    open(1);
    EXPECT_FALSE(host.item("settingsPanel")->property("opacity").toDouble() > 0);
    host.click(host.item("settingsButton"));
    // The panel fades in.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return host.item("settingsPanel")->property("opacity").toDouble() == 1.0; }));
    host.click(host.item("saveHistorySwitch"));
    EXPECT_FALSE(settings.settings().saveHistory);
    EXPECT_FALSE(host.item("saveHistorySwitch")->property("isOn").toBool());
    host.click(host.item("saveHistorySwitch"));
    EXPECT_TRUE(settings.settings().saveHistory);
}

TEST_F(HistorySettingsPageTest, LoadMoreButtonUntilEverythingIsLoaded) {
    open(60);
    EXPECT_EQ(vm->listModel()->rowCount(), 50);
    auto* list = host.item("historyList");
    // The scroll bar stands in the margin right of the cards, not over their border.
    auto* bar = host.item("historyScrollBar");
    ASSERT_TRUE(bar && bar->isVisible());
    const QRectF cards = list->mapRectToScene(QRectF(0, 0, list->width(), list->height()));
    const QRectF barRect = bar->mapRectToScene(QRectF(0, 0, bar->width(), bar->height()));
    EXPECT_GE(barRect.left(), cards.right());
    EXPECT_LE(barRect.right(), 760);
    EXPECT_EQ(barRect.top(), cards.top());
    EXPECT_EQ(barRect.bottom(), cards.bottom());
    QMetaObject::invokeMethod(list, "positionViewAtEnd");
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown("loadMoreButton"); }));
    ASSERT_TRUE(test::waitForLayout(host.window()));
    host.click(host.item("loadMoreButton"));
    settle();
    EXPECT_EQ(vm->listModel()->rowCount(), 60);
    EXPECT_FALSE(shown("loadMoreButton"));
}

TEST_F(HistorySettingsPageTest, ClearButtonEmptiesTheFieldAndShowsTheSections) {
    open(3);
    auto* input = host.item("searchInput");
    EXPECT_FALSE(shown("searchClearButton"));
    input->forceActiveFocus();
    for (char key : std::string("row 1"))
        QTest::keyClick(&host.window(), key);
    EXPECT_EQ(vm->searchQuery(), QStringLiteral("row 1"));
    sched.advanceSeconds(0.3);
    settle();
    EXPECT_TRUE(vm->showingResults());
    ASSERT_TRUE(shown("searchClearButton"));
    host.click(host.item("searchClearButton"));
    EXPECT_EQ(input->property("text").toString(), QString());
    EXPECT_FALSE(vm->showingResults());
    EXPECT_EQ(vm->listModel()->rowCount(), 3);
}
