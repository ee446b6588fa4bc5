#include "app/ProgramEnd.h"

#include "common/Logger.h"
#include "common/MainThread.h"
#include "platform/X11ConnectionLoss.h"
#include "platform/X11KeySynthesizer.h"

#include <QCoreApplication>

#include <atomic>
#include <cstdio>
#include <cstdlib>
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
// The instance that ends the program, for an exit() on another thread.
std::atomic<ProgramEnd*> current{nullptr};

#if defined(__SANITIZE_ADDRESS__)
long long millisecondsSince(std::chrono::steady_clock::time_point start) {
    return static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                      std::chrono::steady_clock::now() - start)
                                      .count());
}
#endif

bool displayIsGone() {
    return X11ConnectionLoss::hasHappened() || X11ConnectionLoss::applicationConnectionBroken();
}

} // namespace

ProgramEnd::ProgramEnd(std::function<void(bool displayLost)> teardown)
    : teardown_(std::move(teardown)) {
    exitOnMainThread.end = this;
    current.store(this);
    // Registered late, with the program's objects already built: it runs before their static
    // destructors, which would otherwise run under the threads that still work.
    static const bool guarded = std::atexit(&ProgramEnd::refuseExitElsewhere) == 0;
    (void)guarded;
}

ProgramEnd::~ProgramEnd() {
    if (exitOnMainThread.end == this)
        exitOnMainThread.end = nullptr;
    ProgramEnd* self = this;
    current.compare_exchange_strong(self, nullptr);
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
    teardownStarted_ = std::chrono::steady_clock::now();
    const bool displayLost = displayIsGone();
    if (teardown_)
        teardown_(displayLost);
    exitOnMainThread.end = nullptr;
    end(status, !displayLost);
}

void ProgramEnd::finishFromExit() {
    exitOnMainThread.end = nullptr;
    // Qt's exit() when its connection broke, or one that nothing explains.
    const int status = displayIsGone() ? displayLostStatus : unexpectedExitStatus;
    // Inside the teardown already (something in it ended the process): what it has done stays.
    if (!finishing_) {
        finishing_ = true;
        teardownStarted_ = std::chrono::steady_clock::now();
        Logger::ui().error("終了処理を経ずにプロセスが終わろうとしたため、終了処理を行います");
        if (teardown_)
            teardown_(true);
    }
    end(status, false);
}

void ProgramEnd::refuseExitElsewhere() {
    // An exit() on the main thread has ended the process before this runs; nothing is left to
    // guard once the instance is gone (a test process ending normally).
    if (!current.load())
        return;
    Logger::ui().error(
        "メインスレッド以外でプロセスが終わろうとしたため、終了処理を行わずに終了します");
    // The keyboard map outlives the process: the keycodes it lent go back all the same.
    X11KeySynthesizer::giveBackOnNewConnection();
    std::fflush(nullptr);
    _exit(unexpectedExitStatus);
}

void ProgramEnd::end(int status, bool wholeTeardown) {
    std::fflush(nullptr);
#if defined(__SANITIZE_ADDRESS__)
    // _exit skips the leak check that the sanitizer would make at exit(): it is made here, after a
    // whole teardown only. A teardown without the display leaves the windows and the QML engine
    // standing, and what the engine's own heap still holds would read as leaks. The check reads
    // the whole heap and can take longer than the teardown: both times are told.
    if (wholeTeardown) {
        std::fprintf(stderr, "quillory: 終了処理を終えました（%lld ms）。%s\n",
                     millisecondsSince(teardownStarted_), leakCheckNotice);
        std::fflush(stderr);
        const auto checkStarted = std::chrono::steady_clock::now();
        const bool leaked = __lsan_do_recoverable_leak_check() != 0;
        std::fprintf(stderr, "quillory: メモリリークの検査を終えました（%lld ms）\n",
                     millisecondsSince(checkStarted));
        std::fflush(stderr);
        if (leaked && status == normalStatus)
            status = leakStatus;
    }
#else
    (void)wholeTeardown;
#endif
    _exit(status);
}

} // namespace quillory
