/*
 * Client for an Ollama server. Each public call builds its Request on the calling thread, then
 * posts a task to an OllamaExecutor that lives on a dedicated QThread, where the request is sent
 * and its handlers run. The one-shot calls hand their results to the main thread through deliver
 * or MainThread::post. The streaming call instead returns an OllamaTextStream at once and finishes
 * it from the executor thread. The listing calls share fetchTags, and the destructor deletes the
 * executor on its own thread before stopping that thread.
 */
#include "managers/OllamaClient.h"

#include "common/JsonStore.h"
#include "common/Logger.h"
#include "common/MainThread.h"
#include "common/QuilloryError.h"
#include "common/UserText.h"
#include "managers/OllamaExecutor.h"
#include "managers/OllamaProtocol.h"
#include "managers/OllamaStreamReader.h"

#include <QDeadlineTimer>
#include <QJsonObject>
#include <QRegularExpression>
#include <QThread>

namespace quillory {

namespace {

using Request = OllamaExecutor::Request;
using Outcome = OllamaExecutor::Outcome;
using Handlers = OllamaExecutor::Handlers;

Logger& ollamaLog() {
    return Logger::ollama();
}

// An empty completion is skipped. Otherwise the completion and its value are moved into a
// main-thread task, so callers always see results on the main thread whichever thread calls
// deliver.
template <typename T> void deliver(std::function<void(T)> completion, T value) {
    if (!completion)
        return;
    MainThread::post([completion = std::move(completion), value = std::move(value)]() mutable {
        completion(std::move(value));
    });
}

} // namespace

// Targets the default local Ollama port on loopback. Because the instance is never deleted, no
// thread teardown runs at process exit.
OllamaClient& OllamaClient::shared() {
    // Lives for the whole process: its thread is never torn down at exit.
    static OllamaClient* instance = new OllamaClient(QStringLiteral("http://127.0.0.1:11434"));
    return *instance;
}

OllamaClient::OllamaClient(const QString& baseURL)
    : baseURL_(baseURL)
    , alive_(std::make_shared<int>(0))
    , thread_(std::make_unique<QThread>()) {
    // endpoint appends paths to this URL, so it must be valid and absolute.
    Q_ASSERT(baseURL_.isValid() && !baseURL_.isRelative());
    thread_->setObjectName(QStringLiteral("com.quillory.ollama"));
    // The executor has no QObject parent; it is moved to thread_ before the thread starts, so the
    // tasks posted to it run there.
    executor_ = new OllamaExecutor(alive_, maxBodyBytes, exchangeTimeout);
    executor_->moveToThread(thread_.get());
    thread_->start();
}

OllamaClient::~OllamaClient() {
    alive_.reset();
    // The executor goes on its own thread. The wait for it is a lock of ours (not a blocking
    // queued call inside Qt), so ThreadSanitizer sees that thread's work end before this one
    // frees what it read, the base URL's text among it.
    // The executor's work only waits for the network and ends at once; a thread still stuck at the
    // bound is left running with what it holds (destroying a running QThread would end the
    // program) rather than waited for forever.
    constexpr std::chrono::seconds bound{30};
    // A QObject is deleted on the thread it lives on, so the deletion is posted there. postAndWait
    // reports whether the task finished within the 30-second bound.
    const bool gone = executor_->postAndWait([executor = executor_] { delete executor; }, bound);
    thread_->quit();
    if (!gone || !thread_->wait(QDeadlineTimer(bound))) {
        ollamaLog().error("Ollama接続スレッドが終了しないため、待たずに破棄します");
        // Releasing the unique_ptr keeps a running QThread from being destroyed; the object is
        // deliberately leaked.
        [[maybe_unused]] QThread* left = thread_.release();
    }
}

// Adds a trailing slash before appending. For example, a base path "" becomes "/api/tags", and a
// base path "/x" becomes "/x/api/tags".
QUrl OllamaClient::endpoint(const QString& component) const {
    QUrl url = baseURL_;
    QString path = url.path();
    if (!path.endsWith(QLatin1Char('/')))
        path += QLatin1Char('/');
    url.setPath(path + component);
    return url;
}

void OllamaClient::onExecutor(std::function<void()> task) {
    executor_->post(std::move(task));
}

// Places the user's instructions and the recognised text under fixed headings, with fixed rules
// between them. It ends with a result heading for the model to continue from.
QString OllamaClient::rewritePrompt(const QString& text, const QString& instructions) {
    return QStringLiteral("あなたは音声認識結果を整形するアシスタントです。\n"
                          "以下のユーザー指示に従って、音声認識結果を修正・整形してください。\n"
                          "\n"
                          "## ユーザーの指示\n") +
           instructions +
           QStringLiteral("\n"
                          "\n"
                          "## 重要なルール\n"
                          "- 指示に従って必要な修正のみ行う\n"
                          "- 元の意味や内容は変えない\n"
                          "- 余計な説明や前置きは付けず、整形結果のみを出力する\n"
                          "- 指示がない部分はそのまま維持する\n"
                          "\n"
                          "## 音声認識結果\n") +
           text + QStringLiteral("\n\n## 整形結果");
}

// Accepts only timestamps with fractional seconds and a zone of Z or ±hh:mm. It parses the text
// without the fraction and then adds the fraction as milliseconds; text without a fraction gives
// nullopt.
std::optional<QDateTime> OllamaClient::parseModifiedAt(const QString& text) {
    static const QRegularExpression form(QStringLiteral(
        "^(\\d{4}-\\d{2}-\\d{2}T\\d{2}:\\d{2}:\\d{2})\\.(\\d+)(Z|[+-]\\d{2}:\\d{2})$"));
    const auto match = form.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    const QDateTime whole = JsonStore::parseDate(match.captured(1) + match.captured(3));
    if (!whole.isValid())
        return std::nullopt;
    // Keeps the first three digits and pads on the right: "5" becomes "500" (500 ms) and "123456"
    // becomes "123" (123 ms).
    const int milliseconds = match.captured(2).left(3).leftJustified(3, QLatin1Char('0')).toInt();
    return whole.addMSecs(milliseconds);
}

// forCheck only chooses the log wording. done runs on the executor thread, with nullopt after a
// transport failure, a status other than 200, or a decode error, and with the decoded models
// otherwise.
void OllamaClient::fetchTags(bool forCheck,
                             std::function<void(std::optional<QList<OllamaModel>>)> done) {
    const QString failedFormat =
        forCheck ? QStringLiteral("Ollama接続失敗: %s") : QStringLiteral("モデル一覧取得失敗: %s");
    const QString statusMessage =
        forCheck ? QStringLiteral("Ollama接続エラー: HTTPステータスコードが不正")
                 : QStringLiteral("モデル一覧取得エラー: HTTPステータスコードが不正");
    Request request{endpoint(QStringLiteral("api/tags")), false, {}, listRequestTimeout};
    onExecutor([this, request, failedFormat, statusMessage, done = std::move(done)] {
        Handlers handlers;
        handlers.onFinished = [failedFormat, statusMessage, done](const Outcome& outcome) {
            if (outcome.failed) {
                ollamaLog().error(failedFormat, outcome.errorDescription);
                return done(std::nullopt);
            }
            // status is optional, and an empty optional compares unequal to 200, so a missing
            // status also ends here.
            if (outcome.status != 200) {
                ollamaLog().error(statusMessage);
                return done(std::nullopt);
            }
            // Decode errors are caught, so done is still called when the body cannot be read.
            try {
                done(OllamaProtocol::decodeTags(outcome.body));
            } catch (const JsonStore::DecodeError& error) {
                ollamaLog().error(failedFormat, error.description());
                done(std::nullopt);
            }
        };
        executor_->send(request, std::move(handlers));
    });
}

void OllamaClient::checkConnection(std::function<void(OllamaConnectionStatus)> completion) {
    // A failure maps to disconnected; success reports the number of models found. Both are
    // delivered on the main thread.
    fetchTags(true, [completion = std::move(completion)](std::optional<QList<OllamaModel>> models) {
        if (!models)
            return deliver(completion, OllamaConnectionStatus::disconnected());
        ollamaLog().info(QStringLiteral("Ollama接続成功: %ld個のモデルを検出"), models->size());
        deliver(completion, OllamaConnectionStatus::connected(models->size()));
    });
}

void OllamaClient::getAvailableModels(std::function<void(QList<OllamaModel>)> completion) {
    fetchTags(false,
              [completion = std::move(completion)](std::optional<QList<OllamaModel>> models) {
                  // A failure yields an empty list, which the caller sees the same way as a server
                  // with no models.
                  if (!models)
                      return deliver(completion, QList<OllamaModel>());
                  ollamaLog().info(QStringLiteral("モデル一覧取得: %ld個"), models->size());
                  deliver(completion, *models);
              });
}

void OllamaClient::processText(const QString& text, const QString& instructions,
                               const QString& model,
                               std::function<void(std::optional<QString>)> completion) {
    Request request{endpoint(QStringLiteral("api/generate")), true, {}, generateRequestTimeout};
    onExecutor(
        [this, request, text, instructions, model, completion = std::move(completion)]() mutable {
            // The body is built on the executor thread. The request is captured by copy, which is
            // why the lambda is mutable.
            request.body = OllamaProtocol::generateBody(text, instructions, model, false);
            ollamaLog().info(QStringLiteral("Ollama処理開始: モデル=%s, テキスト長=%ld"), model,
                             UserText::length(text));
            Handlers handlers;
            handlers.onFinished = [completion](const Outcome& outcome) {
                using Result = std::optional<QString>;
                if (outcome.failed) {
                    // Timing out and other failures differ only in what is logged; both deliver
                    // nullopt.
                    if (outcome.timedOut)
                        ollamaLog().error(QStringLiteral("Ollama処理タイムアウト"));
                    else
                        ollamaLog().error(QStringLiteral("Ollama処理失敗: %s"),
                                          outcome.errorDescription);
                    return deliver(completion, Result());
                }
                // An outcome that did not fail but carries no status still counts as a failure.
                if (!outcome.status) {
                    ollamaLog().error(QStringLiteral("HTTPレスポンスの取得に失敗"));
                    return deliver(completion, Result());
                }
                if (*outcome.status != 200) {
                    ollamaLog().error(QStringLiteral("Ollama処理エラー: HTTPステータスコード=%ld"),
                                      *outcome.status);
                    return deliver(completion, Result());
                }
                try {
                    const QJsonObject answer = OllamaProtocol::parseObject(outcome.body);
                    const QString response =
                        JsonStore::requireString(answer, QStringLiteral("response"));
                    // The value of "done" is discarded; the call serves only as the check that
                    // JsonStore::requireBool makes.
                    JsonStore::requireBool(answer, QStringLiteral("done"));
                    const QString result = UserText::trimmed(response);
                    // An answer that is blank after trimming is rejected, and so is one whose
                    // QString size exceeds maxRewriteLength.
                    if (result.isEmpty()) {
                        ollamaLog().error(QStringLiteral("Ollama処理失敗: %s"),
                                          OllamaProtocol::blankAnswer());
                        return deliver(completion, Result());
                    }
                    if (result.size() > maxRewriteLength) {
                        ollamaLog().error(QStringLiteral("Ollama処理失敗: %s"),
                                          OllamaProtocol::rewriteTooLong());
                        return deliver(completion, Result());
                    }
                    ollamaLog().info(QStringLiteral("Ollama処理完了: 結果長=%ld"),
                                     UserText::length(result));
                    deliver(completion, Result(result));
                } catch (const JsonStore::DecodeError& error) {
                    ollamaLog().error(QStringLiteral("Ollama処理失敗: %s"), error.description());
                    deliver(completion, Result());
                }
            };
            executor_->send(request, std::move(handlers));
        });
}

// Uses the shorter list timeout. An HTTP status is not examined, and completion is posted to the
// main thread after either outcome.
void OllamaClient::preloadModel(const QString& model, std::function<void()> completion) {
    Request request{endpoint(QStringLiteral("api/generate")), true,
                    OllamaProtocol::preloadBody(model), listRequestTimeout};
    onExecutor([this, request, model, completion = std::move(completion)] {
        Handlers handlers;
        handlers.onFinished = [model, completion](const Outcome& outcome) {
            if (outcome.failed)
                ollamaLog().error(QStringLiteral("モデルプリロード失敗: %s"),
                                  outcome.errorDescription);
            else
                ollamaLog().info(QStringLiteral("モデルプリロード完了: %s"), model);
            if (completion)
                MainThread::post(completion);
        };
        executor_->send(request, std::move(handlers));
    });
}

// Returns the stream before anything is sent. The request runs later on the executor, and every
// error path finishes the stream with an exception.
std::shared_ptr<OllamaTextStream> OllamaClient::processTextStreaming(const QString& text,
                                                                     const QString& instructions,
                                                                     const QString& model) {
    auto stream = OllamaTextStream::create();
    Request request{endpoint(QStringLiteral("api/generate")), true, {}, generateRequestTimeout};
    onExecutor([this, request, text, instructions, model, stream]() mutable {
        request.body = OllamaProtocol::generateBody(text, instructions, model, true);
        ollamaLog().info(QStringLiteral("Ollamaストリーミング処理開始: モデル=%s, テキスト長=%ld"),
                         model, UserText::length(text));
        auto reader = std::make_shared<OllamaStreamReader>(stream);
        // Shared by the header check and the final handler, so both report a bad status the same
        // way.
        const auto statusFailure = [stream](int status) {
            ollamaLog().error(
                QStringLiteral("Ollamaストリーミングエラー: HTTPステータスコード=%ld"), status);
            stream->finish(std::make_exception_ptr(QuilloryError::ollamaError(
                QStringLiteral("HTTPエラー: ") + QString::number(status))));
        };
        Handlers handlers;
        // Returning false for a status other than 200 stops the body from being read. A missing
        // status passes here and is judged when the exchange finishes.
        handlers.onHeaders = [statusFailure](std::optional<int> status) {
            if (status && *status != 200) {
                statusFailure(*status);
                return false; // the body is not read
            }
            return true;
        };
        // Each chunk goes to the reader, and its return value is handed back to the executor
        // unchanged.
        handlers.onData = [reader](const QByteArray& bytes) { return reader->take(bytes); };
        handlers.onFinished = [stream, reader, statusFailure](const Outcome& outcome) {
            if (outcome.failed) {
                if (outcome.timedOut) {
                    ollamaLog().error(QStringLiteral("Ollamaストリーミング処理タイムアウト"));
                    stream->finish(std::make_exception_ptr(
                        QuilloryError::ollamaError(QStringLiteral("タイムアウト"))));
                } else {
                    ollamaLog().error(QStringLiteral("Ollamaストリーミング処理失敗: %s"),
                                      outcome.errorDescription);
                    // A cap is ours, like the caps on lines and on the rewrite.
                    stream->finish(outcome.tooLarge
                                       ? std::make_exception_ptr(
                                             QuilloryError::ollamaError(outcome.errorDescription))
                                       : std::make_exception_ptr(outcome.error()));
                }
                return;
            }
            if (!outcome.status) {
                const QString reason = QStringLiteral("HTTPレスポンスの取得に失敗");
                ollamaLog().error(reason);
                stream->finish(std::make_exception_ptr(QuilloryError::ollamaError(reason)));
                return;
            }
            if (*outcome.status != 200)
                return statusFailure(*outcome.status);
            // On success, the reader is told the body has ended.
            reader->end();
        };
        executor_->send(request, std::move(handlers));
    });
    return stream;
}

} // namespace quillory
