#pragma once

#include <functional>

namespace quillory {

// The one way the running program ends, whoever ends it: the tray's quit, SIGTERM, SIGHUP or
// Ctrl+C (status 0), or the X server going away under it (status 1). The main event loop returns,
// the teardown runs once on the main thread, then the process ends with the status.
//
// Qt ends the process itself, with exit(1) from inside its event processing on the main thread,
// when its own connection to the X server breaks; that can come before our request to quit. From
// construction until finish(), such an exit() on the main thread runs the teardown as well
// (thread-local destructors of the exiting thread run before any static destructor), and the
// process then ends with status 1 without running the static destructors under the threads that
// still work. Everything but Qt's connection still stands then (the application object, the
// other threads, the main scheduler), so the teardown can still finish a dictation in flight.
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
    // `teardown(displayLost)` runs once, on the main thread; with `displayLost` it must not need
    // the display.
    explicit ProgramEnd(std::function<void(bool displayLost)> teardown);
    ~ProgramEnd();
    ProgramEnd(const ProgramEnd&) = delete;
    ProgramEnd& operator=(const ProgramEnd&) = delete;

    // Any thread. Asks the main event loop to return with `status`.
    static void request(int status);

    // Main thread, once the event loop has returned: the teardown, then the end of the process
    // with `status` (the display counts as lost when a connection of ours lost its server).
    [[noreturn]] void finish(int status);

private:
    friend struct ExitOnMainThread;
    // exit() was called on the main thread before finish().
    [[noreturn]] void finishFromExit();
    // `wholeTeardown`: the teardown destroyed everything it owns (the display was there).
    [[noreturn]] static void end(int status, bool wholeTeardown);

    std::function<void(bool)> teardown_;
    bool finishing_ = false;
};

} // namespace quillory
