/*
 * Drives CustomInstructionsManager against a FakeOllamaServer on a VirtualScheduler. It checks how
 * the manager loads and saves its JSON record, decides whether it may rewrite, rewrites text whole
 * or as a stream, and tracks the connection and installed models. The fixture's server handler
 * answers /api/tags with tagsReply and any body holding keep_alive (a preload) with an empty
 * object. Every other request gets streamReply or generateReply, chosen by the body's stream flag,
 * and the set* helpers swap these replies between steps. Tests build their manager through open()
 * or openReady(), which drive the scheduler until the first connection check ends. They then count
 * the server's recorded requests to tell preloads from rewrites.
 */
#include "managers/CustomInstructionsManager.h"
#include "managers/OllamaClient.h"
#include "support/LogCapture.h"
#include "support/TestEnvironment.h"
#include "support/VirtualScheduler.h"

#include "FakeOllamaServer.h"
#include "StoreTestSupport.h"

#include <QJsonArray>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

using namespace quillory;
using quillory::test::FakeOllamaServer;
using quillory::test::LogCapture;
using Reply = FakeOllamaServer::Reply;
using Kind = OllamaConnectionStatus::Kind;

namespace {

// Builds an /api/tags body in compact JSON with one model object per name, in the order given,
// each with a fixed size and timestamp. An empty list gives an empty models array, which still
// counts as a connected server.
QByteArray tags(const QStringList& names) {
    QJsonArray models;
    for (const auto& name : names)
        models.append(
            QJsonObject{{"name", name}, {"size", 1000}, {"modified_at", "2025-01-15T03:04:05.5Z"}});
    return QJsonDocument(QJsonObject{{"models", models}}).toJson(QJsonDocument::Compact);
}

class CustomInstructionsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Runs on the server's own thread, so it reads the replies under the same mutex the
        // setters take. The order of checks matters: tags are matched by path first, and the
        // keep_alive test comes before the stream flag, so a preload never gets a rewrite reply.
        server.setHandler([this](const FakeOllamaServer::Request& request) {
            std::lock_guard lock(mutex);
            if (request.path == "/api/tags")
                return tagsReply;
            if (request.json().contains("keep_alive"))
                return Reply::json(200, "{}");
            return request.json()["stream"].toBool() ? streamReply : generateReply;
        });
    }

    // A swapped reply only affects requests that arrive after the swap. The lock stops the swap
    // from racing the handler's read.
    void setTags(Reply reply) {
        std::lock_guard lock(mutex);
        tagsReply = std::move(reply);
    }
    void setGenerate(Reply reply) {
        std::lock_guard lock(mutex);
        generateReply = std::move(reply);
    }
    void setStream(Reply reply) {
        std::lock_guard lock(mutex);
        streamReply = std::move(reply);
    }

    QString filePath() const { return folder + QStringLiteral("/custom_instructions.json"); }
    // Writes a version-1 file in the layout CustomInstructionsData::fromJson accepts. It
    // overwrites any earlier record, so the next open() in the same test loads this one.
    void writeRecord(bool enabled, const QString& instructions, const QString& model) {
        test::writeJson(
            filePath(),
            QJsonObject{{"version", 1},
                        {"instructions", QJsonObject{{"instructions", instructions},
                                                     {"enabled", enabled},
                                                     {"selectedModel", model},
                                                     {"updatedAt", "2025-01-31T09:15:00Z"}}}});
    }

    // A manager whose first connection check has finished.
    CustomInstructionsManager& open() {
        // Replaces any manager from an earlier open() in the same test, so references returned by
        // earlier calls must not be used after this.
        manager = std::make_unique<CustomInstructionsManager>(folder, client);
        // Unknown and Checking are the in-between states. If neither end state is reached,
        // runUntil returns false; that is reported as a failure, but the manager is still
        // returned.
        const bool checked = scheduler.runUntil([&] {
            const Kind kind = manager->connectionStatus().kind();
            return kind == Kind::Connected || kind == Kind::Disconnected;
        });
        EXPECT_TRUE(checked);
        return *manager;
    }
    // Opened with instructions that pass the gate.
    CustomInstructionsManager& openReady() {
        // Enabled, non-blank instructions together with the default tags reply, which lists
        // gemma2:2b, make canProcess() true once the manager is connected.
        writeRecord(true, QStringLiteral("フィラーを除去"), QStringLiteral("gemma2:2b"));
        return open();
    }

    // A request counts when its body has keep_alive and names the given model. Each bool adds 0 or
    // 1 to the total.
    int preloads(const QString& model) const {
        int count = 0;
        for (const auto& request : server.requests())
            count += request.json().contains("keep_alive") &&
                     request.json()["model"].toString() == model;
        return count;
    }
    // Counts rewrite requests only: bodies carrying keep_alive are preloads and are left out even
    // when their path is /api/generate.
    int generateRequests() const {
        int count = 0;
        for (const auto& request : server.requests())
            count += request.path == "/api/generate" && !request.json().contains("keep_alive");
        return count;
    }

    // Starts a whole-text rewrite and drives the scheduler until the completion callback stores
    // its result. If the callback never fires, the call records a failure and returns nullopt.
    std::optional<QString> rewrite(const QString& text) {
        std::optional<QString> result;
        manager->applyCustomInstructions(text, [&](const QString& r) { result = r; });
        EXPECT_TRUE(scheduler.runUntil([&] { return result.has_value(); }));
        return result;
    }
    // Appends every progress chunk to the caller's list in arrival order. The list is not cleared
    // here, so callers that reuse it see chunks from earlier calls too.
    std::optional<QString> rewriteStreaming(const QString& text, QStringList& chunks) {
        std::optional<QString> result;
        manager->applyCustomInstructionsStreaming(
            text, [&](const QString& chunk) { chunks << chunk; },
            [&](const QString& r) { result = r; });
        EXPECT_TRUE(scheduler.runUntil([&] { return result.has_value(); }));
        return result;
    }

    test::VirtualScheduler scheduler;
    LogCapture logs;
    // The server's handler reads these on its own thread until the server is gone.
    std::mutex mutex;
    // The default generate answer has spaces around it, and tests expect it back without them, so
    // the manager trims whole rewrites.
    Reply tagsReply = Reply::json(200, tags({"gemma2:2b"}));
    Reply generateReply = Reply::json(200, R"({"response":" 整形済み。 ","done":true})");
    Reply streamReply = Reply::lines({R"({"response":"A"})", R"({"response":"","done":true})"});
    // Declared before client so baseURL() is ready when client is initialised, because members
    // initialise in declaration order. For the same reason manager, declared last, is destroyed
    // before the client and server it uses.
    FakeOllamaServer server;
    OllamaClient client{server.baseURL()};
    QString folder = test::TestEnvironment::makeFolder(QStringLiteral("instructions"));
    std::unique_ptr<CustomInstructionsManager> manager;
};

