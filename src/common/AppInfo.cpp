/*
 * Wraps the build's version macro in a QVariant so version() and versionFrom() share one fallback
 * rule.
 */
#include "common/AppInfo.h"

#include "AppVersion.h"

namespace quillory {

QString AppInfo::version() {
    return versionFrom(QVariant(QStringLiteral(QUILLORY_PROJECT_VERSION)));
}

QString AppInfo::versionFrom(const QVariant& stored) {
    // Only a QString-typed variant counts, e.g. a QVariant holding the number 2, or an empty
    // string, gives "1.0.0".
    if (stored.typeId() == QMetaType::QString && !stored.toString().isEmpty())
        return stored.toString();
    return QStringLiteral("1.0.0");
}

} // namespace quillory
