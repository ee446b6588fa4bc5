#include "managers/OllamaClient.h"

#include "common/JsonStore.h"
#include "common/Logger.h"
#include "common/MainThread.h"
#include "common/NetworkError.h"
#include "common/QuilloryError.h"
#include "common/UserText.h"
#include "managers/HttpExchange.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QThread>

#include <algorithm>

namespace quillory {

namespace {

Logger& ollamaLog() {
    return Logger::ollama();
}

// What became of one HTTP exchange.
struct Outcome {
    // The exchange itself failed (no connection, reset, time-out ...): no usable answer.
    bool failed = false;
    bool timedOut = false;
    // The answer passed its cap and was dropped.
    bool tooLarge = false;
    QString errorDescription;
    // The answer's status; absent when the answer was not HTTP.
    std::optional<int> status;
    // The body, unless it was handed over piece by piece.
    QByteArray body;

    NetworkError error() const { return NetworkError(errorDescription, timedOut); }
};

// Callbacks of one exchange, run on the executor thread. Returning false from onHeaders or
// onData stops reading: the exchange is dropped and onFinished is not called.
struct Handlers {
    std::function<bool(std::optional<int> status)> onHeaders;
    // When set, the body is handed over as it arrives instead of being collected.
    std::function<bool(const QByteArray& bytes)> onData;
    std::function<void(const Outcome& outcome)> onFinished;
};

QString rewriteTooLong() {
    return QStringLiteral("結果が長すぎます (上限 %1 文字)").arg(OllamaClient::maxRewriteLength);
}

// A rewrite of nothing but white space would replace the dictation with nothing.
QString blankAnswer() {
    return QStringLiteral("応答が空です");
}

bool hasText(const QString& text) {
    return std::any_of(text.begin(), text.end(), [](QChar c) { return !c.isSpace(); });
}

QJsonObject parseObject(const QByteArray& bytes) {
    QJsonParseError parseError{};
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &parseError);
    if (parseError.error != QJsonParseError::NoError)
        throw JsonStore::DecodeError(QStringLiteral("JSONとして解析できません: %1 (位置 %2)")
                                         .arg(parseError.errorString())
                                         .arg(parseError.offset));
    if (!document.isObject())
        throw JsonStore::DecodeError(QStringLiteral("最上位の値がオブジェクトではありません"));
    return document.object();
}

QList<OllamaModel> decodeTags(const QByteArray& body) {
    QList<OllamaModel> models;
    const QJsonObject root = parseObject(body);
    for (const auto& value : JsonStore::requireArray(root, QStringLiteral("models"))) {
        const QJsonObject detail = JsonStore::requireObject(value, QStringLiteral("models"));
        OllamaModel model;
        model.name = JsonStore::requireString(detail, QStringLiteral("name"));
        model.size = JsonStore::requireInteger(detail, QStringLiteral("size"));
        model.modifiedAt = OllamaClient::parseModifiedAt(
            JsonStore::requireString(detail, QStringLiteral("modified_at")));
        models.append(model);
    }
    return models;
}

QByteArray compact(const QJsonObject& object) {
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

QByteArray generateBody(const QString& text, const QString& instructions, const QString& model,
                        bool stream) {
    return compact(QJsonObject{
        {QStringLiteral("model"), model},
        {QStringLiteral("prompt"), OllamaClient::rewritePrompt(text, instructions)},
        {QStringLiteral("stream"), stream},
        {QStringLiteral("options"),
         QJsonObject{{QStringLiteral("temperature"), 0.3}, {QStringLiteral("num_predict"), 512}}},
    });
}

template <typename T> void deliver(std::function<void(T)> completion, T value) {
    if (!completion)
        return;
    MainThread::post([completion = std::move(completion), value = std::move(value)]() mutable {
        completion(std::move(value));
    });
}

} // namespace

struct OllamaClient::Request {
    QUrl url;
    bool post = false;
    QByteArray body;
    double requestTimeout = 0;
};

// Lives on the client's thread and runs every exchange there, one event at a time.
class OllamaClient::Executor : public QObject {
public:
    explicit Executor(std::weak_ptr<int> alive)
        : alive_(std::move(alive)) {}

    ~Executor() override {
        for (auto& exchange : exchanges_) {
            exchange.timer.cancel();
            delete exchange.http;
        }
    }

