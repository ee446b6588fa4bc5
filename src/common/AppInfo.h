#pragma once

#include <QString>
#include <QVariant>

namespace quillory {

// Facts about the program itself.
class AppInfo {
public:
    // The program version from the build; "1.0.0" when the build carries none.
    static QString version();
    // The rule behind version(): a non-empty string value, else "1.0.0".
    static QString versionFrom(const QVariant& stored);
};

} // namespace quillory
