#pragma once

#include <functional>

namespace quillory {

// A detached background task for work nobody waits for: a model download and load, a
// transcription, a permission probe.
//
// Each task runs on a thread of its own, never on Qt's global pool. That pool has one thread
// per core, and some of this work waits for a long time (a download, a load the user has since
// replaced by another model): on a two-core machine two such loads would hold every thread, and
// the current load and the transcriptions queued behind them would never start. On a thread of its
// own a task may block for as long as it must and holds up nothing else. Tasks come at the pace of
// the user (a load per model choice, a transcription per dictation), so only a handful ever run at
// once.
class BackgroundTask {
public:
    static void runDetached(std::function<void()> task);
    // Waits until no detached task is running any more and each has released what it held
    // (tests, orderly shutdown).
    static void waitForAll();
};

} // namespace quillory