    void send(const Request& request, Handlers handlers) {
        HttpExchange::Request httpRequest{
            request.url, request.post ? "POST" : "GET", {}, request.body};
        if (request.post)
            httpRequest.contentType = "application/json";
        // Every answer, streamed or not, is counted as it arrives and dropped past the cap.
        auto* http = new HttpExchange(std::move(httpRequest), OllamaClient::maxBodyBytes, this);
        const quint64 id = nextId_++;
        const auto now = MainThread::scheduler().now();
        Exchange& exchange = exchanges_[id];
        exchange.http = http;
        exchange.requestTimeout = Scheduler::seconds(request.requestTimeout);
        exchange.startedAt = now;
        exchange.lastActivity = now;
        exchange.handlers = std::move(handlers);

        http->onHead = [this, id](std::optional<int> status) { takeHead(id, status); };
        http->onBody = [this, id](const QByteArray& bytes) { takeBody(id, bytes); };
        http->onEnd = [this, id](const std::optional<HttpExchange::Failure>& failure) {
            finish(id, failure);
        };
        armTimer(id);
        http->start();
    }

private:
    struct Exchange {
        HttpExchange* http = nullptr;
        Scheduler::Duration requestTimeout{};
        Scheduler::Clock::time_point startedAt;
        Scheduler::Clock::time_point lastActivity;
        TimerHandle timer;
        Handlers handlers;
        std::optional<int> status;
        QByteArray body; // collected when there is no onData
    };

    Exchange* find(quint64 id) {
        auto it = exchanges_.find(id);
        return it == exchanges_.end() ? nullptr : &it.value();
    }

    // One timer per exchange, due at the earlier of the request time-out (from the last data)
    // and the cap (from the start).
    void armTimer(quint64 id) {
        Exchange* e = find(id);
        if (!e)
            return;
        const auto due = std::min(e->lastActivity + e->requestTimeout,
                                  e->startedAt + Scheduler::seconds(exchangeTimeout));
        const auto delay = std::max(due - MainThread::scheduler().now(), Scheduler::Duration{});
        e->timer = MainThread::scheduler().postDelayed(delay, [alive = alive_, self = this, id] {
            if (alive.lock())
                QMetaObject::invokeMethod(
                    self, [self, id] { self->checkTimer(id); }, Qt::QueuedConnection);
        });
    }

    void checkTimer(quint64 id) {
        Exchange* e = find(id);
        if (!e)
            return;
        const auto now = MainThread::scheduler().now();
        if (now - e->lastActivity >= e->requestTimeout ||
            now - e->startedAt >= Scheduler::seconds(exchangeTimeout)) {
            Outcome outcome;
            outcome.failed = true;
            outcome.timedOut = true;
            outcome.errorDescription = NetworkError::timeoutDescription();
            conclude(id, outcome);
            return;
        }
        armTimer(id);
    }

    void takeHead(quint64 id, std::optional<int> status) {
        Exchange* e = find(id);
        if (!e)
            return;
        e->lastActivity = MainThread::scheduler().now();
        e->status = status;
        if (status && e->handlers.onHeaders && !e->handlers.onHeaders(*status))
            stop(id);
    }

    void takeBody(quint64 id, const QByteArray& bytes) {
        Exchange* e = find(id);
        if (!e)
            return;
        e->lastActivity = MainThread::scheduler().now();
        if (!e->handlers.onData) {
            e->body += bytes;
            return;
        }
        if (!e->handlers.onData(bytes))
            stop(id);
    }

    void finish(quint64 id, const std::optional<HttpExchange::Failure>& failure) {
        Exchange* e = find(id);
        if (!e)
            return;
        Outcome outcome;
        if (failure) {
            outcome.failed = true;
            outcome.tooLarge = failure->tooLarge;
            outcome.errorDescription = failure->description;
        } else {
            outcome.status = e->status;
            outcome.body = std::move(e->body);
        }
        conclude(id, outcome);
    }

    // Ends an exchange and reports how.
    void conclude(quint64 id, const Outcome& outcome) {
        Exchange* e = find(id);
        if (!e)
            return;
        Handlers handlers = std::move(e->handlers);
        stop(id);
        if (handlers.onFinished)
            handlers.onFinished(outcome);
    }

    // Drops an exchange whose caller has what it wants, or that is over.
    void stop(quint64 id) {
        Exchange* e = find(id);
        if (!e)
            return;
        HttpExchange* http = e->http;
        e->timer.cancel();
        exchanges_.remove(id);
        // This may run inside one of its callbacks: it goes once they have returned.
        http->cancel();
        http->deleteLater();
    }

