/*
 * Gives each level its lowercase name, and "info" for any value outside the enumeration.
 */
#include "common/LogLevel.h"

namespace quillory {

const char* toString(LogLevel level) {
    switch (level) {
    case LogLevel::Debug:
        return "debug";
    case LogLevel::Info:
        return "info";
    case LogLevel::Error:
        return "error";
    }
    return "info";
}

} // namespace quillory
