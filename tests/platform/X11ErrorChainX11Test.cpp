// Xlib has one error handler for the whole process. Each of our connections keeps its own
// errors, whichever kind was opened first, and an error of a connection that is none of ours
// goes to the handler that was there before ours, once; a handler put in front of ours later
// stays in front. Each case runs in a process of its own (a death test's child), where our
// handler is installed for the first time in the order the case names.
#include "platform/X11Connection.h"
#include "platform/X11EventConnection.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>

using namespace quillory;

namespace {

int earlierHandlerCalls = 0;
int laterHandlerCalls = 0;
XErrorHandler beforeLater = nullptr;

int countError(Display*, XErrorEvent*) {
    ++earlierHandlerCalls;
    return 0;
}

// A handler that a library loaded later puts in front of ours, passing every error on to the
// one it replaced, as such handlers do.
int passErrorOn(Display* display, XErrorEvent* event) {
    ++laterHandlerCalls;
    return beforeLater ? beforeLater(display, event) : 0;
}

// A request that always fails: there is no window 0.
void failRequest(Display* display) {
    XMapWindow(display, None);
}

// Opens both kinds of connection in the given order, running `betweenOpenings` after the first,
// makes each fail a request and then a third connection, which is none of ours. Ends the
// process, saying what each handler saw.
[[noreturn]] void failOnEveryConnection(bool eventConnectionFirst,
                                        const std::function<void()>& betweenOpenings = {}) {
    std::unique_ptr<X11EventConnection> events;
    X11Connection requests;
    const std::function<void()> openEvents = [&] {
        events = std::make_unique<X11EventConnection>();
    };
    const std::function<void()> openRequests = [&] { requests.open(); };
    (eventConnectionFirst ? openEvents : openRequests)();
    if (betweenOpenings)
        betweenOpenings();
    (eventConnectionFirst ? openRequests : openEvents)();
    if (!events->isOpen() || !requests.isOpen())
        std::_Exit(3);

    const auto eventErrors = events->run([&](Display* display) {
        failRequest(display);
        return events->syncAndTakeErrors();
    });
    failRequest(requests.display());
    const bool requestsFailed = !requests.sync();
    std::fprintf(stderr, "event connection: %zu error(s), BadWindow %d; other connection: %s\n",
                 eventErrors.size(), !eventErrors.empty() && eventErrors[0].errorCode == BadWindow,
                 requestsFailed ? "failed" : "succeeded");

    Display* foreign = XOpenDisplay(nullptr);
    if (!foreign)
        std::_Exit(3);
    failRequest(foreign);
    XSync(foreign, False);
    std::fprintf(stderr, "earlier handler: %d call(s); later handler: %d call(s)\n",
                 earlierHandlerCalls, laterHandlerCalls);
    std::_Exit(0);
}

const char* const ownErrorsKept =
    "event connection: 1 error\\(s\\), BadWindow 1; other connection: failed\n";

class X11ErrorChainTest : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_P(X11ErrorChainTest, AnotherConnectionsErrorReachesTheEarlierHandlerOnce) {
    const bool eventConnectionFirst = GetParam();
    EXPECT_EXIT(
        {
            XSetErrorHandler(&countError);
            failOnEveryConnection(eventConnectionFirst);
        },
        ::testing::ExitedWithCode(0),
        std::string(ownErrorsKept) +
            "earlier handler: 1 call\\(s\\); later handler: 0 call\\(s\\)\n");
}

// Ours put in front again at the second connection would take the later handler for the one
// before it, which hands back to ours: an error of another connection would go round for ever.
// Staying behind, ours still hears its own connections' errors through the later handler.
TEST_P(X11ErrorChainTest, AHandlerInstalledLaterStaysInFrontOfOurs) {
    const bool eventConnectionFirst = GetParam();
    EXPECT_EXIT(
        {
            XSetErrorHandler(&countError);
            failOnEveryConnection(eventConnectionFirst,
                                  [] { beforeLater = XSetErrorHandler(&passErrorOn); });
        },
        ::testing::ExitedWithCode(0),
        std::string(ownErrorsKept) +
            "earlier handler: 1 call\\(s\\); later handler: 3 call\\(s\\)\n");
}

// Xlib's own handler, there when nothing else was installed (Qt puts one of its own in front
// when it connects), reports the error and ends the process, as it would without us.
TEST_P(X11ErrorChainTest, AnotherConnectionsErrorReachesXlibsDefaultHandler) {
    const bool eventConnectionFirst = GetParam();
    EXPECT_EXIT(
        {
            XSetErrorHandler(nullptr);
            failOnEveryConnection(eventConnectionFirst);
        },
        ::testing::ExitedWithCode(1),
        std::string(ownErrorsKept) + "X Error of failed request: +BadWindow");
}

INSTANTIATE_TEST_SUITE_P(OpeningOrder, X11ErrorChainTest, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "EventConnectionFirst" : "OtherConnectionFirst";
                         });

} // namespace