    std::weak_ptr<int> alive_;
    QHash<quint64, Exchange> exchanges_;
    quint64 nextId_ = 1;
};

OllamaClient& OllamaClient::shared() {
    // Lives for the whole process: its thread is never torn down at exit.
    static OllamaClient* instance = new OllamaClient(QStringLiteral("http://127.0.0.1:11434"));
    return *instance;
}

OllamaClient::OllamaClient(const QString& baseURL)
    : baseURL_(baseURL)
    , alive_(std::make_shared<int>(0))
    , thread_(std::make_unique<QThread>()) {
    Q_ASSERT(baseURL_.isValid() && !baseURL_.isRelative());
    thread_->setObjectName(QStringLiteral("com.quillory.ollama"));
    executor_ = new Executor(alive_);
    executor_->moveToThread(thread_.get());
    thread_->start();
}

OllamaClient::~OllamaClient() {
    alive_.reset();
    QMetaObject::invokeMethod(
        executor_, [executor = executor_] { delete executor; }, Qt::BlockingQueuedConnection);
    thread_->quit();
    thread_->wait();
}

QUrl OllamaClient::endpoint(const QString& component) const {
    QUrl url = baseURL_;
    QString path = url.path();
    if (!path.endsWith(QLatin1Char('/')))
        path += QLatin1Char('/');
    url.setPath(path + component);
    return url;
}

void OllamaClient::onExecutor(std::function<void()> task) {
    QMetaObject::invokeMethod(executor_, std::move(task), Qt::QueuedConnection);
}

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

std::optional<QDateTime> OllamaClient::parseModifiedAt(const QString& text) {
    static const QRegularExpression form(QStringLiteral(
        "^(\\d{4}-\\d{2}-\\d{2}T\\d{2}:\\d{2}:\\d{2})\\.(\\d+)(Z|[+-]\\d{2}:\\d{2})$"));
    const auto match = form.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    const QDateTime whole = JsonStore::parseDate(match.captured(1) + match.captured(3));
    if (!whole.isValid())
        return std::nullopt;
    const int milliseconds = match.captured(2).left(3).leftJustified(3, QLatin1Char('0')).toInt();
    return whole.addMSecs(milliseconds);
}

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
            if (outcome.status != 200) {
                ollamaLog().error(statusMessage);
                return done(std::nullopt);
            }
            try {
                done(decodeTags(outcome.body));
            } catch (const JsonStore::DecodeError& error) {
                ollamaLog().error(failedFormat, error.description());
                done(std::nullopt);
            }
        };
        executor_->send(request, std::move(handlers));
    });
}

