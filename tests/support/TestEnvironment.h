#pragma once

#include <QString>
#include <QTemporaryDir>

namespace quillory::test {

// Every test process runs with its own home: XDG_CONFIG_HOME, XDG_DATA_HOME, XDG_CACHE_HOME,
// XDG_RUNTIME_DIR (mode 0700) and the documents folder point into a temporary folder made by the
// test main, so no test reads or writes the developer's real files.
class TestEnvironment {
public:
    // Called once by the test main, before the QApplication exists.
    static void setUp();
    static QString root();
    // A fresh, empty folder below the root for one test.
    static QString makeFolder(const QString& name);
};

} // namespace quillory::test
