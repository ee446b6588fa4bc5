// The setup guide's view model: the connection test through the real manager and the fake
// language-model server, the copy buttons and their confirmation on the virtual clock, and the
// link to the server's site.
#include "views/OllamaSetupGuideViewModel.h"
#include "views/CustomInstructionsPageViewModel.h"

#include "PageFixture.h"

#include <QSignalSpy>

using namespace quillory;
using quillory::test::PageFixture;
using Result = OllamaSetupGuideViewModel::TestResult;

namespace {

// Adds to the page fixture a way to open a guide and a wait for a connection test's end;
// `services` must already be set, by start(), create() or the test itself, before openGuide() is
// called.
class OllamaSetupGuideViewModelTest : public PageFixture {
protected:
    // Each call builds a fresh guide over whatever `services` holds at that moment, so a test that
    // replaces `services` gets a guide over the new port.
    std::unique_ptr<OllamaSetupGuideViewModel> openGuide() {
        auto guide = std::make_unique<OllamaSetupGuideViewModel>();
        guide->setServices(services.get());
        return guide;
    }
    // Steps the virtual scheduler until the result is Success or Failure. Idle and Testing both
    // keep it waiting. It is false only when runUntil gives up first, which callers assert
    // against.
    bool ended(const OllamaSetupGuideViewModel& guide) {
        return scheduler.runUntil([&] {
            return guide.testResult() == Result::Success || guide.testResult() == Result::Failure;
        });
    }
};

TEST_F(OllamaSetupGuideViewModelTest, OpensIdleWithTheFourRecommendedModels) {
    start();
    auto guide = openGuide();
    EXPECT_EQ(guide->testResult(), Result::Idle);
    EXPECT_EQ(guide->pullCommand(), QStringLiteral("ollama pull gemma2:2b"));
    EXPECT_EQ(guide->siteLinkText(), QStringLiteral("ollama.com を開く"));

    const QVariantList rows = guide->recommendedModels();
    const QStringList expected[] = {
        {"gemma2:2b", "1.6GB", "最速", "軽量で高速。日常的な使用に最適", "ollama pull gemma2:2b"},
        {"phi3:mini", "2.3GB", "高速", "Microsoftの軽量モデル。バランスが良い",
         "ollama pull phi3:mini"},
        {"llama3.2:3b", "2.0GB", "高速", "Metaの最新モデル。品質重視", "ollama pull llama3.2:3b"},
        {"gemma2:9b", "5.4GB", "中速", "より高品質な結果が必要な場合", "ollama pull gemma2:9b"},
    };
    // ASSERT rather than EXPECT, so the loop below never indexes past a shorter list.
    ASSERT_EQ(rows.size(), 4);
    for (int i = 0; i < 4; ++i) {
        const QVariantMap row = rows[i].toMap();
        EXPECT_EQ(
            (QStringList{row["name"].toString(), row["size"].toString(), row["speed"].toString(),
                         row["description"].toString(), row["command"].toString()}),
            expected[i]);
        // The id a row carries is its name, which is the string copyCommand() is later given, as
        // in "llama3.2:3b".
        EXPECT_EQ(row["id"], row["name"]);
        EXPECT_FALSE(row.contains("quality"));
    }
}

TEST_F(OllamaSetupGuideViewModelTest, TestsTheConnectionThroughTheManager) {
    // With the server down for the first check, start() ends disconnected and does not wait for a
    // model list, so the page begins unconnected.
    goDown();
    start();
    CustomInstructionsPageViewModel page;
    page.setServices(services.get());
    ASSERT_FALSE(page.isConnected());

    // The server comes up with two models: testing, then success, and the page follows.
    serve({"gemma2:2b", "phi3:mini"});
    auto guide = openGuide();
    // Records each announced result, to prove the order is Testing then Success with nothing
    // repeated.
    QList<Result> seen;
    QObject::connect(guide.get(), &OllamaSetupGuideViewModel::testResultChanged,
                     [&] { seen << guide->testResult(); });
    guide->testConnection();
    // Testing is set inside testConnection() itself, before any scheduler step runs.
    EXPECT_EQ(guide->testResult(), Result::Testing);
    ASSERT_TRUE(ended(*guide));
    // The guide ends on the test's answer, but the manager's model list comes from a later
    // request, so the page's two models need a wait of their own.
    ASSERT_TRUE(scheduler.runUntil([&] { return page.availableModels().size() == 2; }));
    EXPECT_EQ(seen, (QList<Result>{Result::Testing, Result::Success}));
    EXPECT_EQ(page.statusText(), QStringLiteral("接続済み（2個のモデル）"));

    // The server stops: the test fails, the status is disconnected, the list is kept.
    goDown();
    guide->testConnection();
    EXPECT_EQ(guide->testResult(), Result::Testing);
    ASSERT_TRUE(ended(*guide));
    EXPECT_EQ(guide->testResult(), Result::Failure);
    EXPECT_EQ(page.statusKind(), CustomInstructionsPageViewModel::StatusKind::Disconnected);
    // A failed test leaves the earlier list of two models in place.
    EXPECT_EQ(page.availableModels().size(), 2);

    // A server without models counts as found.
    serve({});
    guide->testConnection();
    ASSERT_TRUE(ended(*guide));
    EXPECT_EQ(guide->testResult(), Result::Success);
    EXPECT_EQ(page.statusText(), QStringLiteral("接続済み（0個のモデル）"));
}

// Uses its own manager over a client aimed at a refusing address instead of start(). The new
// services carry no clipboard or opener, which this test does not need.
TEST_F(OllamaSetupGuideViewModelTest, ANotRunningServerFailsTheTest) {
    OllamaClient nowhere(test::FakeOllamaServer::refusingURL());
    CustomInstructionsManager refusing(folder, nowhere);
    services = std::make_unique<SettingsPageServices>(settingsManager);
    services->setCustomInstructionsPort(&refusing);
    auto guide = openGuide();
    guide->testConnection();
    ASSERT_TRUE(ended(*guide));
    EXPECT_EQ(guide->testResult(), Result::Failure);
    EXPECT_EQ(refusing.connectionStatus(), OllamaConnectionStatus::disconnected());
    // The guide and services point at the stack-held `refusing`, so they are released here, before
    // it goes out of scope.
    guide.reset();
    services.reset();
}

TEST_F(OllamaSetupGuideViewModelTest, OneTestAtATime) {
    start();
    // Held model-list answers keep the first test in flight while the second press arrives.
    setHold(true);
    // Requests seen so far. releaseAfter(before + 1) then waits for this test's own request before
    // letting the answers go.
    const int before = requestCount();
    logs.clear();
    auto guide = openGuide();
    guide->testConnection();
    guide->testConnection();
    // The guide drops a press while a test is in flight, so the port counted only one.
    EXPECT_EQ(port->tests, 1);
    releaseAfter(before + 1);
    ASSERT_TRUE(ended(*guide));
    EXPECT_EQ(guide->testResult(), Result::Success);
    // One check and the model list that follows it. Counted from the client's log, not from the
    // server: Qt sends a GET again when the server's close reaches it before it has taken note
    // of its own write, so the server may see a request twice.
    EXPECT_EQ(logs.messages(QStringLiteral("Ollama"), LogLevel::Info),
              (QStringList{QStringLiteral("Ollama接続成功: 1個のモデルを検出"),
                           QStringLiteral("モデル一覧取得: 1個")}));

    // Once it has ended, the next press tests again.
    guide->testConnection();
    // A press after the test ended reaches the port again, so the count is now 2.
    EXPECT_EQ(port->tests, 2);
    ASSERT_TRUE(ended(*guide));
}

TEST_F(OllamaSetupGuideViewModelTest, ATestAnsweredAfterTheGuideClosedOnlyReachesTheManager) {
    goDown();
    start();
    serve({"gemma2:2b"});
    setHold(true);
    const int before = requestCount();
    auto guide = openGuide();
    guide->testConnection();
    // The guide goes while its test is still held. The answer released next can then only update
    // the manager.
    guide.reset();
    releaseAfter(before + 1);
    // The manager still completes its check and model list with no guide to report to.
    ASSERT_TRUE(scheduler.runUntil([&] { return manager->availableModels().size() == 1; }));
    EXPECT_EQ(manager->connectionStatus(), OllamaConnectionStatus::connected(1));

    // Opened again, the guide starts idle.
    EXPECT_EQ(openGuide()->testResult(), Result::Idle);
}

TEST_F(OllamaSetupGuideViewModelTest, CopyButtonsPutTheExactCommandOnTheClipboard) {
    start();
    auto guide = openGuide();
    QSignalSpy copied(guide.get(), &OllamaSetupGuideViewModel::copiedIdsChanged);
    EXPECT_TRUE(guide->copyCode());
    EXPECT_EQ(pasteboard->contents, QStringLiteral("ollama pull gemma2:2b"));
    // copyCode() copies the first model's pull command and emits no copiedIdsChanged, because the
    // code block has no confirmation.
    EXPECT_EQ(copied.count(), 0) << "the code block shows no confirmation";

    EXPECT_TRUE(guide->copyCommand(QStringLiteral("llama3.2:3b")));
    EXPECT_EQ(pasteboard->contents, QStringLiteral("ollama pull llama3.2:3b"));
    EXPECT_EQ(guide->copiedIds(), QStringList{QStringLiteral("llama3.2:3b")});
    // An unknown id returns false and leaves the clipboard as the last successful copy left it.
    EXPECT_FALSE(guide->copyCommand(QStringLiteral("unknown")));
    EXPECT_EQ(pasteboard->contents, QStringLiteral("ollama pull llama3.2:3b"));
}

TEST_F(OllamaSetupGuideViewModelTest, TheConfirmationLastsTwoSecondsFromTheFirstCopy) {
    start();
    auto guide = openGuide();
    const QString id = QStringLiteral("llama3.2:3b");
    guide->copyCommand(id);
    scheduler.advanceSeconds(1.5);
    EXPECT_TRUE(guide->copiedIds().contains(id));
    guide->copyCommand(id);
    // 1.5 s + 0.499 s = 1.999 s after the first copy, so the id is still shown. One more
    // millisecond reaches 2.0 s and clears it, although the second copy came at 1.5 s.
    scheduler.advanceSeconds(0.499);
    EXPECT_TRUE(guide->copiedIds().contains(id));
    scheduler.advanceSeconds(0.001);
    EXPECT_FALSE(guide->copiedIds().contains(id)) << "the second click does not extend it";

    // Two rows keep their own confirmations.
    guide->copyCommand(QStringLiteral("gemma2:2b"));
    // gemma2:2b is copied at t and gemma2:9b at t + 1 s. At t + 2 s only the first has expired, so
    // each id keeps its own timer.
    scheduler.advanceSeconds(1.0);
    guide->copyCommand(QStringLiteral("gemma2:9b"));
    EXPECT_EQ(guide->copiedIds(),
              (QStringList{QStringLiteral("gemma2:2b"), QStringLiteral("gemma2:9b")}));
    scheduler.advanceSeconds(1.0);
    EXPECT_EQ(guide->copiedIds(), QStringList{QStringLiteral("gemma2:9b")});

    // A pending reset after the guide closed does nothing.
    guide.reset();
    // The pending expiries fire with the guide gone, and the test passes if nothing fails.
    scheduler.advanceSeconds(5);
}

TEST_F(OllamaSetupGuideViewModelTest, ARefusedClipboardShowsNoConfirmation) {
    start();
    auto guide = openGuide();
    QSignalSpy copied(guide.get(), &OllamaSetupGuideViewModel::copiedIdsChanged);
    pasteboard->refuses = true;
    EXPECT_FALSE(guide->copyCommand(QStringLiteral("phi3:mini")));
    EXPECT_FALSE(guide->copyCode());
    EXPECT_TRUE(guide->copiedIds().isEmpty());
    EXPECT_EQ(copied.count(), 0);
    // There are two errors, one for each refused copy. Neither call changes copiedIds().
    EXPECT_EQ(logs.messages("UI", LogLevel::Error).size(), 2);
}

TEST_F(OllamaSetupGuideViewModelTest, TheLinkOpensTheServersSite) {
    start();
    auto guide = openGuide();
    guide->openSite();
    EXPECT_EQ(opener->opened, QList<QUrl>{QUrl(QStringLiteral("https://ollama.com"))});
    opener->succeeds = false;
    guide->openSite();
    // Only the failing open logs a UI error. The successful one before it logged none.
    EXPECT_EQ(logs.messages("UI", LogLevel::Error).size(), 1);
}

} // namespace
