/*
 * Tests UpdateManager against a fake updater that records its settings and holds the callback of
 * the running check until the test calls answer(). The manager owns the updater, and the fixture
 * keeps a raw pointer to reach it. A VirtualScheduler supplies the clock behind the last-check
 * time, and a log capture collects what the manager logs under the Update category. Each test sets
 * the fake up before the manager is built, because the manager reads the fake's values on
 * creation.
 */
#include "update/UpdateManager.h"

#include "support/LogCapture.h"
#include "support/QtPrinters.h"
#include "support/VirtualScheduler.h"

#include <gtest/gtest.h>

namespace quillory::test {
namespace {

class FakeUpdater : public Updater {
public:
    bool automaticallyChecksForUpdates() const override { return autoCheck; }
    void setAutomaticallyChecksForUpdates(bool e) override { autoCheck = e; }
    bool automaticallyDownloadsUpdates() const override { return autoDownload; }
    void setAutomaticallyDownloadsUpdates(bool e) override { autoDownload = e; }
    void setUpdateCheckInterval(int s) override { interval = s; }
    std::optional<QString> start() override { return startFailure; }
    std::optional<QUrl> feedUrl() const override { return feed; }
    // Always true, so the busy state the tests see is the manager's own.
    bool canCheckForUpdates() const override { return true; }
    void checkForUpdates(CheckFinished f) override {
        ++checks;
        // Only the latest callback is kept; a check left unanswered stays pending, which the busy
        // tests rely on.
        finished = std::move(f);
    }
    // Answers the running check as the feed would.
    void answer(UpdateCheckResult::Kind kind, QString error = {}) {
        UpdateCheckResult result;
        result.kind = kind;
        result.error = std::move(error);
        // std::exchange empties finished before the call, so each check is answered once, and a
        // callback that starts a new check keeps its new callback.
        std::exchange(finished, nullptr)(result);
    }

    bool autoCheck = true;
    bool autoDownload = false;
    int interval = 0;
    std::optional<QString> startFailure;
    std::optional<QUrl> feed;
    int checks = 0;
    CheckFinished finished;
};

struct Fixture {
    VirtualScheduler scheduler;
    LogCapture logs;
    // Taken before ownership passes to the manager, so it is valid only while the manager lives;
    // the late-answer test therefore copies the callback out before resetting.
    FakeUpdater* updater = nullptr;
    std::unique_ptr<UpdateManager> manager;

