#pragma once

#include <chrono>
#include <functional>

namespace quillory {

// The one way the running program ends, whoever ends it: the tray's quit, SIGTERM, SIGHUP or
// Ctrl+C (normalStatus), or the X server going away under it (displayLostStatus). The main event
// loop returns, the teardown runs once on the main thread, then the process ends with the status.
//
// Qt ends the process itself, with exit(1) from inside its event processing on the main thread,
// when its own connection to the X server breaks; that can come before our request to quit. From
// construction until finish(), such an exit() on the main thread runs the teardown as well
// (thread-local destructors of the exiting thread run before any static destructor), and the
// process then ends without running the static destructors under the threads that still work:
// with displayLostStatus when the display is gone, else with unexpectedExitStatus. Everything but
// Qt's connection still stands then (the application object, the other threads, the main
// scheduler), so the teardown can still finish a dictation in flight. An exit() on any other
// thread ends the process at once with unexpectedExitStatus: the teardown belongs to the main
// thread, which still runs.
//
// The process always ends with _exit after the teardown, never by returning from main:
// - with the display gone, Qt's own objects cannot be destroyed: their destructors talk to the
//   server, and Qt's I/O error handler ends the process from inside them;
// - a Whisper model download or load runs on a detached task that cannot be cancelled, and a
//   return from main would run the static destructors (loggers, stores) under it.
// The teardown makes that safe: the data are written and closed, the desktop is given back. In a
// build with AddressSanitizer the leak check that exit() would make is made before the _exit.
//
// One instance, on the main thread.
class ProgramEnd {
public:
    // The statuses the process ends with, one for each way of ending, so that whoever waits for
    // it (a session manager, the end-to-end tests) can tell them apart without reading its output.
    static constexpr int normalStatus = 0;
    // Sanitizer build: the whole teardown left memory that nothing points to (LeakSanitizer's own
    // status).
    static constexpr int leakStatus = 23;
    // Sanitizer build: a sanitizer found an error and stopped the program (ThreadSanitizer's own
    // status; main() sets it for AddressSanitizer and UndefinedBehaviorSanitizer as well).
    static constexpr int sanitizerStopStatus = 66;
    // Something called exit() instead of asking for the end (sysexits' EX_SOFTWARE).
    static constexpr int unexpectedExitStatus = 70;
    // The X server went away under the program (sysexits' EX_IOERR: X calls it an I/O error).
    static constexpr int displayLostStatus = 74;
    // Sanitizer build: the words on standard error that say the teardown is over and the leak
    // check begins.
    static constexpr const char* leakCheckNotice = "メモリリークを検査します";

    // `teardown(displayLost)` runs once, on the main thread; with `displayLost` it must not need
    // the display.
    explicit ProgramEnd(std::function<void(bool displayLost)> teardown);
    ~ProgramEnd();
    ProgramEnd(const ProgramEnd&) = delete;
    ProgramEnd& operator=(const ProgramEnd&) = delete;

    // Any thread. Asks the main event loop to return with `status`.
    static void request(int status);

    // Main thread, once the event loop has returned: the teardown, then the end of the process
    // with `status` (the display counts as lost when a connection of ours or Qt's lost its server).
    // In the sanitizer build a whole teardown is checked for leaks before the end; the check's
    // start and end are written to standard error, so that whoever waits for the end can time
    // the check apart from the teardown.
    [[noreturn]] void finish(int status);

private:
    friend struct ExitOnMainThread;
    // exit() was called on the main thread before finish().
    [[noreturn]] void finishFromExit();
    // exit() was called on another thread while an instance lives (an atexit handler).
    static void refuseExitElsewhere();
    // `wholeTeardown`: the teardown destroyed everything it owns (the display was there).
    [[noreturn]] void end(int status, bool wholeTeardown);

    std::function<void(bool)> teardown_;
    bool finishing_ = false;
    std::chrono::steady_clock::time_point teardownStarted_;
};

} // namespace quillory
