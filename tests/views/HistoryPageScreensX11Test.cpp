// The history page in the settings window on a private X display, over a real store in a
// temporary folder: a pinned date heading while the list is scrolled, a selected card, search
// results and the empty state, in light and dark appearance. Screenshots go to
// QUILLORY_SCREENSHOT_DIR when it is set.
#include "common/UserDefaults.h"
#include "history/HistoryTestSupport.h"
#include "managers/HistoryManager.h"
#include "models/SettingsManager.h"
#include "platform/Pasteboard.h"
#include "support/Screenshots.h"
#include "support/TestEnvironment.h"
#include "views/Appearance.h"
#include "views/HistoryListModel.h"
#include "views/HistoryPageViewModel.h"
#include "views/QmlTestSupport.h"
#include "views/QmlViews.h"
#include "views/QuickSettingsWindow.h"
#include "views/SettingsPageServices.h"

#include <QDir>
#include <QQmlEngine>
#include <QQuickItem>
#include <QTest>

#include <gtest/gtest.h>

#include <dlfcn.h>

using namespace quillory;

namespace {

// Reports every copy as done and keeps nothing, so copying from a card leaves the real clipboard
// alone.
class MemoryPasteboard : public Pasteboard {
public:
    bool setString(const QString&) override { return true; }
};

class HistoryPageX11 : public ::testing::Test {
protected:
    void SetUp() override {
        // RTLD_NODELETE keeps Mesa's software renderer mapped for the rest of the process, even
        // after it is closed.
        dlopen("/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so", RTLD_LAZY | RTLD_NODELETE);
        {
            // This manager only lets the database file in `folder` be made; its scope closes it
            // again, so that seed() finds a history table to write into.
            HistoryManager creator(folder);
            creator.waitUntilIdle();
        }
        seed();
        // The store the page uses opens the database only after seed() has written its rows, so
        // the seeded rows are there from the first read.
        store = std::make_unique<HistoryManager>(folder);
        store->waitUntilIdle();

        QmlViews::prepare(engine);
        services = std::make_unique<SettingsPageServices>(settings);
        services->setHistoryPagePort(store.get());
        services->setPasteboard(std::make_shared<MemoryPasteboard>());
        window = std::make_unique<QuickSettingsWindow>(engine, SettingsNavigationItem::history,
                                                       *services);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        // The current page can still be null right after the window is exposed, so it is polled
        // until the root view reports one.
        ASSERT_TRUE(QTest::qWaitFor([this] {
            page = window->rootView()->property("currentPage").value<QQuickItem*>();
            return page != nullptr;
        }));
        vm = page->property("viewModel").value<HistoryPageViewModel*>();
        ASSERT_TRUE(vm);
        // All 40 seeded rows must be in the list model before any test step runs.
        ASSERT_TRUE(QTest::qWaitFor([&] { return vm->listModel()->rowCount() == 40; }));
    }
    // The forced appearance is shared by the whole process, so it is undone here, and the window
    // goes before the services and store it was built over.
    void TearDown() override {
        Appearance::shared().setForcedDark(std::nullopt);
        window.reset();
        services.reset();
        store.reset();
    }

    // 40 rows over the last ten days, four a day, some with an original text, a duration or an
    // application.
    void seed() const;

    QQuickItem* item(const char* name) const {
        return qobject_cast<QQuickItem*>(test::findNamed(page, QString::fromLatin1(name)));
    }
    // Each state is kept twice, for example history-pinned-light.png and history-pinned-dark.png,
    // and dark is left forced on until TearDown.
    void shootBoth(const QString& name) {
        for (bool dark : {false, true}) {
            Appearance::shared().setForcedDark(dark);
            test::Screenshots::keep(
                *window, QStringLiteral("history-%1-%2.png")
                             .arg(name, dark ? QStringLiteral("dark") : QStringLiteral("light")));
        }
    }

    // Members are made in the order declared: the folder must exist before the defaults file
    // inside it, and the settings read those defaults.
    QString folder = test::TestEnvironment::makeFolder(QStringLiteral("historypage-x11"));
    UserDefaults defaults{folder + QStringLiteral("/defaults.json")};
    SettingsManager settings{defaults};
    std::unique_ptr<HistoryManager> store;
    QQmlEngine engine;
    std::unique_ptr<SettingsPageServices> services;
    std::unique_ptr<QuickSettingsWindow> window;
    QQuickItem* page = nullptr;
    HistoryPageViewModel* vm = nullptr;
};

} // namespace