    // setUp runs on the fake before the manager takes it, so the values the manager reads at
    // construction are the ones set here.
    explicit Fixture(std::function<void(FakeUpdater&)> setUp = {}) {
        auto u = std::make_unique<FakeUpdater>();
        if (setUp)
            setUp(*u);
        updater = u.get();
        manager = std::make_unique<UpdateManager>(std::move(u));
    }
};

TEST(UpdateManager, CreationMirrorsTheUpdaterAndSetsADailyInterval) {
    Fixture f([](FakeUpdater& u) {
        u.autoCheck = false;
        u.autoDownload = true;
    });
    EXPECT_FALSE(f.manager->automaticallyChecksForUpdates());
    EXPECT_TRUE(f.manager->automaticallyDownloadsUpdates());
    // The manager sets a one-day interval, in seconds, on creation.
    EXPECT_EQ(f.updater->interval, 86400);
    EXPECT_FALSE(f.manager->isCheckingForUpdates());
    EXPECT_FALSE(f.manager->lastUpdateCheck().has_value());
    // The initial values are neither written back nor logged.
    EXPECT_EQ(f.logs.messages("Update").size(), 1);
}

TEST(UpdateManager, AssignmentsWriteThroughAndLogEveryTime) {
    Fixture f;
    f.manager->setAutomaticallyChecksForUpdates(false);
    f.manager->setAutomaticallyDownloadsUpdates(true);
    // The same value set twice is logged twice, as the count of 2 below checks, so an assignment
    // is not skipped when the value is unchanged.
    f.manager->setAutomaticallyDownloadsUpdates(true);
    EXPECT_FALSE(f.updater->autoCheck);
    EXPECT_TRUE(f.updater->autoDownload);
    const QStringList lines = f.logs.messages("Update", LogLevel::Info);
    EXPECT_TRUE(lines.contains("自動アップデート確認: 無効"));
    EXPECT_EQ(lines.count("自動ダウンロード: 有効"), 2);
}

TEST(UpdateManager, StartLogsTheFeedOrItsAbsenceOrTheFailure) {
    struct Case {
        std::optional<QUrl> feed;
        std::optional<QString> failure;
        LogLevel level;
        QString line;
    };
    // A feed is logged at info level and a missing feed as an error; a start failure is logged as
    // an error with its message appended.
    const Case cases[] = {
        {QUrl("https://updates.example/appcast.xml"), std::nullopt, LogLevel::Info,
         "Feed URL: https://updates.example/appcast.xml"},
        {std::nullopt, std::nullopt, LogLevel::Error, "Feed URLが設定されていません"},
        {std::nullopt, QString("no network"), LogLevel::Error,
         "アップデーターの起動に失敗しました: no network"},
    };
    for (const auto& c : cases) {
        Fixture f([&](FakeUpdater& u) {
            u.feed = c.feed;
            u.startFailure = c.failure;
        });
        f.manager->start();
        EXPECT_TRUE(f.logs.contains("Update", c.level, c.line)) << c.line.toStdString();
    }
}

// Busy from the click until the updater answers, however long that takes; the last-check time is
// the time of an answer, and a failed check is told apart and keeps the earlier time.
TEST(UpdateManager, UserChecksAreBusyUntilTheUpdaterAnswers) {
    Fixture f;
    // The second click while busy gets a debug line and never reaches the updater.
    f.manager->checkForUpdates();
    f.manager->checkForUpdates();
    EXPECT_EQ(f.updater->checks, 1);
    EXPECT_TRUE(f.logs.contains("Update", LogLevel::Debug, "既にアップデート確認中"));
    EXPECT_TRUE(f.manager->isCheckingForUpdates());

    // After 20 virtual seconds with no answer the manager is still busy, so only an answer ends
    // the check.
    f.scheduler.advanceSeconds(20);
    EXPECT_TRUE(f.manager->isCheckingForUpdates());
    EXPECT_FALSE(f.manager->lastUpdateCheck().has_value());
    f.updater->answer(UpdateCheckResult::Kind::UpToDate);
    EXPECT_FALSE(f.manager->isCheckingForUpdates());
    const QDateTime first = *f.manager->lastUpdateCheck();
    // The last-check time is the scheduler's wall time at the moment of the answer, here 20
    // seconds after the fixture started.
    EXPECT_EQ(first, f.scheduler.currentDateTime());
    EXPECT_TRUE(f.manager->lastCheckFailure().isEmpty());

    f.scheduler.advanceSeconds(10);
    f.manager->checkForUpdates();
    EXPECT_EQ(f.updater->checks, 2);
    f.scheduler.advanceSeconds(1);
    f.updater->answer(UpdateCheckResult::Kind::Failed, QStringLiteral("接続できません"));
    EXPECT_FALSE(f.manager->isCheckingForUpdates());
    // A failure keeps the earlier time and records its error text instead.
    EXPECT_EQ(*f.manager->lastUpdateCheck(), first);
    EXPECT_EQ(f.manager->lastCheckFailure(), QStringLiteral("接続できません"));
    EXPECT_TRUE(f.logs.contains("Update", LogLevel::Error,
                                "アップデートの確認に失敗しました: 接続できません"));

    f.manager->checkForUpdates();
    f.scheduler.advanceSeconds(2);
    f.updater->answer(UpdateCheckResult::Kind::UpdateAvailable);
    // A later success replaces the time and clears the failure text.
    EXPECT_EQ(*f.manager->lastUpdateCheck(), f.scheduler.currentDateTime());
    EXPECT_TRUE(f.manager->lastCheckFailure().isEmpty());
}

TEST(UpdateManager, AnAnswerAfterTheManagerIsGoneDoesNothing) {
    Fixture f;
    f.manager->checkForUpdates();
    // Copied before the reset, as the fake is destroyed along with the manager.
    auto finished = f.updater->finished;
    f.manager.reset();
    f.logs.clear();
    for (const auto kind : {UpdateCheckResult::Kind::UpToDate, UpdateCheckResult::Kind::Failed}) {
        UpdateCheckResult result;
        result.kind = kind;
        result.error = QStringLiteral("接続できません");
        finished(result); // must not touch the destroyed manager
    }
    // Neither answer is taken as the end of a check: nothing is logged, nothing left to run.
    EXPECT_TRUE(f.logs.messages(QStringLiteral("Update")).isEmpty())
        << f.logs.lines().join('\n').toStdString();
    // Zero tasks run shows the callbacks posted no follow-up work either.
    EXPECT_EQ(f.scheduler.runPending(), 0);
}

// The information page reads the manager through its port: one state, told after the start and
// after the end of every check.
TEST(UpdateManager, ThePageSeesEachCheckStartAndEnd) {
    Fixture f([](FakeUpdater& u) { u.feed = QUrl(QStringLiteral("https://example.org/feed")); });
    // State is read only through the port interface the page uses.
    UpdateCheckPort& port = *f.manager;
    std::vector<UpdateCheckState> seen;
    QObject::connect(&port, &UpdateCheckPort::stateChanged, [&] { seen.push_back(port.state()); });
    // Before any check: not checking, no last check and no failure; the remaining fields come from
    // the fake's feed and the manager.
    EXPECT_EQ(port.state(),
              (UpdateCheckState{false, true, f.manager->currentVersion(), std::nullopt, {}, true}));

    port.checkForUpdates();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_TRUE(seen[0].isChecking);
    f.updater->answer(UpdateCheckResult::Kind::Failed, QStringLiteral("接続できません"));
    ASSERT_EQ(seen.size(), 2u);
    // After a failed check the state differs from the start only in its failure text, and
    // stateChanged fired once at the start and once at the end.
    EXPECT_EQ(seen[1], (UpdateCheckState{false, true, f.manager->currentVersion(), std::nullopt,
                                         QStringLiteral("接続できません"), true}));
    port.checkForUpdates();
    f.updater->answer(UpdateCheckResult::Kind::UpToDate);
    // Two more notifications for the second check make four; its success sets the last-check time
    // and clears the failure.
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_EQ(seen[3].lastCheck, std::optional<QDateTime>(f.scheduler.currentDateTime()));
    EXPECT_TRUE(seen[3].lastFailure.isEmpty());
}

} // namespace
} // namespace quillory::test
