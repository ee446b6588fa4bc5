#pragma once

#include <QObject>

#include <chrono>
#include <functional>
#include <memory>
#include <thread>

class QSocketNotifier;

namespace quillory {

// Turns SIGTERM, SIGINT and SIGHUP (the session ending, `kill`, Ctrl+C in a terminal) into a call
// on the main thread, so the program can quit in order (undo its mute, close the history) instead
// of dying where it stands. Synthesised keys stop at the signal itself (TypingStop). One instance
// at a time; the default actions return when it goes.
//
// The call comes only when the main thread serves its events. One that does not come to the
// first signal within a bound (still in the middle of the start, or held up in a call that does
// not return) would keep the program from ever ending: a thread of its own then ends the process
// with that signal's default action, as if no handler had been installed.
class TerminationSignals : public QObject {
public:
    // How long the main thread may take to come to a signal: longer than any start or step of the
    // program takes on a loaded machine, and well within what a session waits before it kills.
    static constexpr std::chrono::milliseconds defaultBound{10000};

    explicit TerminationSignals(std::function<void(int signal)> onSignal,
                                QObject* parent = nullptr);
    // With another bound, and `endWithout(signal)` instead of the default action when it passes
    // (tests; called on the watching thread).
    TerminationSignals(std::function<void(int signal)> onSignal, std::chrono::milliseconds bound,
                       std::function<void(int signal)> endWithout, QObject* parent = nullptr);
    ~TerminationSignals() override;
    TerminationSignals(const TerminationSignals&) = delete;
    TerminationSignals& operator=(const TerminationSignals&) = delete;

    // Logs that the main thread did not come to `signal` and ends the process with the signal's
    // default action.
    static void endWithDefaultAction(int signal);

private:
    void readPending();
    // The watching thread: waits for a first signal, then for the main thread to come to it.
    void watch();
    void stopWatching();

    std::function<void(int)> onSignal_;
    std::chrono::milliseconds bound_;
    std::function<void(int)> endWithout_;
    int pipe_[2] = {-1, -1};
    // The handler writes each signal here as well; a zero byte tells the watcher to stop.
    int watchPipe_[2] = {-1, -1};
    std::unique_ptr<QSocketNotifier> notifier_;
    std::thread watcher_;
};

} // namespace quillory
