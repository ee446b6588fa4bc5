/*
 * Gives the stored lowercase text of each streaming mode; a value outside the three cases yields
 * an empty string.
 */
#include "models/StreamingMode.h"

namespace quillory {

QString rawValue(StreamingMode mode) {
    switch (mode) {
    case StreamingMode::Off:
        return QStringLiteral("off");
    case StreamingMode::Floating:
        return QStringLiteral("floating");
    case StreamingMode::Inline:
        return QStringLiteral("inline");
    }
    return {};
}

} // namespace quillory
