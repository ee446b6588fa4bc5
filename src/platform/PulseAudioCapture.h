#pragma once

#include "platform/AudioCapture.h"
#include "platform/AudioChunker.h"

#include <QByteArray>

#include <atomic>
#include <memory>
#include <mutex>

struct pa_stream;

namespace quillory {

class PulseConnection;

// Capture from a PulseAudio source, as 32-bit float in the source's own rate and channels. The tap
// and the failure handler run on the connection's event thread; a stream that the server ends or
// loses (the server quit or died, the source was removed) is a failure.
class PulseAudioCapture : public AudioCapture {
public:
    PulseAudioCapture();
    ~PulseAudioCapture() override;

    void setPreferredDevice(const QString& deviceId) override;
    AudioFormat inputFormat() override;
    void installTap(int frameCount, TapBlock block) override;
    void removeTap() override;
    void setFailureHandler(FailureHandler handler) override;
    std::optional<SystemError> start() override;
    void stop() override;
    bool isRunning() const override;

    // The source the last inputFormat() resolved to (tests).
    QString resolvedSource() const { return QString::fromUtf8(source_); }

private:
    bool ensureConnection();
    void onReadable(std::size_t bytes);
    // On the connection's thread, with its lock held.
    void onStreamState();
    void releaseStream();
    SystemError failure(int code, const QString& detail) const;

    std::unique_ptr<PulseConnection> connection_;
    QString preferred_;
    QString missingReported_; // the preferred device last found missing, said once
    QByteArray source_;
    AudioFormat format_;
    // inputFormat() looked the source up since the last stream opened: its caller was told that
    // format, so the next start keeps it rather than looking again.
    bool resolvedForStart_ = false;
    pa_stream* stream_ = nullptr;
    // With the connection's lock held: the stream has started, so its end is a failure.
    bool streaming_ = false;
    // The stream has failed since it started; stop() clears it.
    std::atomic<bool> failed_ = false;

    std::mutex tapMutex_; // held while the tap or the failure handler runs
    TapBlock tap_;
    FailureHandler failureHandler_;
    int tapFrames_ = 1024;
    std::unique_ptr<AudioChunker> chunker_;
};

} // namespace quillory
