#include "app/ProgramEnd.h"

#include "common/Logger.h"
#include "common/MainThread.h"
#include "platform/X11ConnectionLoss.h"

#include <QCoreApplication>

#include <cstdio>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace quillory {

// Lives in the main thread's thread-local storage: its destructor runs when that thread calls
// exit(), before the static destructors, and not at all after _exit.
struct ExitOnMainThread {
    ProgramEnd* end = nullptr;
    ~ExitOnMainThread() {
        if (end)
            end->finishFromExit();
    }
};

namespace {
thread_local ExitOnMainThread exitOnMainThread;
} // namespace

ProgramEnd::ProgramEnd(std::function<void(bool displayLost)> teardown)
    : teardown_(std::move(teardown)) {
    exitOnMainThread.end = this;
}

ProgramEnd::~ProgramEnd() {
    if (exitOnMainThread.end == this)
        exitOnMainThread.end = nullptr;
}

void ProgramEnd::request(int status) {
    if (!QCoreApplication::instance())
        return;
    // As a task of the main scheduler, whose hand-over from another thread (the X event thread
    // when the display goes) the thread sanitizer sees; a queued call is handed over inside Qt.
    MainThread::post([status] { QCoreApplication::exit(status); });
}

void ProgramEnd::finish(int status) {
    finishing_ = true;
    const bool displayLost = X11ConnectionLoss::hasHappened();
    if (teardown_)
        teardown_(displayLost);
    exitOnMainThread.end = nullptr;
    end(status, !displayLost);
}

void ProgramEnd::finishFromExit() {
    exitOnMainThread.end = nullptr;
    // Inside the teardown already (something in it ended the process): what it has done stays.
    if (!finishing_) {
        finishing_ = true;
        Logger::ui().error("終了処理を経ずにプロセスが終わろうとしたため、終了処理を行います");
        if (teardown_)
            teardown_(true);
    }
    end(1, false);
}

void ProgramEnd::end(int status, bool wholeTeardown) {
    std::fflush(nullptr);
#if defined(__SANITIZE_ADDRESS__)
    // _exit skips the leak check that the sanitizer would make at exit(): it is made here, after a
    // whole teardown only. A teardown without the display leaves the windows and the QML engine
    // standing, and what the engine's own heap still holds would read as leaks.
    if (wholeTeardown && __lsan_do_recoverable_leak_check() != 0 && status == 0)
        status = 23; // the sanitizer's own status for leaks
#else
    (void)wholeTeardown;
#endif
    _exit(status);
}

} // namespace quillory
