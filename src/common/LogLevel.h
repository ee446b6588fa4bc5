#pragma once

namespace quillory {

// Levels in use by the program; transitions at info, skips at debug, failures at error.
enum class LogLevel { Debug, Info, Error };

const char* toString(LogLevel level);

} // namespace quillory
