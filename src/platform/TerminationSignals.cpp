#include "platform/TerminationSignals.h"

#include "common/TypingStop.h"

#include <QSocketNotifier>

#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace quillory {

namespace {

constexpr int kHandled[] = {SIGHUP, SIGINT, SIGTERM};

// Written by the handler, read by the main thread: a pipe is all a signal handler may touch.
volatile sig_atomic_t writeEnd = -1;

extern "C" void onTerminationSignal(int signal) {
    // Keys stop here and now: the main thread may be busy for a while before it reads the pipe.
    TypingStop::request();
    const int saved = errno;
    const auto byte = static_cast<unsigned char>(signal);
    if (writeEnd >= 0) {
        [[maybe_unused]] const auto written = write(writeEnd, &byte, 1);
    }
    errno = saved;
}

} // namespace

TerminationSignals::TerminationSignals(std::function<void(int)> onSignal, QObject* parent)
    : QObject(parent)
    , onSignal_(std::move(onSignal)) {
    if (pipe2(pipe_, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    writeEnd = pipe_[1];
    notifier_ = std::make_unique<QSocketNotifier>(pipe_[0], QSocketNotifier::Read);
    connect(notifier_.get(), &QSocketNotifier::activated, this, [this] { readPending(); });
    struct sigaction action {};
    action.sa_handler = onTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signal : kHandled)
        sigaction(signal, &action, nullptr);
}

TerminationSignals::~TerminationSignals() {
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    for (const int signal : kHandled)
        sigaction(signal, &action, nullptr);
    writeEnd = -1;
    notifier_.reset();
    for (const int fd : pipe_) {
        if (fd >= 0)
            close(fd);
    }
}

void TerminationSignals::readPending() {
    unsigned char byte = 0;
    while (read(pipe_[0], &byte, 1) == 1) {
        if (onSignal_)
            onSignal_(byte);
    }
}

} // namespace quillory
