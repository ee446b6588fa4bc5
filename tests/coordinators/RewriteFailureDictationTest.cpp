// Dictations whose rewrite by the language model goes wrong, through the real replacement rules,
// custom-instruction manager and language-model client against a stand-in server on loopback.
// Whatever the server answers, the dictation ends promptly with the text as it stood before the
// rewrite: inserted, and saved in the history.
#include "common/BackgroundTask.h"
#include "common/UserDefaults.h"
#include "coordinators/FakePorts.h"
#include "coordinators/RecordingCoordinator.h"
#include "managers/CustomInstructionsManager.h"
#include "managers/OllamaClient.h"
#include "managers/ReplacementManager.h"
#include "models/SettingsManager.h"
#include "postprocessing/FakeOllamaServer.h"
#include "state/RecordingState.h"
#include "support/LogCapture.h"
#include "support/QtPrinters.h"
#include "support/TestEnvironment.h"
#include "support/VirtualScheduler.h"

#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>

namespace quillory::test {
namespace {

using Reply = FakeOllamaServer::Reply;

const QString kRecognised = QStringLiteral("えーと メアドは です");
const QString kReplaced = QStringLiteral("えーと me@example.comは です");

// The real rewrite, counting the texts it hands to the coordinator: a test can wait until a
// piece has arrived before it looks at what the pill was shown.
class CountingRewrite : public TextRewritePort {
public:
    explicit CountingRewrite(TextRewritePort& inner)
        : inner_(inner) {}

    bool canProcess() const override { return inner_.canProcess(); }
    void applyCustomInstructions(const QString& text, TextCompletion done) override {
        inner_.applyCustomInstructions(text, std::move(done));
    }
    void applyCustomInstructionsStreaming(const QString& text, TextCompletion onChunk,
                                          TextCompletion done) override {
        inner_.applyCustomInstructionsStreaming(
            text,
            [this, onChunk = std::move(onChunk)](const QString& accumulated) {
                ++chunks;
                onChunk(accumulated);
            },
            std::move(done));
    }

    std::atomic<int> chunks = 0;

private:
    TextRewritePort& inner_;
};

class RewriteFailureDictationTest : public ::testing::Test {
protected:
    RewriteFailureDictationTest()
        : defaults(TestEnvironment::makeFolder("rewrite-settings") + "/defaults.json")
        , settings(defaults)
        , speech(journal)
        , whisper(journal)
        , input(journal)
        , desktop(journal)
        , replacements(TestEnvironment::makeFolder("rewrite-replacements"))
        , instructions(instructionsFolder(), ollama)
        , counting(instructions)
        , coordinator(state, speech, whisper, input, settings, replacements, counting, history,
                      desktop) {
        QObject::connect(&coordinator, &RecordingCoordinator::llmStreamingStarted,
                         [this] { journal.add("pill.streamStart"); });
        QObject::connect(&coordinator, &RecordingCoordinator::llmStreamingEnded,
                         [this] { journal.add("pill.streamEnd"); });
        QObject::connect(&coordinator, &RecordingCoordinator::llmStreamingTextUpdated,
                         [this](const QString&) { ++pillUpdates; });
    }

    void SetUp() override {
        replacements.addRule(QStringLiteral("メアド"), QStringLiteral("me@example.com"));
        // A connection check that finds the server opens the gate.
        answerWith(Reply::json(500, "{}"));
        instructions.checkConnection();
        ASSERT_TRUE(scheduler.runUntil([this] { return instructions.canProcess(); }));
    }
    void TearDown() override { BackgroundTask::waitForAll(); }

    static QString instructionsFolder() {
        const QString folder = TestEnvironment::makeFolder("rewrite-instructions");
        QFile file(folder + "/custom_instructions.json");
        file.open(QIODevice::WriteOnly);
        file.write(QJsonDocument(QJsonObject{{"version", 1},
                                             {"instructions",
                                              QJsonObject{{"instructions", "フィラーを除去"},
                                                          {"enabled", true},
                                                          {"selectedModel", "gemma2:2b"},
                                                          {"updatedAt", "2025-01-31T09:15:00Z"}}}})
                       .toJson());
        return folder;
    }

    void answerWith(Reply generate) {
        server.setHandler([generate](const FakeOllamaServer::Request& request) {
            if (request.path == "/api/tags")
                return Reply::json(200, R"({"models":[]})");
            return generate;
        });
    }
    void useMode(StreamingMode mode) {
        settings.update([mode](AppSettings& s) { s.streamingMode = mode; });
    }
    // Records, stops and delivers the recognised text; the rewrite then runs on its own.
    void dictate() {
        coordinator.startRecording();
        coordinator.stopRecording();
        emit speech.recordingCompleted(kRecognised);
    }
    // Lets the dictation run to its end without moving the clock: no time-out can end it.
    bool finish() {
        const bool idle = scheduler.runUntil(
            [this] { return state.phase() == RecordingPhase::Idle; }, std::chrono::seconds(60));
        BackgroundTask::waitForAll();
        return idle;
    }

