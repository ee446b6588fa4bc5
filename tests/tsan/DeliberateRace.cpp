// Deliberate races where our code meets Qt's event loop, for the ThreadSanitizer build. Run with
// the suite's sanitizer settings (TSAN_OPTIONS and tests/harness/tsan.supp, in either mode), every
// case but "handover" must be reported, "qt-copy" in the strict mode only: one that runs clean
// means those settings hide races of ours.
// "handover" is the same hand-over without the race and must run clean, so the reports of the
// others are the races themselves, not the hand-over.
//
//   handover             a worker fills what a task reads, then posts the task (as every worker
//                        does with MainThread::post)
//   posted-task          the worker goes on writing what the posted task reads
//   posted-task-qthread  the same from a QThread, which Qt's own library starts
//   list-growth          the worker goes on growing a list the posted task reads
//   timer-slot           a timer's slot on the main thread reads what a worker writes
//   qt-copy              a posted task has Qt copy a buffer (QByteArray's constructor, whose memcpy
//                        runs inside Qt's library) that the worker goes on writing; only the
//                        strict mode checks such a library's own calls, so only it can see this
#include "common/MainThread.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QList>
#include <QThread>
#include <QTimer>

#include <cstdio>
#include <cstring>
#include <functional>
#include <thread>

using quillory::MainThread;

namespace {

struct Shared {
    int value = 0;
    QList<int> list;
    char bytes[256] = {};
    int seen = 0;
};

void readAndQuit(Shared& shared) {
    shared.seen = shared.value + static_cast<int>(shared.list.size());
    QCoreApplication::quit();
}

void copyAndQuit(Shared& shared) {
    shared.seen = static_cast<int>(QByteArray(shared.bytes, sizeof shared.bytes).count('x'));
    QCoreApplication::quit();
}

class Worker : public QThread {
public:
    explicit Worker(std::function<void()> work)
        : work_(std::move(work)) {}

private:
    void run() override { work_(); }
    std::function<void()> work_;
};

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const char* which = argc > 1 ? argv[1] : "";
    const auto is = [which](const char* name) { return std::strcmp(which, name) == 0; };
    Shared shared;
    std::thread worker;
    // Left to the process's end: Qt waits for its threads without a lock the sanitizer sees, so
    // freeing it after the wait would be reported.
    Worker* qtWorker = nullptr;

    if (is("handover")) {
        worker = std::thread([&] {
            shared.value = 1;
            shared.list.append(1);
            MainThread::post([&] { readAndQuit(shared); });
        });
    } else if (is("posted-task")) {
        worker = std::thread([&] {
            MainThread::post([&] { readAndQuit(shared); });
            shared.value = 2;
        });
    } else if (is("posted-task-qthread")) {
        qtWorker = new Worker([&] {
            MainThread::post([&] { readAndQuit(shared); });
            shared.value = 2;
        });
        qtWorker->start();
    } else if (is("list-growth")) {
        worker = std::thread([&] {
            MainThread::post([&] { readAndQuit(shared); });
            for (int i = 0; i < 1000; ++i)
                shared.list.append(i);
        });
    } else if (is("qt-copy")) {
        worker = std::thread([&] {
            MainThread::post([&] { copyAndQuit(shared); });
            for (char& byte : shared.bytes)
                byte = 'x';
        });
    } else if (is("timer-slot")) {
        worker = std::thread([&] { shared.value = 3; });
        QTimer::singleShot(0, &app, [&] { readAndQuit(shared); });
    } else {
        std::fprintf(stderr, "usage: %s CASE (see the source)\n", argv[0]);
        return 2;
    }

    const int status = QCoreApplication::exec();
    if (worker.joinable())
        worker.join();
    if (qtWorker)
        qtWorker->wait();
    std::printf("%s: read %d\n", which, shared.seen);
    return status;
}
