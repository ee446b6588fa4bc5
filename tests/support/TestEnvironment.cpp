#include "support/TestEnvironment.h"

#include <QDir>
#include <QUuid>

#include <cstdlib>
#include <memory>

namespace quillory::test {

namespace {
// Tells the test programs this one starts where its folder is.
constexpr const char* rootVariable = "QUILLORY_TEST_ROOT";

std::unique_ptr<QTemporaryDir>& rootDir() {
    static std::unique_ptr<QTemporaryDir> dir;
    return dir;
}
} // namespace

void TestEnvironment::setUp() {
    // A test program started by another one (a death test's child runs the program afresh and
    // ends with _exit, skipping the destructor that removes its folder) makes its folder inside
    // the starting program's, which goes with it.
    const QString parent = QFile::decodeName(qgetenv(rootVariable));
    const QString under = !parent.isEmpty() && QDir(parent).exists()
                              ? parent + QStringLiteral("/children")
                              : QDir::tempPath();
    QDir().mkpath(under);
    rootDir() = std::make_unique<QTemporaryDir>(under + QStringLiteral("/quillory-test-XXXXXX"));
    const QString base = rootDir()->path();
    qputenv(rootVariable, QFile::encodeName(base));
    const auto setDir = [&](const char* variable, const QString& sub) {
        const QString path = base + QLatin1Char('/') + sub;
        QDir().mkpath(path);
        qputenv(variable, QFile::encodeName(path));
    };
    setDir("HOME", QStringLiteral("home"));
    setDir("XDG_CONFIG_HOME", QStringLiteral("config"));
    setDir("XDG_DATA_HOME", QStringLiteral("data"));
    setDir("XDG_CACHE_HOME", QStringLiteral("cache"));
    setDir("XDG_DOCUMENTS_DIR", QStringLiteral("home/Documents"));
    // Also the runtime folder, where temporary recordings go: a developer's own session folder is
    // never written. The services of the harness are reached through their own variables
    // (DISPLAY, PULSE_SERVER), not through this folder.
    const QString runtime = base + QStringLiteral("/runtime");
    QDir().mkpath(runtime);
    QFile::setPermissions(runtime,
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime));
}

QString TestEnvironment::root() {
    return rootDir() ? rootDir()->path() : QDir::tempPath();
}

QString TestEnvironment::makeFolder(const QString& name) {
    const QString path = root() + QStringLiteral("/t/") + name + QLatin1Char('-') +
                         QUuid::createUuid().toString(QUuid::WithoutBraces);
    QDir().mkpath(path);
    return path;
}

} // namespace quillory::test
