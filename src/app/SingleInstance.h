#pragma once

#include <QLocalServer>
#include <QObject>
#include <QString>

namespace quillory {

// One running program per user: the first process listens on a private local socket; a later
// one tells it to open its settings window and ends.
//
// Which process runs is decided by an exclusive lock on "<name>.lock", held for the life of the
// claim: only the holder clears a socket left behind and listens, so two starts at the same
// moment cannot both run. The system drops the lock of a process that dies, so a crashed run
// never blocks the next start.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    explicit SingleInstance(QString name = defaultName(), QObject* parent = nullptr);
    ~SingleInstance() override;
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    // True when this process is the one that runs; false when another one runs, after asking it
    // to open its settings window (said in the log when it could not be reached).
    bool claim();
    // Stops listening, removes the socket and gives up the lock, so that nothing of this run
    // stays behind (the program leaves without running destructors). The empty lock file stays:
    // removed, a start that had just opened it and one that made it anew could both lock.
    void release();
    static QString defaultName();

signals:
    void activationRequested();

private:
    // The lock's outcome: this process holds it, another one does, or it cannot be used (then
    // the program runs without the hand-over).
    enum class Lock { Held, Taken, Unusable };
    Lock takeLock();
    void listen();
    void handOver();

    QString name_;
    QLocalServer server_;
    int lockFd_ = -1;
};

} // namespace quillory
