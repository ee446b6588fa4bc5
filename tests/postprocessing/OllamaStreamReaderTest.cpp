// Streamed rewrites: the client reads the answer line by line and hands its fragments over as
// they arrive, until the answer's last line, an error, a cap or a time-out ends the stream.
#include "common/QuilloryError.h"
#include "managers/OllamaClient.h"

#include "OllamaClientFixture.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

using namespace quillory;
using namespace quillory::test;

namespace {

// One scripted server reply, the fragments the stream must hand over for it, and the full error
// text it must end with.
struct StreamCase {
    const char* label;
    Reply reply;
    QStringList fragments;
    QString error; // empty: normal end
};

// A done line ends the stream, so the later "late" line is dropped. Lines that are not JSON
// objects, or that lack a response, are skipped. CR LF endings and lines split across sends are
// joined. A missing done line, an HTTP error status or an error line ends the stream with an
// error. Blank fragments are still delivered even when the end reports an empty answer.
TEST_F(OllamaClientTest, StreamedAnswers) {
    const StreamCase cases[] = {
        {"pieces in order, ended by done",
         Reply::lines({R"({"response":"A","done":false})", R"({"response":"B","done":false})",
                       R"({"response":"C","done":true})", R"({"response":"late"})"}),
         {"A", "B", "C"},
         {}},
        {"a bad line in the middle is skipped",
         Reply::lines({R"({"response":"A"})", "not json at all", "[1,2]", R"({"done":false})",
                       R"({"response":"B","done":true})"}),
         {"A", "B"},
         {}},
        {"empty final fragment with done",
         Reply::lines({R"({"response":"A"})", R"({"response":"","done":true})"}),
         {"A", ""},
         {}},
        {"CR LF, split lines and a last line without line feed",
         Reply()
             .send("{\"response\":\"A\"}\r\n{\"resp")
             .send("onse\":\"B\"}\r")
             .send("\n{\"response\":\"C\",\"done\":true}"),
         {"A", "B", "C"},
         {}},
        // An answer cut short, or one that never was line-delimited JSON, is no rewrite.
        {"no done line is a failure",
         Reply::lines({R"({"response":"A"})", R"({"response":"B"})"}),
         {"A", "B"},
         QStringLiteral("Ollama処理に失敗しました: 応答が完了せずに終わりました")},
        {"lines that are not JSON",
         Reply::lines({"<html>", "busy", "</html>"}),
         {},
         QStringLiteral("Ollama処理に失敗しました: 応答が完了せずに終わりました")},
        {"a done line without response is skipped whole",
         Reply::lines({R"({"response":"A"})", R"({"done":true})"}),
         {"A"},
         QStringLiteral("Ollama処理に失敗しました: 応答が完了せずに終わりました")},
        {"only blank fragments",
         Reply::lines({R"({"response":" "})", R"({"response":"\n","done":true})"}),
         {" ", "\n"},
         QStringLiteral("Ollama処理に失敗しました: 応答が空です")},
        {"without chunked encoding",
         Reply::lines({R"({"response":"A"})", R"({"response":"B","done":true})"}, false),
         {"A", "B"},
         {}},
        {"status 404",
         Reply::json(404, R"({"error":"model not found"})"),
         {},
         QStringLiteral("Ollama処理に失敗しました: HTTPエラー: 404")},
        {"error line after fragments",
         Reply::lines({R"({"response":"A"})", R"({"error":"model runner has crashed"})",
                       R"({"response":"B"})"}),
         {"A"},
         QStringLiteral("Ollama処理に失敗しました: model runner has crashed")},
    };
    for (const auto& c : cases) {
        // The handler captures the current case by reference and is replaced at the start of the
        // next pass.
        server.setHandler([&](const auto&) { return c.reply; });
        // Cleared for each case, so the start-message check below sees only this stream's records.
        logs.clear();
        auto log = stream();
        // ASSERT stops the whole test at the first case that never ends, because the later checks
        // would read a half-filled log.
        ASSERT_TRUE(finished(log)) << c.label;
        EXPECT_EQ(log->fragments, c.fragments) << c.label;
        EXPECT_EQ(log->errorText(), c.error) << c.label;
        // The fragment and end callbacks must both have run on the main thread.
        EXPECT_TRUE(log->onMainThread) << c.label;
        // The start message names the model and a text length of 7, both from the fixture's
        // stream() call.
        EXPECT_TRUE(logs.contains(
            "Ollama", LogLevel::Info,
            QStringLiteral("Ollamaストリーミング処理開始: モデル=gemma2:2b, テキスト長=7")));
    }
}

// For a 404 the stored exception is a QuilloryError of kind OllamaError. Its reason holds only the
// status part, without the common prefix that errorText() adds.
TEST_F(OllamaClientTest, StreamErrorsCarryTheirReason) {
    server.setHandler([](const auto&) { return Reply::json(404, "{}"); });
    auto log = stream();
    ASSERT_TRUE(finished(log));
    try {
        // Rethrowing turns the stored exception_ptr back into a typed exception. Any other type
        // escapes the catch below and fails the test.
        std::rethrow_exception(log->error);
    } catch (const QuilloryError& error) {
        EXPECT_EQ(error.kind(), QuilloryError::Kind::OllamaError);
        EXPECT_EQ(error.reason(), QStringLiteral("HTTPエラー: 404"));
    }
    EXPECT_TRUE(
        logs.contains("Ollama", LogLevel::Error,
                      QStringLiteral("Ollamaストリーミングエラー: HTTPステータスコード=404")));
    // The answer's body is not needed and a completed stream logs no completion.
    EXPECT_FALSE(
        logs.contains("Ollama", LogLevel::Info, QStringLiteral("Ollamaストリーミング処理完了")));
}

// The reply holds back its second line until release(), so the first fragment must arrive while
// the stream is still open.
TEST_F(OllamaClientTest, FragmentsArriveAsSoonAsTheirLineDoes) {
    server.setHandler([](const auto&) {
        return Reply::lines({R"({"response":"A"})"})
            .waitForRelease()
            .send("{\"response\":\"B\",\"done\":true}\n");
    });
    auto log = stream();
    // ASSERT_TRUE on runUntil fails the test if the first fragment never shows up.
    ASSERT_TRUE(scheduler.runUntil([&] { return log->fragments.size() == 1; }));
    EXPECT_FALSE(log->ended);
    server.release();
    ASSERT_TRUE(finished(log));
    EXPECT_EQ(log->fragments, (QStringList{"A", "B"}));
    EXPECT_TRUE(
        logs.contains("Ollama", LogLevel::Info, QStringLiteral("Ollamaストリーミング処理完了")));
}

// 10 s pass before B and 4.9 s after it, which keeps the stream open at 14.9 s. The next 0.1 s
// reaches 15.0 s, and the stream ends with the time-out error while A and B stay delivered.
TEST_F(OllamaClientTest, StreamIsCappedAtFifteenSecondsInTotal) {
    // Data keeps arriving (so the per-request time-out never runs out), but the exchange as a
    // whole may not take longer than 15 s.
    server.setHandler([](const auto&) {
        return Reply::lines({R"({"response":"A"})"})
            .waitForRelease()
            .send("{\"response\":\"B\"}\n")
            .stall();
    });
    auto log = stream();
    ASSERT_TRUE(scheduler.runUntil([&] { return log->fragments.size() == 1; }));
    scheduler.advanceSeconds(10);
    server.release();
    ASSERT_TRUE(scheduler.runUntil([&] { return log->fragments.size() == 2; }));
    scheduler.advanceSeconds(4.9);
    // A never-true predicate just lets pending work run for up to 50 ms, so a time-out that came
    // too early would have the chance to fire before the check.
    scheduler.runUntil([] { return false; }, std::chrono::milliseconds(50));
    EXPECT_FALSE(log->ended);
    scheduler.advanceSeconds(0.1);
    ASSERT_TRUE(finished(log));
    EXPECT_EQ(log->fragments, (QStringList{"A", "B"}));
    EXPECT_EQ(log->errorText(), QStringLiteral("Ollama処理に失敗しました: タイムアウト"));
    EXPECT_TRUE(logs.contains("Ollama", LogLevel::Error,
                              QStringLiteral("Ollamaストリーミング処理タイムアウト")));
}

// With no data after A, the stream times out once 15 s have passed since that last line.
TEST_F(OllamaClientTest, StreamTimesOutFifteenSecondsAfterTheLastData) {
    server.setHandler([](const auto&) { return Reply::lines({R"({"response":"A"})"}).stall(); });
    auto log = stream();
    ASSERT_TRUE(scheduler.runUntil([&] { return log->fragments.size() == 1; }));
    scheduler.advanceSeconds(15);
    ASSERT_TRUE(finished(log));
    EXPECT_EQ(log->errorText(), QStringLiteral("Ollama処理に失敗しました: タイムアウト"));
}

// Builds count identical compact JSON lines with done false. For example, streamLines(2, 3) gives
// two lines whose response is "yyy".
QList<QByteArray> streamLines(int count, qsizetype charactersEach) {
    const QByteArray line =
        QJsonDocument(
            QJsonObject{{"response", QString(charactersEach, QLatin1Char('y'))}, {"done", false}})
            .toJson(QJsonDocument::Compact);
    return QList<QByteArray>(count, line);
}

// 100 lines of 1000 characters make exactly 100000 and end normally, and one character more fails.
// 100001 empty fragments fail with the same length error. A line of more than 1048576 bytes
// without a line feed fails with the line-size error.
TEST_F(OllamaClientTest, StreamsAreCapped) {
    const QString tooLong =
        QStringLiteral("Ollama処理に失敗しました: 結果が長すぎます (上限 100000 文字)");
    struct Case {
        const char* label;
        Reply reply;
        qsizetype deliveredAtMost;
        QString error;
    };
    const Case cases[] = {
        {"exactly the cap",
         Reply::lines(streamLines(100, 1000) << R"({"response":"","done":true})"),
         100000,
         {}},
        {"one character more", Reply::lines(streamLines(100, 1000) << streamLines(1, 1)), 100000,
         tooLong},
        {"endless empty fragments", Reply::lines(streamLines(100001, 0)), 0, tooLong},
        {"a line without end", Reply().send("{\"response\":\"" + QByteArray(1024 * 1024 + 1, 'z')),
         0,
         QStringLiteral(
             "Ollama処理に失敗しました: ストリームの行が大きすぎます (上限 1048576 バイト)")},
    };
    for (const auto& c : cases) {
        server.setHandler([&](const auto&) { return c.reply; });
        logs.clear();
        auto log = stream();
        // A hundred thousand lines take a while under the sanitizers.
        ASSERT_TRUE(finished(log, std::chrono::seconds(120))) << c.label;
        EXPECT_EQ(log->errorText(), c.error) << c.label;
        // Delivery may stop anywhere before the cap, so the joined text can be shorter than the
        // limit but never longer.
        EXPECT_LE(log->fragments.join(QString()).size(), c.deliveredAtMost) << c.label;
        if (!c.error.isEmpty()) {
            // A failing case leaves exactly one error record in the log.
            EXPECT_EQ(logs.messages("Ollama", LogLevel::Error).size(), 1) << c.label;
        }
    }
}

} // namespace
