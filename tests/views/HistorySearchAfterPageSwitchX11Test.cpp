// The history search after moving between pages, as a user does it on a private X display: the
// real settings window over a real store of dictations from the last three weeks, driven by X
// pointer and key events (xdotool) only. Each round clicks カスタム指示, then 履歴, clicks the
// search field, types "friday", waits for the results, and clears the search again. Switching the
// list between its date sections and the results once crashed inside Qt Quick.
#include "common/UserDefaults.h"
#include "history/HistoryTestSupport.h"
#include "managers/CustomInstructionsManager.h"
#include "managers/HistoryManager.h"
#include "managers/OllamaClient.h"
#include "models/SettingsManager.h"
#include "platform/Pasteboard.h"
#include "support/QuickWaits.h"
#include "support/TestEnvironment.h"
#include "views/HistoryListModel.h"
#include "views/HistoryPageViewModel.h"
#include "views/QmlTestSupport.h"
#include "views/QmlViews.h"
#include "views/QuickSettingsWindow.h"
#include "views/SettingsPageServices.h"

#include <QCoreApplication>
#include <QPointer>
#include <QProcess>
#include <QQmlEngine>
#include <QQuickItem>
#include <QTest>

#include <gtest/gtest.h>

#include <dlfcn.h>

using namespace quillory;

namespace {

class MemoryPasteboard : public Pasteboard {
public:
    bool setString(const QString&) override { return true; }
};

void xdotool(const QStringList& arguments) {
    ASSERT_EQ(QProcess::execute(QStringLiteral("xdotool"), arguments), 0)
        << arguments.join(QLatin1Char(' ')).toStdString();
}

constexpr int kEntries = 21;
constexpr int kFridayEntries = 6;

class HistorySearchAfterPageSwitch : public ::testing::Test {
protected:
    void SetUp() override {
        // Mesa's software renderer stays loaded so that the leak checker can name it.
        dlopen("/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so", RTLD_LAZY | RTLD_NODELETE);
        {
            HistoryManager creator(folder);
            creator.waitUntilIdle();
        }
        seed();
        store = std::make_unique<HistoryManager>(folder);
        store->waitUntilIdle();
        instructions = std::make_unique<CustomInstructionsManager>(folder, ollama);

        QmlViews::prepare(engine);
        services = std::make_unique<SettingsPageServices>(settings);
        services->setHistoryPagePort(store.get());
        services->setPasteboard(std::make_shared<MemoryPasteboard>());
        services->setCustomInstructionsPort(instructions.get());
        window =
            std::make_unique<QuickSettingsWindow>(engine, SettingsNavigationItem::about, *services);
        // A window lower than it opens (the user may make it as low as 500): fewer cards in view
        // made the crash come on every run.
        window->resize(980, 600);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    }
    void TearDown() override {
        window.reset();
        services.reset();
        instructions.reset();
        store.reset();
    }

    // One dictation a day for the last three weeks, each day a date section of its own; six of
    // them mention Friday. Each letter typed narrows the matches: "f", "fr", "fri" ... match
    // fewer entries.
    void seed() const {
        const QStringList texts{
            QStringLiteral("Let's meet on Friday at ten."),
            QStringLiteral("明日の会議は十時からです。"),
            QStringLiteral("The report is free of errors."),
            QStringLiteral("駅の近くで昼ご飯を食べました。"),
            QStringLiteral("Please book the room for friday afternoon."),
            QStringLiteral("Fresh fruit from the market."),
            QStringLiteral("Remember to water the plants."),
        };
        test::RawDatabase raw(folder + QStringLiteral("/history.db"));
        const double now = HistoryEntry::secondsSince1970(QDateTime::currentDateTime());
        for (int i = 0; i < kEntries; ++i) {
            raw.insert(HistoryEntry::uuidText(QUuid::createUuid()), texts[i % texts.size()],
                       now - i * 86400.0 - 60);
        }
    }

