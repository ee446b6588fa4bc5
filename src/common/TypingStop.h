#pragma once

namespace quillory {

// The moment the program's end begins, no synthesised key may go out any more, whatever is being
// typed. A termination signal says so from its handler, before the main thread has even seen the
// signal: a key sent meanwhile would land in whatever window has the focus while the program is
// already going. Any thread, and async-signal-safe.
class TypingStop {
public:
    static void request() noexcept;
    static bool requested() noexcept;
    // Tests that raise it let the next test type again.
    static void clearForTesting() noexcept;
};

} // namespace quillory
