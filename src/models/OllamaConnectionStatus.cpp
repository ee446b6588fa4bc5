/*
 * Turns a connection state into the caption shown beside the status dot; only the connected state
 * carries a number.
 */
#include "models/OllamaConnectionStatus.h"

namespace quillory {

QString OllamaConnectionStatus::statusText() const {
    switch (kind_) {
    case Kind::Connected:
        // A count of 3 reads "接続済み（3個のモデル）".
        return QStringLiteral("接続済み（") + QString::number(modelCount_) +
               QStringLiteral("個のモデル）");
    case Kind::Unknown:
        return QStringLiteral("確認中...");
    case Kind::Checking:
        return QStringLiteral("接続を確認中...");
    case Kind::Disconnected:
        return QStringLiteral("未検出");
    }
    return {};
}

} // namespace quillory
