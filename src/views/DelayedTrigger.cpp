/*
 * Each schedule() call queues its own fired() emission, delay_ seconds later; setDelay signals
 * only real changes.
 */
#include "views/DelayedTrigger.h"

#include "common/MainThread.h"

namespace quillory {

void DelayedTrigger::setDelay(double seconds) {
    if (seconds == delay_)
        return;
    delay_ = seconds;
    emit delayChanged();
}

void DelayedTrigger::schedule() {
    MainThread::after(delay_, this, [this] { emit fired(); });
}

} // namespace quillory
