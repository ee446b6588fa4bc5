/*
 * Advances dotIndex through 0 to 3 by rescheduling a one-shot timer after each tick while busy;
 * the timer handle doubles as the running flag and is cleared by the tick that finds busy off.
 */
#include "views/LoadingDotStepper.h"

#include "common/MainThread.h"

namespace quillory {

LoadingDotStepper::LoadingDotStepper(QObject* parent)
    : QObject(parent) {}

LoadingDotStepper::~LoadingDotStepper() {
    timer_.cancel();
}

// Setting busy does not start the timer; start must be called.
void LoadingDotStepper::setBusy(bool busy) {
    if (busy == busy_)
        return;
    busy_ = busy;
    emit busyChanged();
}

void LoadingDotStepper::start() {
    if (timer_.isValid())
        return;
    schedule();
    emit runningChanged();
}

void LoadingDotStepper::schedule() {
    timer_ = MainThread::after(interval, this, [this] {
        if (!busy_) {
            timer_ = TimerHandle();
            emit runningChanged();
            return;
        }
        // Wraps at steps: from 3 the next index is 0.
        dotIndex_ = (dotIndex_ + 1) % steps;
        emit dotIndexChanged();
        schedule();
    });
}

} // namespace quillory
