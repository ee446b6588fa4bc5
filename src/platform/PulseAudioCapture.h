#pragma once

#include "platform/AudioCapture.h"
#include "platform/AudioChunker.h"

#include <QByteArray>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

struct pa_stream;

namespace quillory {

class PulseConnection;

// Capture from a PulseAudio source, as 32-bit float in the source's own rate and channels. The tap
// and the failure handler run on the connection's event thread; a stream that the server ends or
// loses (the server quit or died, the source was removed) is a failure.
//
// A source that goes away under the stream (a USB headset pulled) does not end the stream: the
// server moves it to another source, which records a room the user is not speaking into. Such a
// move is a failure too. A move away from a source that is still there is someone's choice (a
// mixer's "record from"): the recording follows it.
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
    void onStreamMoved();
    struct SourceCheck;
    void sourceChecked(SourceCheck* check);
    // Ends the running stream as failed and tells the failure handler.
    void fail(const QString& detail);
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
    // With the connection's lock held: the source the stream records now, and the moves whose
    // source is still being looked for (the audio waits until each is known not to be a loss).
    std::uint32_t recordedIndex_ = 0;
    QByteArray recordedName_;
    std::vector<std::unique_ptr<SourceCheck>> checks_;
    // The stream has failed since it started; stop() clears it.
    std::atomic<bool> failed_ = false;

    std::mutex tapMutex_; // held while the tap or the failure handler runs
    TapBlock tap_;
    FailureHandler failureHandler_;
    int tapFrames_ = 1024;
    std::unique_ptr<AudioChunker> chunker_;
};

} // namespace quillory