// A fresh manager starts from the default record without writing a file. Its status then moves
// from unknown to checking to connected, carrying the model count.
TEST_F(CustomInstructionsTest, CreationLoadsDefaultsAndChecksTheServer) {
    setTags(Reply::json(200, tags({"phi3:mini", "gemma2:2b"})));
    manager = std::make_unique<CustomInstructionsManager>(folder, client);
    EXPECT_EQ(manager->instructions(), CustomInstructions::defaultValue());
    // The status as it is now, then at every change.
    std::vector<OllamaConnectionStatus> statuses{manager->connectionStatus()};
    QObject receiver;
    QObject::connect(manager.get(), &CustomInstructionsPort::connectionStatusChanged, &receiver,
                     [&] { statuses.push_back(manager->connectionStatus()); });
    ASSERT_TRUE(scheduler.runUntil([&] { return manager->availableModels().size() == 2; }));
    EXPECT_EQ(statuses, (std::vector<OllamaConnectionStatus>{
                            OllamaConnectionStatus::unknown(), OllamaConnectionStatus::checking(),
                            OllamaConnectionStatus::connected(2)}));
    // The tags reply lists phi3:mini first, yet gemma2:2b comes out first, so availableModels is
    // sorted by name.
    EXPECT_EQ(manager->availableModels().first().name, QStringLiteral("gemma2:2b"));
    EXPECT_TRUE(
        logs.contains("Settings", LogLevel::Info,
                      QStringLiteral("カスタム指示ファイルが存在しません。デフォルト値を使用。")));
    // Falling back to defaults writes nothing to disk.
    EXPECT_FALSE(QFile::exists(filePath()));
}