void HistoryPageX11::seed() const {
    const QStringList texts{
        QStringLiteral("明日の会議は十時からです。資料は共有フォルダに置いておきます。"),
        QStringLiteral("Let's schedule the review for Thursday afternoon."),
        QStringLiteral(
            "駅の近くで昼ご飯を食べました。とても美味しかったので、また今度一緒に行きましょう。"
            "来週の予定を確認しておきます。新しい機能の仕様について相談したいです。"
            "この部分はもう少し詳しく説明してください。"),
        QStringLiteral("<b>太字ではない</b> & 普通のテキスト"),
    };
    test::RawDatabase raw(folder + QStringLiteral("/history.db"));
    const double now = HistoryEntry::secondsSince1970(QDateTime::currentDateTime());
    for (int i = 0; i < 40; ++i) {
        // Texts repeat every four rows, so the meeting text falls on i = 0, 4, … 36, ten rows,
        // which is the count the search for 会議 expects; the markup text falls on i % 4 == 3.
        const QString& text = texts[i % texts.size()];
        const QString id = HistoryEntry::uuidText(QUuid::createUuid());
        // Row i lies i / 4 days and i % 4 hours back, less a minute, so no row is in the future: i
        // = 5 gives now − 86400 − 3600 − 60. Every third row gets an original text with a filler
        // prefix, and even rows a duration of 5 + 7i seconds, so i = 4 gives 33.
        raw.insert(id, text, now - (i / 4) * 86400.0 - (i % 4) * 3600.0 - 60,
                   i % 3 == 0 ? std::optional<QString>(QStringLiteral("えーと、") + text)
                              : std::nullopt,
                   std::nullopt, i % 2 == 0 ? std::optional<double>(5.0 + i * 7) : std::nullopt);
        // The application is set with SQL after the insert, on every fourth row, one row per day.
        if (i % 4 == 0)
            raw.exec(qPrintable(QStringLiteral("UPDATE history SET app_context = 'Text Editor' "
                                               "WHERE id = '%1'")
                                    .arg(id)));
    }
}

TEST_F(HistoryPageX11, PinnedHeadingSelectionSearchAndEmptyState) {
    auto* list = item("historyList");
    ASSERT_TRUE(list);
    // Entry texts are shown as typed, never as markup.
    bool sawMarkup = false;
    std::function<void(QQuickItem*)> visit = [&](QQuickItem* at) {
        if (at->objectName() == QStringLiteral("entryText")) {
            // Each entry text must be plain text, and at least one must show the markup text's
            // literal tags.
            EXPECT_EQ(at->property("textFormat").toInt(), 0 /* Text.PlainText */);
            sawMarkup |= at->property("text").toString().startsWith(u"<b>");
        }
        for (QQuickItem* child : at->childItems())
            visit(child);
    };
    visit(list);
    EXPECT_TRUE(sawMarkup);
    shootBoth(QStringLiteral("sections"));

    // Scrolled into the second day: its heading stays pinned at the top.
    list->setProperty("contentY", 520);
    shootBoth(QStringLiteral("pinned"));

    list->setProperty("contentY", 0);
    vm->selectEntry(vm->listModel()->entryAt(1).idText());
    // Row 0 is selected apart from row 1, so the shot shows a selected card and an opened original
    // text on two different cards.
    vm->toggleOriginalText(vm->listModel()->entryAt(0).idText());
    shootBoth(QStringLiteral("selected"));

    vm->setSearchQuery(QStringLiteral("会議"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return vm->showingResults(); }));
    EXPECT_EQ(vm->resultCount(), 10);
    // The results heading opens the list, in view once the list has gone back to its start
    // (in a later turn).
    QQuickItem* resultsTitle = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] {
        resultsTitle = item("searchResultsTitle");
        return resultsTitle != nullptr;
    }));
    EXPECT_EQ(resultsTitle->property("text").toString(),
              QStringLiteral("「会議」の検索結果: 10件"));
    const auto top = [&] { return resultsTitle->mapToItem(list, QPointF(0, 0)).y(); };
    // The heading's top, mapped into the list, must be at or below the list's top edge, that is,
    // not scrolled out above it.
    EXPECT_TRUE(QTest::qWaitFor([&] { return top() >= 0; })) << top();
    shootBoth(QStringLiteral("results"));

    // This query holds markup and a %1 placeholder; the expected title shows both as typed,
    // neither rendered nor filled in.
    vm->setSearchQuery(QStringLiteral("<i>%1</i>"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return vm->showingResults() && vm->resultCount() == 0; }));
    auto* emptyTitle = item("emptyTitle");
    ASSERT_TRUE(emptyTitle);
    EXPECT_EQ(emptyTitle->property("text").toString(),
              QStringLiteral("「<i>%1</i>」に一致する履歴はありません"));
    shootBoth(QStringLiteral("nomatch"));

    vm->clearSearch();
    // Opens the settings panel for its own shot and closes it again before the list is cleared.
    page->setProperty("showSettings", true);
    shootBoth(QStringLiteral("panel"));
    page->setProperty("showSettings", false);

    vm->clearAll();
    // The total count is awaited first, then the content state, which reaches "empty" separately.
    ASSERT_TRUE(QTest::qWaitFor([&] { return vm->totalCount() == 0; }));
    EXPECT_TRUE(QTest::qWaitFor([&] { return vm->contentState() == QStringLiteral("empty"); }))
        << vm->contentState().toStdString();
    shootBoth(QStringLiteral("empty"));
}