    VirtualScheduler scheduler;
    LogCapture logs;
    FakeOllamaServer server;
    OllamaClient ollama{server.baseURL()};
    UserDefaults defaults;
    SettingsManager settings;
    Journal journal;
    RecordingState state;
    FakeSpeechRecognizer speech;
    FakeWhisperRecognizer whisper;
    FakeTextInput input;
    FakeHistory history;
    FakeDesktop desktop;
    ReplacementManager replacements;
    CustomInstructionsManager instructions;
    CountingRewrite counting;
    RecordingCoordinator coordinator;
    int pillUpdates = 0;
};

struct FailureCase {
    const char* label;
    StreamingMode mode;
    Reply answer;
    QString failureLog;
};

TEST_F(RewriteFailureDictationTest, ABlankOrBrokenRewriteKeepsTheTextBeforeIt) {
    const QString streamFailed = QStringLiteral(
        "カスタム指示ストリーミング処理失敗: Ollama処理に失敗しました: %1, 元テキストを使用");
    const FailureCase cases[] = {
        {"one blank, whole answer", StreamingMode::Off,
         Reply::json(200, R"({"response":" ","done":true})"),
         QStringLiteral("カスタム指示処理失敗: 元テキストを使用")},
        {"blank pieces, in the pill", StreamingMode::Floating,
         Reply::lines({R"({"response":" "})", R"({"response":"\n","done":true})"}),
         streamFailed.arg(QStringLiteral("応答が空です"))},
        {"lines that are not JSON, in the pill", StreamingMode::Floating,
         Reply::lines({"<html>", "busy", "</html>"}),
         streamFailed.arg(QStringLiteral("応答が完了せずに終わりました"))},
        {"answer cut short, typed live", StreamingMode::Inline,
         Reply::lines({R"({"response":"えーと"})"}),
         streamFailed.arg(QStringLiteral("応答が完了せずに終わりました"))},
    };
    for (const auto& c : cases) {
        answerWith(c.answer);
        useMode(c.mode);
        journal.calls.clear();
        history.calls.clear();
        logs.clear();
        dictate();
        ASSERT_TRUE(finish()) << c.label;

        const QString delivered = c.mode == StreamingMode::Inline
                                      ? QStringLiteral("input.finishLLM ")
                                      : QStringLiteral("input.text ");
        EXPECT_TRUE(journal.contains(delivered + kReplaced))
            << c.label << "\n"
            << journal.calls.join('\n').toStdString();
        const auto saved = history.snapshot();
        ASSERT_EQ(saved.size(), 1u) << c.label;
        EXPECT_EQ(saved[0].text, kReplaced) << c.label;
        EXPECT_EQ(saved[0].originalText, kRecognised) << c.label;
        EXPECT_TRUE(logs.contains("Ollama", LogLevel::Error, c.failureLog))
            << c.label << "\n"
            << logs.lines().join('\n').toStdString();
    }
}

// A server that streams without end: the text shown in the pill is paced to the display, the
// cap on the answer ends the dictation as soon as it is passed, and nothing piles up on the main
// thread meanwhile. The main thread is held still until the client has given up, so everything
// the answer caused is waiting for it at once.
TEST_F(RewriteFailureDictationTest, AnEndlessStreamEndsTheDictationAtOnce) {
    answerWith(Reply::lines({}).repeat(QByteArray(R"({"response":"x","done":false})") + '\n'));
    useMode(StreamingMode::Floating);
    dictate();
    ASSERT_TRUE(scheduler.runUntil([this] { return journal.contains("pill.streamStart"); }));

    const QString capped =
        QStringLiteral("Ollamaストリーミング処理失敗: 結果が長すぎます (上限 100000 文字)");
    QElapsedTimer waited;
    waited.start();
    while (!logs.contains("Ollama", LogLevel::Error, capped) && waited.elapsed() < 120000)
        QThread::msleep(5);
    ASSERT_TRUE(logs.contains("Ollama", LogLevel::Error, capped));

    // The line is written just before the end is handed over: run what waits until the end has
    // come, the clock still standing.
    int tasks = scheduler.runPending();
    waited.restart();
    while (state.phase() != RecordingPhase::Idle && waited.elapsed() < 10000) {
        QThread::msleep(1);
        tasks += scheduler.runPending();
    }
    EXPECT_EQ(state.phase(), RecordingPhase::Idle);
    EXPECT_LT(tasks, 500) << "main-thread tasks between the cap and the end";
    EXPECT_LE(pillUpdates, 2) << "the clock stood still: one frame";
    EXPECT_TRUE(journal.contains("input.text " + kReplaced))
        << journal.calls.join('\n').toStdString();
    BackgroundTask::waitForAll();
    const auto saved = history.snapshot();
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(saved[0].text, kReplaced);
}

TEST_F(RewriteFailureDictationTest, StreamedTextIsShownAtMostOncePerFrame) {
    // Each piece waits for the test, so the pieces arrive over several frames.
    Reply answer = Reply::lines({R"({"response":"A"})", R"({"response":"B"})"});
    answer.waitForRelease()
        .send("{\"response\":\"C\"}\n")
        .waitForRelease()
        .send("{\"response\":\"D\",\"done\":true}\n");
    answerWith(answer);
    useMode(StreamingMode::Floating);
    QStringList shown;
    QObject::connect(&coordinator, &RecordingCoordinator::llmStreamingTextUpdated,
                     [&](const QString& text) { shown << text; });
    dictate();
    // A and B arrive within one frame: A at once, B when the frame is over.
    ASSERT_TRUE(scheduler.runUntil([&] { return counting.chunks == 2; }));
    EXPECT_EQ(shown, QStringList{"A"});
    scheduler.advanceSeconds(RecordingCoordinator::rewritePreviewInterval);
    EXPECT_EQ(shown, (QStringList{"A", "AB"}));
    // C after a quiet frame shows at once; D, the last, shows as the stream ends.
    scheduler.advanceSeconds(RecordingCoordinator::rewritePreviewInterval);
    server.release();
    ASSERT_TRUE(scheduler.runUntil([&] { return shown.size() == 3; }));
    EXPECT_EQ(shown.last(), QStringLiteral("ABC"));
    server.release();
    ASSERT_TRUE(finish());
    EXPECT_EQ(shown, (QStringList{"A", "AB", "ABC", "ABCD"}));
    EXPECT_TRUE(journal.contains("input.text ABCD"));
}

} // namespace
} // namespace quillory::test
