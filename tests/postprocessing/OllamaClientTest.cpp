/*
 * Drives OllamaClient against the fake server and pins its observable behaviour. It covers which
 * model-list answers count as connected, how single rewrites are trimmed or rejected, the exact
 * requests sent, the time limits, and the caps on answer size. Most tests loop over a case table,
 * resetting the handler and the logs for each case. Each case then checks the callback's result
 * and the Error lines logged under "Ollama". Time limits are tested by advancing the virtual
 * scheduler just short of and then up to the limit. Only the cap tests wait on real time.
 */
#include "managers/OllamaClient.h"
#include "common/NetworkError.h"

#include "OllamaClientFixture.h"
#include "StoreTestSupport.h"

#include <QJsonArray>

#include <gtest/gtest.h>

using namespace quillory;
using namespace quillory::test;

namespace {

// The first entry has extra keys and a nanosecond time stamp with a +09:00 offset. The second has
// a whole-second Z time stamp, which parseModifiedAt rejects, so it tests that an unparsed date
// does not drop the model.
const QByteArray twoModels = R"({"models":[
  {"name":"llama3.2:3b","model":"llama3.2:3b","size":2019393189,
   "modified_at":"2025-01-15T12:04:05.123456789+09:00","digest":"abc"},
  {"name":"gemma2:2b","size":1629518495,"modified_at":"2025-01-15T03:04:05Z"}]})";

struct TagsCase {
    const char* label;
    Reply reply;
    // The unusable outcome is a disconnected status and an empty list.
    std::optional<qint64> count; // absent: not usable
    QString errorLog;
};

TEST_F(OllamaClientTest, ModelListAnswers) {
    // Each case is answered to both checkConnection and getAvailableModels, so each failing case
    // must log exactly two errors. A modified_at of "x" does not fail a list by itself, so the
    // missing-size and fractional-size cases fail on size alone.
    const TagsCase cases[] = {
        {"no models", Reply::json(200, R"({"models":[]})"), 0, {}},
        {"two models", Reply::json(200, twoModels), 2, {}},
        {"entry without modified_at", Reply::json(200, R"({"models":[{"name":"a","size":1}]})"),
         std::nullopt, QStringLiteral("キー \"modified_at\" がありません")},
        {"entry without size", Reply::json(200, R"({"models":[{"name":"a","modified_at":"x"}]})"),
         std::nullopt, QStringLiteral("キー \"size\" がありません")},
        {"size not whole",
         Reply::json(200, R"({"models":[{"name":"a","size":1.5,"modified_at":"x"}]})"),
         std::nullopt, QStringLiteral("キー \"size\" の値の型が違います")},
        {"status 500", Reply::json(500, R"({"models":[]})"), std::nullopt, {}},
        {"not JSON", Reply::json(200, "<html>busy</html>"), std::nullopt,
         QStringLiteral("JSONとして解析できません")},
    };
    for (const auto& c : cases) {
        // The handler captures c by reference, which holds because both calls below finish before
        // the loop moves on.
        server.setHandler([&](const auto&) { return c.reply; });
        logs.clear();
        const auto status = check();
        const auto list = models();
        if (c.count) {
            EXPECT_EQ(status, OllamaConnectionStatus::connected(*c.count)) << c.label;
            EXPECT_EQ(list->size(), *c.count) << c.label;
            EXPECT_TRUE(
                logs.contains("Ollama", LogLevel::Info,
                              QStringLiteral("Ollama接続成功: %1個のモデルを検出").arg(*c.count)))
                << c.label;
            EXPECT_TRUE(logs.contains("Ollama", LogLevel::Info,
                                      QStringLiteral("モデル一覧取得: %1個").arg(*c.count)))
                << c.label;
            continue;
        }
        EXPECT_EQ(status, OllamaConnectionStatus::disconnected()) << c.label;
        EXPECT_TRUE(list->isEmpty()) << c.label;
        const QStringList errors = logs.messages("Ollama", LogLevel::Error);
        ASSERT_EQ(errors.size(), 2) << c.label;
        // An empty errorLog marks the status-code case, whose message pair differs from the
        // decode-failure pair.
        if (c.errorLog.isEmpty()) {
            EXPECT_EQ(errors[0], QStringLiteral("Ollama接続エラー: HTTPステータスコードが不正"));
            EXPECT_EQ(errors[1],
                      QStringLiteral("モデル一覧取得エラー: HTTPステータスコードが不正"));
        } else {
            // startsWith is used because the logged reason may carry more detail after the
            // expected text.
            EXPECT_TRUE(errors[0].startsWith(QStringLiteral("Ollama接続失敗: ") + c.errorLog))
                << c.label << ": " << errors[0].toStdString();
            EXPECT_TRUE(errors[1].startsWith(QStringLiteral("モデル一覧取得失敗: ") + c.errorLog))
                << c.label;
        }
    }
}