void OllamaClient::checkConnection(std::function<void(OllamaConnectionStatus)> completion) {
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
            request.body = generateBody(text, instructions, model, false);
            ollamaLog().info(QStringLiteral("Ollama処理開始: モデル=%s, テキスト長=%ld"), model,
                             UserText::length(text));
            Handlers handlers;
            handlers.onFinished = [completion](const Outcome& outcome) {
                using Result = std::optional<QString>;
                if (outcome.failed) {
                    if (outcome.timedOut)
                        ollamaLog().error(QStringLiteral("Ollama処理タイムアウト"));
                    else
                        ollamaLog().error(QStringLiteral("Ollama処理失敗: %s"),
                                          outcome.errorDescription);
                    return deliver(completion, Result());
                }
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
                    const QJsonObject answer = parseObject(outcome.body);
                    const QString response =
                        JsonStore::requireString(answer, QStringLiteral("response"));
                    JsonStore::requireBool(answer, QStringLiteral("done"));
                    const QString result = UserText::trimmed(response);
                    if (result.isEmpty()) {
                        ollamaLog().error(QStringLiteral("Ollama処理失敗: %s"), blankAnswer());
                        return deliver(completion, Result());
                    }
                    if (result.size() > maxRewriteLength) {
                        ollamaLog().error(QStringLiteral("Ollama処理失敗: %s"), rewriteTooLong());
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

void OllamaClient::preloadModel(const QString& model, std::function<void()> completion) {
    Request request{endpoint(QStringLiteral("api/generate")), true,
                    compact(QJsonObject{{QStringLiteral("model"), model},
                                        {QStringLiteral("prompt"), QString()},
                                        {QStringLiteral("keep_alive"), QStringLiteral("10m")}}),
                    listRequestTimeout};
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

namespace {

// Reads a line-delimited JSON answer and hands its fragments to the stream.
class StreamReader {
public:
    explicit StreamReader(std::shared_ptr<OllamaTextStream> stream)
        : stream_(std::move(stream)) {}

    // False once the stream has ended (a "done" line or an error line).
    bool take(const QByteArray& bytes) {
        buffer_ += bytes;
        qsizetype newline = 0;
        while ((newline = buffer_.indexOf('\n')) >= 0) {
            if (newline > OllamaClient::maxStreamLineBytes)
                return fail(lineTooLong());
            QByteArray line = buffer_.left(newline);
            buffer_.remove(0, newline + 1);
            if (!handleLine(line))
                return false;
        }
        if (buffer_.size() > OllamaClient::maxStreamLineBytes)
            return fail(lineTooLong());
        return true;
    }

    // The body ended: a last line without a line feed still counts. An answer ends with its
    // "done" line; without one it was cut short (or was never an answer of the server's).
    void end() {
        if (!buffer_.isEmpty() && !handleLine(std::exchange(buffer_, {})))
            return;
        fail(QStringLiteral("応答が完了せずに終わりました"));
    }

private:
    bool handleLine(QByteArray line) {
        if (line.endsWith('\r'))
            line.chop(1);
        const QJsonDocument document = QJsonDocument::fromJson(line);
        if (!document.isObject())
            return true; // not JSON, or not an object: skipped
        const QJsonObject object = document.object();
        // The server reports a failure after the status line as {"error": "..."}; the answer
        // is then incomplete and must not pass for a normal end.
        if (const QJsonValue error = object.value(QStringLiteral("error")); error.isString()) {
            const QuilloryError failure = QuilloryError::ollamaError(error.toString());
            ollamaLog().error(QStringLiteral("Ollamaストリーミング処理失敗: %s"),
                              failure.errorDescription());
            stream_->finish(std::make_exception_ptr(failure));
            return false;
        }
        const QJsonValue response = object.value(QStringLiteral("response"));
        if (!response.isString())
            return true;
        const QString fragment = response.toString();
        delivered_ += fragment.size();
        ++fragments_;
        if (delivered_ > OllamaClient::maxRewriteLength ||
            fragments_ > OllamaClient::maxRewriteLength)
            return fail(rewriteTooLong());
        hasText_ = hasText_ || hasText(fragment);
        stream_->yield(fragment);
        if (object.value(QStringLiteral("done")) == QJsonValue(true)) {
            if (!hasText_)
                return fail(blankAnswer());
            ollamaLog().info(QStringLiteral("Ollamaストリーミング処理完了"));
            stream_->finish();
            return false;
        }
        return true;
    }

    static QString lineTooLong() {
        return QStringLiteral("ストリームの行が大きすぎます (上限 %1 バイト)")
            .arg(OllamaClient::maxStreamLineBytes);
    }

    // Ends the stream with `reason`; false, so that reading stops.
    bool fail(const QString& reason) {
        ollamaLog().error(QStringLiteral("Ollamaストリーミング処理失敗: %s"), reason);
        stream_->finish(std::make_exception_ptr(QuilloryError::ollamaError(reason)));
        return false;
    }

    std::shared_ptr<OllamaTextStream> stream_;
    QByteArray buffer_;
    qsizetype delivered_ = 0;
    qsizetype fragments_ = 0;
    bool hasText_ = false;
};

} // namespace

std::shared_ptr<OllamaTextStream> OllamaClient::processTextStreaming(const QString& text,
                                                                     const QString& instructions,
                                                                     const QString& model) {
    auto stream = OllamaTextStream::create();
    Request request{endpoint(QStringLiteral("api/generate")), true, {}, generateRequestTimeout};
    onExecutor([this, request, text, instructions, model, stream]() mutable {
        request.body = generateBody(text, instructions, model, true);
        ollamaLog().info(QStringLiteral("Ollamaストリーミング処理開始: モデル=%s, テキスト長=%ld"),
                         model, UserText::length(text));
        auto reader = std::make_shared<StreamReader>(stream);
        const auto statusFailure = [stream](int status) {
            ollamaLog().error(
                QStringLiteral("Ollamaストリーミングエラー: HTTPステータスコード=%ld"), status);
            stream->finish(std::make_exception_ptr(QuilloryError::ollamaError(
                QStringLiteral("HTTPエラー: ") + QString::number(status))));
        };
        Handlers handlers;
        handlers.onHeaders = [statusFailure](std::optional<int> status) {
            if (status && *status != 200) {
                statusFailure(*status);
                return false; // the body is not read
            }
            return true;
        };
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
            reader->end();
        };
        executor_->send(request, std::move(handlers));
    });
    return stream;
}

} // namespace quillory