// A valid record loads as written, even when its model is not installed. A record missing required
// keys falls back to disabled, empty instructions and leaves exactly one file named with the
// unreadable- prefix.
TEST_F(CustomInstructionsTest, FileIsLoadedOrKeptAsideWhenUnreadable) {
    writeRecord(true, QString(1500, QLatin1Char('x')), QStringLiteral("not-installed"));
    {
        CustomInstructionsManager& loaded = open();
        // 1500 characters is under the 2000 limit, so nothing is cut.
        EXPECT_EQ(loaded.instructions().instructions.size(), 1500);
        EXPECT_TRUE(logs.contains("Settings", LogLevel::Info,
                                  QStringLiteral("カスタム指示を読み込み完了: 有効=true")));
    }
    // Has enabled but lacks instructions, selectedModel and updatedAt, so the read fails.
    test::writeFile(filePath(), R"({"version":1,"instructions":{"enabled":true}})");
    logs.clear();
    CustomInstructionsManager& fallback = open();
    EXPECT_FALSE(fallback.instructions().enabled);
    EXPECT_EQ(fallback.instructions().instructions, QString());
    EXPECT_TRUE(logs.messages("Settings", LogLevel::Error)
                    .first()
                    .startsWith(QStringLiteral("カスタム指示の読み込みに失敗: ")));
    EXPECT_EQ(
        test::filesStartingWith(folder, QStringLiteral("custom_instructions.json.unreadable-"))
            .size(),
        1);
}

// A file edited by hand may hold far more than the page lets anyone type; all of it would go out
// with every dictation's prompt.
TEST_F(CustomInstructionsTest, InstructionsBeyondTheLimitStayInTheFileButOutOfUse) {
    // 1999 characters plus one family emoji make 2000 user-perceived characters but far more
    // UTF-16 units. Keeping the whole emoji shows that the limit counts graphemes, not code units,
    // and the stored text counts as 2500 in the log.
    const QString inUse =
        QStringLiteral("あ").repeated(1999) + QStringLiteral("👨‍👩‍👧‍👦");
    const QString stored = inUse + QStringLiteral("い").repeated(500);
    writeRecord(true, stored, QStringLiteral("gemma2:2b"));
    const QByteArray file = test::readFile(filePath());
    CustomInstructionsManager& m = open();
    EXPECT_EQ(m.instructions().instructions, inUse);
    EXPECT_TRUE(
        logs.contains("Settings", LogLevel::Error,
                      QStringLiteral("カスタム指示が上限の2000文字を超えています（2500文字）。"
                                     "先頭の2000文字だけを使います")))
        << logs.lines().join('\n').toStdString();
    EXPECT_EQ(test::readFile(filePath()), file) << "reading leaves the file as it was";

    EXPECT_EQ(rewrite(QStringLiteral("えーと")), QStringLiteral("整形済み。"));
    // Only the first 2000 characters reach the prompt.
    EXPECT_EQ(server.requests().last().json()["prompt"].toString(),
              OllamaClient::rewritePrompt(QStringLiteral("えーと"), inUse));

    // Other edits keep what the file held; new instructions replace it.
    m.setEnabled(false);
    // Saving after setEnabled writes the full stored text, not the cut copy in use.
    EXPECT_EQ(test::readJson(filePath())["instructions"].toObject()["instructions"].toString(),
              stored);
    EXPECT_FALSE(test::readJson(filePath())["instructions"].toObject()["enabled"].toBool());
    ASSERT_TRUE(m.updateInstructions(QStringLiteral("句読点を付ける")));
    m.setEnabled(true);
    EXPECT_EQ(test::readJson(filePath())["instructions"].toObject()["instructions"].toString(),
              QStringLiteral("句読点を付ける"));
}