TEST_F(OllamaClientTest, ModelRecordsFollowTheServersOrder) {
    server.setHandler([](const auto&) { return Reply::json(200, twoModels); });
    const auto list = models();
    ASSERT_EQ(list->size(), 2);
    EXPECT_EQ(list->at(0).name, QStringLiteral("llama3.2:3b"));
    EXPECT_EQ(list->at(0).size, 2019393189);
    // .123456789+09:00 becomes 03:04:05.123 UTC: the offset is applied and digits beyond
    // milliseconds are dropped.
    EXPECT_EQ(list->at(0).modifiedAt, QDateTime(QDate(2025, 1, 15), QTime(3, 4, 5, 123), Qt::UTC));
    // Without fractional seconds the time stamp does not parse; the model stays listed.
    EXPECT_EQ(list->at(1).name, QStringLiteral("gemma2:2b"));
    EXPECT_EQ(list->at(1).modifiedAt, std::nullopt);
    EXPECT_EQ(list->at(1).size, 1629518495);
}

TEST_F(OllamaClientTest, UnreachableServerIsDisconnected) {
    // With a refused connection every operation still completes. Status is disconnected, the list
    // is empty, the rewrite is nullopt, preload calls back after logging, and the stream ends with
    // a NetworkError.
    client = std::make_unique<OllamaClient>(FakeOllamaServer::refusingURL());
    EXPECT_EQ(check(), OllamaConnectionStatus::disconnected());
    EXPECT_TRUE(models()->isEmpty());
    const QStringList errors = logs.messages("Ollama", LogLevel::Error);
    ASSERT_EQ(errors.size(), 2);
    EXPECT_TRUE(errors[0].startsWith(QStringLiteral("Ollama接続失敗: ")))
        << errors[0].toStdString();
    const auto rewrite = process();
    ASSERT_TRUE(rewrite);
    EXPECT_EQ(*rewrite, std::nullopt);
    std::optional<bool> preloaded;
    client->preloadModel(QStringLiteral("gemma2:2b"), [&] { preloaded = true; });
    ASSERT_TRUE(wait(preloaded));
    EXPECT_TRUE(logs.messages("Ollama", LogLevel::Error)
                    .last()
                    .startsWith(QStringLiteral("モデルプリロード失敗: ")));
    auto log = stream();
    ASSERT_TRUE(finished(log));
    EXPECT_THROW(std::rethrow_exception(log->error), NetworkError);
}

TEST_F(OllamaClientTest, ModelListTimesOutAfterThreeSecondsWithoutAnswer) {
    server.setHandler([](const auto&) { return Reply::silent(); });
    std::optional<OllamaConnectionStatus> status;
    client->checkConnection([&](OllamaConnectionStatus s) { status = s; });
    ASSERT_TRUE(server.waitForRequests(1));
    // The limit is three seconds. Advancing 2.9 s must not end the request; the further 0.1 s
    // reaches 3.0 and must end it.
    scheduler.advanceSeconds(2.9);
    // A predicate that never holds lets 50 ms of real time pass, so pending socket events and
    // timers are handled before the check that no status has arrived.
    scheduler.runUntil([] { return false; }, std::chrono::milliseconds(50));
    EXPECT_FALSE(status);
    scheduler.advanceSeconds(0.1);
    ASSERT_TRUE(wait(status));
    EXPECT_EQ(status, OllamaConnectionStatus::disconnected());
    EXPECT_TRUE(logs.contains("Ollama", LogLevel::Error,
                              QStringLiteral("Ollama接続失敗: リクエストがタイムアウトしました")));
}

