// The one way the program ends: its teardown runs whoever ends it, the event loop's return or a
// library's exit() on the main thread (as Qt's X11 plugin does when its connection breaks).
#include "app/ProgramEnd.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <future>
#include <string>
#include <thread>

using namespace quillory;

namespace {

void teardown(bool displayLost) {
    std::fprintf(stderr, "teardown, display %s\n", displayLost ? "lost" : "present");
}

// Ends the process, as a library does, with the program's end in place.
[[noreturn]] void exitUnderTheProgram() {
    ProgramEnd end(&teardown);
    std::exit(0);
}

class ProgramEndDeathTest : public ::testing::Test {
protected:
    // The child runs the test program afresh: forking a process with Qt's threads is not safe.
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

} // namespace

TEST_F(ProgramEndDeathTest, TheTeardownRunsOnceAndTheProcessEndsWithItsStatus) {
    // In the sanitizer build the leak check's two lines follow the teardown.
    EXPECT_EXIT(ProgramEnd(&teardown).finish(3), ::testing::ExitedWithCode(3),
                "^teardown, display present\n(quillory: [^\n]*\n)*$");
    // Qt's exit(1) comes from inside its event processing: the teardown still runs, without the
    // display, and the static destructors do not. With the display still there (no X server at
    // all here), nothing explains the exit, and the status says so.
    EXPECT_EXIT(exitUnderTheProgram(), ::testing::ExitedWithCode(ProgramEnd::unexpectedExitStatus),
                "^teardown, display lost\n$");
}

// The teardown belongs to the main thread, which still runs: an exit() on another thread ends the
// process at once, without the static destructors, with the status of an unexpected exit.
TEST_F(ProgramEndDeathTest, AnExitOnAnotherThreadEndsAtOnceWithItsOwnStatus) {
    EXPECT_EXIT(
        {
            ProgramEnd end(&teardown);
            std::thread([] { std::exit(0); }).join();
        },
        ::testing::ExitedWithCode(ProgramEnd::unexpectedExitStatus), "^$");
}

// The process ends with _exit, which skips the sanitizer's leak check at exit(): it is made before,
// so a leak of the program fails the tests that start it. Not after a teardown without the display,
// which leaves the windows standing on purpose.
TEST_F(ProgramEndDeathTest, AWholeTeardownIsCheckedForLeaks) {
#if defined(__SANITIZE_ADDRESS__)
    const auto leakingTeardown = [](bool displayLost) {
        static int* volatile lost = nullptr;
        lost = new int[4];
        lost = nullptr; // the only pointer to it is gone
        (void)lost;
        teardown(displayLost);
    };
    EXPECT_EXIT(ProgramEnd(leakingTeardown).finish(0),
                ::testing::ExitedWithCode(ProgramEnd::leakStatus),
                "LeakSanitizer: detected memory leaks");
    // The check is told apart from the teardown, for whoever times the end.
    EXPECT_EXIT(ProgramEnd(&teardown).finish(0), ::testing::ExitedWithCode(0),
                std::string("^teardown, display present\nquillory: [^\n]*") +
                    ProgramEnd::leakCheckNotice + "\nquillory: [^\n]*\n$");
    EXPECT_EXIT(
        {
            ProgramEnd end(leakingTeardown);
            std::exit(0);
        },
        ::testing::ExitedWithCode(ProgramEnd::unexpectedExitStatus), "^teardown, display lost\n$");
#else
    GTEST_SKIP() << "a build without AddressSanitizer has no leak check";
#endif
}

// The requesting thread goes on meanwhile, as the X event thread does: only the hand-over itself
// orders the request before the main thread runs and frees it, which the thread sanitizer build
// checks.
TEST(ProgramEndTest, ARequestFromAnyThreadEndsTheEventLoopWithItsStatus) {
    std::promise<void> loopReturned;
    std::thread other([returned = loopReturned.get_future()] {
        ProgramEnd::request(7);
        returned.wait();
    });
    EXPECT_EQ(QCoreApplication::exec(), 7);
    loopReturned.set_value();
    other.join();
}