// One gate row: tags reply, enabled flag, instructions text, and whether canProcess() should be
// true.
struct GateCase {
    const char* label;
    Reply tags;
    bool enabled;
    QString instructions;
    bool open;
};

TEST_F(CustomInstructionsTest, GateNeedsConnectionSwitchAndInstructions) {
    // An empty model list still opens the gate. Whitespace, including the ideographic space,
    // counts as blank. A 500 on tags means disconnected.
    const GateCase cases[] = {
        {"connected with no models", Reply::json(200, tags({})), true, QStringLiteral("整形"),
         true},
        {"blank instructions", Reply::json(200, tags({"a"})), true, QStringLiteral(" \n\u3000"),
         false},
        {"switched off", Reply::json(200, tags({"a"})), false, QStringLiteral("整形"), false},
        {"server not there", Reply::json(500, "{}"), true, QStringLiteral("整形"), false},
    };
    for (const auto& c : cases) {
        setTags(c.tags);
        writeRecord(c.enabled, c.instructions, QStringLiteral("a"));
        // Each open() replaces the previous manager and re-reads the file just written.
        EXPECT_EQ(open().canProcess(), c.open) << c.label;
    }
}

TEST_F(CustomInstructionsTest, WholeRewrite) {
    CustomInstructionsManager& m = openReady();
    // Seeded with the value before any rewrite, so the expected sequence is off, on, off.
    std::vector<bool> processing{m.isProcessing()};
    QObject receiver;
    QObject::connect(&m, &CustomInstructionsPort::isProcessingChanged, &receiver,
                     [&] { processing.push_back(m.isProcessing()); });

    EXPECT_EQ(rewrite(QStringLiteral("えーと、テスト")), QStringLiteral("整形済み。"));
    EXPECT_EQ(processing, (std::vector<bool>{false, true, false}));
    EXPECT_TRUE(logs.contains("Ollama", LogLevel::Info, QStringLiteral("カスタム指示処理を開始")));
    EXPECT_TRUE(logs.contains("Ollama", LogLevel::Info, QStringLiteral("カスタム指示処理完了")));
    EXPECT_EQ(server.requests().last().json()["prompt"].toString(),
              OllamaClient::rewritePrompt(QStringLiteral("えーと、テスト"),
                                          QStringLiteral("フィラーを除去")));

    // A blank answer is a failed rewrite, not an empty dictation.
    setGenerate(Reply::json(200, R"({"response":"  ","done":true})"));
    // A whitespace-only answer returns the input, not an empty string.
    EXPECT_EQ(rewrite(QStringLiteral("x")), QStringLiteral("x"));
    EXPECT_TRUE(logs.contains("Ollama", LogLevel::Error,
                              QStringLiteral("カスタム指示処理失敗: 元テキストを使用")));
    logs.clear();

    // A failed request gives back the input exactly.
    setGenerate(Reply::json(500, "{}"));
    // Surrounding whitespace survives, so the fallback returns the input untrimmed.
    EXPECT_EQ(rewrite(QStringLiteral(" えーと \n")), QStringLiteral(" えーと \n"));
    EXPECT_TRUE(logs.contains("Ollama", LogLevel::Error,
                              QStringLiteral("カスタム指示処理失敗: 元テキストを使用")));
    EXPECT_FALSE(m.isProcessing());
}

