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
    // Never destroyed: workers may post to it until the process ends, and its receiver, a QObject,
    // would otherwise go during static destruction, after Qt's own state and on whichever thread
    // called exit().
    static auto* qtScheduler = new QtScheduler;
    return *qtScheduler;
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
