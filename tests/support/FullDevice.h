#pragma once

#include <QFile>

namespace quillory::test {

// A save device on a disk without a free block: it opens, and every write fails. Handed to
// PrivateFile::setDeviceFactoryForTesting where no file system can be filled for real.
class FullDevice : public QFile {
public:
    using QFile::QFile;

protected:
    qint64 writeData(const char*, qint64) override {
        setErrorString(QStringLiteral("No space left on device"));
        return -1;
    }
};

} // namespace quillory::test
