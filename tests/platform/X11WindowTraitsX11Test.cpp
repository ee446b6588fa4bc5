// Window-manager states asked for through X11WindowTraits, read back from a real window manager.
#include "platform/X11WindowTraits.h"

#include <QTest>
#include <QWindow>

#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

using namespace quillory;

namespace {

// The window's _NET_WM_STATE as another client sees it.
bool hasState(Display* display, WId window, const char* name) {
    // With only_if_exists set to False the atom is created if the server lacks it, so an unused
    // state name still gives an atom, one that matches nothing.
    const Atom wanted = XInternAtom(display, name, False);
    Atom type = 0;
    int format = 0;
    unsigned long count = 0;
    unsigned long remaining = 0;
    unsigned char* data = nullptr;
    bool found = false;
    // Reads up to 64 longs of the property without deleting it; a failed read or a null buffer
    // leaves the answer false.
    if (XGetWindowProperty(display, static_cast<Window>(window),
                           XInternAtom(display, "_NET_WM_STATE", False), 0, 64, False, XA_ATOM,
                           &type, &format, &count, &remaining, &data) == Success &&
        data) {
        // Xlib hands format-32 property data over as an array of long, so the atoms are read as
        // unsigned long.
        const auto* atoms = reinterpret_cast<const unsigned long*>(data);
        for (unsigned long i = 0; i < count; ++i)
            found = found || atoms[i] == wanted;
        // The buffer was allocated by Xlib and is released with XFree.
        XFree(data);
    }
    return found;
}

} // namespace

TEST(X11WindowTraitsTest, SkipTaskbarHoldsFromTheFirstMapAndFollowsLaterChanges) {
    ASSERT_TRUE(X11WindowTraits::isAvailable());
    // A separate display connection, so the property is read as another client sees it.
    Display* observer = XOpenDisplay(nullptr);
    ASSERT_NE(observer, nullptr);
    QWindow window;
    window.resize(200, 100);
    X11WindowTraits::setSkipTaskbar(window, true); // before the window is shown
    window.show();
    // Waiting for exposure gives the window manager time to map the window before its state is
    // read.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    const WId id = window.winId();
    auto skips = [&] {
        return hasState(observer, id, "_NET_WM_STATE_SKIP_TASKBAR") &&
               hasState(observer, id, "_NET_WM_STATE_SKIP_PAGER");
    };
    // The window manager updates the state asynchronously, so each check polls for up to five
    // seconds.
    EXPECT_TRUE(QTest::qWaitFor(skips, 5000));

    X11WindowTraits::setSkipTaskbar(window, false);
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return !hasState(observer, id, "_NET_WM_STATE_SKIP_TASKBAR"); }, 5000));
    X11WindowTraits::setSkipTaskbar(window, true);
    EXPECT_TRUE(QTest::qWaitFor(skips, 5000));
    XCloseDisplay(observer);
}
