#pragma once

#include <QObject>

#include <functional>
#include <memory>

class QSocketNotifier;

namespace quillory {

// Turns SIGTERM, SIGINT and SIGHUP (the session ending, `kill`, Ctrl+C in a terminal) into a call
// on the main thread, so the program can quit in order (undo its mute, close the history) instead
// of dying where it stands. Synthesised keys stop at the signal itself (TypingStop). One instance
// at a time; the default actions return when it goes.
class TerminationSignals : public QObject {
public:
    explicit TerminationSignals(std::function<void(int signal)> onSignal,
                                QObject* parent = nullptr);
    ~TerminationSignals() override;
    TerminationSignals(const TerminationSignals&) = delete;
    TerminationSignals& operator=(const TerminationSignals&) = delete;

private:
    void readPending();

    std::function<void(int)> onSignal_;
    int pipe_[2] = {-1, -1};
    std::unique_ptr<QSocketNotifier> notifier_;
};

} // namespace quillory