struct GenerateCase {
    const char* label;
    Reply reply;
    std::optional<QString> expected;
    QString errorLog;
};

TEST_F(OllamaClientTest, SingleRewriteAnswers) {
    // The response is trimmed, and a blank or whitespace-only result is a failure even when done
    // is true. The done key must be present. A 404 logs its status code, and an error body with
    // status 200 fails on the missing response key.
    const GenerateCase cases[] = {
        {"answer is trimmed",
         Reply::json(200, R"({"response":"\n  テストです。 \n","done":true,"context":[1,2]})"),
         QStringLiteral("テストです。"),
         {}},
        // A blank rewrite would replace the dictation with nothing.
        {"white space only is a failure", Reply::json(200, R"({"response":" \n\t ","done":false})"),
         std::nullopt, QStringLiteral("Ollama処理失敗: 応答が空です")},
        {"one blank is a failure", Reply::json(200, R"({"response":" ","done":true})"),
         std::nullopt, QStringLiteral("Ollama処理失敗: 応答が空です")},
        {"status 404", Reply::json(404, R"({"error":"model 'x' not found"})"), std::nullopt,
         QStringLiteral("Ollama処理エラー: HTTPステータスコード=404")},
        {"not JSON", Reply::json(200, "garbage"), std::nullopt,
         QStringLiteral("Ollama処理失敗: JSONとして解析できません")},
        {"no done", Reply::json(200, R"({"response":"x"})"), std::nullopt,
         QStringLiteral("Ollama処理失敗: キー \"done\" がありません")},
        {"error body with 200", Reply::json(200, R"({"error":"boom"})"), std::nullopt,
         QStringLiteral("Ollama処理失敗: キー \"response\" がありません")},
    };
    for (const auto& c : cases) {
        server.setHandler([&](const auto&) { return c.reply; });
        logs.clear();
        const auto result = process();
        ASSERT_TRUE(result) << c.label;
        EXPECT_EQ(*result, c.expected) << c.label;
        // The default text has 7 UTF-16 units (え ー と 、 テ ス ト), which is the logged length.
        EXPECT_TRUE(logs.contains("Ollama", LogLevel::Info,
                                  QStringLiteral("Ollama処理開始: モデル=gemma2:2b, テキスト長=7")))
            << c.label;
        if (c.expected) {
            EXPECT_TRUE(
                logs.contains("Ollama", LogLevel::Info,
                              QStringLiteral("Ollama処理完了: 結果長=%1").arg(c.expected->size())))
                << c.label;
        } else {
            const QStringList errors = logs.messages("Ollama", LogLevel::Error);
            ASSERT_EQ(errors.size(), 1) << c.label;
            EXPECT_TRUE(errors[0].startsWith(c.errorLog)) << c.label << errors[0].toStdString();
        }
    }
}

TEST_F(OllamaClientTest, SingleRewriteTimesOutWhenTheAnswerStalls) {
    // Part of a body followed by a stall shows that the 15-second limit covers the whole answer,
    // not just its first byte.
    server.setHandler([](const auto&) { return Reply().send(R"({"response":)").stall(); });
    std::optional<std::optional<QString>> result;
    client->processText(QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("m"),
                        [&](std::optional<QString> r) { result = r; });
    ASSERT_TRUE(server.waitForRequests(1));
    scheduler.advanceSeconds(15);
    ASSERT_TRUE(wait(result));
    EXPECT_EQ(*result, std::nullopt);
    EXPECT_TRUE(logs.contains("Ollama", LogLevel::Error, QStringLiteral("Ollama処理タイムアウト")));
}

