#pragma once

// A disk without a free block, for the history store: while it is full, SQLite's writes fail
// with SQLITE_FULL (reads go on) and the store's private files cannot be written (FullDevice).
// No file system can be filled for real where the tests run.

#include "common/PrivateFile.h"
#include "support/FullDevice.h"

#include <sqlite3.h>

#include <atomic>
#include <memory>

namespace quillory::test {

// While it lives, every SQLite connection opened afterwards goes through a file layer that
// fails each write while `full` is set; connections opened before keep their own.
class FullDisk {
public:
    FullDisk() {
        base_ = sqlite3_vfs_find(nullptr);
        vfs_ = *base_;
        vfs_.zName = "quillory-full-disk";
        // Our handle first, SQLite's own file right behind it.
        vfs_.szOsFile = static_cast<int>(sizeof(File)) + base_->szOsFile;
        vfs_.xOpen = &FullDisk::open;
        current() = this;
        sqlite3_vfs_register(&vfs_, 1);
    }
    ~FullDisk() {
        setFull(false);
        sqlite3_vfs_unregister(&vfs_);
        sqlite3_vfs_register(base_, 1);
        current() = nullptr;
    }
    FullDisk(const FullDisk&) = delete;
    FullDisk& operator=(const FullDisk&) = delete;

    void setFull(bool full) {
        full_ = full;
        if (full)
            PrivateFile::setDeviceFactoryForTesting(
                [](const QString& path) { return std::make_unique<FullDevice>(path); });
        else
            PrivateFile::setDeviceFactoryForTesting({});
    }

private:
    struct File {
        sqlite3_file handle;
        sqlite3_file* real;
    };

    static FullDisk*& current() {
        static FullDisk* disk = nullptr;
        return disk;
    }
    static sqlite3_file* real(sqlite3_file* file) { return reinterpret_cast<File*>(file)->real; }

    static int open(sqlite3_vfs*, const char* name, sqlite3_file* file, int flags, int* outFlags) {
        FullDisk* disk = current();
        auto* ours = reinterpret_cast<File*>(file);
        ours->real = reinterpret_cast<sqlite3_file*>(ours + 1);
        const int result = disk->base_->xOpen(disk->base_, name, ours->real, flags, outFlags);
        // SQLite closes a file whose methods are set, even after a failed open.
        ours->handle.pMethods = ours->real->pMethods ? &methods() : nullptr;
        return result;
    }

    static const sqlite3_io_methods& methods() {
        static const sqlite3_io_methods table = {
            1, // no shared memory (WAL) and no memory mapping: the store uses neither
            [](sqlite3_file* f) { return real(f)->pMethods->xClose(real(f)); },
            [](sqlite3_file* f, void* data, int amount, sqlite3_int64 offset) {
                return real(f)->pMethods->xRead(real(f), data, amount, offset);
            },
            [](sqlite3_file* f, const void* data, int amount, sqlite3_int64 offset) {
                if (current()->full_)
                    return SQLITE_FULL;
                return real(f)->pMethods->xWrite(real(f), data, amount, offset);
            },
            [](sqlite3_file* f, sqlite3_int64 size) {
                return real(f)->pMethods->xTruncate(real(f), size);
            },
            [](sqlite3_file* f, int flags) { return real(f)->pMethods->xSync(real(f), flags); },
            [](sqlite3_file* f, sqlite3_int64* size) {
                return real(f)->pMethods->xFileSize(real(f), size);
            },
            [](sqlite3_file* f, int lock) { return real(f)->pMethods->xLock(real(f), lock); },
            [](sqlite3_file* f, int lock) { return real(f)->pMethods->xUnlock(real(f), lock); },
            [](sqlite3_file* f, int* reserved) {
                return real(f)->pMethods->xCheckReservedLock(real(f), reserved);
            },
            [](sqlite3_file* f, int op, void* arg) {
                return real(f)->pMethods->xFileControl(real(f), op, arg);
            },
            [](sqlite3_file* f) { return real(f)->pMethods->xSectorSize(real(f)); },
            [](sqlite3_file* f) { return real(f)->pMethods->xDeviceCharacteristics(real(f)); },
            nullptr,
            nullptr,
            nullptr,
            nullptr,
            nullptr,
            nullptr,
        };
        return table;
    }

    sqlite3_vfs* base_ = nullptr;
    sqlite3_vfs vfs_{};
    std::atomic<bool> full_ = false;
};

} // namespace quillory::test
