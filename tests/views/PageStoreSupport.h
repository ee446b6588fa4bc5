#pragma once

// Helpers of the dictionary and replacement page tests: JSON files read back and written ahead,
// and a save device that fails every write, as on a full disk or a read-only folder (the tests
// run as root, where permissions alone do not stop a write).
#include "common/JsonStore.h"
#include "common/PrivateFile.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUuid>

#include <gtest/gtest.h>

#include <memory>

namespace quillory::test {

inline QJsonObject readJsonFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(file.readAll()).object();
}

inline void writeJsonFile(const QString& path, const QJsonObject& root) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(QJsonDocument(root).toJson());
}

inline QString storedId(const QUuid& id) {
    return JsonStore::uuidText(id);
}

class RefusingSaveDevice : public QFile {
public:
    using QFile::QFile;

protected:
    qint64 writeData(const char*, qint64) override {
        setErrorString(QStringLiteral("Read-only file system"));
        return -1;
    }
};

// While it lives, every store write fails.
class RefusedWrites {
public:
    RefusedWrites() {
        PrivateFile::setDeviceFactoryForTesting(
            [](const QString& path) { return std::make_unique<RefusingSaveDevice>(path); });
    }
    ~RefusedWrites() { PrivateFile::setDeviceFactoryForTesting({}); }
    RefusedWrites(const RefusedWrites&) = delete;
    RefusedWrites& operator=(const RefusedWrites&) = delete;
};

} // namespace quillory::test
