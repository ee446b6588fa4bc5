#include "common/MainThread.h"

#include "common/QtScheduler.h"

#include <QCoreApplication>
#include <QThread>

#include <atomic>

namespace quillory {

namespace {
std::atomic<Scheduler*> installed{nullptr};
std::atomic<bool> installedIsCurrentThread{false};
thread_local bool onInstalledThread = false;
} // namespace

Scheduler& MainThread::scheduler() {
    if (auto* s = installed.load())
        return *s;
    static QtScheduler qtScheduler;
    return qtScheduler;
}

void MainThread::setScheduler(Scheduler* scheduler) {
    installed.store(scheduler);
    installedIsCurrentThread.store(scheduler != nullptr);
    onInstalledThread = scheduler != nullptr;
}

bool MainThread::isCurrent() {
    if (installedIsCurrentThread.load())
        return onInstalledThread;
    auto* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

} // namespace quillory
