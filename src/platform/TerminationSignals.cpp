#include "platform/TerminationSignals.h"

#include "common/Logger.h"
#include "common/TypingStop.h"

#include <QSocketNotifier>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <unistd.h>

namespace quillory {

namespace {

constexpr int kHandled[] = {SIGHUP, SIGINT, SIGTERM};

// Written by the handler, read by the main thread and by the watcher: a pipe is all a signal
// handler may touch.
volatile sig_atomic_t writeEnd = -1;
volatile sig_atomic_t watchEnd = -1;

extern "C" void onTerminationSignal(int signal) {
    // Keys stop here and now: the main thread may be busy for a while before it reads the pipe.
    TypingStop::request();
    const int saved = errno;
    const auto byte = static_cast<unsigned char>(signal);
    if (writeEnd >= 0) {
        [[maybe_unused]] const auto written = write(writeEnd, &byte, 1);
    }
    if (watchEnd >= 0) {
        [[maybe_unused]] const auto written = write(watchEnd, &byte, 1);
    }
    errno = saved;
}

// No signal has that number: it tells the watcher to stop.
constexpr unsigned char stopByte = 0;

void closeBoth(int (&ends)[2]) {
    for (int& fd : ends) {
        if (fd >= 0)
            close(fd);
        fd = -1;
    }
}

} // namespace

TerminationSignals::TerminationSignals(std::function<void(int)> onSignal, QObject* parent)
    : TerminationSignals(std::move(onSignal), defaultBound, &endWithDefaultAction, parent) {}

TerminationSignals::TerminationSignals(std::function<void(int)> onSignal,
                                       std::chrono::milliseconds bound,
                                       std::function<void(int)> endWithout, QObject* parent)
    : QObject(parent)
    , onSignal_(std::move(onSignal))
    , bound_(bound)
    , endWithout_(std::move(endWithout)) {
    if (pipe2(pipe_, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    if (pipe2(watchPipe_, O_CLOEXEC | O_NONBLOCK) == 0) {
        watchEnd = watchPipe_[1];
        watcher_ = std::thread([this] { watch(); });
    }
    writeEnd = pipe_[1];
    notifier_ = std::make_unique<QSocketNotifier>(pipe_[0], QSocketNotifier::Read);
    connect(notifier_.get(), &QSocketNotifier::activated, this, [this] { readPending(); });
    struct sigaction action {};
    action.sa_handler = onTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigset_t handled;
    sigemptyset(&handled);
    for (const int signal : kHandled) {
        sigaction(signal, &action, nullptr);
        sigaddset(&handled, signal);
    }
    // Blocked by whoever started the program, they would wait unseen for good.
    pthread_sigmask(SIG_UNBLOCK, &handled, nullptr);
}

TerminationSignals::~TerminationSignals() {
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    for (const int signal : kHandled)
        sigaction(signal, &action, nullptr);
    writeEnd = -1;
    watchEnd = -1;
    stopWatching();
    if (watcher_.joinable())
        watcher_.join();
    notifier_.reset();
    closeBoth(pipe_);
    closeBoth(watchPipe_);
}

void TerminationSignals::readPending() {
    unsigned char byte = 0;
    while (read(pipe_[0], &byte, 1) == 1) {
        // The main thread has come to a signal: the end takes its course from here, within
        // bounds of its own.
        stopWatching();
        if (onSignal_)
            onSignal_(byte);
    }
}

void TerminationSignals::stopWatching() {
    if (watchPipe_[1] < 0)
        return;
    [[maybe_unused]] const auto written = write(watchPipe_[1], &stopByte, 1);
}

void TerminationSignals::watch() {
    using Clock = std::chrono::steady_clock;
    int pending = 0;
    Clock::time_point deadline;
    // Reads what has come; false once told to stop.
    const auto take = [&] {
        unsigned char bytes[64];
        for (;;) {
            const ssize_t got = read(watchPipe_[0], bytes, sizeof bytes);
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
                return got < 0 && errno == EAGAIN;
            for (ssize_t i = 0; i < got; ++i) {
                if (bytes[i] == stopByte)
                    return false;
                if (pending == 0) {
                    pending = bytes[i];
                    deadline = Clock::now() + bound_;
                }
            }
        }
    };
    for (;;) {
        int timeout = -1;
        if (pending != 0) {
            const auto left =
                std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
            timeout = static_cast<int>(std::clamp<decltype(left)>(left, 0, INT_MAX));
        }
        pollfd watched{watchPipe_[0], POLLIN, 0};
        const int ready = poll(&watched, 1, timeout);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready < 0)
            return;
        // Read even when the bound has passed: a stop that came just then means the main thread
        // came to the signal after all.
        if (!take())
            return;
        if (ready == 0) {
            endWithout_(pending);
            return;
        }
    }
}

void TerminationSignals::endWithDefaultAction(int signal) {
    Logger::ui().error(
        "終了シグナル %d を受けてもメインスレッドが応じないため、終了処理を経ずに終了します",
        signal);
    std::fflush(nullptr);
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(signal, &action, nullptr);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal);
    pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
    raise(signal);
    // Only if the signal could not end it.
    _exit(128 + signal);
}

} // namespace quillory
