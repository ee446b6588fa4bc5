#include "common/BackgroundTask.h"

#include <QThreadPool>

namespace quillory {

void BackgroundTask::runDetached(std::function<void()> task) {
    QThreadPool::globalInstance()->start(std::move(task));
}

void BackgroundTask::waitForAll() {
    QThreadPool::globalInstance()->waitForDone();
}

} // namespace quillory