// Whitespace-only inputs come back unchanged without a request even with the gate open. Once
// setEnabled(false) closes the gate, non-blank text does too. None of the four calls toggles the
// processing flag or emits a chunk.
TEST_F(CustomInstructionsTest, BlankTextsAndAClosedGateSkipTheServer) {
    CustomInstructionsManager& m = openReady();
    int processingChanges = 0;
    QObject receiver;
    QObject::connect(&m, &CustomInstructionsPort::isProcessingChanged, &receiver,
                     [&] { ++processingChanges; });
    QStringList chunks;
    EXPECT_EQ(rewrite(QStringLiteral(" \n ")), QStringLiteral(" \n "));
    EXPECT_EQ(rewriteStreaming(QStringLiteral("\u3000"), chunks), QStringLiteral("\u3000"));
    m.setEnabled(false);
    EXPECT_EQ(rewrite(QStringLiteral("text")), QStringLiteral("text"));
    EXPECT_EQ(rewriteStreaming(QStringLiteral("text"), chunks), QStringLiteral("text"));
    EXPECT_EQ(generateRequests(), 0);
    EXPECT_EQ(processingChanges, 0);
    EXPECT_TRUE(chunks.isEmpty());
    EXPECT_TRUE(logs.contains("Ollama", LogLevel::Debug,
                              QStringLiteral("カスタム指示処理をスキップ: 処理不可状態")));
    EXPECT_TRUE(
        logs.contains("Ollama", LogLevel::Debug,
                      QStringLiteral("カスタム指示ストリーミング処理をスキップ: 処理不可状態")));
}

struct StreamingCase {
    const char* label;
    Reply reply;
    QStringList chunks;
    QString result;
    QString log;
};

TEST_F(CustomInstructionsTest, StreamedRewrite) {
    const QString input = QStringLiteral(" えーと、テスト ");
    // Each chunk is the running total so far, not the new piece, and the result is that total
    // trimmed, with its length logged. A final empty piece still emits a chunk repeating the
    // total. When the stream ends blank, with an error, with no text or with non-JSON lines, the
    // shown chunks are discarded and the input comes back.
    const StreamingCase cases[] = {
        {"pieces accumulate, result trimmed",
         Reply::lines(
             {R"({"response":" A"})", R"({"response":"B"})", R"({"response":"C\n","done":true})"}),
         {" A", " AB", " ABC\n"},
         QStringLiteral("ABC"),
         QStringLiteral("カスタム指示ストリーミング処理完了: 結果長=3")},
        {"an empty piece still reports",
         Reply::lines({R"({"response":"A"})", R"({"response":"","done":true})"}),
         {"A", "A"},
         QStringLiteral("A"),
         QStringLiteral("カスタム指示ストリーミング処理完了: 結果長=1")},
        {"no pieces",
         Reply::lines({R"({"done":true})"}),
         {},
         input,
         QStringLiteral("カスタム指示ストリーミング処理失敗: Ollama処理に失敗しました: "
                        "応答が完了せずに終わりました, 元テキストを使用")},
        {"only blank pieces give back the input",
         Reply::lines({R"({"response":" "})", R"({"response":"","done":true})"}),
         {" ", " "},
         input,
         QStringLiteral("カスタム指示ストリーミング処理失敗: Ollama処理に失敗しました: "
                        "応答が空です, 元テキストを使用")},
        {"lines that are not JSON give back the input",
         Reply::lines({"<html>busy</html>"}),
         {},
         input,
         QStringLiteral("カスタム指示ストリーミング処理失敗: Ollama処理に失敗しました: "
                        "応答が完了せずに終わりました, 元テキストを使用")},
        {"failure after two pieces gives back the input",
         Reply::lines({R"({"response":"A"})", R"({"response":"B"})", R"({"error":"boom"})"}),
         {"A", "AB"},
         input,
         QStringLiteral("カスタム指示ストリーミング処理失敗: Ollama処理に失敗しました: boom, "
                        "元テキストを使用")},
        {"status 404 gives back the input",
         Reply::json(404, "{}"),
         {},
         input,
         QStringLiteral("カスタム指示ストリーミング処理失敗: Ollama処理に失敗しました: "
                        "HTTPエラー: 404, 元テキストを使用")},
    };
    // One manager serves every case; only the stream reply changes between them.
    CustomInstructionsManager& m = openReady();
    for (const auto& c : cases) {
        setStream(c.reply);
        logs.clear();
        QStringList chunks;
        EXPECT_EQ(rewriteStreaming(input, chunks), c.result) << c.label;
        EXPECT_EQ(chunks, c.chunks) << c.label;
        EXPECT_TRUE(logs.messages("Ollama").contains(c.log))
            << c.label << "\n"
            << logs.lines().join('\n').toStdString();
        EXPECT_TRUE(logs.contains("Ollama", LogLevel::Info,
                                  QStringLiteral("カスタム指示ストリーミング処理を開始")));
        EXPECT_FALSE(m.isProcessing());
    }
}

