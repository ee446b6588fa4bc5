// A leak of ours is reported even where our code runs inside a library's callback: the suite's
// suppression file (tests/harness/lsan.supp) answers only what the libraries allocate themselves.
// Each case runs one library's callback into our code in a process of its own, leaks 64 bytes
// there or not, ends as the program does (the leak check, then _exit with its status) and expects
// the report to name the leaking function with the library's frame below it, or no report at
// all: the library's own allocations on that path are answered by the file.
#include "app/ProgramEnd.h"
#include "managers/PressCapture.h"
#include "platform/PulseAudioCapture.h"

#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <ostream>
#include <string>
#include <unistd.h>

#include <X11/Xlib.h>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

using namespace quillory;

namespace {

// The child could not run the callback at all.
constexpr int kNoCallback = 3;

char* volatile lastBlock = nullptr;

// Our own allocation, which nothing points to once it returns.
[[gnu::noinline]] void leakSixtyFourBytes() {
    lastBlock = new char[64];
    lastBlock = nullptr;
}

[[noreturn]] void endAfterTheLeakCheck() {
#if defined(__SANITIZE_ADDRESS__)
    _exit(__lsan_do_recoverable_leak_check() != 0 ? ProgramEnd::leakStatus : 0);
#else
    _exit(0);
#endif
}

// PulseAudio's capture callback, on its mainloop thread: the device's tap of the shared
// microphone, as the recognisers receive it.
void pulseCapture(bool leak) {
    PressCapture capture(std::make_unique<PulseAudioCapture>());
    std::unique_ptr<AudioCapture> handle = capture.makeCapture();
    std::atomic<bool> heard{false};
    handle->installTap(PressCapture::deviceFrames, [&](const AudioPCMBuffer&) {
        if (!heard.exchange(true) && leak)
            leakSixtyFourBytes();
    });
    if (handle->start() || !QTest::qWaitFor([&] { return heard.load(); }, 30000))
        _exit(kNoCallback);
    handle->stop();
    handle->removeTap();
}

// Qt's event loop (GLib's main loop underneath) calling a slot of ours.
void qtEventLoop(bool leak) {
    bool ran = false;
    QTimer::singleShot(0, [&] {
        if (leak)
            leakSixtyFourBytes();
        ran = true;
    });
    if (!QTest::qWaitFor([&] { return ran; }, 30000))
        _exit(kNoCallback);
}

std::atomic<bool> leakInErrorHandler{false};
std::atomic<int> errorsHandled{0};

int handleError(Display*, XErrorEvent*) {
    if (leakInErrorHandler.load())
        leakSixtyFourBytes();
    ++errorsHandled;
    return 0;
}

// Xlib calling our error handler from inside a request that failed.
void xlibErrorHandler(bool leak) {
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        _exit(kNoCallback);
    leakInErrorHandler = leak;
    const XErrorHandler previous = XSetErrorHandler(&handleError);
    XMapWindow(display, XAllocID(display)); // a window that was never made
    XSync(display, False);
    XSetErrorHandler(previous);
    XCloseDisplay(display);
    if (errorsHandled.load() != 1)
        _exit(kNoCallback);
}

struct Callback {
    const char* name;
    void (*run)(bool leak);
    // The library whose frame calls our code, as the report names it.
    const char* library;
};

void PrintTo(const Callback& callback, std::ostream* out) {
    *out << callback.name;
}

class LibraryCallbackLeakDeathTest : public ::testing::TestWithParam<Callback> {
protected:
    void SetUp() override {
#if !defined(__SANITIZE_ADDRESS__)
        GTEST_SKIP() << "a build without AddressSanitizer has no leak check";
#endif
        // The children run the test program afresh: forking a process with Qt's threads is not
        // safe. They read the suite's file however this program was started.
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        qputenv("LSAN_OPTIONS", "suppressions=" QUILLORY_LSAN_SUPPRESSIONS ":print_suppressions=0");
    }
};

} // namespace

TEST_P(LibraryCallbackLeakDeathTest, ALeakOfOursInItIsReported) {
    const Callback callback = GetParam();
    EXPECT_EXIT(
        {
            callback.run(true);
            endAfterTheLeakCheck();
        },
        ::testing::ExitedWithCode(ProgramEnd::leakStatus),
        std::string("Direct leak of 64 byte\\(s\\) in 1 object\\(s\\).*leakSixtyFourBytes.*") +
            callback.library);
    // The same path without our leak: whatever the library leaks there is answered.
    EXPECT_EXIT(
        {
            callback.run(false);
            endAfterTheLeakCheck();
        },
        ::testing::ExitedWithCode(0), "");
}

INSTANTIATE_TEST_SUITE_P(
    Libraries, LibraryCallbackLeakDeathTest,
    ::testing::Values(Callback{"PulseAudioCapture", &pulseCapture, "libpulse"},
                      Callback{"QtEventLoop", &qtEventLoop, "libQt6Core"},
                      Callback{"XlibErrorHandler", &xlibErrorHandler, "libX11"}),
    [](const ::testing::TestParamInfo<Callback>& info) { return std::string(info.param.name); });
