#include "platform/X11EventConnection.h"

#include "platform/X11ConnectionLoss.h"

#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>

#include <iterator>
#include <utility>

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace quillory {

X11EventConnection::X11EventConnection() {
    display_ = XOpenDisplay(nullptr);
    if (!display_)
        return;
    X11ConnectionLoss::watch(display_);
    X11ProtocolErrors::route(display_, [this](const Error& error) { noteError(error); });

    int event = 0;
    int error = 0;
    int opcode = 0;
    if (XQueryExtension(display_, "XInputExtension", &opcode, &event, &error)) {
        int major = 2;
        int minor = 2;
        if (XIQueryVersion(display_, &major, &minor) == Success &&
            (major > 2 || (major == 2 && minor >= 2)))
            xiOpcode_ = opcode;
    }
    wakeFd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
}

X11EventConnection::~X11EventConnection() {
    stop();
    if (wakeFd_ >= 0)
        close(wakeFd_);
    if (display_) {
        X11ProtocolErrors::unroute(display_);
        X11ConnectionLoss::close(display_);
    }
}

std::vector<X11EventConnection::Error> X11EventConnection::syncAndTakeErrors() {
    XSync(display_, False);
    return std::exchange(errors_, {});
}

void X11EventConnection::start(EventHandler handler) {
    if (!display_ || thread_.joinable())
        return;
    handler_ = std::move(handler);
    thread_ = std::thread([this] { loop(); });
}

void X11EventConnection::stop() {
    if (!thread_.joinable())
        return;
    stopping_.store(true);
    wake();
    // On the event thread itself (a handler that ends the process with exit(), whose static
    // destructors then end the owner) the thread cannot wait for itself; it never returns to the
    // loop.
    if (std::this_thread::get_id() == thread_.get_id()) {
        thread_.detach();
        return;
    }
    thread_.join();
}

bool X11EventConnection::isLost() const {
    return display_ && X11ConnectionLoss::isLost(display_);
}

void X11EventConnection::afterRun() {
    if (!display_)
        return;
    XFlush(display_);
    // Events read while the caller held the connection sit in Xlib's queue, where poll() cannot
    // see them.
    wake();
}

void X11EventConnection::wake() {
    if (wakeFd_ < 0)
        return;
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto written = write(wakeFd_, &one, sizeof one);
}

void X11EventConnection::loop() {
    // Xlib (over XCB) can read an event from the socket and yet answer XPending() with 0, and
    // poll() then no longer sees it: seen under load, where a key press came out only with the
    // next event, seconds later. Asking again later finds it, so after any activity the wait is
    // cut into a few short ones before it waits for good; an idle connection costs nothing.
    static constexpr int recheckMilliseconds[] = {20, 40, 80, 160, 320, 640};
    std::size_t recheck = 0;
    pollfd fds[2] = {{ConnectionNumber(display_), POLLIN, 0}, {wakeFd_, POLLIN, 0}};
    while (true) {
        {
            std::lock_guard lock(mutex_);
            if (stopping_.load())
                return;
            while (XPending(display_) > 0) {
                recheck = 0;
                XEvent event;
                XNextEvent(display_, &event);
                if (handler_)
                    handler_(display_, event);
            }
            XFlush(display_);
            // Nothing more will come, and the closed socket would wake poll() at once forever.
            if (X11ConnectionLoss::isLost(display_))
                return;
        }
        const int timeout =
            recheck < std::size(recheckMilliseconds) ? recheckMilliseconds[recheck] : -1;
        if (poll(fds, 2, timeout) == 0) {
            ++recheck;
            continue;
        }
        std::uint64_t count = 0;
        if (read(wakeFd_, &count, sizeof count) == sizeof count && count > 0)
            recheck = 0; // another thread used the connection
    }
}

} // namespace quillory