TEST_F(CustomInstructionsTest, EditsSaveAndStampTheRecord) {
    CustomInstructionsManager& m = open();
    // Moving the clock shows that updatedAt comes from the scheduler's current time.
    scheduler.advanceSeconds(60);
    // 2500 graphemes in all, so the cut to 2000 keeps only the first 2000 of the repeated
    // character and drops the emoji.
    const QString longText =
        QStringLiteral("あ").repeated(2499) + QStringLiteral("👨‍👩‍👧‍👦");
    m.updateInstructions(longText);
    EXPECT_EQ(m.instructions().instructions, QStringLiteral("あ").repeated(2000));
    EXPECT_EQ(m.instructions().updatedAt, scheduler.currentDateTime());
    EXPECT_TRUE(
        logs.contains("Settings", LogLevel::Info, QStringLiteral("カスタム指示を更新: 2000文字")));
    // Instructions are kept exactly as typed, surrounding whitespace included.
    m.updateInstructions(QStringLiteral("  句読点を付ける\n"));
    EXPECT_EQ(m.instructions().instructions, QStringLiteral("  句読点を付ける\n"));

    m.setEnabled(true);
    m.setEnabled(false);
    EXPECT_TRUE(
        logs.contains("Settings", LogLevel::Info, QStringLiteral("カスタム指示を有効に設定")));
    EXPECT_TRUE(
        logs.contains("Settings", LogLevel::Info, QStringLiteral("カスタム指示を無効に設定")));
    EXPECT_TRUE(logs.contains("Settings", LogLevel::Debug, QStringLiteral("カスタム指示を保存")));

    const QJsonObject record = test::readJson(filePath())["instructions"].toObject();
    EXPECT_EQ(record["instructions"].toString(), QStringLiteral("  句読点を付ける\n"));
    EXPECT_EQ(record["enabled"].toBool(), false);
    // The stamp is written in UTC with whole seconds.
    EXPECT_EQ(record["updatedAt"].toString(), QStringLiteral("2026-01-15T10:01:00Z"));
    // The instructions are the user's words: only their length reaches the log.
    for (const auto& r : logs.records())
        EXPECT_FALSE(r.unredactedMessage.contains(QStringLiteral("句読点")));
}

// Selecting the model that is already selected still stamps the record, writes the file and sends
// one preload for it.
TEST_F(CustomInstructionsTest, SelectingAModelAlwaysSavesAndPreloads) {
    CustomInstructionsManager& m = open();
    ASSERT_EQ(m.instructions().selectedModel, QStringLiteral("gemma2:2b"));
    scheduler.advanceSeconds(5);
    m.selectModel(QStringLiteral("gemma2:2b"));
    EXPECT_EQ(m.instructions().updatedAt, scheduler.currentDateTime());
    EXPECT_TRUE(QFile::exists(filePath()));
    EXPECT_TRUE(logs.contains("Settings", LogLevel::Info,
                              QStringLiteral("カスタム指示のモデルを変更: gemma2:2b")));
    ASSERT_TRUE(scheduler.runUntil([&] { return preloads(QStringLiteral("gemma2:2b")) == 1; }));
    ASSERT_TRUE(scheduler.runUntil([&] {
        return logs.contains("Ollama", LogLevel::Info,
                             QStringLiteral("モデルプリロード完了: gemma2:2b"));
    }));
}

struct SelectionCase {
    const char* label;
    QStringList installed;
    QStringList sorted;
    QString expected;
    bool preloaded;
};

