#pragma once

// A microphone for the benchmark programs that says a recording once and then stays silent:
// buffers of the tap's size, at the pace a sound card delivers them (or `pace` times faster), on a
// thread of its own.
#include "platform/AudioCapture.h"

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

namespace quillory::test {

class RecordedMicrophone : public AudioCapture {
public:
    RecordedMicrophone(const std::vector<float>& samples, int sampleRate, double pace = 1.0)
        : samples_(&samples)
        , rate_(sampleRate)
        , pace_(pace > 0 ? pace : 1.0) {}
    ~RecordedMicrophone() override { stop(); }

    void setPreferredDevice(const QString&) override {}
    AudioFormat inputFormat() override { return {static_cast<double>(rate_), 1}; }
    void installTap(int frameCount, TapBlock block) override {
        std::lock_guard lock(tapMutex_);
        frames_ = frameCount;
        tap_ = std::move(block);
    }
    void removeTap() override {
        std::lock_guard lock(tapMutex_);
        tap_ = {};
    }
    // A recording never fails.
    void setFailureHandler(FailureHandler) override {}
    std::optional<SystemError> start() override {
        if (running_)
            return std::nullopt;
        running_ = true;
        thread_ = std::thread([this] { run(); });
        return std::nullopt;
    }
    void stop() override {
        running_ = false;
        if (thread_.joinable())
            thread_.join();
    }
    bool isRunning() const override { return running_; }

    // What the next start() says (from its beginning); `samples` must outlive the capture.
    void load(const std::vector<float>& samples) {
        stop();
        samples_ = &samples;
        spoken = false;
        samplesSpoken = 0;
    }

    // The whole recording has been handed to the tap.
    std::atomic<bool> spoken{false};
    // How many of its samples have been handed to the tap.
    std::atomic<std::size_t> samplesSpoken{0};

private:
    void run() {
        std::vector<float> buffer;
        std::size_t offset = 0;
        auto next = std::chrono::steady_clock::now();
        while (running_) {
            int frames = 0;
            {
                std::lock_guard lock(tapMutex_);
                frames = frames_;
                buffer.assign(static_cast<std::size_t>(frames), 0.0f);
                const std::vector<float>& samples = *samples_;
                for (int i = 0; i < frames && offset + i < samples.size(); ++i)
                    buffer[static_cast<std::size_t>(i)] = samples[offset + i];
                const float* channels[] = {buffer.data()};
                if (tap_)
                    tap_(AudioPCMBuffer{inputFormat(), channels, frames});
            }
            offset += static_cast<std::size_t>(frames);
            samplesSpoken = std::min(offset, samples_->size());
            if (offset >= samples_->size())
                spoken = true;
            next +=
                std::chrono::microseconds(static_cast<long long>(frames * 1e6 / (rate_ * pace_)));
            std::this_thread::sleep_until(next);
        }
    }

    const std::vector<float>* samples_;
    const int rate_;
    const double pace_;
    std::mutex tapMutex_;
    int frames_ = 1024;
    TapBlock tap_;
    std::atomic<bool> running_{false};
    std::thread thread_;
};

} // namespace quillory::test