    QQuickItem* currentPage() const {
        return window->rootView()->property("currentPage").value<QQuickItem*>();
    }
    QQuickItem* named(QQuickItem* root, const char* name) const {
        return qobject_cast<QQuickItem*>(test::findNamed(root, QString::fromLatin1(name)));
    }
    // A real click of the X pointer at the middle of `target`.
    void click(QQuickItem* target) {
        ASSERT_TRUE(target);
        const QPoint at = window->mapToGlobal(
            target->mapToScene(QPointF(target->width() / 2, target->height() / 2)).toPoint());
        xdotool({QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y()),
                 QStringLiteral("click"), QStringLiteral("1")});
    }
    // Shows the sidebar item `key` and waits until its page is the current one.
    void openPage(const char* key, const char* pageType) {
        click(named(window->rootView(), (std::string("row_") + key).c_str()));
        ASSERT_TRUE(QTest::qWaitFor([&] {
            QQuickItem* page = currentPage();
            return page && QString::fromLatin1(page->metaObject()->className())
                               .startsWith(QLatin1String(pageType));
        }));
    }

    QString folder = test::TestEnvironment::makeFolder(QStringLiteral("history-search-x11"));
    UserDefaults defaults{folder + QStringLiteral("/defaults.json")};
    SettingsManager settings{defaults};
    // No server listens there: the custom-instruction page shows the server as not found.
    OllamaClient ollama{QStringLiteral("http://127.0.0.1:9")};
    std::unique_ptr<HistoryManager> store;
    std::unique_ptr<CustomInstructionsManager> instructions;
    QQmlEngine engine;
    std::unique_ptr<SettingsPageServices> services;
    std::unique_ptr<QuickSettingsWindow> window;
};

} // namespace

TEST_F(HistorySearchAfterPageSwitch, SearchingAfterEachVisitShowsTheResults) {
    // Quick and slow hands: pages switched while the previous one still fades out or once it
    // has gone, letters typed faster than the search waits or slowly enough for each to search.
    const int keyDelays[] = {60, 180, 400};
    QPointer<QQuickItem> previous;
    // Goes to the custom-instruction page, on at once or once the history page has gone.
    auto leaveHistory = [&](bool waitForTheOldPage) {
        openPage("customInstructions", "CustomInstructionsSettingsPage");
        if (waitForTheOldPage) {
            ASSERT_TRUE(QTest::qWaitFor([&] { return previous.isNull(); }));
        }
    };
    for (int round = 0; round < 12; ++round) {
        SCOPED_TRACE(round);
        leaveHistory(round % 2 == 1);
        openPage("history", "HistorySettingsPage");
        QQuickItem* page = currentPage();
        previous = page;
        auto* vm = page->property("viewModel").value<HistoryPageViewModel*>();
        ASSERT_TRUE(vm);
        ASSERT_TRUE(QTest::qWaitFor([&] { return vm->hasEntries(); }));

        click(named(page, "searchField"));
        xdotool({QStringLiteral("type"), QStringLiteral("--delay"),
                 QString::number(keyDelays[(round / 3) % 3]), QStringLiteral("friday")});
        // Sometimes the user moves on before the results have come.
        if (round % 4 == 3)
            continue;
        ASSERT_TRUE(QTest::qWaitFor([&] { return vm->showingResults(); }));
        EXPECT_EQ(vm->searchQuery(), QStringLiteral("friday"));
        EXPECT_EQ(vm->resultCount(), kFridayEntries);
        // The results are drawn: the heading says how many.
        QPointer<QQuickItem> heading;
        ASSERT_TRUE(QTest::qWaitFor([&] {
            heading = named(page, "searchResultsTitle");
            return heading && heading->isVisible();
        }));
        EXPECT_EQ(heading->property("text").toString(),
                  QStringLiteral("「friday」の検索結果: %1件").arg(kFridayEntries));
        ASSERT_TRUE(test::waitForFrame(*window));

        // Cleared: the date sections come back.
        click(named(page, "searchClearButton"));
        ASSERT_TRUE(QTest::qWaitFor([&] { return !vm->showingResults(); }));
        EXPECT_EQ(vm->listModel()->rowCount(), kEntries);
        EXPECT_TRUE(QTest::qWaitFor([&] { return heading.isNull() || !heading->isVisible(); }));
    }
}