// A stored model that is installed is kept without a preload. Otherwise gemma2:2b is chosen if
// installed, else the first name in sorted order, and the new choice is preloaded. With nothing
// installed, the stored name stays. Zeta sorting before lowercase names shows the sort is
// case-sensitive.
TEST_F(CustomInstructionsTest, ModelRefreshSortsAndRepairsTheSelection) {
    const SelectionCase cases[] = {
        {"selection installed", {"gemma2:2b", "a:1"}, {"a:1", "gemma2:2b"}, "gemma2:2b", false},
        {"gemma2:2b preferred",
         {"llama3.2:3b", "gemma2:2b"},
         {"gemma2:2b", "llama3.2:3b"},
         "gemma2:2b",
         true},
        {"else the first by name",
         {"phi3:mini", "llama3.2:3b", "Zeta"},
         {"Zeta", "llama3.2:3b", "phi3:mini"},
         "Zeta",
         true},
        {"nothing installed", {}, {}, "missing:1b", false},
    };
    for (const auto& c : cases) {
        setTags(Reply::json(200, tags(c.installed)));
        // Only the first case stores a model that is installed.
        writeRecord(true, QStringLiteral("x"),
                    c.label == QStringLiteral("selection installed")
                        ? QStringLiteral("gemma2:2b")
                        : QStringLiteral("missing:1b"));
        // Preload counts pile up across cases on the same server, so each check compares against
        // the count taken before this open().
        const int before = preloads(c.expected);
        CustomInstructionsManager& m = open();
        ASSERT_TRUE(scheduler.runUntil([&] {
            return m.availableModels().size() == c.installed.size() &&
                   (!c.preloaded || preloads(c.expected) == before + 1);
        })) << c.label;
        QStringList names;
        for (const auto& model : m.availableModels())
            names << model.name;
        EXPECT_EQ(names, c.sorted) << c.label;
        EXPECT_EQ(m.instructions().selectedModel, c.expected) << c.label;
        if (!c.preloaded) {
            EXPECT_EQ(preloads(c.expected), before) << c.label;
        }
    }
}

// testConnection reports reachability without passing through checking and keeps the model list on
// failure. checkConnection sets checking at once and clears the list when the server is gone.
TEST_F(CustomInstructionsTest, TestConnectionKeepsTheListWhenTheServerIsGone) {
    setTags(Reply::json(200, tags({"gemma2:2b", "phi3:mini"})));
    CustomInstructionsManager& m = open();
    ASSERT_TRUE(scheduler.runUntil([&] { return m.availableModels().size() == 2; }));

    std::vector<OllamaConnectionStatus> statuses{m.connectionStatus()};
    QObject receiver;
    QObject::connect(&m, &CustomInstructionsPort::connectionStatusChanged, &receiver,
                     [&] { statuses.push_back(m.connectionStatus()); });
    std::optional<bool> reachable;
    m.testConnection([&](bool ok) { reachable = ok; });
    ASSERT_TRUE(scheduler.runUntil([&] { return reachable.has_value(); }));
    EXPECT_TRUE(*reachable);
    EXPECT_EQ(statuses.size(), 2u); // no "checking" on the way

    setTags(Reply::json(500, "{}"));
    reachable.reset();
    m.testConnection([&](bool ok) { reachable = ok; });
    ASSERT_TRUE(scheduler.runUntil([&] { return reachable.has_value(); }));
    EXPECT_FALSE(*reachable);
    EXPECT_EQ(m.connectionStatus(), OllamaConnectionStatus::disconnected());
    EXPECT_EQ(m.availableModels().size(), 2);

    bool checked = false;
    m.checkConnection([&] { checked = true; });
    EXPECT_EQ(m.connectionStatus(), OllamaConnectionStatus::checking());
    ASSERT_TRUE(scheduler.runUntil([&] { return checked; }));
    EXPECT_EQ(m.connectionStatus(), OllamaConnectionStatus::disconnected());
    EXPECT_TRUE(m.availableModels().isEmpty());
}

// The shared instance keeps its file in a program folder under XDG_DATA_HOME.
TEST(CustomInstructionsManagerShared, LivesInTheDataFolder) {
    test::VirtualScheduler scheduler;
    EXPECT_EQ(CustomInstructionsManager::shared().fileURL(),
              qEnvironmentVariable("XDG_DATA_HOME") +
                  QStringLiteral("/Quillory/custom_instructions.json"));
}

} // namespace