TEST_F(OllamaClientTest, RequestsCarryTheExactMethodsPathsAndBodies) {
    // Routing is by path, then by the stream flag: a streaming request gets line-delimited JSON
    // and a single request gets one object.
    server.setHandler([](const FakeOllamaServer::Request& request) {
        if (request.path == "/api/tags")
            return Reply::json(200, R"({"models":[]})");
        if (request.json().contains("stream") && request.json()["stream"].toBool())
            return Reply::lines({R"({"response":"x","done":true})"});
        return Reply::json(200, R"({"response":"x","done":true})");
    });
    const QString text = QStringLiteral(" えーと、明日は\n会議です ");
    const QString instructions = QStringLiteral("フィラーを除去して\n句読点を付ける");
    check();
    std::optional<std::optional<QString>> result;
    client->processText(text, instructions, QStringLiteral("llama3.2:3b"),
                        [&](std::optional<QString> r) { result = r; });
    ASSERT_TRUE(wait(result));
    auto streamed = std::make_shared<StreamLog>();
    client->processTextStreaming(text, instructions, QStringLiteral("llama3.2:3b"))
        ->consume([](const QString&) {},
                  [streamed](std::exception_ptr) { streamed->ended = true; });
    ASSERT_TRUE(finished(streamed));
    std::optional<bool> preloaded;
    client->preloadModel(QStringLiteral("gemma2:2b"), [&] { preloaded = true; });
    ASSERT_TRUE(wait(preloaded));
    EXPECT_TRUE(
        logs.contains("Ollama", LogLevel::Info, QStringLiteral("モデルプリロード完了: gemma2:2b")));

    const auto requests = server.requests();
    // The four requests are, in order, the tag list, the single rewrite, the streamed rewrite and
    // the preload.
    ASSERT_EQ(requests.size(), 4);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].path, "/api/tags");
    EXPECT_TRUE(requests[0].body.isEmpty());

    const QString expectedPrompt =
        QStringLiteral("あなたは音声認識結果を整形するアシスタントです。\n"
                       "以下のユーザー指示に従って、音声認識結果を修正・整形してください。\n\n"
                       "## ユーザーの指示\n"
                       "フィラーを除去して\n句読点を付ける\n\n"
                       "## 重要なルール\n"
                       "- 指示に従って必要な修正のみ行う\n"
                       "- 元の意味や内容は変えない\n"
                       "- 余計な説明や前置きは付けず、整形結果のみを出力する\n"
                       "- 指示がない部分はそのまま維持する\n\n"
                       "## 音声認識結果\n"
                       " えーと、明日は\n会議です \n\n"
                       "## 整形結果");
    // Requests 1 and 2 must be identical except for the stream flag.
    for (int i : {1, 2}) {
        const auto& request = requests[i];
        EXPECT_EQ(request.method, "POST");
        EXPECT_EQ(request.path, "/api/generate");
        EXPECT_EQ(request.headers.value("content-type"), "application/json");
        // The prompt contains line feeds, but in compact JSON they are escaped, so the raw body
        // has none.
        EXPECT_FALSE(request.body.contains('\n')) << "compact JSON expected";
        const QJsonObject body = request.json();
        // QJsonObject::keys() returns keys in sorted order, so this checks that exactly these four
        // keys are present.
        EXPECT_EQ(body.keys(), (QStringList{"model", "options", "prompt", "stream"}));
        EXPECT_EQ(body["model"].toString(), QStringLiteral("llama3.2:3b"));
        EXPECT_EQ(body["prompt"].toString(), expectedPrompt);
        EXPECT_EQ(body["stream"], QJsonValue(i == 2));
        const QJsonObject options = body["options"].toObject();
        EXPECT_EQ(options.keys(), (QStringList{"num_predict", "temperature"}));
        EXPECT_EQ(options["temperature"].toDouble(), 0.3);
        EXPECT_TRUE(request.body.contains("\"num_predict\":512"));
    }
    EXPECT_EQ(requests[3].path, "/api/generate");
    // Preload sends an empty prompt and a ten-minute keep_alive, and no stream flag or options.
    EXPECT_EQ(requests[3].json(),
              (QJsonObject{{"model", "gemma2:2b"}, {"prompt", ""}, {"keep_alive", "10m"}}));
    EXPECT_EQ(OllamaClient::rewritePrompt(text, instructions), expectedPrompt);
}

TEST_F(OllamaClientTest, PreloadTimesOutAfterThreeSeconds) {
    server.setHandler([](const auto&) { return Reply::silent(); });
    std::optional<bool> done;
    client->preloadModel(QStringLiteral("gemma2:9b"), [&] { done = true; });
    ASSERT_TRUE(server.waitForRequests(1));
    scheduler.advanceSeconds(3);
    ASSERT_TRUE(wait(done));
    EXPECT_TRUE(
        logs.contains("Ollama", LogLevel::Error,
                      QStringLiteral("モデルプリロード失敗: リクエストがタイムアウトしました")));
}

