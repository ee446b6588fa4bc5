/*
 * Stores the description as UTF-8, which description() decodes back.
 */
#include "common/StoreWriteError.h"

namespace quillory {

StoreWriteError::StoreWriteError(const QString& description)
    : std::runtime_error(description.toStdString()) {}

} // namespace quillory
