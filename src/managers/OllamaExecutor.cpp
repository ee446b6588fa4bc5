/*
 * Keeps a table of live HTTP exchanges keyed by an ever-increasing id, so network callbacks and
 * timers look their exchange up by id and do nothing once it is gone. send() records an exchange
 * and arms its timer; takeHead and takeBody refresh its last activity and feed the handlers;
 * finish, checkTimer and stop end it. Every ending goes through stop, which removes the table
 * entry before it cancels the connection.
 */
#include "managers/OllamaExecutor.h"

#include "common/MainThread.h"

#include <algorithm>

namespace quillory {

OllamaExecutor::OllamaExecutor(std::weak_ptr<int> alive, qint64 maxAnswerBytes,
                               double exchangeTimeout)
    : alive_(std::move(alive))
    , maxAnswerBytes_(maxAnswerBytes)
    , exchangeTimeout_(Scheduler::seconds(exchangeTimeout)) {}

OllamaExecutor::~OllamaExecutor() {
    for (auto& exchange : exchanges_) {
        exchange.timer.cancel();
        delete exchange.http;
    }
}

void OllamaExecutor::send(const Request& request, Handlers handlers) {
    HttpExchange::Request httpRequest{request.url, request.post ? "POST" : "GET", {}, request.body};
    if (request.post)
        httpRequest.contentType = "application/json";
    // Every answer, streamed or not, is counted as it arrives and dropped past the cap.
    auto* http = new HttpExchange(std::move(httpRequest), maxAnswerBytes_, this);
    // Ids start at 1 and are never reused, so a late callback for an ended exchange cannot reach a
    // newer one.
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
    // The timer is armed before the request starts, so even a connection that never answers ends
    // at its time-out.
    armTimer(id);
    http->start();
}

OllamaExecutor::Exchange* OllamaExecutor::find(quint64 id) {
    auto it = exchanges_.find(id);
    return it == exchanges_.end() ? nullptr : &it.value();
}

void OllamaExecutor::armTimer(quint64 id) {
    Exchange* e = find(id);
    if (!e)
        return;
    // Example: request time-out 3 s, cap 15 s, started at 0 s, last data at 13 s gives min(16, 15)
    // = 15 s; a due time already past is clamped to no delay.
    const auto due = std::min(e->lastActivity + e->requestTimeout, e->startedAt + exchangeTimeout_);
    const auto delay = std::max(due - MainThread::scheduler().now(), Scheduler::Duration{});
    // The timer fires on the main thread; the check is posted back to the executor's thread, and
    // only while the weak `alive` still locks.
    e->timer = MainThread::scheduler().postDelayed(delay, [alive = alive_, self = this, id] {
        if (alive.lock())
            self->post([self, id] { self->checkTimer(id); });
    });
}

void OllamaExecutor::checkTimer(quint64 id) {
    Exchange* e = find(id);
    if (!e)
        return;
    const auto now = MainThread::scheduler().now();
    // New data moves only lastActivity, not the timer, so a wake-up that comes early finds neither
    // limit passed and re-arms for the new due time.
    if (now - e->lastActivity >= e->requestTimeout || now - e->startedAt >= exchangeTimeout_) {
        Outcome outcome;
        outcome.failed = true;
        outcome.timedOut = true;
        outcome.errorDescription = NetworkError::timeoutDescription();
        conclude(id, outcome);
        return;
    }
    armTimer(id);
}

void OllamaExecutor::takeHead(quint64 id, std::optional<int> status) {
    Exchange* e = find(id);
    if (!e)
        return;
    e->lastActivity = MainThread::scheduler().now();
    e->status = status;
    // An absent status is stored but never passed to onHeaders.
    if (status && e->handlers.onHeaders && !e->handlers.onHeaders(*status))
        stop(id);
}

void OllamaExecutor::takeBody(quint64 id, const QByteArray& bytes) {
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

void OllamaExecutor::finish(quint64 id, const std::optional<HttpExchange::Failure>& failure) {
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

void OllamaExecutor::conclude(quint64 id, const Outcome& outcome) {
    Exchange* e = find(id);
    if (!e)
        return;
    // The handlers are moved out first because stop removes the entry and leaves `e` dangling;
    // onFinished then runs with the exchange already gone, so it may send new ones.
    Handlers handlers = std::move(e->handlers);
    stop(id);
    if (handlers.onFinished)
        handlers.onFinished(outcome);
}

void OllamaExecutor::stop(quint64 id) {
    Exchange* e = find(id);
    if (!e)
        return;
    HttpExchange* http = e->http;
    e->timer.cancel();
    // With the entry removed first, any callback the cancel still causes finds no exchange and is
    // ignored.
    exchanges_.remove(id);
    // This may run inside one of its callbacks: it goes once they have returned.
    http->cancel();
    http->deleteLater();
}

} // namespace quillory