// A silent generate request must not block the tag request sent while it waits. After 15 s of
// virtual time the rewrite still ends.
TEST_F(OllamaClientTest, OperationsInterleaveWhileOneWaits) {
    server.setHandler([](const FakeOllamaServer::Request& request) {
        if (request.path == "/api/generate")
            return Reply::silent();
        return Reply::json(200, R"({"models":[]})");
    });
    std::optional<std::optional<QString>> rewrite;
    client->processText(QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("m"),
                        [&](std::optional<QString> r) { rewrite = r; });
    ASSERT_TRUE(server.waitForRequests(1));
    EXPECT_EQ(check(), OllamaConnectionStatus::connected(0));
    EXPECT_FALSE(rewrite);
    scheduler.advanceSeconds(15);
    ASSERT_TRUE(wait(rewrite));
}

// A local server that answers without end must not exhaust memory: each answer has a cap, and
// past it the request ends with an error (the caller keeps the original text).
QByteArray rewriteAnswer(qsizetype characters) {
    // The answer holds the given number of 'x' characters in compact form, so its byte size stays
    // near that number.
    return QJsonDocument(
               QJsonObject{{"response", QString(characters, QLatin1Char('x'))}, {"done", true}})
        .toJson(QJsonDocument::Compact);
}

// 5 MiB bodies pass the 4194304-byte (4 MiB) cap on both the tag list and the single rewrite. Each
// of the three failures logs the cap.
TEST_F(OllamaClientTest, ModelListAndSingleRewriteAreCapped) {
    const QByteArray hugeList =
        "{\"models\":[],\"padding\":\"" + QByteArray(5 * 1024 * 1024, 'p') + "\"}";
    server.setHandler([&](const FakeOllamaServer::Request& request) {
        return request.path == "/api/tags" ? Reply::json(200, hugeList)
                                           : Reply::json(200, QByteArray(5 * 1024 * 1024, ' '));
    });
    EXPECT_EQ(check(), OllamaConnectionStatus::disconnected());
    EXPECT_EQ(models(), QList<OllamaModel>());
    const auto huge = process();
    ASSERT_TRUE(huge);
    EXPECT_EQ(*huge, std::nullopt);
    const QStringList errors = logs.messages("Ollama", LogLevel::Error);
    ASSERT_EQ(errors.size(), 3);
    EXPECT_EQ(errors[0],
              QStringLiteral("Ollama接続失敗: 応答が大きすぎます (上限 4194304 バイト)"));
    EXPECT_EQ(errors[1],
              QStringLiteral("モデル一覧取得失敗: 応答が大きすぎます (上限 4194304 バイト)"));
    EXPECT_EQ(errors[2],
              QStringLiteral("Ollama処理失敗: 応答が大きすぎます (上限 4194304 バイト)"));

    struct Case {
        qsizetype characters;
        bool accepted;
    };
    // 100001 'x' is about 100 KB, far under the byte cap, so the separate 100000-character limit
    // on the result is what rejects it.
    for (const Case c : {Case{100000, true}, Case{100001, false}}) {
        server.setHandler(
            [&](const auto&) { return Reply::json(200, rewriteAnswer(c.characters)); });
        logs.clear();
        const auto result = process();
        ASSERT_TRUE(result) << c.characters;
        EXPECT_EQ(result->has_value(), c.accepted) << c.characters;
        if (!c.accepted) {
            EXPECT_TRUE(logs.contains(
                "Ollama", LogLevel::Error,
                QStringLiteral("Ollama処理失敗: 結果が長すぎます (上限 100000 文字)")));
        }
    }
}

