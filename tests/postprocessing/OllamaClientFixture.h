/*
 * Gives the OllamaClient tests one fixture: a fake server, a virtual scheduler, a log capture and
 * a client aimed at the server. The helpers start one client operation, let the scheduler run
 * until the callback has stored its result in an optional, and return that result. A failed wait
 * is reported with EXPECT rather than ASSERT, so an empty optional comes back to the test. The
 * streaming helper records every fragment and the final end or error in a shared StreamLog.
 */
#pragma once

// The language-model client against a stand-in server on loopback, on a virtual clock: what the
// client's tests share.
#include "common/MainThread.h"
#include "managers/OllamaClient.h"
#include "support/LogCapture.h"
#include "support/VirtualScheduler.h"

#include "FakeOllamaServer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>

namespace quillory::test {

using Reply = FakeOllamaServer::Reply;

// What a stream delivered, collected on the main thread.
struct StreamLog {
    QStringList fragments;
    bool ended = false;
    std::exception_ptr error;
    // This starts true, and each callback ANDs in whether it ran on the main thread, so one call
    // from another thread clears it for good.
    bool onMainThread = true;

    QString errorText() const { return OllamaTextStream::describe(error); }
};

class OllamaClientTest : public ::testing::Test {
protected:
    // A fresh client is built for each test, aimed at the fake server; a test may replace it.
    void SetUp() override { client = std::make_unique<OllamaClient>(server.baseURL()); }

    // runUntil returns false if the predicate never becomes true, so a callback that never fires
    // shows up as a failed expectation.
    template <typename T> bool wait(const std::optional<T>& value) {
        return scheduler.runUntil([&] { return value.has_value(); });
    }

    std::optional<OllamaConnectionStatus> check() {
        std::optional<OllamaConnectionStatus> status;
        client->checkConnection([&](OllamaConnectionStatus s) { status = s; });
        EXPECT_TRUE(wait(status));
        return status;
    }
    std::optional<QList<OllamaModel>> models() {
        std::optional<QList<OllamaModel>> list;
        client->getAvailableModels([&](QList<OllamaModel> m) { list = m; });
        EXPECT_TRUE(wait(list));
        return list;
    }
    // The outer optional tells whether the completion ran.
    std::optional<std::optional<QString>>
    process(const QString& text = QStringLiteral("えーと、テスト")) {
        std::optional<std::optional<QString>> result;
        client->processText(text, QStringLiteral("フィラーを除去"), QStringLiteral("gemma2:2b"),
                            [&](std::optional<QString> r) { result = r; });
        EXPECT_TRUE(wait(result));
        return result;
    }
    std::shared_ptr<StreamLog> stream() {
        // The log is shared because the consume callbacks capture it by value and can run after
        // this function has returned.
        auto log = std::make_shared<StreamLog>();
        auto s = client->processTextStreaming(QStringLiteral("えーと、テスト"),
                                              QStringLiteral("フィラーを除去"),
                                              QStringLiteral("gemma2:2b"));
        s->consume(
            [log](const QString& fragment) {
                log->onMainThread &= MainThread::isCurrent();
                log->fragments << fragment;
            },
            [log](std::exception_ptr error) {
                log->onMainThread &= MainThread::isCurrent();
                log->ended = true;
                log->error = error;
            });
        return log;
    }
    // realTimeout bounds real time spent waiting, not virtual time.
    bool finished(const std::shared_ptr<StreamLog>& log,
                  std::chrono::milliseconds realTimeout = std::chrono::seconds(10)) {
        return scheduler.runUntil([&] { return log->ended; }, realTimeout);
    }

    test::VirtualScheduler scheduler;
    LogCapture logs;
    FakeOllamaServer server;
    std::unique_ptr<OllamaClient> client;
};

} // namespace quillory::test
