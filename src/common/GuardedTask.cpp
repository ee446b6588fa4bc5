#include "common/GuardedTask.h"

#include "common/Logger.h"

#include <exception>

namespace quillory {

bool GuardedTask::run(const std::function<void()>& task) noexcept {
    try {
        task();
        return true;
    } catch (const std::exception& error) {
        // The message may quote what the task was working on, the user's words among it.
        Logger::ui().error("処理中に例外が発生したため、この処理を中断しました: %s",
                           Private(error.what()));
    } catch (...) {
        Logger::ui().error("処理中に不明な例外が発生したため、この処理を中断しました");
    }
    return false;
}

} // namespace quillory
