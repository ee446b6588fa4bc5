#pragma once

#include "common/NetworkError.h"
#include "common/Scheduler.h"
#include "common/TaskReceiver.h"
#include "managers/HttpExchange.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

namespace quillory {

// Runs the language-model client's HTTP exchanges on the client's own thread, one event at a
// time, and ends each of them at its time-outs. Time-outs are measured on the main scheduler's
// clock: the request time-out is the longest wait for the server's next data, and every exchange
// is capped in total. Every answer is counted as it arrives and dropped past its byte cap.
//
// Create it on any thread and move it to the client's thread; call send() and delete it there,
// from tasks posted to it.
class OllamaExecutor : public TaskReceiver {
public:
    struct Request {
        QUrl url;
        bool post = false;
        QByteArray body;
        double requestTimeout = 0;
    };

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

    // Callbacks of one exchange, run on the executor's thread. Returning false from onHeaders or
    // onData stops reading: the exchange is dropped and onFinished is not called.
    struct Handlers {
        std::function<bool(std::optional<int> status)> onHeaders;
        // When set, the body is handed over as it arrives instead of being collected.
        std::function<bool(const QByteArray& bytes)> onData;
        std::function<void(const Outcome& outcome)> onFinished;
    };

    // `alive` expires when the client goes: time-outs that fire on the main thread afterwards
    // leave the executor alone. `exchangeTimeout` caps every exchange in total, in seconds.
    OllamaExecutor(std::weak_ptr<int> alive, qint64 maxAnswerBytes, double exchangeTimeout);
    ~OllamaExecutor() override;
    OllamaExecutor(const OllamaExecutor&) = delete;
    OllamaExecutor& operator=(const OllamaExecutor&) = delete;

    void send(const Request& request, Handlers handlers);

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

    Exchange* find(quint64 id);
    // One timer per exchange, due at the earlier of the request time-out (from the last data)
    // and the cap (from the start).
    void armTimer(quint64 id);
    void checkTimer(quint64 id);
    void takeHead(quint64 id, std::optional<int> status);
    void takeBody(quint64 id, const QByteArray& bytes);
    void finish(quint64 id, const std::optional<HttpExchange::Failure>& failure);
    // Ends an exchange and reports how.
    void conclude(quint64 id, const Outcome& outcome);
    // Drops an exchange whose caller has what it wants, or that is over.
    void stop(quint64 id);

    std::weak_ptr<int> alive_;
    qint64 maxAnswerBytes_;
    Scheduler::Duration exchangeTimeout_;
    QHash<quint64, Exchange> exchanges_;
    quint64 nextId_ = 1;
};

} // namespace quillory