// An answer that never ends must be dropped as soon as it passes its cap, not at the time limit
// (the clock stands still here) and not after the whole of it has been taken in: the server can
// only have sent what the cap, the socket buffers and Qt's read-ahead let through.
TEST_F(OllamaClientTest, EndlessAnswersAreDroppedAtTheirCap) {
    const QByteArray block(64 * 1024, 'p');
    const QString tooLarge = QStringLiteral("応答が大きすぎます (上限 4194304 バイト)");
    const QString lineTooLong =
        QStringLiteral("ストリームの行が大きすぎます (上限 1048576 バイト)");
    // With chunked transfer there is no Content-Length, so the size is only known while reading.
    const auto chunked = [](Reply reply) {
        reply.chunked = true;
        return reply;
    };
    struct Case {
        const char* label;
        bool streamed;
        Reply reply;
        QString error;
    };
    // Non-streamed answers hit the 4 MiB body cap. A streamed line with no line feed hits the 1
    // MiB per-line cap first, and skipped non-JSON lines still count toward the body cap.
    const Case cases[] = {
        {"whole answer, chunked", false, chunked(Reply().send(R"({"response":")").repeat(block)),
         QStringLiteral("Ollama処理失敗: ") + tooLarge},
        // Many small chunks cost the network stack far more than their bytes.
        {"whole answer, in small chunks", false,
         chunked(Reply().send(R"({"response":")").repeat(QByteArray(16, 'p'))),
         QStringLiteral("Ollama処理失敗: ") + tooLarge},
        {"whole answer, delimited by closing", false,
         Reply().send(R"({"response":")").repeat(block),
         QStringLiteral("Ollama処理失敗: ") + tooLarge},
        {"streamed line without line feed", true,
         chunked(Reply().send(R"({"response":")").repeat(block)),
         QStringLiteral("Ollama処理に失敗しました: ") + lineTooLong},
        // Lines that are skipped add nothing to the rewrite, but they are still counted.
        {"streamed lines that are not JSON", true, chunked(Reply().repeat("<p>busy</p>\n")),
         QStringLiteral("Ollama処理に失敗しました: ") + tooLarge},
    };
    for (const auto& c : cases) {
        server.setHandler([&](const auto&) { return c.reply; });
        logs.clear();
        const qint64 sentBefore = server.bytesSent();
        // Only a cap ends these; reading up to it, line by line under the sanitizers on a busy
        // machine, can take longer than the usual bound of the wait.
        const auto bound = std::chrono::seconds(120);
        if (c.streamed) {
            auto log = stream();
            ASSERT_TRUE(finished(log, bound)) << c.label;
            EXPECT_EQ(log->errorText(), c.error) << c.label;
        } else {
            std::optional<std::optional<QString>> result;
            client->processText(QStringLiteral("えーと、テスト"), QStringLiteral("フィラーを除去"),
                                QStringLiteral("gemma2:2b"),
                                [&](std::optional<QString> r) { result = r; });
            ASSERT_TRUE(scheduler.runUntil([&] { return result.has_value(); }, bound)) << c.label;
            EXPECT_EQ(*result, std::nullopt) << c.label;
            EXPECT_EQ(logs.messages("Ollama", LogLevel::Error), QStringList{c.error}) << c.label;
        }
        // Quiet means the client closed the exchange. Under 32 MiB sent shows that the client
        // stopped reading soon after the 4 MiB cap instead of draining the endless answer.
        ASSERT_TRUE(server.waitForQuiet()) << c.label << ": the exchange was not dropped";
        EXPECT_LT(server.bytesSent() - sentBefore, 32 * 1024 * 1024) << c.label;
    }
}

TEST(OllamaClientShared, TalksToTheLoopbackPort) {
    // shared() returns one instance, aimed at loopback port 11434.
    EXPECT_EQ(&OllamaClient::shared(), &OllamaClient::shared());
    EXPECT_EQ(OllamaClient::shared().baseURL(), QUrl(QStringLiteral("http://127.0.0.1:11434")));
}

TEST(OllamaModifiedAt, ParsesOnlyFractionalInternetDateTimes) {
    // A fractional part and a zone are both required: .5Z gives 500 ms, and no fraction or no zone
    // gives nullopt.
    EXPECT_EQ(OllamaClient::parseModifiedAt(QStringLiteral("2025-01-15T03:04:05.5Z")),
              QDateTime(QDate(2025, 1, 15), QTime(3, 4, 5, 500), Qt::UTC));
    EXPECT_EQ(OllamaClient::parseModifiedAt(QStringLiteral("2025-01-15T03:04:05Z")), std::nullopt);
    EXPECT_EQ(OllamaClient::parseModifiedAt(QStringLiteral("2025-01-15T03:04:05.1")), std::nullopt);
    EXPECT_EQ(OllamaClient::parseModifiedAt(QStringLiteral("yesterday")), std::nullopt);
}

} // namespace
