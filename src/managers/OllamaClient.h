#pragma once

#include "managers/OllamaTextStream.h"
#include "models/OllamaConnectionStatus.h"
#include "models/OllamaModel.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

class QThread;

namespace quillory {

class OllamaExecutor;

// The program's connection to the local Ollama server. Operations run one at a time on the
// client's own executor thread and interleave while they wait for the network; completions are
// called on the main thread. Failures are logged and reported as an absent result, an empty list
// or `disconnected`; only the stream ends with an error.
//
// Time-outs are measured on the main scheduler's clock: the request time-out is the longest wait
// for the server's next data, and every exchange is capped in total.
class OllamaClient {
public:
    static constexpr double listRequestTimeout = 3.0;
    static constexpr double generateRequestTimeout = 15.0;
    static constexpr double exchangeTimeout = 15.0;
    // Caps on what a server may send, so that any local process listening on the port cannot
    // exhaust memory: every answer as it arrives on the connection (status line, headers,
    // framing and body, streamed or not), one line of a streamed answer, and the rewritten text
    // (UTF-16 units; also the number of fragments). Bytes are counted as they arrive and the
    // connection is dropped the moment a cap is passed; the request ends with an error and the
    // caller keeps the original text.
    static constexpr qint64 maxBodyBytes = 4 * 1024 * 1024;
    static constexpr qint64 maxStreamLineBytes = 1024 * 1024;
    static constexpr qsizetype maxRewriteLength = 100000;

    // The program's client, for http://127.0.0.1:11434; created on first use, never destroyed.
    static OllamaClient& shared();
    // `baseURL` must be an absolute URL; request paths are appended to it. Create and destroy
    // on the main thread; operations still running when it is destroyed never complete.
    explicit OllamaClient(const QString& baseURL);
    ~OllamaClient();
    OllamaClient(const OllamaClient&) = delete;
    OllamaClient& operator=(const OllamaClient&) = delete;

    const QUrl& baseURL() const { return baseURL_; }

    // `connected` with the number of installed models, or `disconnected`.
    void checkConnection(std::function<void(OllamaConnectionStatus)> completion);
    // The installed models in the server's order; empty on any failure.
    void getAvailableModels(std::function<void(QList<OllamaModel>)> completion);
    // The rewritten text, trimmed; absent on any failure, a blank answer included.
    void processText(const QString& text, const QString& instructions, const QString& model,
                     std::function<void(std::optional<QString>)> completion);
    // Asks the server to load the model and keep it loaded; the outcome is only logged.
    void preloadModel(const QString& model, std::function<void()> completion = {});
    // The answer's fragments as they arrive. The request starts now, not when the stream is
    // first read. The stream ends normally only at the answer's "done" line after some text;
    // a blank answer or one cut short ends it with an error.
    std::shared_ptr<OllamaTextStream>
    processTextStreaming(const QString& text, const QString& instructions, const QString& model);

    // The prompt sent with a transcript and the user's instructions.
    static QString rewritePrompt(const QString& text, const QString& instructions);
    // A model's "modified_at": an internet date-time with fractional seconds, else absent.
    static std::optional<QDateTime> parseModifiedAt(const QString& text);

private:
    // GET "api/tags" for checkConnection (`forCheck`) or getAvailableModels; absent on failure.
    void fetchTags(bool forCheck, std::function<void(std::optional<QList<OllamaModel>>)> done);
    QUrl endpoint(const QString& component) const;
    // Runs `task` on the executor thread.
    void onExecutor(std::function<void()> task);

    QUrl baseURL_;
    // Lets time-out callbacks on the main thread tell whether the executor still exists.
    std::shared_ptr<int> alive_;
    std::unique_ptr<QThread> thread_;
    OllamaExecutor* executor_ = nullptr;
};

} // namespace quillory
