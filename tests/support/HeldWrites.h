#pragma once

#include "common/PrivateFile.h"

#include <QFile>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

namespace quillory::test {

// A disk that takes its time: while it lives, each replacement of a private file waits in its
// first write until release() (or two minutes, so that a test of code that waits for the write
// fails rather than hangs), then writes for real.
class HeldWrites {
public:
    HeldWrites()
        : gate_(std::make_shared<Gate>()) {
        PrivateFile::setDeviceFactoryForTesting(
            [gate = gate_](const QString& path) { return std::make_unique<Device>(path, gate); });
    }
    ~HeldWrites() {
        release();
        PrivateFile::setDeviceFactoryForTesting({});
    }
    HeldWrites(const HeldWrites&) = delete;
    HeldWrites& operator=(const HeldWrites&) = delete;

    // Waits until a write waits at the gate (for at most 30 s); whether one does.
    bool waitUntilHolding() const {
        std::unique_lock lock(gate_->mutex);
        return gate_->wake.wait_for(lock, std::chrono::seconds(30),
                                    [this] { return gate_->waiting > 0; });
    }
    // How many writes have come to the gate.
    int arrived() const {
        std::lock_guard lock(gate_->mutex);
        return gate_->arrived;
    }
    void release() {
        std::lock_guard lock(gate_->mutex);
        gate_->open = true;
        gate_->wake.notify_all();
    }

private:
    struct Gate {
        mutable std::mutex mutex;
        std::condition_variable wake;
        bool open = false;
        int waiting = 0;
        int arrived = 0;
    };

    class Device : public QFile {
    public:
        Device(const QString& path, std::shared_ptr<Gate> gate)
            : QFile(path)
            , gate_(std::move(gate)) {}

    protected:
        qint64 writeData(const char* data, qint64 length) override {
            if (!passed_) {
                std::unique_lock lock(gate_->mutex);
                ++gate_->arrived;
                ++gate_->waiting;
                gate_->wake.notify_all();
                gate_->wake.wait_for(lock, std::chrono::minutes(2), [this] { return gate_->open; });
                --gate_->waiting;
                passed_ = true;
            }
            return QFile::writeData(data, length);
        }

    private:
        std::shared_ptr<Gate> gate_;
        bool passed_ = false;
    };

    std::shared_ptr<Gate> gate_;
};

} // namespace quillory::test
