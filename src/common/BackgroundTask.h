#pragma once

#include <functional>

namespace quillory {

// A detached background task on the shared worker pool, for work nobody waits for
// (a history save, a permission request).
class BackgroundTask {
public:
    static void runDetached(std::function<void()> task);
    // Waits until every detached task started so far has finished (tests, orderly shutdown).
    static void waitForAll();
};

} // namespace quillory
