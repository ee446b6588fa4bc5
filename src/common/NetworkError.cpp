/*
 * Keeps the description as a QString and as a UTF-8 std::string, whose buffer what() returns.
 */
#include "common/NetworkError.h"

namespace quillory {

NetworkError::NetworkError(QString description, bool timedOut)
    : description_(std::move(description))
    , timedOut_(timedOut)
    , what_(description_.toStdString()) {}

QString NetworkError::timeoutDescription() {
    return QStringLiteral("リクエストがタイムアウトしました");
}

} // namespace quillory
